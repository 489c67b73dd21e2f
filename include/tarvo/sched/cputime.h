/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor time: what each tick charges to the interrupted task and to
 * the per-processor usage counters, and the rescaling of a task's sampled
 * user/system split to its precise runtime for reporting.
 */
#include <tarvo/types.h>
#include <tarvo/percpu.h>
#include <tarvo/spinlock.h>
#include <tarvo/seqlock.h>

enum cpu_usage_stat {
	CPUTIME_USER,
	CPUTIME_NICE,
	CPUTIME_SYSTEM,
	CPUTIME_SOFTIRQ,
	CPUTIME_IRQ,
	CPUTIME_IDLE,
	CPUTIME_IOWAIT,
	CPUTIME_STEAL,
	CPUTIME_GUEST,
	CPUTIME_GUEST_NICE,
	NR_STATS,
};

struct kernel_cpustat {
	u64 cpustat[NR_STATS];
};
DECLARE_PER_CPU(struct kernel_cpustat, kernel_cpustat);
#define kcpustat_cpu(cpu) per_cpu(kernel_cpustat, cpu)
#define kcpustat_this_cpu this_cpu_ptr(&kernel_cpustat)

struct task_cputime {
	u64 stime;
	u64 utime;
	unsigned long long sum_exec_runtime;
};

struct prev_cputime {
	u64 utime;
	u64 stime;
	raw_spinlock_t lock;
};

/* A task running a virtual processor: its system time is guest time. */
#define PF_VCPU 0x00000001

/*
 * Virtual processor time: on a processor without a periodic tick, time is
 * measured at every change between kernel, user, guest and idle execution
 * and flushed into the counters above once a whole tick has gathered.
 */
enum vtime_state {
	VTIME_INACTIVE = 0,	/* not running, or being switched out */
	VTIME_IDLE,
	VTIME_SYS,
	VTIME_USER,
	VTIME_GUEST,
};

struct vtime {
	seqcount_t seqcount;
	u64 starttime;		/* sched_clock() at the start of the pending interval */
	enum vtime_state state;
	unsigned int cpu;	/* where it is accounted; -1 while not running */
	u64 utime, stime, gtime;	/* gathered, not yet flushed */
};

struct task_struct;
extern "C" {
void account_user_time(struct task_struct *p, u64 cputime);
void account_guest_time(struct task_struct *p, u64 cputime);
void account_system_time(struct task_struct *p, int hardirq_offset, u64 cputime);
void account_system_index_time(struct task_struct *p, u64 cputime, enum cpu_usage_stat index);
void account_steal_time(u64 cputime);
void account_idle_time(u64 cputime);
void account_process_tick(struct task_struct *p, int user_tick);
void account_idle_ticks(unsigned long ticks);
void cputime_adjust(struct task_cputime *curr, struct prev_cputime *prev, u64 *ut, u64 *st);
void task_cputime_adjusted(struct task_struct *p, u64 *ut, u64 *st);
/* The hypervisor's steal clock for a processor, in ns; none when unset. */
extern u64 (*steal_clock)(int cpu);

/* The transitions, on the task's own processor with interrupts off. */
void vtime_user_enter(struct task_struct *tsk);
void vtime_user_exit(struct task_struct *tsk);
void vtime_guest_enter(struct task_struct *tsk);
void vtime_guest_exit(struct task_struct *tsk);
void vtime_account_kernel(struct task_struct *tsk);
void vtime_account_idle(struct task_struct *tsk);
void vtime_task_switch_generic(struct task_struct *prev);
void vtime_init_idle(struct task_struct *t, int cpu);
/*
 * Whether this processor measures time at transitions (the context
 * tracking of tickless processors switches it; interrupts off, on the
 * processor itself): switching on opens the running task's interval,
 * switching off flushes it.
 */
void vtime_accounting_set_cpu(bool on);
bool vtime_accounting_enabled_cpu(int cpu);
/* Readers: flushed plus pending time. */
bool task_cputime(struct task_struct *t, u64 *utime, u64 *stime);
u64 task_gtime(struct task_struct *t);
u64 kcpustat_field(struct kernel_cpustat *kcpustat, enum cpu_usage_stat usage, int cpu);
void kcpustat_cpu_fetch(struct kernel_cpustat *dst, int cpu);
}
