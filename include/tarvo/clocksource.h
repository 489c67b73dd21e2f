/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Clocksources: free-running counters, one record per driver, kept in a list
 * ordered by rating. The best becomes the timekeeper's clock.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/time64.h>

enum clocksource_ids {
	CSID_GENERIC = 0,
	CSID_ARM_ARCH_COUNTER,
	CSID_MAX,
};

enum vdso_clock_mode {
	VDSO_CLOCKMODE_NONE = 0,
	VDSO_CLOCKMODE_TSC = 1,
	VDSO_CLOCKMODE_PVCLOCK = 2,
	VDSO_CLOCKMODE_HVCLOCK = 3,
	VDSO_CLOCKMODE_MAX = 4,
	VDSO_CLOCKMODE_TIMENS = 0x7fffffff,
};

struct module;

struct clocksource {
	u64 (*read)(struct clocksource *cs);
	u64 mask;
	u32 mult;
	u32 shift;
	u64 max_idle_ns;
	u32 maxadj;
	u32 uncertainty_margin;
	u64 max_cycles;
	const char *name;
	struct list_head list;
	int rating;
	enum clocksource_ids id;
	enum vdso_clock_mode vdso_clock_mode;
	unsigned long flags;
	int (*enable)(struct clocksource *cs);
	void (*disable)(struct clocksource *cs);
	void (*suspend)(struct clocksource *cs);
	void (*resume)(struct clocksource *cs);
	void (*mark_unstable)(struct clocksource *cs);
	void (*tick_stable)(struct clocksource *cs);
	struct list_head wd_list;
	u64 cs_last;
	u64 wd_last;
	struct module *owner;
};

#define CLOCK_SOURCE_IS_CONTINUOUS 0x01
#define CLOCK_SOURCE_MUST_VERIFY 0x02
#define CLOCK_SOURCE_WATCHDOG 0x10
#define CLOCK_SOURCE_VALID_FOR_HRES 0x20
#define CLOCK_SOURCE_UNSTABLE 0x40
#define CLOCK_SOURCE_SUSPEND_NONSTOP 0x80
#define CLOCK_SOURCE_RESELECT 0x100
#define CLOCK_SOURCE_VERIFY_PERCPU 0x200

#define CS_FLAG_CONTINUOUS CLOCK_SOURCE_IS_CONTINUOUS
#define CS_FLAG_MUST_VERIFY CLOCK_SOURCE_MUST_VERIFY
#define CS_FLAG_WD_BASELINE CLOCK_SOURCE_WATCHDOG
#define CS_FLAG_HRES_OK CLOCK_SOURCE_VALID_FOR_HRES
#define CS_FLAG_UNSTABLE CLOCK_SOURCE_UNSTABLE
#define CS_FLAG_NONSTOP CLOCK_SOURCE_SUSPEND_NONSTOP
#define CS_FLAG_RESELECT CLOCK_SOURCE_RESELECT
#define CS_FLAG_VERIFY_PERCPU CLOCK_SOURCE_VERIFY_PERCPU

#define CLOCKSOURCE_MASK(bits) ((u64)((bits) < 64 ? ((1ULL << (bits)) - 1) : ~0ULL))

/* The smallest and default shares of the watchdog's skew tolerance. */
#define WATCHDOG_MAX_SKEW (100 * NSEC_PER_USEC)
#define WATCHDOG_THRESHOLD (NSEC_PER_SEC >> 5)

static inline s64 clocksource_cyc2ns(u64 cycles, u32 mult, u32 shift)
{
	return (s64)((cycles * mult) >> shift);
}

/* Counter delta modulo mask; a difference in the upper half of the range
 * means the counter stepped back, and counts as no time. */
static inline u64 clocksource_delta(u64 now, u64 last, u64 mask)
{
	u64 ret = (now - last) & mask;

	return ret & ~(mask >> 1) ? 0 : ret;
}

extern "C" {
void clocks_calc_mult_shift(u32 *mult, u32 *shift, u32 from, u32 to, u32 maxsec);
u64 clocks_calc_max_nsecs(u32 mult, u32 shift, u32 maxadj, u64 mask, u64 *max_cycles);
void __clocksource_update_freq_scale(struct clocksource *cs, u32 scale, u32 freq);
int __clocksource_register_scale(struct clocksource *cs, u32 scale, u32 freq);
void clocksource_change_rating(struct clocksource *cs, int rating);
int clocksource_unregister(struct clocksource *cs);
void clocksource_mark_unstable(struct clocksource *cs);
void clocksource_suspend(void);
void clocksource_resume(void);
void clocksource_start_suspend_timing(struct clocksource *cs, u64 start_cycles);
u64 clocksource_stop_suspend_timing(struct clocksource *cs, u64 cycle_now);
struct clocksource *clocksource_default_clock(void);
u64 cycles_to_nsec_safe(struct clocksource *cs, u64 start, u64 end);
void clocksource_arch_init(struct clocksource *cs);
void clocksource_touch_watchdog(void);
int clocksource_done_booting(void);
/* The selected system clocksource (the timekeeper's), or null. */
struct clocksource *clocksource_current(void);
/* Name of the clocksource asked for with "clocksource=", "" for none. */
const char *clocksource_override_name(void);
}

static inline int __clocksource_register(struct clocksource *cs) { return __clocksource_register_scale(cs, 1, 0); }
static inline int clocksource_register_hz(struct clocksource *cs, u32 hz) { return __clocksource_register_scale(cs, 1, hz); }
static inline int clocksource_register_khz(struct clocksource *cs, u32 khz) { return __clocksource_register_scale(cs, 1000, khz); }
static inline void __clocksource_update_freq_hz(struct clocksource *cs, u32 hz) { __clocksource_update_freq_scale(cs, 1, hz); }
static inline void __clocksource_update_freq_khz(struct clocksource *cs, u32 khz) { __clocksource_update_freq_scale(cs, 1000, khz); }

/* Administrator's controls: choose by name (as "current_clocksource" takes
 * it), unbind by name, and the list of usable names. */
extern "C" {
int clocksource_override(const char *buf, size_t count);
int clocksource_unbind_by_name(const char *buf, size_t count);
ssize_t clocksource_available_show(char *buf, size_t size);
}
