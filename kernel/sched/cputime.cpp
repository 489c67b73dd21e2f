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

static DEFINE_PER_CPU(bool, vtime_cpu_active);

extern "C" void account_process_tick(struct task_struct *p, int user_tick)
{
	u64 cputime = TICK_NSEC, steal;

	/* Measured at the transitions instead. */
	if (__this_cpu_read(vtime_cpu_active))
		return;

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

/*
 * Virtual processor time. Every change of a task's execution kind closes
 * the pending interval of the kind it leaves; a kind's gathered time is
 * charged through the accounting above once it reaches a tick, which keeps
 * those calls to about one a tick however often the task changes.
 */
static int vtime_active_cpus;	/* any processor measuring: the readers look at pending time */

extern "C" bool vtime_accounting_enabled_cpu(int cpu)
{
	return READ_ONCE(per_cpu(vtime_cpu_active, cpu));
}

static inline bool vtime_accounting_enabled(void)
{
	return READ_ONCE(vtime_active_cpus) > 0;
}

static inline void vtime_write_begin(struct vtime *vtime) { write_seqcount_begin(&vtime->seqcount); }
static inline void vtime_write_end(struct vtime *vtime) { write_seqcount_end(&vtime->seqcount); }

static u64 vtime_delta(struct vtime *vtime)
{
	u64 clock = sched_clock();
	return clock < vtime->starttime ? 0 : clock - vtime->starttime;
}

/* The elapsed time less what the hypervisor stole of it, which is charged as steal. */
static u64 get_vtime_delta(struct vtime *vtime)
{
	u64 delta = vtime_delta(vtime);
	u64 other = steal_account_process_time(delta);

	WARN_ON_ONCE(vtime->state == VTIME_INACTIVE);
	vtime->starttime += delta;
	return delta - other;
}

static void vtime_account_system(struct task_struct *tsk, struct vtime *vtime)
{
	vtime->stime += get_vtime_delta(vtime);
	if (vtime->stime >= TICK_NSEC) {
		account_system_time(tsk, irq_count(), vtime->stime);
		vtime->stime = 0;
	}
}

static void vtime_account_guest(struct task_struct *tsk, struct vtime *vtime)
{
	vtime->gtime += get_vtime_delta(vtime);
	if (vtime->gtime >= TICK_NSEC) {
		account_guest_time(tsk, vtime->gtime);
		vtime->gtime = 0;
	}
}

static void __vtime_account_kernel(struct task_struct *tsk, struct vtime *vtime)
{
	if (vtime->state == VTIME_GUEST)
		vtime_account_guest(tsk, vtime);
	else
		vtime_account_system(tsk, vtime);
}

extern "C" void vtime_account_kernel(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	if (!vtime_delta(vtime))
		return;
	vtime_write_begin(vtime);
	__vtime_account_kernel(tsk, vtime);
	vtime_write_end(vtime);
}

extern "C" void vtime_user_enter(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	vtime_write_begin(vtime);
	vtime_account_system(tsk, vtime);
	vtime->state = VTIME_USER;
	vtime_write_end(vtime);
}

extern "C" void vtime_user_exit(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	vtime_write_begin(vtime);
	vtime->utime += get_vtime_delta(vtime);
	if (vtime->utime >= TICK_NSEC) {
		account_user_time(tsk, vtime->utime);
		vtime->utime = 0;
	}
	vtime->state = VTIME_SYS;
	vtime_write_end(vtime);
}

extern "C" void vtime_guest_enter(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	/* Flag and state change together for the readers. */
	vtime_write_begin(vtime);
	vtime_account_system(tsk, vtime);
	tsk->flags |= PF_VCPU;
	vtime->state = VTIME_GUEST;
	vtime_write_end(vtime);
}

extern "C" void vtime_guest_exit(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	vtime_write_begin(vtime);
	vtime_account_guest(tsk, vtime);
	tsk->flags &= ~PF_VCPU;
	vtime->state = VTIME_SYS;
	vtime_write_end(vtime);
}

extern "C" void vtime_account_idle(struct task_struct *tsk)
{
	account_idle_time(get_vtime_delta(&tsk->vtime));
}

/* Closes prev's interval and opens the current task's. */
static void vtime_close(struct task_struct *prev)
{
	struct vtime *vtime = &prev->vtime;

	vtime_write_begin(vtime);
	if (vtime->state == VTIME_IDLE)
		vtime_account_idle(prev);
	else
		__vtime_account_kernel(prev, vtime);
	vtime->state = VTIME_INACTIVE;
	vtime->cpu = -1U;
	vtime_write_end(vtime);
}

static void vtime_open(struct task_struct *tsk)
{
	struct vtime *vtime = &tsk->vtime;

	vtime_write_begin(vtime);
	if (is_idle_task(tsk))
		vtime->state = VTIME_IDLE;
	else if (tsk->flags & PF_VCPU)
		vtime->state = VTIME_GUEST;
	else
		vtime->state = VTIME_SYS;
	vtime->starttime = sched_clock();
	vtime->cpu = smp_processor_id();
	vtime_write_end(vtime);
}

extern "C" void vtime_task_switch_generic(struct task_struct *prev)
{
	vtime_close(prev);
	vtime_open(current);
}

extern "C" void vtime_init_idle(struct task_struct *t, int cpu)
{
	struct vtime *vtime = &t->vtime;
	unsigned long flags;

	local_irq_save(flags);
	vtime_write_begin(vtime);
	vtime->state = VTIME_IDLE;
	vtime->starttime = sched_clock();
	vtime->cpu = cpu;
	vtime_write_end(vtime);
	local_irq_restore(flags);
}

extern "C" void vtime_accounting_set_cpu(bool on)
{
	bool *active = this_cpu_ptr(&vtime_cpu_active);

	if (*active == on)
		return;
	if (on) {
		__atomic_add_fetch(&vtime_active_cpus, 1, __ATOMIC_RELAXED);
		vtime_open(current);
		WRITE_ONCE(*active, true);
	} else {
		WRITE_ONCE(*active, false);
		vtime_close(current);
		__atomic_sub_fetch(&vtime_active_cpus, 1, __ATOMIC_RELAXED);
	}
}

/* Readers of task times. */

extern "C" bool task_cputime(struct task_struct *t, u64 *utime, u64 *stime)
{
	struct vtime *vtime = &t->vtime;
	unsigned int seq;
	bool ret;

	if (!vtime_accounting_enabled()) {
		*utime = t->utime;
		*stime = t->stime;
		return false;
	}
	do {
		ret = false;
		seq = read_seqcount_begin(&vtime->seqcount);
		*utime = t->utime;
		*stime = t->stime;
		/* Inactive or idle: nothing pending. */
		if (vtime->state < VTIME_SYS)
			continue;
		ret = true;
		u64 delta = vtime_delta(vtime);
		if (vtime->state == VTIME_SYS)
			*stime += vtime->stime + delta;
		else
			*utime += vtime->utime + delta;
	} while (read_seqcount_retry(&vtime->seqcount, seq));
	return ret;
}

extern "C" u64 task_gtime(struct task_struct *t)
{
	struct vtime *vtime = &t->vtime;
	unsigned int seq;
	u64 gtime;

	if (!vtime_accounting_enabled())
		return t->gtime;
	do {
		seq = read_seqcount_begin(&vtime->seqcount);
		gtime = t->gtime;
		if (vtime->state == VTIME_GUEST)
			gtime += vtime->gtime + vtime_delta(vtime);
	} while (read_seqcount_retry(&vtime->seqcount, seq));
	return gtime;
}

/* Readers of processor counters. */

static int vtime_state_fetch(struct vtime *vtime, int cpu)
{
	int state = READ_ONCE(vtime->state);

	/* The task moved, or its switch-out has not been flushed yet. */
	if (vtime->cpu != (unsigned int)cpu && vtime->cpu != -1U)
		return -EAGAIN;
	if (state == VTIME_INACTIVE)
		return -EAGAIN;
	return state;
}

static u64 kcpustat_user_vtime(struct vtime *vtime)
{
	if (vtime->state == VTIME_USER)
		return vtime->utime + vtime_delta(vtime);
	if (vtime->state == VTIME_GUEST)
		return vtime->gtime + vtime_delta(vtime);
	return 0;
}

/*
 * Runs fn on a stable snapshot of cpu's running task's pending time; the
 * task may change under the reader, who then tries again with the new one.
 */
template <typename F> static void kcpustat_vtime_read(int cpu, F fn)
{
	for (;;) {
		rcu_read_lock();
		struct task_struct *curr = READ_ONCE(cpu_rq(cpu)->curr);
		if (WARN_ON_ONCE(!curr)) {
			rcu_read_unlock();
			fn(nullptr, 0);
			return;
		}
		struct vtime *vtime = &curr->vtime;
		unsigned int seq;
		int state;
		do {
			seq = read_seqcount_begin(&vtime->seqcount);
			state = vtime_state_fetch(vtime, cpu);
			if (state < 0)
				break;
			fn(curr, state);
		} while (read_seqcount_retry(&vtime->seqcount, seq));
		rcu_read_unlock();
		if (state >= 0)
			return;
		cpu_relax();
	}
}

extern "C" u64 kcpustat_field(struct kernel_cpustat *kcpustat, enum cpu_usage_stat usage, int cpu)
{
	u64 val = kcpustat->cpustat[usage];

	if (!vtime_accounting_enabled_cpu(cpu))
		return val;
	kcpustat_vtime_read(cpu, [&](struct task_struct *curr, int state) {
		val = kcpustat->cpustat[usage];
		if (!curr)
			return;
		struct vtime *vtime = &curr->vtime;
		bool niced = task_nice_of(curr) > 0;
		if (usage == CPUTIME_SYSTEM && state == VTIME_SYS)
			val += vtime->stime + vtime_delta(vtime);
		else if ((usage == CPUTIME_USER && !niced) || (usage == CPUTIME_NICE && niced))
			val += kcpustat_user_vtime(vtime);
		else if (state == VTIME_GUEST &&
			 ((usage == CPUTIME_GUEST && !niced) || (usage == CPUTIME_GUEST_NICE && niced)))
			val += vtime->gtime + vtime_delta(vtime);
	});
	return val;
}

extern "C" void kcpustat_cpu_fetch(struct kernel_cpustat *dst, int cpu)
{
	const struct kernel_cpustat *src = &kcpustat_cpu(cpu);

	*dst = *src;
	if (!vtime_accounting_enabled_cpu(cpu))
		return;
	kcpustat_vtime_read(cpu, [&](struct task_struct *curr, int state) {
		*dst = *src;
		if (!curr)
			return;
		struct vtime *vtime = &curr->vtime;
		u64 *cpustat = dst->cpustat;
		bool niced = task_nice_of(curr) > 0;
		switch (state) {
		case VTIME_SYS:
			cpustat[CPUTIME_SYSTEM] += vtime->stime + vtime_delta(vtime);
			break;
		case VTIME_USER:
			cpustat[niced ? CPUTIME_NICE : CPUTIME_USER] += kcpustat_user_vtime(vtime);
			break;
		case VTIME_GUEST: {
			u64 g = kcpustat_user_vtime(vtime);
			cpustat[niced ? CPUTIME_GUEST_NICE : CPUTIME_GUEST] += g;
			cpustat[niced ? CPUTIME_NICE : CPUTIME_USER] += g;
			break;
		}
		default:
			break;
		}
	});
}
