/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/percpu.h>
/* Tick devices: each processor's periodic or one-shot tick, and the
 * dynamic tick that stops it while the processor idles. */
#include <tarvo/types.h>
#include <tarvo/ktime.h>
#include <tarvo/clockchips.h>
#include <tarvo/hrtimer.h>
#include <tarvo/atomic.h>
#include <tarvo/cpumask.h>

enum tick_device_mode {
	TICKDEV_MODE_PERIODIC,
	TICKDEV_MODE_ONESHOT,
};

struct tick_device {
	struct clock_event_device *evtdev;
	enum tick_device_mode mode;
};

enum tick_broadcast_mode {
	TICK_BROADCAST_OFF,
	TICK_BROADCAST_ON,
	TICK_BROADCAST_FORCE,
};

enum tick_broadcast_state {
	TICK_BROADCAST_EXIT,
	TICK_BROADCAST_ENTER,
};

enum tick_nohz_mode {
	NOHZ_MODE_INACTIVE,
	NOHZ_MODE_LOWRES,
	NOHZ_MODE_HIGHRES,
};

/* Per-processor state of the tick while it runs, stops and restarts. */
struct tick_sched {
	unsigned int inidle : 1;
	unsigned int tick_stopped : 1;
	unsigned int idle_active : 1;
	unsigned int do_timer_last : 1;
	unsigned int got_idle_tick : 1;
	struct hrtimer sched_timer;
	unsigned long check_clocks;
	enum tick_nohz_mode nohz_mode;
	ktime_t last_tick;
	ktime_t next_tick;
	unsigned long idle_jiffies;
	unsigned long idle_calls;
	unsigned long idle_sleeps;
	ktime_t idle_entrytime;
	ktime_t idle_waketime;
	ktime_t idle_exittime;
	ktime_t idle_sleeptime;
	ktime_t iowait_sleeptime;
	unsigned long last_jiffies;
	u64 timer_expires;
	u64 timer_expires_base;
	u64 next_timer;
	ktime_t idle_expires;
	unsigned long stalled_jiffies;
	unsigned long last_tick_jiffies;
	atomic_t tick_dep_mask;		/* TICK_DEP_MASK_* this processor holds */
};

/* What keeps a full-dynamic-tick processor's tick running. */
enum tick_dep_bits {
	TICK_DEP_BIT_POSIX_TIMER = 0,
	TICK_DEP_BIT_PERF_EVENTS = 1,
	TICK_DEP_BIT_SCHED = 2,
	TICK_DEP_BIT_CLOCK_UNSTABLE = 3,
	TICK_DEP_BIT_RCU = 4,
	TICK_DEP_BIT_RCU_EXP = 5,
};
#define TICK_DEP_BIT_MAX TICK_DEP_BIT_RCU_EXP
#define TICK_DEP_MASK_NONE 0
#define TICK_DEP_MASK_POSIX_TIMER (1 << TICK_DEP_BIT_POSIX_TIMER)
#define TICK_DEP_MASK_PERF_EVENTS (1 << TICK_DEP_BIT_PERF_EVENTS)
#define TICK_DEP_MASK_SCHED (1 << TICK_DEP_BIT_SCHED)
#define TICK_DEP_MASK_CLOCK_UNSTABLE (1 << TICK_DEP_BIT_CLOCK_UNSTABLE)
#define TICK_DEP_MASK_RCU (1 << TICK_DEP_BIT_RCU)
#define TICK_DEP_MASK_RCU_EXP (1 << TICK_DEP_BIT_RCU_EXP)

#define TICK_DO_TIMER_NONE -1
#define TICK_DO_TIMER_BOOT -2

extern int tick_do_timer_cpu;
extern ktime_t tick_next_period;
extern ktime_t tick_period;

