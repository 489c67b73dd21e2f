/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Readers of the system clocks and the timekeeper's entry points. */
#include <tarvo/types.h>
#include <tarvo/time64.h>
#include <tarvo/clocksource.h>

enum tk_offsets {
	TK_OFFS_REAL,
	TK_OFFS_BOOT,
	TK_OFFS_TAI,
	TK_OFFS_MAX,
};

struct ktime_timestamps {
	u64 mono;
	u64 boot;
	u64 real;
};

struct clocksource;
struct seq_file;

/* Counter value with the real and raw times that go with it. */
struct system_time_snapshot {
	u64 cycles;
	ktime_t real;
	ktime_t raw;
	enum clocksource_ids cs_id;
	unsigned int clock_was_set_seq;
	u8 cs_was_changed_seq;
};

/* A device's time stamp and the system times at the same instant. */
struct system_device_crosststamp {
	ktime_t device;
	ktime_t sys_realtime;
	ktime_t sys_monoraw;
};

/* A counter value and the clock source it was read from. */
struct system_counterval_t {
	u64 cycles;
	struct clocksource *cs;
};

extern "C" {
ktime_t ktime_get(void);
ktime_t ktime_get_with_offset(enum tk_offsets offs);
ktime_t ktime_get_coarse_with_offset(enum tk_offsets offs);
ktime_t ktime_mono_to_any(ktime_t tmono, enum tk_offsets offs);
ktime_t ktime_get_raw(void);
u32 ktime_get_resolution_ns(void);
ktime_t ktime_get_real(void);
ktime_t ktime_get_boottime(void);
ktime_t ktime_get_clocktai(void);
void ktime_get_raw_ts64(struct timespec64 *ts);
void ktime_get_real_ts64(struct timespec64 *ts);
void ktime_get_ts64(struct timespec64 *ts);
void ktime_get_coarse_real_ts64(struct timespec64 *ts);
void ktime_get_coarse_ts64(struct timespec64 *ts);
time64_t ktime_get_seconds(void);
time64_t ktime_get_real_seconds(void);
time64_t __ktime_get_real_seconds(void);
void getboottime64(struct timespec64 *ts);
ktime_t ktime_get_update_offsets_now(unsigned int *cwsseq, ktime_t *offs_real, ktime_t *offs_boot,
				     ktime_t *offs_tai);
u64 timekeeping_max_deferment(void);
int timekeeping_valid_for_hres(void);

u64 ktime_get_mono_fast_ns(void);
u64 ktime_get_raw_fast_ns(void);
u64 ktime_get_boot_fast_ns(void);
u64 ktime_get_tai_fast_ns(void);
u64 ktime_get_real_fast_ns(void);
void ktime_get_fast_timestamps(struct ktime_timestamps *snap);

void update_wall_time(void);
void do_timer(unsigned long ticks);
void timekeeping_init(void);
int timekeeping_notify(struct clocksource *clock);
int do_settimeofday64(const struct timespec64 *ts);
int timekeeping_inject_offset(const struct timespec64 *ts);
void timekeeping_warp_clock(void);
int timekeeping_suspend(void);
void timekeeping_resume(void);
void timekeeping_inject_sleeptime64(const struct timespec64 *delta);
bool timekeeping_rtc_skipsuspend(void);
bool timekeeping_rtc_skipresume(void);
/* Sleeps counted by length: bin b holds 2^(b-1) <= seconds < 2^b. */
unsigned int timekeeping_sleep_time_bin(int bin);
int tk_debug_sleep_time_show(struct seq_file *s, void *unused);
void ktime_get_snapshot(struct system_time_snapshot *systime_snapshot);
int get_device_system_crosststamp(int (*get_time_fn)(ktime_t *device_time,
						     struct system_counterval_t *system_counterval, void *ctx),
				  void *ctx, struct system_time_snapshot *history_begin,
				  struct system_device_crosststamp *xtstamp);
u64 random_get_entropy_fallback(void);

/* The scheduler's clock: cheap, monotonic per CPU. */
u64 local_clock(void);
u64 sched_clock(void);
u64 sched_clock_cpu(int cpu);

/* Wall clock kept by the machine across power-off (CMOS on PCs). */
void read_persistent_clock64(struct timespec64 *ts);
int update_persistent_clock64(struct timespec64 now);
}

extern int timekeeping_suspended;
extern bool persistent_clock_exists;
extern int persistent_clock_is_local;

static inline ktime_t ktime_get_real_ns(void) { return ktime_get_real(); }
static inline u64 ktime_get_ns(void) { return (u64)ktime_get(); }
static inline u64 ktime_get_raw_ns(void) { return (u64)ktime_get_raw(); }
static inline u64 ktime_get_boottime_ns(void) { return (u64)ktime_get_boottime(); }
static inline ktime_t ktime_get_coarse_real(void) { return ktime_get_coarse_with_offset(TK_OFFS_REAL); }
static inline ktime_t ktime_get_coarse_boottime(void) { return ktime_get_coarse_with_offset(TK_OFFS_BOOT); }
static inline void ktime_get_boottime_ts64(struct timespec64 *ts)
{
	*ts = ns_to_timespec64(ktime_get_boottime());
}
static inline void ktime_get_clocktai_ts64(struct timespec64 *ts)
{
	*ts = ns_to_timespec64(ktime_get_clocktai());
}
