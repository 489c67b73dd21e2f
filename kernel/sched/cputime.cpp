// SPDX-License-Identifier: GPL-2.0
/*
 * Tick-based processor time accounting and the reporting scale-up to the
 * scheduler's precise runtime.
 */
#include "sched.h"
#include <tarvo/sched/cputime.h>
#include <tarvo/preempt.h>

DEFINE_PER_CPU(struct kernel_cpustat, kernel_cpustat);

u64 (*steal_clock)(int cpu);

static DEFINE_PER_CPU(u64, prev_steal_time);

static inline void task_group_account_field(struct task_struct *p, enum cpu_usage_stat index, u64 tmp)
{
	/* Control-group statistics join here once groups have them. */
	__this_cpu_add(kernel_cpustat.cpustat[index], tmp);
}

static inline int task_nice_of(const struct task_struct *p) { return p->static_prio - DEFAULT_PRIO; }

extern "C" void account_user_time(struct task_struct *p, u64 cputime)
{
	p->utime += cputime;
	task_group_account_field(p, task_nice_of(p) > 0 ? CPUTIME_NICE : CPUTIME_USER, cputime);
}

extern "C" void account_guest_time(struct task_struct *p, u64 cputime)
{
	p->utime += cputime;
	p->gtime += cputime;
	if (task_nice_of(p) > 0) {
		task_group_account_field(p, CPUTIME_NICE, cputime);
		__this_cpu_add(kernel_cpustat.cpustat[CPUTIME_GUEST_NICE], cputime);
	} else {
		task_group_account_field(p, CPUTIME_USER, cputime);
		__this_cpu_add(kernel_cpustat.cpustat[CPUTIME_GUEST], cputime);
	}
}

extern "C" void account_system_index_time(struct task_struct *p, u64 cputime, enum cpu_usage_stat index)
{
	p->stime += cputime;
	task_group_account_field(p, index, cputime);
}

extern "C" void account_system_time(struct task_struct *p, int hardirq_offset, u64 cputime)
{
	enum cpu_usage_stat index;

	if ((p->flags & PF_VCPU) && (irq_count() - (unsigned long)hardirq_offset == 0)) {
		account_guest_time(p, cputime);
		return;
	}
	if (hardirq_count() - (unsigned long)hardirq_offset)
		index = CPUTIME_IRQ;
	else if (in_serving_softirq())
		index = CPUTIME_SOFTIRQ;
	else
		index = CPUTIME_SYSTEM;
	account_system_index_time(p, cputime, index);
}

extern "C" void account_steal_time(u64 cputime)
{
	__this_cpu_add(kernel_cpustat.cpustat[CPUTIME_STEAL], cputime);
}

extern "C" void account_idle_time(u64 cputime)
{
	if (READ_ONCE(this_rq()->nr_iowait) > 0)
		__this_cpu_add(kernel_cpustat.cpustat[CPUTIME_IOWAIT], cputime);
	else
		__this_cpu_add(kernel_cpustat.cpustat[CPUTIME_IDLE], cputime);
}

/* Steal since the last sample, at most maxtime, charged and remembered. */
static u64 steal_account_process_time(u64 maxtime)
{
	u64 (*clock)(int) = READ_ONCE(steal_clock);
	if (!clock)
		return 0;
	u64 steal = clock(smp_processor_id()) - __this_cpu_read(prev_steal_time);
	if (steal > maxtime)
		steal = maxtime;
	account_steal_time(steal);
	__this_cpu_add(prev_steal_time, steal);
	return steal;
}

extern "C" void account_process_tick(struct task_struct *p, int user_tick)
{
	u64 cputime = TICK_NSEC, steal;

	steal = steal_account_process_time(ULLONG_MAX);
	if (steal >= cputime)
		return;
	cputime -= steal;
	if (user_tick)
		account_user_time(p, cputime);
	else if (p != this_rq()->idle || irq_count() != HARDIRQ_OFFSET)
		account_system_time(p, HARDIRQ_OFFSET, cputime);
	else
		account_idle_time(cputime);
}

extern "C" void account_idle_ticks(unsigned long ticks)
{
	u64 cputime = ticks * TICK_NSEC, steal = steal_account_process_time(ULLONG_MAX);

	if (steal >= cputime)
		return;
	account_idle_time(cputime - steal);
}

/*
 * Splits the precise runtime in the ratio of the sampled times, never
 * letting either reported value go backwards.
 */
extern "C" void cputime_adjust(struct task_cputime *curr, struct prev_cputime *prev, u64 *ut, u64 *st)
{
	u64 rtime, stime, utime;
	unsigned long flags;

	raw_spin_lock_irqsave(&prev->lock, flags);
	rtime = curr->sum_exec_runtime;
	if (prev->stime + prev->utime >= rtime)
		goto out;
	stime = curr->stime;
	utime = curr->utime;
	if (stime == 0) {
		utime = rtime;
		goto update;
	}
	if (utime == 0) {
		stime = rtime;
		goto update;
	}
	{
		unsigned __int128 prod = (unsigned __int128)stime * rtime;
		u64 scaled = (u64)(prod / (stime + utime));
		stime = scaled > rtime ? rtime : scaled;
	}
update:
	if (stime < prev->stime)
		stime = prev->stime;
	utime = rtime - stime;
	if (utime < prev->utime) {
		utime = prev->utime;
		stime = rtime - utime;
	}
	prev->stime = stime;
	prev->utime = utime;
out:
	*ut = prev->utime;
	*st = prev->stime;
	raw_spin_unlock_irqrestore(&prev->lock, flags);
}

extern "C" void task_cputime_adjusted(struct task_struct *p, u64 *ut, u64 *st)
{
	struct task_cputime cputime = { p->stime, p->utime, p->se.sum_exec_runtime };
	if (task_curr(p))
		cputime.sum_exec_runtime = task_sched_runtime(p);
	cputime_adjust(&cputime, &p->prev_cputime, ut, st);
}