extern "C" {
struct tick_device *tick_get_device(int cpu);
int tick_is_oneshot_available(void);
void tick_check_new_device(struct clock_event_device *dev);
bool tick_check_replacement(struct clock_event_device *curdev, struct clock_event_device *newdev);
void tick_install_replacement(struct clock_event_device *dev);
void tick_handle_periodic(struct clock_event_device *dev);
void tick_setup_periodic(struct clock_event_device *dev, int broadcast);
int tick_broadcast_oneshot_control(enum tick_broadcast_state state);
void tick_handover_do_timer(void);
void tick_shutdown(unsigned int cpu);
void tick_suspend_local(void);
void tick_resume_local(void);
void tick_suspend(void);
void tick_resume(void);
void tick_freeze(void);
void tick_unfreeze(void);
void tick_init(void);
int tick_program_event(ktime_t expires, int force);
void tick_resume_oneshot(void);
void tick_setup_oneshot(struct clock_event_device *newdev, void (*handler)(struct clock_event_device *),
			ktime_t nextevt);
int tick_switch_to_oneshot(void (*handler)(struct clock_event_device *));
int tick_oneshot_mode_active(void);
int tick_init_highres(void);

/* broadcast */
void tick_install_broadcast_device(struct clock_event_device *dev, int cpu);
int tick_is_broadcast_device(struct clock_event_device *dev);
int tick_broadcast_update_freq(struct clock_event_device *dev, u32 freq);
int tick_device_uses_broadcast(struct clock_event_device *dev, int cpu);
void tick_broadcast_control(enum tick_broadcast_mode mode);
void tick_broadcast_switch_to_oneshot(void);
bool tick_broadcast_oneshot_available(void);
int tick_broadcast_oneshot_active(void);
int tick_receive_broadcast(void);
struct tick_device *tick_get_broadcast_device(void);
struct cpumask *tick_get_broadcast_mask(void);
struct cpumask *tick_get_broadcast_oneshot_mask(void);
void tick_suspend_broadcast(void);
void tick_resume_broadcast(void);
bool tick_resume_check_broadcast(void);
void tick_broadcast_init(void);
void tick_broadcast_offline(unsigned int cpu);
void tick_check_oneshot_broadcast_this_cpu(void);
bool tick_check_broadcast_expired(void);
void hotplug_cpu__broadcast_tick_pull(int dead_cpu);
struct clock_event_device *tick_get_wakeup_device(int cpu);

/* dynamic ticks */
void tick_clock_notify(void);
int tick_check_oneshot_change(int allow_nohz);
void tick_setup_sched_timer(void);
void tick_cancel_sched_timer(int cpu);
void tick_nohz_idle_enter(void);
void tick_nohz_idle_exit(void);
void tick_nohz_idle_stop_tick(void);
void tick_nohz_idle_restart_tick(void);
void tick_nohz_idle_retain_tick(void);
bool tick_nohz_idle_got_tick(void);
ktime_t tick_nohz_get_sleep_length(ktime_t *delta_next);
unsigned long tick_nohz_get_idle_calls(void);
unsigned long tick_nohz_get_idle_calls_cpu(int cpu);
bool tick_nohz_tick_stopped_cpu(int cpu);
u64 get_cpu_idle_time_us(int cpu, u64 *last_update_time);
u64 get_cpu_iowait_time_us(int cpu, u64 *last_update_time);
void tick_nohz_irq_exit(void);
void tick_irq_enter(void);
bool tick_nohz_tick_stopped(void);
ktime_t tick_nohz_get_next_hrtimer(void);
void tick_nohz_init(void);
void tick_sched_do_timer(struct tick_sched *ts, ktime_t now);
struct tick_sched *tick_get_tick_sched(int cpu);

/* full dynamic ticks ("nohz_full=") */
void tick_nohz_full_setup(const struct cpumask *cpumask);
void tick_nohz_dep_set(enum tick_dep_bits bit);
void tick_nohz_dep_clear(enum tick_dep_bits bit);
void tick_nohz_dep_set_cpu(int cpu, enum tick_dep_bits bit);
void tick_nohz_dep_clear_cpu(int cpu, enum tick_dep_bits bit);
void tick_nohz_dep_set_task(struct task_struct *tsk, enum tick_dep_bits bit);
void tick_nohz_dep_clear_task(struct task_struct *tsk, enum tick_dep_bits bit);
void tick_nohz_dep_set_signal(struct task_struct *tsk, enum tick_dep_bits bit);
void tick_nohz_dep_clear_signal(struct task_struct *tsk, enum tick_dep_bits bit);
void tick_nohz_full_kick_cpu(int cpu);
void __tick_nohz_task_switch(void);
bool tick_nohz_cpu_hotpluggable(unsigned int cpu);
}

extern bool tick_nohz_full_running;
extern struct cpumask tick_nohz_full_mask;

static inline bool tick_nohz_full_enabled(void) { return READ_ONCE(tick_nohz_full_running); }
static inline bool tick_nohz_full_cpu(int cpu)
{
	return tick_nohz_full_enabled() && cpumask_test_cpu(cpu, &tick_nohz_full_mask);
}
/* After each context switch (the scheduler calls it). */
static inline void tick_nohz_task_switch(void)
{
	if (tick_nohz_full_enabled())
		__tick_nohz_task_switch();
}

extern bool tick_nohz_enabled;
extern bool tick_nohz_active;
