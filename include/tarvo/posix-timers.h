/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Clock ids as operation tables, and the per-process interval timers.
 */
#include <tarvo/types.h>
#include <tarvo/ktime.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/hrtimer.h>
#include <tarvo/time64.h>
#include <tarvo/alarmtimer.h>
#include <uapi/tarvo/posix_timers.h>
#include <uapi/tarvo/signal.h>

typedef __kernel_timer_t timer_t;

#ifndef SIGRTMAX
#define SIGRTMAX 64
#endif
#define TIMER_RETRY 1

struct k_itimer;
struct __kernel_timex;
struct posix_timer_owner;

struct k_clock {
	int (*clock_getres)(const clockid_t which_clock, struct timespec64 *tp);
	int (*clock_set)(const clockid_t which_clock, const struct timespec64 *tp);
	int (*clock_get_timespec)(const clockid_t which_clock, struct timespec64 *tp);
	ktime_t (*clock_get_ktime)(const clockid_t which_clock);
	int (*clock_adj)(const clockid_t which_clock, struct __kernel_timex *tx);
	int (*timer_create)(struct k_itimer *timer);
	int (*nsleep)(const clockid_t which_clock, int flags, const struct timespec64 *);
	int (*timer_set)(struct k_itimer *timr, int flags, struct itimerspec64 *new_setting,
			 struct itimerspec64 *old_setting);
	int (*timer_del)(struct k_itimer *timr);
	void (*timer_get)(struct k_itimer *timr, struct itimerspec64 *cur_setting);
	void (*timer_rearm)(struct k_itimer *timr);
	s64 (*timer_forward)(struct k_itimer *timr, ktime_t now);
	ktime_t (*timer_remaining)(struct k_itimer *timr, ktime_t now);
	int (*timer_try_to_cancel)(struct k_itimer *timr);
	void (*timer_arm)(struct k_itimer *timr, ktime_t expires, bool absolute, bool sigev_none);
	void (*timer_wait_running)(struct k_itimer *timr);
};

struct k_itimer {
	struct list_head list;		/* the owning process's timers */
	struct list_head t_hash;	/* every timer, for lookup by id */
	spinlock_t it_lock;
	const struct k_clock *kclock;
	clockid_t it_clock;
	int it_id;
	int it_active;
	s64 it_overrun;
	s64 it_overrun_last;
	int it_requeue_pending;
	int it_sigev_notify;
	int it_sigev_signo;
	u64 it_sigev_value;
	ktime_t it_interval;
	struct posix_timer_owner *it_owner;
	struct posix_timer_owner *it_signal_owner;	/* null while being deleted */
	unsigned long it_signals_sent;
	struct hrtimer it_real_timer;
	/* A timer on a CPU-time clock: absolute expiry in ns of that clock (0:
	 * disarmed), the thread or process it measures, its queue entry. */
	struct cpu_timer {
		u64 expires;
		pid_t pid;
		struct list_head entry;
		bool queued;
		struct task_struct *sleeper;	/* a clock_nanosleep's: woken at expiry */
	} it_cpu;
	/* A timer on an alarm clock. */
	struct {
		struct alarm alarmtimer;
	} it_alarm;
};

/* CPU-time clock ids: a negative id made of a thread or process id. */
#define CPUCLOCK_PERTHREAD_MASK 4
#define CPUCLOCK_CLOCK_MASK 3
#define CPUCLOCK_PROF 0
#define CPUCLOCK_VIRT 1
#define CPUCLOCK_SCHED 2
#define CPUCLOCK_MAX 3
#define CPUCLOCK_PID(clock) ((pid_t)~((clock) >> 3))
#define CPUCLOCK_PERTHREAD(clock) (((clock) & (clockid_t)CPUCLOCK_PERTHREAD_MASK) != 0)
#define CPUCLOCK_WHICH(clock) ((clock) & (clockid_t)CPUCLOCK_CLOCK_MASK)
#define MAKE_PROCESS_CPUCLOCK(pid, clock) ((clockid_t)((~(clockid_t)(pid)) * 8) | (clockid_t)(clock))
#define MAKE_THREAD_CPUCLOCK(tid, clock) MAKE_PROCESS_CPUCLOCK((tid), (clock) | CPUCLOCK_PERTHREAD_MASK)

extern const struct k_clock clock_posix_cpu;
extern const struct k_clock clock_process;
extern const struct k_clock clock_thread;
void posix_cpu_timer_fired(struct k_itimer *timr);
void posix_cpu_timers_exit(struct task_struct *tsk);
int set_process_cpu_rlimit(struct task_struct *tsk, unsigned int resource, u64 cur, u64 max);

/* The timer operations that clocks built on expiry times share. */
int common_timer_set(struct k_itimer *timr, int flags, struct itimerspec64 *new_setting,
		     struct itimerspec64 *old_setting);
int common_timer_del(struct k_itimer *timer);
void common_timer_get(struct k_itimer *timr, struct itimerspec64 *cur_setting);

const struct k_clock *clockid_to_kclock(const clockid_t id);
int do_clock_adjtime(const clockid_t which_clock, struct __kernel_timex *ktx);
void exit_itimers(void);
long posix_timer_signals_sent(timer_t timer_id);
