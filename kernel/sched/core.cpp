// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduler core: per-CPU run queues and their locking, the schedule road,
 * wake-up, the tick, fork hooks, priority and policy changes, affinity,
 * yield, start-up and the preemption models.
 */
#include <tarvo/profile.h>
#include <tarvo/tick.h>
#include "sched.h"
#include <tarvo/sched/isolation.h>
#include <tarvo/rtmutex.h>
#include <tarvo/string.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/smp.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sprintf.h>
#include <tarvo/init.h>
#include <tarvo/completion.h>
#include <tarvo/kernel.h>
#include <asm/page_types.h>
#include <tarvo/stop_machine.h>
#include <tarvo/kthread.h>
#include <tarvo/timer.h>
#include <tarvo/jiffies.h>
#include <tarvo/slab.h>
#include <tarvo/mm.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuset.h>
#include "../cpuhp.h"
#include <tarvo/sched/wake_q.h>
#include <tarvo/wait_bit.h>
#include <tarvo/smp_call.h>
#include <tarvo/hrtimer.h>

extern "C" char init_thread_union[];
extern "C" struct task_struct *__switch_to_asm(struct task_struct *prev, struct task_struct *next);

struct task_struct init_task = {
	.__state = TASK_RUNNING,
	.flags = PF_KTHREAD | PF_IDLE,
	.stack = init_thread_union,
	.prio = DEFAULT_PRIO,
	.run_list = LIST_HEAD_INIT(init_task.run_list),
	.tasks = LIST_HEAD_INIT(init_task.tasks),
	.real_parent = &init_task,
	.comm = "swapper/0",
	.static_prio = DEFAULT_PRIO,
	.normal_prio = DEFAULT_PRIO,
	.policy = SCHED_NORMAL,
	.nr_cpus_allowed = 1,
	.cpus_ptr = &init_task.cpus_mask,
	.cpus_mask = CPU_MASK_CPU0,
	.preempt_notifiers = LIST_HEAD_INIT(init_task.preempt_notifiers),
};
DEFINE_PER_CPU(struct task_struct *, current_task) = &init_task;

static_assert(__builtin_offsetof(struct task_struct, thread.sp) == TASK_threadsp);

struct rq runqueues[NR_CPUS];
int scheduler_running;
bool sched_schedstats;
unsigned int sysctl_sched_features =
#define SCHED_FEAT(name, enabled) ((enabled ? 1U : 0U) << __SCHED_FEAT_##name) |
#include "features.h"
#undef SCHED_FEAT
	0;
const char *const sched_feat_names[__SCHED_FEAT_NR] = {
#define SCHED_FEAT(name, enabled) #name,
#include "features.h"
#undef SCHED_FEAT
};

/* The five classes, highest priority first; filled in by each class. */
struct sched_class __sched_classes[5];

extern "C" struct task_struct *__switch_to(struct task_struct *prev, struct task_struct *next)
{
	this_cpu_write(current_task, next);
	return prev;
}

/*
 * The need-resched bit of the preemption counter is kept inverted: clear
 * means a reschedule is due.
 */
static inline void fold_need_resched(void)
{
	__preempt_count_and(~PREEMPT_NEED_RESCHED);
}
static inline void clear_folded_need_resched(void)
{
	__preempt_count_or(PREEMPT_NEED_RESCHED);
}

/* Leaves a section that disabled preemption, and preempts if one is due. */
static inline void sched_preempt_enable(void)
{
	preempt_enable();
	if (!preempt_count() && need_resched() && !irqs_disabled())
		preempt_schedule();
}

/* Run-queue locking. */

void raw_spin_rq_lock_nested(struct rq *rq, int subclass)
{
	preempt_disable();
	raw_spin_lock(__rq_lockp(rq));
	preempt_enable();
}

bool raw_spin_rq_trylock(struct rq *rq)
{
	preempt_disable();
	bool ret = raw_spin_trylock(__rq_lockp(rq));
	preempt_enable();
	return ret;
}

void raw_spin_rq_unlock(struct rq *rq)
{
	raw_spin_unlock(__rq_lockp(rq));
}

struct rq *__task_rq_lock(struct task_struct *p, struct rq_flags *rf)
{
	for (;;) {
		struct rq *rq = task_rq(p);
		raw_spin_rq_lock(rq);
		if (likely(rq == task_rq(p) && !task_on_rq_migrating(p))) {
			rq_pin_lock(rq, rf);
			return rq;
		}
		raw_spin_rq_unlock(rq);
		while (unlikely(task_on_rq_migrating(p)))
			cpu_relax();
	}
}

struct rq *task_rq_lock(struct task_struct *p, struct rq_flags *rf)
{
	for (;;) {
		raw_spin_lock_irqsave(&p->pi_lock, rf->flags);
		struct rq *rq = task_rq(p);
		raw_spin_rq_lock(rq);
		if (likely(rq == task_rq(p) && !task_on_rq_migrating(p))) {
			rq_pin_lock(rq, rf);
			return rq;
		}
		raw_spin_rq_unlock(rq);
		raw_spin_unlock_irqrestore(&p->pi_lock, rf->flags);
		while (unlikely(task_on_rq_migrating(p)))
			cpu_relax();
	}
}

void double_rq_lock(struct rq *rq1, struct rq *rq2)
{
	if (rq1 == rq2) {
		raw_spin_rq_lock(rq1);
	} else if (rq1->cpu < rq2->cpu) {
		raw_spin_rq_lock(rq1);
		raw_spin_rq_lock_nested(rq2, 1);
	} else {
		raw_spin_rq_lock(rq2);
		raw_spin_rq_lock_nested(rq1, 1);
	}
	rq1->clock_update_flags &= (RQCF_REQ_SKIP | RQCF_ACT_SKIP);
	rq2->clock_update_flags &= (RQCF_REQ_SKIP | RQCF_ACT_SKIP);
}

void double_rq_unlock(struct rq *rq1, struct rq *rq2)
{
	raw_spin_rq_unlock(rq1);
	if (rq1 != rq2)
		raw_spin_rq_unlock(rq2);
}

/*
 * With this_rq held, also take busiest. Returns 1 when this_rq's lock had
 * to be dropped on the way (the lower-numbered queue is always taken
 * first): the caller must then check again what it saw under the lock.
 */
int double_lock_balance(struct rq *this_rq, struct rq *busiest)
{
	if (this_rq == busiest)
		return 0;
	if (likely(raw_spin_rq_trylock(busiest)))
		return 0;
	if (busiest->cpu > this_rq->cpu) {
		raw_spin_rq_lock_nested(busiest, 1);
		return 0;
	}
	raw_spin_rq_unlock(this_rq);
	double_rq_lock(this_rq, busiest);
	return 1;
}

void double_unlock_balance(struct rq *this_rq, struct rq *busiest)
{
	if (this_rq != busiest)
		raw_spin_rq_unlock(busiest);
}

/* Clock. */

void update_rq_clock(struct rq *rq)
{
	if (rq->clock_update_flags & RQCF_ACT_SKIP)
		return;
	if (sched_feat(WARN_DOUBLE_CLOCK))
		WARN_ONCE(rq->clock_update_flags & RQCF_UPDATED, "rq->clock_update_flags & RQCF_UPDATED");
	rq->clock_update_flags |= RQCF_UPDATED;

	s64 delta = (s64)(sched_clock_cpu(rq->cpu) - rq->clock);
	if (delta < 0)
		return;
	rq->clock += delta;
	rq->clock_task += delta;
	if (unlikely(is_idle_task(rq->curr))) {
		rq->clock_pelt = rq->clock_task;
		rq->clock_idle = rq->clock;
		rq->clock_pelt_idle = rq->clock_pelt - rq->lost_idle_time;
	} else {
		/* Scaled by capacity and frequency, both 1024 here. */
		rq->clock_pelt += ((u64)delta * rq->cpu_capacity_orig >> SCHED_CAPACITY_SHIFT) * 1024 >> 10;
	}
}

/* Counts. */

static void sched_update_tick_dependency(struct rq *rq)
{
	int cpu = cpu_of(rq);

	if (!tick_nohz_full_cpu(cpu))
		return;
	if (sched_can_stop_tick(rq))
		tick_nohz_dep_clear_cpu(cpu, TICK_DEP_BIT_SCHED);
	else
		tick_nohz_dep_set_cpu(cpu, TICK_DEP_BIT_SCHED);
}

void add_nr_running(struct rq *rq, unsigned int count)
{
	unsigned int prev = rq->nr_running;
	rq->nr_running = prev + count;
	if (prev < 2 && rq->nr_running >= 2 && rq->rd && !READ_ONCE(rq->rd->overload))
		WRITE_ONCE(rq->rd->overload, 1);
	sched_update_tick_dependency(rq);
}

void sub_nr_running(struct rq *rq, unsigned int count)
{
	rq->nr_running -= count;
	sched_update_tick_dependency(rq);
}

/* Reschedule requests. */

/* The reschedule interrupt: a remote resched_curr() set the flag; fold it so the interrupt exit acts. */
extern "C" void scheduler_ipi(void)
{
	if (test_tsk_need_resched(current))
		fold_need_resched();
}

/* Sets need-resched; true when the task was not polling for it, so it must be interrupted. */
static inline bool set_nr_and_not_polling(struct task_struct *p)
{
	return !(__atomic_fetch_or(&p->thread_info.flags, _TIF_NEED_RESCHED, __ATOMIC_SEQ_CST) & _TIF_POLLING_NRFLAG);
}

void resched_curr(struct rq *rq)
{
	struct task_struct *curr = rq->curr;

	if (test_tsk_need_resched(curr))
		return;
	if (rq->cpu == smp_processor_id()) {
		set_tsk_need_resched(curr);
		fold_need_resched();
	} else if (set_nr_and_not_polling(curr) && cpu_online(rq->cpu)) {
		/* A polling idle loop sees the flag without an interrupt. */
		smp_send_reschedule(rq->cpu);
	}
}

void resched_cpu(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	local_irq_save(flags);
	raw_spin_rq_lock(rq);
	if (cpumask_test_cpu(cpu, cpu_online_mask) || cpu == smp_processor_id())
		resched_curr(rq);
	raw_spin_rq_unlock(rq);
	local_irq_restore(flags);
}

/* Priorities and weights. */

void set_load_weight(struct task_struct *p, bool update_load)
{
	int prio = p->static_prio - MAX_RT_PRIO;
	struct load_weight lw;

	if (task_has_idle_policy(p)) {
		lw.weight = scale_load(WEIGHT_IDLEPRIO);
		lw.inv_weight = WMULT_IDLEPRIO;
	} else {
		lw.weight = scale_load(sched_prio_to_weight[prio]);
		lw.inv_weight = sched_prio_to_wmult[prio];
	}
	if (update_load && p->sched_class == &fair_sched_class)
		reweight_task(p, prio);
	else
		p->se.load = lw;
}

static int __normal_prio(int policy, int rt_prio, int nice)
{
	if (dl_policy(policy))
		return MAX_DL_PRIO - 1;
	if (rt_policy(policy))
		return MAX_RT_PRIO - 1 - rt_prio;
	return NICE_TO_PRIO(nice);
}

static inline int normal_prio(struct task_struct *p)
{
	return __normal_prio(p->policy, p->rt_priority, PRIO_TO_NICE(p->static_prio));
}

static int effective_prio(struct task_struct *p)
{
	p->normal_prio = normal_prio(p);
	if (!rt_prio(p->prio))
		return p->normal_prio;
	return p->prio;
}

void __setscheduler_prio(struct task_struct *p, int prio)
{
	if (dl_prio(prio))
		p->sched_class = &dl_sched_class;
	else if (rt_prio(prio))
		p->sched_class = &rt_sched_class;
	else
		p->sched_class = &fair_sched_class;
	p->prio = prio;
}

/* Queueing. */

static inline void sched_info_enqueue(struct rq *rq, struct task_struct *t)
{
	if (!t->sched_info.last_queued)
		t->sched_info.last_queued = rq_clock(rq);
}

static inline void sched_info_dequeue(struct rq *rq, struct task_struct *t)
{
	if (t->sched_info.last_queued) {
		unsigned long long delta = rq_clock(rq) - t->sched_info.last_queued;
		t->sched_info.last_queued = 0;
		t->sched_info.run_delay += delta;
		rq->rq_sched_info.run_delay += delta;
	}
}

void enqueue_task(struct rq *rq, struct task_struct *p, int flags)
{
	if (!(flags & ENQUEUE_NOCLOCK))
		update_rq_clock(rq);
	if (!(flags & ENQUEUE_RESTORE))
		sched_info_enqueue(rq, p);
	psi_enqueue(p, flags);
	p->sched_class->enqueue_task(rq, p, flags);
}

void dequeue_task(struct rq *rq, struct task_struct *p, int flags)
{
	if (!(flags & DEQUEUE_NOCLOCK))
		update_rq_clock(rq);
	if (!(flags & DEQUEUE_SAVE))
		sched_info_dequeue(rq, p);
	psi_dequeue(p, flags);
	p->sched_class->dequeue_task(rq, p, flags);
}

void activate_task(struct rq *rq, struct task_struct *p, int flags)
{
	enqueue_task(rq, p, flags);
	p->on_rq = TASK_ON_RQ_QUEUED;
}

void deactivate_task(struct rq *rq, struct task_struct *p, int flags)
{
	p->on_rq = (flags & DEQUEUE_SLEEP) ? 0 : TASK_ON_RQ_MIGRATING;
	dequeue_task(rq, p, flags);
}

void check_preempt_curr(struct rq *rq, struct task_struct *p, int flags)
{
	if (p->sched_class == rq->curr->sched_class)
		rq->curr->sched_class->check_preempt_curr(rq, p, flags);
	else if (sched_class_above(p->sched_class, rq->curr->sched_class))
		resched_curr(rq);
	/* A queued running task with a reschedule pending: __schedule updates the clock anyway. */
	if (task_on_rq_queued(rq->curr) && test_tsk_need_resched(rq->curr))
		rq_clock_skip_update(rq);
}

static inline void check_class_changed(struct rq *rq, struct task_struct *p, const struct sched_class *prev_class,
				       int oldprio)
{
	if (prev_class != p->sched_class) {
		if (prev_class->switched_from)
			prev_class->switched_from(rq, p);
		p->sched_class->switched_to(rq, p);
	} else if (oldprio != p->prio || dl_task(p)) {
		p->sched_class->prio_changed(rq, p, oldprio);
	}
}

/* Balance callbacks. */

void queue_balance_callback(struct rq *rq, struct balance_callback *head, void (*func)(struct rq *rq))
{
	/* A processor going down pushes everything away; nothing else is queued meanwhile. */
	if (unlikely(head->next || rq->balance_callback == &balance_push_callback))
		return;
	head->func = func;
	head->next = rq->balance_callback;
	rq->balance_callback = head;
}

/*
 * Detaches the queued callbacks. The hot-plug push marker stays in place
 * for callers that drop the lock before running the list; the schedule
 * road runs it (it installs itself again).
 */
static struct balance_callback *__splice_balance_callbacks(struct rq *rq, bool split)
{
	struct balance_callback *head = rq->balance_callback;
	if (split && head == &balance_push_callback)
		head = nullptr;
	else
		rq->balance_callback = nullptr;
	return head;
}

static struct balance_callback *splice_balance_callbacks(struct rq *rq)
{
	return __splice_balance_callbacks(rq, true);
}

static void do_balance_callbacks(struct rq *rq, struct balance_callback *head)
{
	while (head) {
		struct balance_callback *next = head->next;
		void (*func)(struct rq *) = head->func;
		head->next = nullptr;
		head = next;
		func(rq);
	}
}

static void balance_callbacks(struct rq *rq, struct balance_callback *head)
{
	if (unlikely(head)) {
		unsigned long flags;
		raw_spin_lock_irqsave(__rq_lockp(rq), flags);
		do_balance_callbacks(rq, head);
		raw_spin_unlock_irqrestore(__rq_lockp(rq), flags);
	}
}

/* The schedule road. */

/*
 * Priority inheritance: the rt-mutex code names the task whose priority p
 * inherits (its top waiter's task, or nullptr) with p's pi_lock held; p
 * runs at the higher of its own and the donor's priority.
 */
extern "C" void rt_mutex_setprio(struct task_struct *p, struct task_struct *pi_task)
{
	int prio = pi_task && pi_task->prio < p->normal_prio ? pi_task->prio : p->normal_prio;
	int queue_flag = DEQUEUE_SAVE | DEQUEUE_MOVE | DEQUEUE_NOCLOCK;
	const struct sched_class *prev_class;
	struct balance_callback *head;
	struct rq_flags rf;
	int oldprio, queued, running;
	struct rq *rq;

	/* A deadline donor lends no bandwidth here: a boosted task that has no
	 * deadline parameters of its own runs at the highest real-time level. */
	if (dl_prio(prio) && !dl_prio(p->normal_prio))
		prio = 0;
	if (p->pi_top_task == pi_task && prio == p->prio && !dl_prio(prio))
		return;
	rq = __task_rq_lock(p, &rf);
	update_rq_clock(rq);
	p->pi_top_task = pi_task;
	if (prio == p->prio && !dl_prio(prio))
		goto out_unlock;
	oldprio = p->prio;
	if (oldprio == prio)
		queue_flag &= ~DEQUEUE_MOVE;
	prev_class = p->sched_class;
	queued = task_on_rq_queued(p);
	running = task_current(rq, p);
	if (queued)
		dequeue_task(rq, p, queue_flag);
	if (running)
		put_prev_task(rq, p);
	__setscheduler_prio(p, prio);
	if (queued)
		enqueue_task(rq, p, queue_flag);
	if (running)
		set_next_task(rq, p);
	check_class_changed(rq, p, prev_class, oldprio);
out_unlock:
	preempt_disable();
	head = splice_balance_callbacks(rq);
	__task_rq_unlock(rq, &rf);
	balance_callbacks(rq, head);
	sched_preempt_enable();
}

static void __schedule_bug(struct task_struct *prev)
{
	pr_err("BUG: scheduling while atomic: %s/%d/0x%08x\n", prev->comm, prev->pid, preempt_count());
	dump_stack();
	add_taint(9, 0);
}

static inline void schedule_debug(struct task_struct *prev, bool preempt)
{
	if (unlikely(*(unsigned long *)prev->stack != STACK_END_MAGIC))
		panic("corrupted stack end detected inside scheduler\n");
	if (unlikely(preempt_count() != 1)) {
		__schedule_bug(prev);
		preempt_count_set(1);
	}
	profile_hit(SCHED_PROFILING, __builtin_return_address(0));
	schedstat_inc(this_rq()->sched_count);
}

static void put_prev_task_balance(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	const struct sched_class *c;

	for_class_range(c, prev->sched_class, &idle_sched_class) {
		if (c->balance && c->balance(rq, prev, rf))
			break;
	}
	put_prev_task(rq, prev);
}

static struct task_struct *pick_next_task(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	const struct sched_class *c;
	struct task_struct *p;

	if (likely(!sched_class_above(prev->sched_class, &fair_sched_class) &&
		   rq->nr_running == rq->cfs.h_nr_running)) {
		p = pick_next_task_fair(rq, prev, rf);
		if (unlikely(p == RETRY_TASK))
			goto restart;
		if (!p) {
			put_prev_task(rq, prev);
			p = pick_next_task_idle(rq);
		}
		return p;
	}
restart:
	put_prev_task_balance(rq, prev, rf);
	for_each_class(c) {
		p = c->pick_next_task(rq);
		if (p)
			return p;
	}
	BUG();
	return nullptr;
}

static void prepare_task_switch(struct rq *rq, struct task_struct *prev, struct task_struct *next)
{
	if (!is_idle_task(prev)) {
		rq->rq_cpu_time += rq_clock(rq) - prev->sched_info.last_arrival;
		if (task_is_running(prev) && prev->on_rq && !prev->sched_info.last_queued)
			prev->sched_info.last_queued = rq_clock(rq);
	}
	if (!is_idle_task(next)) {
		if (next->sched_info.last_queued) {
			unsigned long long delta = rq_clock(rq) - next->sched_info.last_queued;
			next->sched_info.last_queued = 0;
			next->sched_info.run_delay += delta;
			rq->rq_sched_info.run_delay += delta;
		}
		next->sched_info.last_arrival = rq_clock(rq);
		next->sched_info.pcount++;
		rq->rq_sched_info.pcount++;
	}
	WRITE_ONCE(next->on_cpu, 1);
}

static struct rq *finish_task_switch(struct task_struct *prev)
{
	struct rq *rq = this_rq();
	unsigned int prev_state = READ_ONCE(prev->__state);

	/* A processor measuring time at transitions closes prev's interval here. */
	if (unlikely(vtime_accounting_enabled_cpu(rq->cpu)))
		vtime_task_switch_generic(prev);
	__atomic_store_n(&prev->on_cpu, 0, __ATOMIC_RELEASE);
	do_balance_callbacks(rq, __splice_balance_callbacks(rq, false));
	raw_spin_rq_unlock_irq(rq);
	tick_nohz_task_switch();
	if (unlikely(prev_state == TASK_DEAD)) {
		if (prev->sched_class->task_dead)
			prev->sched_class->task_dead(prev);
		release_user_cpus_ptr(prev);
	}
	return rq;
}

static void context_switch(struct rq *rq, struct task_struct *prev, struct task_struct *next, struct rq_flags *rf)
{
	prepare_task_switch(rq, prev, next);
	rq->clock_update_flags &= ~(RQCF_ACT_SKIP | RQCF_REQ_SKIP);
	rq_unpin_lock(rq, rf);
	prev = __switch_to_asm(prev, next);
	finish_task_switch(prev);
}

static void __do_set_cpus_allowed(struct task_struct *p, const struct cpumask *new_mask, u32 flags);

/* A task switched out inside a migration-disabled section stays on this processor meanwhile. */
static inline void migrate_disable_switch(struct rq *rq, struct task_struct *p)
{
	if (likely(!p->migration_disabled))
		return;
	if (p->cpus_ptr != &p->cpus_mask)
		return;
	__do_set_cpus_allowed(p, cpumask_of(rq->cpu), SCA_MIGRATE_DISABLE);
}

static void __schedule(bool preempt)
{
	struct task_struct *prev = current, *next;
	struct rq_flags rf;
	struct rq *rq = this_rq();

	schedule_debug(prev, preempt);
	local_irq_disable();
	rcu_note_context_switch(preempt);
	raw_spin_rq_lock(rq);
	rq_pin_lock(rq, &rf);

	if (sched_feat(HRTICK) || sched_feat(HRTICK_DL))
		hrtick_clear(rq);
	rq->clock_update_flags <<= 1;
	update_rq_clock(rq);

	unsigned long *switch_count = &prev->nivcsw;
	unsigned int prev_state = READ_ONCE(prev->__state);
	if (!preempt && prev_state) {
		/* Signal delivery is not yet wired: no signal can cut a sleep short here. */
		prev->sched_contributes_to_load = (prev_state & TASK_UNINTERRUPTIBLE) &&
						  !(prev_state & TASK_NOLOAD) && !(prev_state & TASK_FROZEN);
		if (prev->sched_contributes_to_load)
			rq->nr_uninterruptible++;
		deactivate_task(rq, prev, DEQUEUE_SLEEP | DEQUEUE_NOCLOCK);
		if (prev->in_iowait)
			__atomic_add_fetch(&rq->nr_iowait, 1, __ATOMIC_RELAXED);
		switch_count = &prev->nvcsw;
	}

	next = pick_next_task(rq, prev, &rf);
	clear_tsk_need_resched(prev);
	clear_folded_need_resched();
	rq->last_seen_need_resched_ns = 0;

	if (likely(prev != next)) {
		rq->nr_switches++;
		WRITE_ONCE(rq->curr, next);
		++*switch_count;
		migrate_disable_switch(rq, prev);
		psi_sched_switch(prev, next, !task_on_rq_queued(prev));
		context_switch(rq, prev, next, &rf);
	} else {
		rq->clock_update_flags &= ~(RQCF_ACT_SKIP | RQCF_REQ_SKIP);
		rq_unpin_lock(rq, &rf);
		struct balance_callback *head = __splice_balance_callbacks(rq, false);
		do_balance_callbacks(rq, head);
		raw_spin_rq_unlock_irq(rq);
	}
}

extern "C" void schedule(void)
{
	struct task_struct *tsk = current;

	if (tsk->__state & TASK_RTLOCK_WAIT)
		WARN_ONCE(1, "current->__state & TASK_RTLOCK_WAIT");
	do {
		preempt_disable();
		__schedule(false);
		preempt_enable();
	} while (need_resched());
}

extern "C" void schedule_idle(void)
{
	WARN_ON_ONCE(current->__state);
	do {
		__schedule(false);
	} while (need_resched());
}

extern "C" void schedule_preempt_disabled(void)
{
	preempt_enable();
	schedule();
	preempt_disable();
}

/* First thing a new task runs, on its own stack. */
extern "C" void schedule_tail(struct task_struct *prev)
{
	finish_task_switch(prev);
	preempt_enable();
}

static void preempt_schedule_common(void)
{
	do {
		preempt_disable();
		__schedule(true);
		preempt_enable();
	} while (need_resched());
}

static bool preempt_calls_active;	/* "full": the preemption entries act */

extern "C" void preempt_schedule(void)
{
	if (!preempt_calls_active)
		return;
	if (preempt_count() || irqs_disabled())
		return;
	preempt_schedule_common();
}

extern "C" void preempt_schedule_notrace(void)
{
	preempt_schedule();
}

extern "C" void preempt_schedule_irq(void)
{
	BUG_ON(preempt_count() || !irqs_disabled());
	do {
		preempt_disable();
		local_irq_enable();
		__schedule(true);
		local_irq_disable();
		preempt_enable();
	} while (need_resched());
}

/* Called on return from an interrupt to kernel mode. */
extern "C" void irqentry_exit_cond_resched(void)
{
	if (!preempt_calls_active || preempt_count())
		return;
	if (need_resched())
		preempt_schedule_irq();
}

static bool cond_resched_active = true;
static bool might_resched_active = true;

extern "C" int __cond_resched(void)
{
	if (need_resched() && !preempt_count() && !irqs_disabled()) {
		preempt_schedule_common();
		return 1;
	}
	return 0;
}

extern "C" int _cond_resched(void)
{
	return cond_resched_active ? __cond_resched() : 0;
}

extern "C" int might_resched(void)
{
	return might_resched_active ? __cond_resched() : 0;
}

extern "C" int io_schedule_prepare(void)
{
	int old = current->in_iowait;
	current->in_iowait = 1;
	return old;
}

extern "C" void io_schedule_finish(int token)
{
	current->in_iowait = token;
}

extern "C" void io_schedule(void)
{
	int token = io_schedule_prepare();
	schedule();
	io_schedule_finish(token);
}

extern "C" long io_schedule_timeout(long timeout)
{
	int token = io_schedule_prepare();
	long ret = schedule_timeout(timeout);
	io_schedule_finish(token);
	return ret;
}

/* Preemption models. */

int preempt_dynamic_mode = -1;
static const char *const preempt_modes[] = { "none", "voluntary", "full" };

int sched_dynamic_mode(const char *str)
{
	for (int i = 0; i < 3; i++)
		if (!strcmp(str, preempt_modes[i]))
			return i;
	return -EINVAL;
}

void sched_dynamic_update(int mode)
{
	/* Everything active first, so no moment has all entries off. */
	cond_resched_active = might_resched_active = preempt_calls_active = true;
	switch (mode) {
	case 0:
		might_resched_active = false;
		preempt_calls_active = false;
		pr_info("Dynamic Preempt: none\n");
		break;
	case 1:
		preempt_calls_active = false;
		pr_info("Dynamic Preempt: voluntary\n");
		break;
	case 2:
		cond_resched_active = might_resched_active = false;
		pr_info("Dynamic Preempt: full\n");
		break;
	}
	preempt_dynamic_mode = mode;
}

static int __init setup_preempt_mode(char *str)
{
	int mode = sched_dynamic_mode(str);
	if (mode < 0) {
		pr_warn("Dynamic Preempt: unsupported mode: %s\n", str);
		return 0;
	}
	sched_dynamic_update(mode);
	return 1;
}
__setup("preempt=", setup_preempt_mode);

static bool preempt_model_check(int mode)
{
	WARN_ONCE(preempt_dynamic_mode == -1, "Dynamic preempt mode is undefined");
	return preempt_dynamic_mode == mode;
}
extern "C" bool preempt_model_none(void) { return preempt_model_check(0); }
extern "C" bool preempt_model_voluntary(void) { return preempt_model_check(1); }
extern "C" bool preempt_model_full(void) { return preempt_model_check(2); }

static int __init setup_schedstats(char *str)
{
	if (str && !strcmp(str, "enable"))
		sched_schedstats = true;
	else if (str && !strcmp(str, "disable"))
		sched_schedstats = false;
	else
		pr_warn("Unable to parse schedstats=\n");
	return 1;
}
__setup("schedstats=", setup_schedstats);

/* Wake-up. */

static void ttwu_do_wakeup(struct task_struct *p)
{
	WRITE_ONCE(p->__state, TASK_RUNNING);
}

static void ttwu_do_activate(struct rq *rq, struct task_struct *p, int wake_flags, struct rq_flags *rf)
{
	int en_flags = ENQUEUE_WAKEUP | ENQUEUE_NOCLOCK;

	if (p->sched_contributes_to_load)
		rq->nr_uninterruptible--;
	if (wake_flags & WF_MIGRATED)
		en_flags |= ENQUEUE_MIGRATED;
	if (p->in_iowait)
		__atomic_sub_fetch(&task_rq(p)->nr_iowait, 1, __ATOMIC_RELAXED);
	activate_task(rq, p, en_flags);
	check_preempt_curr(rq, p, wake_flags);
	ttwu_do_wakeup(p);
	if (p->sched_class->task_woken) {
		rq_unpin_lock(rq, rf);
		p->sched_class->task_woken(rq, p);
		rq_repin_lock(rq, rf);
	}
	if (rq->idle_stamp) {
		u64 delta = rq_clock(rq) - rq->idle_stamp;
		u64 max = 2 * rq->max_idle_balance_cost;
		s64 diff = (s64)(delta - rq->avg_idle);
		rq->avg_idle += diff / 8;
		if (rq->avg_idle > max)
			rq->avg_idle = max;
		rq->idle_stamp = 0;
	}
}

/* A task still queued (its sleep did not get as far as the dequeue): just mark it running. */
static int ttwu_runnable(struct task_struct *p, int wake_flags)
{
	struct rq_flags rf;
	int ret = 0;
	struct rq *rq = __task_rq_lock(p, &rf);

	if (task_on_rq_queued(p)) {
		update_rq_clock(rq);
		if (!task_current(rq, p))
			check_preempt_curr(rq, p, wake_flags);
		ttwu_do_wakeup(p);
		ret = 1;
	}
	__task_rq_unlock(rq, &rf);
	return ret;
}

/* The least placement until balancing exists: stay where the task ran last. */
static int select_task_rq(struct task_struct *p, int cpu, int wake_flags)
{
	if (p->nr_cpus_allowed > 1 && !is_migration_disabled(p) && p->sched_class->select_task_rq)
		cpu = p->sched_class->select_task_rq(p, cpu, wake_flags);
	else
		cpu = cpumask_any(p->cpus_ptr);
	if (unlikely((unsigned)cpu >= nr_cpu_ids || !is_cpu_allowed(p, cpu)))
		cpu = select_fallback_rq(task_cpu(p), p);
	return cpu;
}

void set_task_cpu(struct task_struct *p, unsigned int new_cpu)
{
	if (task_cpu(p) != new_cpu) {
		if (p->sched_class->migrate_task_rq)
			p->sched_class->migrate_task_rq(p, new_cpu);
		p->se.nr_migrations++;
	}
	set_task_rq(p, new_cpu);
	WRITE_ONCE(p->cpu, new_cpu);
	p->wake_cpu = new_cpu;
}

bool cpus_share_cache(int this_cpu, int that_cpu);

/*
 * Hands the enqueue to the target processor through its call queue when
 * that processor is in another cache domain, or shares ours but has
 * nothing to run: the waker goes on without touching the remote queue.
 */
static bool ttwu_queue_cond(struct task_struct *p, int cpu)
{
	/* This processor shares its own cache: it always enqueues directly. */
	if (cpu == smp_processor_id())
		return false;
	if (!cpu_active(cpu))
		return false;
	if (!cpumask_test_cpu(cpu, p->cpus_ptr))
		return false;
	if (!cpus_share_cache(smp_processor_id(), cpu))
		return true;
	return !cpu_rq(cpu)->nr_running;
}

static void __ttwu_queue_wakelist(struct task_struct *p, int cpu, int wake_flags)
{
	struct rq *rq = cpu_rq(cpu);

	p->sched_remote_wakeup = !!(wake_flags & WF_MIGRATED);
	WRITE_ONCE(rq->ttwu_pending, 1);
	atomic_set(&p->wake_entry.flags, CSD_TYPE_TTWU);
	__smp_call_single_queue(cpu, &p->wake_entry.llist);
}

static inline bool ttwu_queue_wakelist(struct task_struct *p, int cpu, int wake_flags)
{
	if (sched_feat(TTWU_QUEUE) && ttwu_queue_cond(p, cpu)) {
		sched_clock_cpu(cpu);	/* keeps the remote clock moving */
		__ttwu_queue_wakelist(p, cpu, wake_flags);
		return true;
	}
	return false;
}

/* Run on the target processor with the detached list of queued wake-ups. */
extern "C" void sched_ttwu_pending(void *arg)
{
	struct llist_node *llist = (struct llist_node *)arg;
	struct rq *rq = this_rq();
	struct task_struct *p, *t;
	struct rq_flags rf;

	if (!llist)
		return;
	WRITE_ONCE(rq->ttwu_pending, 0);
	rq_lock_irqsave(rq, &rf);
	update_rq_clock(rq);
	llist_for_each_entry_safe(p, t, llist, wake_entry.llist) {
		if (WARN_ON_ONCE(READ_ONCE(p->on_cpu)))
			while (__atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
				cpu_relax();
		if (WARN_ON_ONCE(task_cpu(p) != (unsigned)cpu_of(rq)))
			set_task_cpu(p, cpu_of(rq));
		ttwu_do_activate(rq, p, p->sched_remote_wakeup ? WF_MIGRATED : 0, &rf);
	}
	rq_unlock_irqrestore(rq, &rf);
}

extern "C" int try_to_wake_up(struct task_struct *p, unsigned int state, int wake_flags)
{
	unsigned long flags;
	int cpu, success = 0;

	preempt_disable();
	if (p == current) {
		/* Waking ourselves: we are running, only the state changes. */
		if (!(READ_ONCE(p->__state) & state))
			goto out;
		success = 1;
		ttwu_do_wakeup(p);
		goto out;
	}

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!(READ_ONCE(p->__state) & state))
		goto unlock;
	success = 1;
	if (READ_ONCE(p->on_rq) && ttwu_runnable(p, wake_flags))
		goto unlock;

	p->sched_contributes_to_load = !!(READ_ONCE(p->__state) & TASK_UNINTERRUPTIBLE) &&
				       !(READ_ONCE(p->__state) & TASK_NOLOAD);
	WRITE_ONCE(p->__state, TASK_WAKING);

	/* Still switching out on its old processor: let that processor finish the wake-up. */
	if (READ_ONCE(p->on_cpu) && ttwu_queue_wakelist(p, task_cpu(p), wake_flags))
		goto unlock;
	while (__atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
		cpu_relax();

	cpu = select_task_rq(p, p->wake_cpu, wake_flags | WF_TTWU);
	if (task_cpu(p) != (unsigned)cpu) {
		wake_flags |= WF_MIGRATED;
		psi_ttwu_dequeue(p);
		set_task_cpu(p, cpu);
	}
	if (ttwu_queue_wakelist(p, cpu, wake_flags))
		goto stats;
	{
		struct rq *rq = cpu_rq(cpu);
		struct rq_flags rf;
		rq_lock(rq, &rf);
		update_rq_clock(rq);
		ttwu_do_activate(rq, p, wake_flags, &rf);
		rq_unlock(rq, &rf);
	}
stats:
	schedstat_inc(this_rq()->ttwu_count);
	if (cpu == smp_processor_id())
		schedstat_inc(this_rq()->ttwu_local);
unlock:
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
out:
	if (success)
		p->stats.nr_wakeups += schedstat_enabled();
	sched_preempt_enable();
	return success;
}

/* Wake lists. */

static bool __wake_q_add(struct wake_q_head *head, struct task_struct *task)
{
	struct task_struct::wake_q_node *node = &task->wake_q, *expected = nullptr;

	/* Claimed already: the task is on some list and will be woken from there. */
	if (!__atomic_compare_exchange_n(&node->next, &expected, WAKE_Q_TAIL, false, __ATOMIC_SEQ_CST,
					 __ATOMIC_RELAXED))
		return false;
	*head->lastp = node;
	head->lastp = &node->next;
	return true;
}

extern "C" void wake_q_add(struct wake_q_head *head, struct task_struct *task)
{
	if (__wake_q_add(head, task))
		get_task_struct(task);
}

extern "C" void wake_q_add_safe(struct wake_q_head *head, struct task_struct *task)
{
	if (!__wake_q_add(head, task))
		put_task_struct(task);
}

extern "C" void wake_up_q(struct wake_q_head *head)
{
	struct task_struct::wake_q_node *node = head->first;

	while (node != WAKE_Q_TAIL) {
		struct task_struct *task = container_of(node, struct task_struct, wake_q);
		node = node->next;
		/* Ordered before the wake-up: the task may be queued again at once. */
		__atomic_store_n(&task->wake_q.next, nullptr, __ATOMIC_SEQ_CST);
		wake_up_process(task);
		put_task_struct(task);
	}
}

/* Makes a task running on another processor pass through the return path soon. */
extern "C" void kick_process(struct task_struct *p)
{
	preempt_disable();
	int cpu = task_cpu(p);
	if (cpu != smp_processor_id() && task_curr(p))
		smp_send_reschedule(cpu);
	preempt_enable();
}

extern "C" void wake_up_if_idle(int cpu)
{
	struct rq *rq = cpu_rq(cpu);

	rcu_read_lock();
	if (is_idle_task(rcu_dereference(rq->curr))) {
		struct rq_flags rf;
		rq_lock_irqsave(rq, &rf);
		if (is_idle_task(rq->curr))
			resched_curr(rq);
		rq_unlock_irqrestore(rq, &rf);
	}
	rcu_read_unlock();
}

/* Calls func with p held still: its run queue locked unless it is blocked and off every queue. */
extern "C" int task_call_func(struct task_struct *p, int (*func)(struct task_struct *, void *), void *arg)
{
	struct rq *rq = nullptr;
	struct rq_flags rf;
	unsigned long flags;
	int ret;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	unsigned int state = READ_ONCE(p->__state);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if ((state & ~TASK_WAKING) == TASK_RUNNING || READ_ONCE(p->on_rq))
		rq = __task_rq_lock(p, &rf);
	else
		while (__atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
			cpu_relax();
	ret = func(p, arg);
	if (rq)
		__task_rq_unlock(rq, &rf);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	return ret;
}

/*
 * Waits until p is off every processor in a state matching match_state.
 * Returns 0 once the state stops matching, else a non-zero switch count:
 * two equal results mean the task did not run in between.
 */
static inline bool task_state_match(struct task_struct *p, unsigned int match_state)
{
	return !match_state || READ_ONCE(p->__state) == match_state;
}

extern "C" unsigned long wait_task_inactive(struct task_struct *p, unsigned int match_state)
{
	for (;;) {
		while (READ_ONCE(p->on_cpu)) {
			if (!task_state_match(p, match_state))
				return 0;
			cpu_relax();
		}
		struct rq_flags rf;
		struct rq *rq = task_rq_lock(p, &rf);
		bool running = READ_ONCE(p->on_cpu);
		bool queued = task_on_rq_queued(p);
		unsigned long ncsw = 0;
		if (task_state_match(p, match_state))
			ncsw = p->nvcsw | (1UL << (BITS_PER_LONG - 1));
		task_rq_unlock(rq, p, &rf);

		if (!ncsw)
			return 0;
		if (running) {
			cpu_relax();
			continue;
		}
		if (queued) {
			/* Preempted but still queued: come back a tick later. */
			ktime_t to = NSEC_PER_SEC / HZ;
			set_current_state(TASK_UNINTERRUPTIBLE);
			schedule_hrtimeout(&to, HRTIMER_MODE_REL_HARD);
			continue;
		}
		return ncsw;
	}
}

extern "C" int wake_up_process(struct task_struct *p)
{
	return try_to_wake_up(p, TASK_NORMAL, 0);
}

extern "C" int wake_up_state(struct task_struct *p, unsigned int state)
{
	return try_to_wake_up(p, state, 0);
}

/* Fork. */

static void __sched_fork(unsigned long clone_flags, struct task_struct *p)
{
	p->on_rq = 0;
	p->se.on_rq = 0;
	p->se.exec_start = 0;
	p->se.sum_exec_runtime = 0;
	p->se.prev_sum_exec_runtime = 0;
	p->se.nr_migrations = 0;
	p->se.vruntime = 0;
	INIT_LIST_HEAD(&p->se.group_node);
	memset(&p->se.avg, 0, sizeof(p->se.avg));
	memset(&p->stats, 0, sizeof(p->stats));
	RB_CLEAR_NODE(&p->dl.rb_node);
	INIT_LIST_HEAD(&p->dl.throttle_node);
	RB_CLEAR_NODE(&p->pushable_dl_tasks);
	plist_node_init(&p->pushable_tasks, MAX_PRIO);
	p->migration_pending = nullptr;
	p->migration_flags = 0;
	p->migration_disabled = 0;
	__dl_clear_params(p);
	init_dl_inactive_task_timer(&p->dl);
	INIT_LIST_HEAD(&p->rt.run_list);
	p->rt.timeout = 0;
	p->rt.time_slice = sysctl_sched_rr_timeslice;
	p->rt.on_rq = 0;
	p->rt.on_list = 0;
	INIT_LIST_HEAD(&p->preempt_notifiers);
	memset(&p->sched_info, 0, sizeof(p->sched_info));
	p->prev_cputime.utime = p->prev_cputime.stime = 0;
	memset(&p->vtime, 0, sizeof(p->vtime));
	p->vtime.cpu = -1U;
	raw_spin_lock_init(&p->prev_cputime.lock);
	p->wake_q.next = nullptr;
	p->usage = 1;
}

extern "C" int sched_fork(unsigned long clone_flags, struct task_struct *p)
{
	__sched_fork(clone_flags, p);
	sched_fork_group(p);
	p->psi_flags = 0;
	p->in_memstall = 0;
	raw_spin_lock_init(&p->pi_lock);
	p->__state = TASK_NEW;
	p->prio = current->normal_prio;

	if (unlikely(p->sched_reset_on_fork)) {
		if (task_has_dl_policy(p) || task_has_rt_policy(p)) {
			p->policy = SCHED_NORMAL;
			p->static_prio = NICE_TO_PRIO(0);
			p->rt_priority = 0;
		} else if (PRIO_TO_NICE(p->static_prio) < 0) {
			p->static_prio = NICE_TO_PRIO(0);
		}
		p->prio = p->normal_prio = p->static_prio;
		set_load_weight(p, false);
		p->sched_reset_on_fork = 0;
	}
	if (dl_prio(p->prio))
		return -EAGAIN;
	if (rt_prio(p->prio))
		p->sched_class = &rt_sched_class;
	else
		p->sched_class = &fair_sched_class;
	p->se.load.inv_weight = 0;
	set_load_weight(p, false);
	p->on_cpu = 0;
	return 0;
}

/* Places a new task on its queue; fork_frame users call it via sched_post_fork. */
extern "C" void sched_cgroup_fork(struct task_struct *p, void *kargs)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	WRITE_ONCE(p->cpu, smp_processor_id());
	p->wake_cpu = p->cpu;
	if (p->sched_class->task_fork)
		p->sched_class->task_fork(p);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
}

extern "C" void sched_post_fork(struct task_struct *p)
{
}

void wake_up_new_task(struct task_struct *p)
{
	struct rq_flags rf;

	raw_spin_lock_irqsave(&p->pi_lock, rf.flags);
	WRITE_ONCE(p->__state, TASK_RUNNING);
	p->recent_used_cpu = task_cpu(p);
	set_task_cpu(p, select_task_rq(p, task_cpu(p), WF_FORK));
	struct rq *rq = cpu_rq(task_cpu(p));
	raw_spin_rq_lock(rq);
	rq_pin_lock(rq, &rf);
	update_rq_clock(rq);
	activate_task(rq, p, ENQUEUE_NOCLOCK);
	check_preempt_curr(rq, p, WF_FORK);
	if (p->sched_class->task_woken) {
		rq_unpin_lock(rq, &rf);
		p->sched_class->task_woken(rq, p);
		rq_repin_lock(rq, &rf);
	}
	task_rq_unlock(rq, p, &rf);
}

/* The tick. */

/* Throttled real-time and deadline work comes back from the tick: an idle
 * processor holding some keeps its tick running. */
extern "C" bool sched_needs_tick(void)
{
	struct rq *rq = this_rq();
	return READ_ONCE(rq->rt.rt_throttled) || dl_has_throttled(rq);
}

extern "C" void scheduler_tick(void)
{
	int cpu = smp_processor_id();
	struct rq *rq = cpu_rq(cpu);
	struct task_struct *curr = rq->curr;
	struct rq_flags rf;
	u64 resched_latency = 0;

	sched_clock_tick();
	rq_lock(rq, &rf);
	update_rq_clock(rq);
	rq->tick_count++;
	rt_period_tick(rq);
	dl_replenish_tick(rq);
	curr = rq->curr;
	curr->sched_class->task_tick(rq, curr, 0);
	if (sched_feat(LATENCY_WARN))
		resched_latency = cpu_resched_latency(rq);
	calc_global_load_tick(rq);
	rq_unlock(rq, &rf);
	if (sched_feat(LATENCY_WARN) && resched_latency)
		resched_latency_warn(cpu, resched_latency);
	rq->idle_balance = idle_cpu(cpu);
	trigger_load_balance(rq);
}

extern "C" void sched_tick(void)
{
	scheduler_tick();
}

unsigned long sched_jiffies(void)
{
	return (unsigned long)(cpu_rq(0)->tick_count);
}

/* Runtime of a task including the part of its current stint not yet charged. */
extern "C" u64 task_sched_runtime(struct task_struct *p)
{
	struct rq_flags rf;
	struct rq *rq = task_rq_lock(p, &rf);
	if (task_current(rq, p) && task_on_rq_queued(p)) {
		update_rq_clock(rq);
		p->sched_class->update_curr(rq);
	}
	u64 ns = p->se.sum_exec_runtime;
	task_rq_unlock(rq, p, &rf);
	return ns;
}

/* Nice and priority. */

extern "C" void set_user_nice(struct task_struct *p, long nice)
{
	if (task_nice(p) == nice || nice < MIN_NICE || nice > MAX_NICE)
		return;
	task_rq_guard g(p);
	struct rq *rq = g.rq();
	update_rq_clock(rq);

	if (task_has_dl_policy(p) || task_has_rt_policy(p)) {
		p->static_prio = NICE_TO_PRIO(nice);
		return;
	}
	int queued = task_on_rq_queued(p);
	int running = task_current(rq, p);
	if (queued)
		dequeue_task(rq, p, DEQUEUE_SAVE | DEQUEUE_NOCLOCK);
	if (running)
		put_prev_task(rq, p);
	p->static_prio = NICE_TO_PRIO(nice);
	set_load_weight(p, true);
	int old_prio = p->prio;
	p->prio = effective_prio(p);
	if (queued)
		enqueue_task(rq, p, ENQUEUE_RESTORE | ENQUEUE_NOCLOCK);
	if (running)
		set_next_task(rq, p);
	p->sched_class->prio_changed(rq, p, old_prio);
}

extern "C" int task_prio(const struct task_struct *p)
{
	return p->prio - MAX_RT_PRIO;
}

/* Policy and attributes. */

static void __setscheduler_params(struct task_struct *p, const struct sched_attr *attr)
{
	int policy = attr->sched_policy;

	if (policy == -1)
		policy = p->policy;
	p->policy = policy;
	if (dl_policy(policy))
		__setparam_dl(p, attr);
	else if (fair_policy(policy))
		p->static_prio = NICE_TO_PRIO(attr->sched_nice);
	p->rt_priority = attr->sched_priority;
	p->normal_prio = normal_prio(p);
	set_load_weight(p, true);
}

static bool check_same_owner(struct task_struct *p)
{
	return current->sched_cred_euid == p->sched_cred_euid;
}

/* Stand-in for the capability check until credentials exist: kernel threads are privileged. */
static bool sched_capable_nice(void)
{
	return current->sched_cred_euid == 0;
}

extern "C" int can_nice(const struct task_struct *p, long nice)
{
	/* No resource limits yet: the soft RLIMIT_NICE is 0. */
	return sched_capable_nice();
}

static int __sched_setscheduler(struct task_struct *p, const struct sched_attr *attr, bool user, bool pi)
{
	int oldpolicy = -1, policy = attr->sched_policy;
	int retval, oldprio, newprio, queued, running;
	const struct sched_class *prev_class;
	struct balance_callback *head;
	struct rq_flags rf;
	int reset_on_fork;
	int queue_flags = DEQUEUE_SAVE | DEQUEUE_MOVE | DEQUEUE_NOCLOCK;
	struct rq *rq;

recheck:
	if (policy < 0) {
		reset_on_fork = p->sched_reset_on_fork;
		policy = oldpolicy = p->policy;
	} else {
		reset_on_fork = !!(attr->sched_flags & SCHED_FLAG_RESET_ON_FORK);
		if (!valid_policy(policy))
			return -EINVAL;
	}
	if (attr->sched_flags & ~(SCHED_FLAG_ALL | 0x10000000ULL))
		return -EINVAL;
	if (attr->sched_priority > MAX_RT_PRIO - 1)
		return -EINVAL;
	if ((dl_policy(policy) && !__checkparam_dl(attr)) || (rt_policy(policy) != (attr->sched_priority != 0)))
		return -EINVAL;

	if (user && !sched_capable_nice()) {
		if (fair_policy(policy)) {
			if (attr->sched_nice < task_nice(p) && !can_nice(p, attr->sched_nice))
				return -EPERM;
		}
		if (rt_policy(policy)) {
			/* RLIMIT_RTPRIO is 0 until resource limits exist. */
			unsigned long rlim_rtprio = 0;
			if (policy != (int)p->policy && !rlim_rtprio)
				return -EPERM;
			if (attr->sched_priority > p->rt_priority && attr->sched_priority > rlim_rtprio)
				return -EPERM;
		}
		if (dl_policy(policy))
			return -EPERM;
		if (task_has_idle_policy(p) && !idle_policy(policy)) {
			if (!can_nice(p, task_nice(p)))
				return -EPERM;
		}
		if (!check_same_owner(p))
			return -EPERM;
		if (p->sched_reset_on_fork && !reset_on_fork)
			return -EPERM;
	}
	if (user && (attr->sched_flags & 0x10000000ULL))
		return -EINVAL;
	if (attr->sched_flags & SCHED_FLAG_UTIL_CLAMP)
		return -EOPNOTSUPP;

	rq = task_rq_lock(p, &rf);
	update_rq_clock(rq);
	if (p == rq->stop) {
		retval = -EINVAL;
		goto unlock;
	}
	if (unlikely(policy == (int)p->policy)) {
		if (fair_policy(policy) && attr->sched_nice != task_nice(p))
			goto change;
		if (rt_policy(policy) && attr->sched_priority != p->rt_priority)
			goto change;
		if (dl_policy(policy) && dl_param_changed(p, attr))
			goto change;
		p->sched_reset_on_fork = reset_on_fork;
		retval = 0;
		goto unlock;
	}
change:
	if (user && dl_bandwidth_enabled() && dl_policy(policy) && !(attr->sched_flags & 0x10000000ULL)) {
		if (!cpumask_subset(&rq->rd->span, p->cpus_ptr) || rq->rd->dl_bw.bw == 0) {
			retval = -EPERM;
			goto unlock;
		}
	}
	if (unlikely(oldpolicy != -1 && oldpolicy != (int)p->policy)) {
		policy = oldpolicy = -1;
		task_rq_unlock(rq, p, &rf);
		goto recheck;
	}
	if ((dl_policy(policy) || dl_task(p)) && sched_dl_overflow(p, policy, attr)) {
		retval = -EBUSY;
		goto unlock;
	}

	p->sched_reset_on_fork = reset_on_fork;
	oldprio = p->prio;
	newprio = __normal_prio(policy, attr->sched_priority, attr->sched_nice);
	if (pi && p->pi_top_task && p->pi_top_task->prio < newprio)
		newprio = p->pi_top_task->prio;

	queued = task_on_rq_queued(p);
	running = task_current(rq, p);
	if (queued)
		dequeue_task(rq, p, queue_flags);
	if (running)
		put_prev_task(rq, p);
	prev_class = p->sched_class;
	if (!(attr->sched_flags & SCHED_FLAG_KEEP_PARAMS)) {
		__setscheduler_params(p, attr);
		__setscheduler_prio(p, newprio);
	}
	if (queued) {
		if (oldprio < p->prio)
			queue_flags |= ENQUEUE_HEAD;
		enqueue_task(rq, p, queue_flags);
	}
	if (running)
		set_next_task(rq, p);
	check_class_changed(rq, p, prev_class, oldprio);

	preempt_disable();
	head = splice_balance_callbacks(rq);
	task_rq_unlock(rq, p, &rf);
	if (pi)
		rt_mutex_adjust_pi(p);
	balance_callbacks(rq, head);
	sched_preempt_enable();
	return 0;

unlock:
	task_rq_unlock(rq, p, &rf);
	return retval;
}

static int _sched_setscheduler(struct task_struct *p, int policy, const struct sched_param *param, bool check)
{
	struct sched_attr attr = {};
	attr.sched_policy = policy;
	attr.sched_priority = param->sched_priority;
	attr.sched_nice = PRIO_TO_NICE(p->static_prio);
	if ((policy != -1) && (policy & SCHED_RESET_ON_FORK)) {
		attr.sched_flags |= SCHED_FLAG_RESET_ON_FORK;
		policy &= ~SCHED_RESET_ON_FORK;
		attr.sched_policy = policy;
	}
	return __sched_setscheduler(p, &attr, check, true);
}

extern "C" int sched_setscheduler(struct task_struct *p, int policy, const struct sched_param *param)
{
	return _sched_setscheduler(p, policy, param, true);
}

extern "C" int sched_setscheduler_nocheck(struct task_struct *p, int policy, const struct sched_param *param)
{
	return _sched_setscheduler(p, policy, param, false);
}

extern "C" int sched_setattr(struct task_struct *p, const struct sched_attr *attr)
{
	return __sched_setscheduler(p, attr, true, true);
}

extern "C" int sched_setattr_nocheck(struct task_struct *p, const struct sched_attr *attr)
{
	return __sched_setscheduler(p, attr, false, true);
}

extern "C" void sched_set_fifo(struct task_struct *p)
{
	struct sched_param sp = { MAX_RT_PRIO / 2 };
	WARN_ON_ONCE(sched_setscheduler_nocheck(p, SCHED_FIFO, &sp) != 0);
}

extern "C" void sched_set_fifo_low(struct task_struct *p)
{
	struct sched_param sp = { 1 };
	WARN_ON_ONCE(sched_setscheduler_nocheck(p, SCHED_FIFO, &sp) != 0);
}

extern "C" void sched_set_normal(struct task_struct *p, int nice)
{
	struct sched_attr attr = {};
	attr.sched_policy = SCHED_NORMAL;
	attr.sched_nice = nice;
	WARN_ON_ONCE(sched_setattr_nocheck(p, &attr) != 0);
}

/* Affinity. */

void set_cpus_allowed_common(struct task_struct *p, const struct cpumask *new_mask, u32 flags)
{
	/* Entering or leaving a migration-disabled section only moves the mask in force. */
	if (flags & (SCA_MIGRATE_DISABLE | SCA_MIGRATE_ENABLE)) {
		p->cpus_ptr = new_mask;
		return;
	}
	cpumask_copy(&p->cpus_mask, new_mask);
	p->nr_cpus_allowed = cpumask_weight(new_mask);
}

/* Stores the mask through the class, with the task off its queue meanwhile. */
static void __do_set_cpus_allowed(struct task_struct *p, const struct cpumask *new_mask, u32 flags)
{
	struct rq *rq = task_rq(p);

	if (flags & SCA_MIGRATE_DISABLE)
		WARN_ONCE(!p->on_cpu, "!p->on_cpu");
	int queued = task_on_rq_queued(p), running = task_current(rq, p);
	if (queued)
		dequeue_task(rq, p, DEQUEUE_SAVE | DEQUEUE_NOCLOCK);
	if (running)
		put_prev_task(rq, p);
	if (p->sched_class->set_cpus_allowed)
		p->sched_class->set_cpus_allowed(p, new_mask, flags);
	else
		set_cpus_allowed_common(p, new_mask, flags);
	if (queued)
		enqueue_task(rq, p, ENQUEUE_RESTORE | ENQUEUE_NOCLOCK);
	if (running)
		set_next_task(rq, p);
}

extern "C" void do_set_cpus_allowed(struct task_struct *p, const struct cpumask *new_mask)
{
	__do_set_cpus_allowed(p, new_mask, 0);
}

/* Whether p may run on cpu: in its mask, and up by the rules for its kind. */
bool is_cpu_allowed(struct task_struct *p, int cpu)
{
	if (!cpumask_test_cpu(cpu, p->cpus_ptr))
		return false;
	if (is_migration_disabled(p))
		return cpu_online(cpu);
	if (!(p->flags & PF_KTHREAD))
		return cpu_active(cpu);
	if (!cpu_online(cpu))
		return false;
	/* A processor going down takes only its own per-processor threads. */
	if (!cpu_dying(cpu))
		return true;
	return is_idle_task(p) || kthread_is_per_cpu(p);
}

/*
 * Moves a queued task to another processor's queue: entered with the
 * source locked and its clock updated, returns the destination locked.
 * Anyone taking the task's queue lock meanwhile waits while it migrates.
 */
struct rq *move_queued_task(struct rq *rq, struct rq_flags *rf, struct task_struct *p, int new_cpu)
{
	WRITE_ONCE(p->on_rq, TASK_ON_RQ_MIGRATING);
	deactivate_task(rq, p, DEQUEUE_NOCLOCK);
	set_task_cpu(p, new_cpu);
	rq_unlock(rq, rf);
	rq = cpu_rq(new_cpu);
	rq_lock(rq, rf);
	WARN_ON_ONCE(task_cpu(p) != (unsigned int)new_cpu);
	activate_task(rq, p, ENQUEUE_MIGRATED);
	WRITE_ONCE(p->on_rq, TASK_ON_RQ_QUEUED);
	check_preempt_curr(rq, p, 0);
	return rq;
}

struct set_affinity_pending;

struct migration_arg {
	struct task_struct *task;
	int dest_cpu;
	struct set_affinity_pending *pending;
};

/*
 * One waited-for affinity change, shared by every caller that changes the
 * task's mask before it has moved. It lives on the first caller's stack,
 * which waits until every other caller dropped its reference.
 */
struct set_affinity_pending {
	int refs;
	unsigned int stop_pending;
	struct completion done;
	struct cpu_stop_work stop_work;
	struct migration_arg arg;
};

/* The stopper of the task's processor moves it away, if it is still there. */
static int migration_cpu_stop(void *data)
{
	struct migration_arg *arg = (struct migration_arg *)data;
	struct set_affinity_pending *pending = arg->pending;
	struct task_struct *p = arg->task;
	struct rq *rq = this_rq();
	bool complete = false;
	unsigned long flags;
	struct rq_flags rf;

	local_irq_save(flags);
	raw_spin_lock(&p->pi_lock);
	rq_lock(rq, &rf);
	if (pending && p->migration_pending != pending)
		WARN_ONCE(1, "migration_cpu_stop: stale request");
	if (task_rq(p) == rq) {
		/* Migration disabled: migrate_enable completes the request. */
		if (is_migration_disabled(p))
			goto out;
		if (pending) {
			p->migration_pending = nullptr;
			complete = true;
			if (cpumask_test_cpu(task_cpu(p), &p->cpus_mask))
				goto out;
		}
		if (task_on_rq_queued(p)) {
			if (is_cpu_allowed(p, arg->dest_cpu)) {
				update_rq_clock(rq);
				rq = move_queued_task(rq, &rf, p, arg->dest_cpu);
			}
		} else {
			p->wake_cpu = arg->dest_cpu;
		}
	} else if (pending) {
		/* It moved before we ran: done if where it is now is allowed, else chase it. */
		if (cpumask_test_cpu(task_cpu(p), p->cpus_ptr)) {
			p->migration_pending = nullptr;
			complete = true;
			goto out;
		}
		WARN_ON_ONCE(!pending->stop_pending);
		preempt_disable();
		rq_unlock(rq, &rf);
		raw_spin_unlock(&p->pi_lock);
		local_irq_restore(flags);
		stop_one_cpu_nowait(task_cpu(p), migration_cpu_stop, &pending->arg, &pending->stop_work);
		preempt_enable();
		return 0;
	}
out:
	if (pending)
		pending->stop_pending = 0;
	rq_unlock(rq, &rf);
	raw_spin_unlock(&p->pi_lock);
	local_irq_restore(flags);
	if (complete)
		complete_all(&pending->done);
	return 0;
}

/* At exec the task may move to where its class places a new program. */
void sched_exec(void)
{
	struct task_struct *p = current;
	unsigned long flags;
	int dest_cpu;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	if (!p->sched_class->select_task_rq || is_migration_disabled(p))
		goto unlock;
	dest_cpu = p->sched_class->select_task_rq(p, task_cpu(p), WF_EXEC);
	if (dest_cpu == smp_processor_id())
		goto unlock;
	if (likely(cpu_active(dest_cpu))) {
		struct migration_arg arg = { p, dest_cpu, nullptr };

		raw_spin_unlock_irqrestore(&p->pi_lock, flags);
		stop_one_cpu(task_cpu(p), migration_cpu_stop, &arg);
		return;
	}
unlock:
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
}

/*
 * Stopper work: push the task that was running here, now that it may move,
 * to a processor running less important work.
 */
int push_cpu_stop(void *arg)
{
	struct task_struct *p = (struct task_struct *)arg;
	struct rq *rq = this_rq(), *lowest_rq = nullptr;

	raw_spin_lock_irq(&p->pi_lock);
	raw_spin_rq_lock(rq);
	if (task_rq(p) != rq)
		goto out_unlock;
	if (is_migration_disabled(p)) {
		p->migration_flags |= MDF_PUSH;
		goto out_unlock;
	}
	p->migration_flags &= ~MDF_PUSH;
	if (p->sched_class->find_lock_rq)
		lowest_rq = p->sched_class->find_lock_rq(p, rq);
	if (!lowest_rq)
		goto out_unlock;
	if (task_rq(p) == rq) {
		deactivate_task(rq, p, 0);
		set_task_cpu(p, lowest_rq->cpu);
		activate_task(lowest_rq, p, 0);
		resched_curr(lowest_rq);
	}
	double_unlock_balance(rq, lowest_rq);
out_unlock:
	rq->push_busy = 0;
	raw_spin_rq_unlock(rq);
	raw_spin_unlock_irq(&p->pi_lock);
	return 0;
}

/*
 * Where the real-time and deadline classes push a task, among the
 * processors of mask: where it last ran (its cache is warm); else this
 * processor or another one sharing a wake-affine domain with the task's,
 * the nearest level first; else this one or any of them.
 */
int nearest_push_target(const struct cpumask *mask, int task_cpu)
{
	int this_cpu = smp_processor_id();
	struct sched_domain *sd;
	unsigned int cpu;

	if (cpumask_test_cpu(task_cpu, mask))
		return task_cpu;
	if (!cpumask_test_cpu(this_cpu, mask))
		this_cpu = -1;
	rcu_read_lock();
	for_each_domain(task_cpu, sd) {
		if (!(sd->flags & SD_WAKE_AFFINE))
			continue;
		if (this_cpu != -1 && cpumask_test_cpu(this_cpu, sched_domain_span(sd))) {
			rcu_read_unlock();
			return this_cpu;
		}
		cpu = cpumask_any_and_distribute(mask, sched_domain_span(sd));
		if (cpu < nr_cpu_ids) {
			rcu_read_unlock();
			return (int)cpu;
		}
	}
	rcu_read_unlock();
	if (this_cpu != -1)
		return this_cpu;
	cpu = cpumask_any_and_distribute(mask, cpu_possible_mask);
	return cpu < nr_cpu_ids ? (int)cpu : -1;
}

/* The running task, to be pushed by the stopper; none while a push is in flight or it cannot move. */
struct task_struct *get_push_task(struct rq *rq)
{
	struct task_struct *p = rq->curr;

	if (rq->push_busy)
		return nullptr;
	if (p->nr_cpus_allowed == 1)
		return nullptr;
	if (is_migration_disabled(p))
		return nullptr;
	rq->push_busy = 1;
	return p;	/* task records are never freed yet: no reference to take */
}

/*
 * Moves p off a processor its new mask excludes, entered with its locks
 * held (they are dropped here), and waits until it has moved.
 */
static int affine_move_task(struct rq *rq, struct task_struct *p, struct rq_flags *rf, int dest_cpu,
			    unsigned int flags)
{
	struct set_affinity_pending my_pending = {}, *pending = nullptr;
	bool complete = false;

	if (cpumask_test_cpu(task_cpu(p), &p->cpus_mask)) {
		struct task_struct *push_task = nullptr;

		if ((flags & SCA_MIGRATE_ENABLE) && (p->migration_flags & MDF_PUSH) && !rq->push_busy) {
			rq->push_busy = 1;
			push_task = p;
		}
		pending = p->migration_pending;
		if (pending && !pending->stop_pending) {
			p->migration_pending = nullptr;
			complete = true;
		}
		preempt_disable();
		task_rq_unlock(rq, p, rf);
		if (push_task)
			stop_one_cpu_nowait(rq->cpu, push_cpu_stop, p, &rq->push_work);
		preempt_enable();
		if (complete)
			complete_all(&pending->done);
		return 0;
	}

	if (!(flags & SCA_MIGRATE_ENABLE)) {
		if (!p->migration_pending) {
			my_pending.refs = 1;
			init_completion(&my_pending.done);
			my_pending.arg.task = p;
			my_pending.arg.dest_cpu = dest_cpu;
			my_pending.arg.pending = &my_pending;
			p->migration_pending = &my_pending;
		} else {
			pending = p->migration_pending;
			__atomic_add_fetch(&pending->refs, 1, __ATOMIC_RELAXED);
			pending->arg.dest_cpu = dest_cpu;
		}
	}
	pending = p->migration_pending;
	if (!pending) {
		WARN_ONCE(1, "affine_move_task: no pending request");
		task_rq_unlock(rq, p, rf);
		return -EINVAL;
	}

	if (task_running(rq, p) || READ_ONCE(p->__state) == TASK_WAKING) {
		bool stop_pending = pending->stop_pending;
		if (!stop_pending)
			pending->stop_pending = 1;
		if (flags & SCA_MIGRATE_ENABLE)
			p->migration_flags &= ~MDF_PUSH;
		int cpu = rq->cpu;
		preempt_disable();
		task_rq_unlock(rq, p, rf);
		if (!stop_pending)
			stop_one_cpu_nowait(cpu, migration_cpu_stop, &pending->arg, &pending->stop_work);
		preempt_enable();
		if (flags & SCA_MIGRATE_ENABLE)
			return 0;
	} else {
		if (!is_migration_disabled(p)) {
			if (task_on_rq_queued(p))
				rq = move_queued_task(rq, rf, p, dest_cpu);
			if (!pending->stop_pending) {
				p->migration_pending = nullptr;
				complete = true;
			}
		}
		task_rq_unlock(rq, p, rf);
		if (complete)
			complete_all(&pending->done);
	}

	wait_for_completion(&pending->done);
	__atomic_sub_fetch(&pending->refs, 1, __ATOMIC_RELEASE);
	/* The request lives on this stack: wait for everyone else to let go. */
	while (__atomic_load_n(&my_pending.refs, __ATOMIC_ACQUIRE))
		schedule_timeout_uninterruptible(1);
	WARN_ONCE(my_pending.stop_pending, "affine_move_task: stop still pending");
	return 0;
}

/* Detaches p's user-requested mask, for the caller to free; p's pi_lock held. */
static cpumask_t *clear_user_cpus_ptr(struct task_struct *p)
{
	cpumask_t *user_mask = p->user_cpus_ptr;
	p->user_cpus_ptr = nullptr;
	return user_mask;
}

/* Validates and applies a new mask; entered with the task's locks held, leaves them released. */
static int __set_cpus_allowed_ptr_locked(struct task_struct *p, const struct cpumask *new_mask, u32 flags,
					 struct rq *rq, struct rq_flags *rf)
{
	const struct cpumask *cpu_valid_mask = cpu_active_mask;
	unsigned int dest_cpu;
	int ret = 0;

	update_rq_clock(rq);
	if ((p->flags & PF_KTHREAD) || is_migration_disabled(p))
		cpu_valid_mask = cpu_online_mask;
	if (!(p->flags & PF_KTHREAD) && !cpumask_subset(new_mask, cpu_possible_mask)) {
		ret = -EINVAL;
		goto out;
	}
	if ((flags & SCA_CHECK) && (p->flags & PF_NO_SETAFFINITY)) {
		ret = -EINVAL;
		goto out;
	}
	if (!(flags & SCA_MIGRATE_ENABLE)) {
		if (cpumask_equal(&p->cpus_mask, new_mask))
			goto out;
		if (p == current && is_migration_disabled(p) && !cpumask_test_cpu(task_cpu(p), new_mask)) {
			WARN_ONCE(1, "set_cpus_allowed: would strand a migration-disabled caller");
			ret = -EBUSY;
			goto out;
		}
	}
	dest_cpu = cpumask_any_and_distribute(cpu_valid_mask, new_mask);
	if (dest_cpu >= nr_cpu_ids) {
		ret = -EINVAL;
		goto out;
	}
	__do_set_cpus_allowed(p, new_mask, flags);
	/* The user's own request replaces any remembered one. */
	if (flags & SCA_USER) {
		cpumask_t *user_mask = clear_user_cpus_ptr(p);
		ret = affine_move_task(rq, p, rf, (int)dest_cpu, flags);
		kfree(user_mask);
		return ret;
	}
	return affine_move_task(rq, p, rf, (int)dest_cpu, flags);
out:
	task_rq_unlock(rq, p, rf);
	return ret;
}

static int __set_cpus_allowed_ptr(struct task_struct *p, const struct cpumask *new_mask, u32 flags)
{
	struct rq_flags rf;
	struct rq *rq = task_rq_lock(p, &rf);
	return __set_cpus_allowed_ptr_locked(p, new_mask, flags, rq, &rf);
}

/* The processors a task's code can run on: all of them here. */
static inline const struct cpumask *task_cpu_possible_mask(struct task_struct *p)
{
	return cpu_possible_mask;
}

/*
 * A processor p may run on: first one of cpu's node, then any of its
 * mask; as a last resort the mask widens to every processor p can run on.
 */
extern "C" int select_fallback_rq(int cpu, struct task_struct *p)
{
	int nid = cpu_to_node(cpu);
	bool widened = false;
	int dest_cpu;

	if (nid != NUMA_NO_NODE) {
		for_each_cpu(dest_cpu, cpumask_of_node(nid))
			if (is_cpu_allowed(p, dest_cpu))
				return dest_cpu;
	}
	for (int attempt = 0;; attempt++) {
		for_each_cpu(dest_cpu, p->cpus_ptr)
			if (is_cpu_allowed(p, dest_cpu))
				goto found;
		/* Without processor sets there is nothing narrower to widen to first. */
		BUG_ON(attempt);
		set_cpus_allowed_common(p, task_cpu_possible_mask(p), 0);
		widened = true;
	}
found:
	if (widened && !(p->flags & PF_KTHREAD) && printk_ratelimit())
		printk_deferred("process %d (%s) no longer affine to cpu%d\n", p->pid, p->comm, cpu);
	return dest_cpu;
}

/*
 * Migration-disabled sections: the task stays on this processor, although
 * it may be preempted. Nestable.
 */
extern "C" void migrate_disable(void)
{
	struct task_struct *p = current;

	if (p->migration_disabled) {
		p->migration_disabled++;
		return;
	}
	preempt_disable();
	this_rq()->nr_pinned++;
	p->migration_disabled = 1;
	preempt_enable();
}

extern "C" void migrate_enable(void)
{
	struct task_struct *p = current;

	if (p->migration_disabled > 1) {
		p->migration_disabled--;
		return;
	}
	if (!p->migration_disabled) {
		WARN_ONCE(1, "migrate_enable without migrate_disable");
		return;
	}
	preempt_disable();
	/* Restore the mask first (it may queue the move), then let it migrate. */
	if (p->cpus_ptr != &p->cpus_mask)
		__set_cpus_allowed_ptr(p, &p->cpus_mask, SCA_MIGRATE_ENABLE);
	barrier();
	p->migration_disabled = 0;
	this_rq()->nr_pinned--;
	preempt_enable();
}

/* Moves p to target_cpu through the stopper of its processor, and waits. */
extern "C" int migrate_task_to(struct task_struct *p, int target_cpu)
{
	struct migration_arg arg = { p, target_cpu, nullptr };
	int curr_cpu = (int)task_cpu(p);

	if (curr_cpu == target_cpu)
		return 0;
	if (!cpumask_test_cpu(target_cpu, p->cpus_ptr))
		return -EINVAL;
	return stop_one_cpu(curr_cpu, migration_cpu_stop, &arg);
}

struct migration_swap_arg {
	struct task_struct *src_task, *dst_task;
	int src_cpu, dst_cpu;
};

/* Both queues locked and both processors stopped: p is not running. */
static void __migrate_swap_task(struct task_struct *p, int cpu)
{
	if (task_on_rq_queued(p)) {
		struct rq *src_rq = task_rq(p), *dst_rq = cpu_rq(cpu);
		struct rq_flags srf, drf;

		rq_pin_lock(src_rq, &srf);
		rq_pin_lock(dst_rq, &drf);
		deactivate_task(src_rq, p, 0);
		set_task_cpu(p, cpu);
		activate_task(dst_rq, p, 0);
		check_preempt_curr(dst_rq, p, 0);
		rq_unpin_lock(dst_rq, &drf);
		rq_unpin_lock(src_rq, &srf);
	} else {
		/* Asleep: it starts on the other processor when it wakes. */
		p->wake_cpu = cpu;
	}
}

static int migrate_swap_stop(void *data)
{
	struct migration_swap_arg *arg = (struct migration_swap_arg *)data;
	struct task_struct *first = arg->src_task, *second = arg->dst_task;
	struct rq *src_rq, *dst_rq;
	int ret = -EAGAIN;

	if (!cpu_active(arg->src_cpu) || !cpu_active(arg->dst_cpu))
		return -EAGAIN;
	src_rq = cpu_rq(arg->src_cpu);
	dst_rq = cpu_rq(arg->dst_cpu);
	if (first > second)
		swap(first, second);
	raw_spin_lock(&first->pi_lock);
	raw_spin_lock_nested(&second->pi_lock, 1);
	double_rq_lock(src_rq, dst_rq);
	/* Either task may have moved, or changed its mask, before the stoppers ran. */
	if (task_cpu(arg->dst_task) != (unsigned int)arg->dst_cpu || task_cpu(arg->src_task) != (unsigned int)arg->src_cpu)
		goto unlock;
	if (!cpumask_test_cpu(arg->dst_cpu, arg->src_task->cpus_ptr) ||
	    !cpumask_test_cpu(arg->src_cpu, arg->dst_task->cpus_ptr))
		goto unlock;
	__migrate_swap_task(arg->src_task, arg->dst_cpu);
	__migrate_swap_task(arg->dst_task, arg->src_cpu);
	ret = 0;
unlock:
	double_rq_unlock(src_rq, dst_rq);
	raw_spin_unlock(&second->pi_lock);
	raw_spin_unlock(&first->pi_lock);
	return ret;
}

/* Exchanges the processors of cur (on curr_cpu) and p (on target_cpu). */
extern "C" int migrate_swap(struct task_struct *cur, struct task_struct *p, int target_cpu, int curr_cpu)
{
	struct migration_swap_arg arg = { cur, p, curr_cpu, target_cpu };

	if (arg.src_cpu == arg.dst_cpu)
		return -EINVAL;
	if (!cpu_active(arg.src_cpu) || !cpu_active(arg.dst_cpu))
		return -EINVAL;
	if (!cpumask_test_cpu(arg.dst_cpu, cur->cpus_ptr) || !cpumask_test_cpu(arg.src_cpu, p->cpus_ptr))
		return -EINVAL;
	return stop_two_cpus(arg.dst_cpu, arg.src_cpu, migrate_swap_stop, &arg);
}

/* Whether a processor set may take p: not if its affinity is fixed. */
extern "C" int task_can_attach(struct task_struct *p, const struct cpumask *cs_effective_cpus)
{
	return (p->flags & PF_NO_SETAFFINITY) ? -EINVAL : 0;
}

extern "C" int set_cpus_allowed_ptr(struct task_struct *p, const void *new_mask)
{
	if (!new_mask)
		return -EINVAL;
	return __set_cpus_allowed_ptr(p, (const struct cpumask *)new_mask, 0);
}

extern "C" struct task_struct *find_task_by_pid_ns(pid_t nr, void *ns);

static struct task_struct *find_process_by_pid(pid_t pid)
{
	return pid ? find_task_by_pid_ns(pid, nullptr) : current;
}

extern "C" void release_user_cpus_ptr(struct task_struct *p)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&p->pi_lock, flags);
	cpumask_t *user_mask = clear_user_cpus_ptr(p);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	kfree(user_mask);
}

/* Fork: the child gets its own copy of the parent's user-requested mask, if the parent still has one. */
extern "C" int dup_user_cpus_ptr(struct task_struct *dst, struct task_struct *src, int node)
{
	dst->user_cpus_ptr = nullptr;
	if (!READ_ONCE(src->user_cpus_ptr))
		return 0;
	cpumask_t *user_mask = (cpumask_t *)kmalloc_node(sizeof(cpumask_t), GFP_KERNEL, node);
	if (!user_mask)
		return -ENOMEM;
	unsigned long flags;
	raw_spin_lock_irqsave(&src->pi_lock, flags);
	if (src->user_cpus_ptr) {
		cpumask_copy(user_mask, src->user_cpus_ptr);
		swap(dst->user_cpus_ptr, user_mask);
	}
	raw_spin_unlock_irqrestore(&src->pi_lock, flags);
	kfree(user_mask);
	return 0;
}

/*
 * Narrows p to the processors of subset_mask, remembering the mask it had
 * as the user's request (unless one is remembered already).
 */
int restrict_cpus_allowed_ptr(struct task_struct *p, struct cpumask *new_mask, const struct cpumask *subset_mask)
{
	cpumask_t *user_mask = nullptr;
	struct rq_flags rf;
	struct rq *rq;
	int err;

	if (!p->user_cpus_ptr) {
		user_mask = (cpumask_t *)kmalloc(sizeof(cpumask_t), GFP_KERNEL);
		if (!user_mask)
			return -ENOMEM;
	}
	rq = task_rq_lock(p, &rf);
	/* A deadline task's admission counted its whole root domain. */
	if (task_has_dl_policy(p) && dl_bandwidth_enabled()) {
		err = -EPERM;
		goto err_unlock;
	}
	if (!cpumask_and(new_mask, &p->cpus_mask, subset_mask)) {
		err = -EINVAL;
		goto err_unlock;
	}
	/* The set asked for is cpus_mask: cpus_ptr may be a migration-disabled section's one processor. */
	if (user_mask) {
		cpumask_copy(user_mask, &p->cpus_mask);
		p->user_cpus_ptr = user_mask;
	}
	return __set_cpus_allowed_ptr_locked(p, new_mask, 0, rq, &rf);

err_unlock:
	task_rq_unlock(rq, p, &rf);
	kfree(user_mask);
	return err;
}

/* Limits p to the processors that can run its code; the user's mask comes back with the relax below. */
extern "C" void force_compatible_cpus_allowed_ptr(struct task_struct *p)
{
	const struct cpumask *override_mask = task_cpu_possible_mask(p);
	cpumask_t *new_mask;

	cpus_read_lock();
	new_mask = (cpumask_t *)kmalloc(sizeof(cpumask_t), GFP_KERNEL);
	if (!new_mask)
		goto out_set_mask;
	if (!restrict_cpus_allowed_ptr(p, new_mask, override_mask))
		goto out_free_mask;
	/* Nothing of its mask can run it: fall back to its processor set. */
	cpuset_cpus_allowed(p, new_mask);
	override_mask = new_mask;
out_set_mask:
	if (printk_ratelimit())
		printk_deferred("Overriding affinity for process %d (%s) to CPUs %*pbl\n", p->pid, p->comm,
				cpumask_pr_args(override_mask));
	WARN_ON(set_cpus_allowed_ptr(p, override_mask));
out_free_mask:
	cpus_read_unlock();
	kfree(new_mask);
}

/* A deadline task's mask must keep covering the root domain its bandwidth was admitted in. */
extern "C" int dl_task_check_affinity(struct task_struct *p, const struct cpumask *mask)
{
	int ret = 0;

	if (!task_has_dl_policy(p) || !dl_bandwidth_enabled())
		return 0;
	rcu_read_lock();
	if (!cpumask_subset(&task_rq(p)->rd->span, mask))
		ret = -EBUSY;
	rcu_read_unlock();
	return ret;
}

/* Whether a processor set may shrink from cur to trial without stranding admitted deadline bandwidth. */
extern "C" int cpuset_cpumask_can_shrink(const struct cpumask *cur, const struct cpumask *trial)
{
	if (cpumask_empty(cur))
		return 1;
	return dl_cpuset_cpumask_can_shrink(cur, trial);
}

/*
 * Applies a user's affinity request: within the task's processor set, and
 * again with the set itself if the set changed meanwhile.
 */
extern "C" int __sched_setaffinity(struct task_struct *p, const struct cpumask *mask)
{
	cpumask_t cpus_allowed, new_mask;
	int ret;

	cpuset_cpus_allowed(p, &cpus_allowed);
	cpumask_and(&new_mask, mask, &cpus_allowed);
	ret = dl_task_check_affinity(p, &new_mask);
	if (ret)
		return ret;
	for (;;) {
		ret = __set_cpus_allowed_ptr(p, &new_mask, SCA_CHECK | SCA_USER);
		if (ret)
			return ret;
		cpuset_cpus_allowed(p, &cpus_allowed);
		if (cpumask_subset(&new_mask, &cpus_allowed))
			return 0;
		cpumask_copy(&new_mask, &cpus_allowed);
	}
}

/* Gives p back the mask its user asked for; if that no longer works, forgets it. */
extern "C" void relax_compatible_cpus_allowed_ptr(struct task_struct *p)
{
	cpumask_t user_mask;
	unsigned long flags;
	bool have;

	/* A copy: a concurrent request of the user frees the remembered one. */
	raw_spin_lock_irqsave(&p->pi_lock, flags);
	have = p->user_cpus_ptr;
	if (have)
		cpumask_copy(&user_mask, p->user_cpus_ptr);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	if (have && __sched_setaffinity(p, &user_mask))
		release_user_cpus_ptr(p);	/* so that a later fork does not inherit it */
}

extern "C" long sched_setaffinity(pid_t pid, const struct cpumask *in_mask)
{
	struct task_struct *p = find_process_by_pid(pid);
	if (!p)
		return -ESRCH;
	if (p->flags & PF_NO_SETAFFINITY)
		return -EINVAL;
	if (!check_same_owner(p) && !sched_capable_nice())
		return -EPERM;
	return __sched_setaffinity(p, in_mask);
}

extern "C" long sched_getaffinity(pid_t pid, struct cpumask *mask)
{
	struct task_struct *p = find_process_by_pid(pid);
	if (!p)
		return -ESRCH;
	unsigned long flags;
	raw_spin_lock_irqsave(&p->pi_lock, flags);
	cpumask_and(mask, &p->cpus_mask, cpu_active_mask);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	return 0;
}

/* Yield. */

extern "C" long do_sched_yield(void)
{
	struct rq_flags rf;
	struct rq *rq;

	local_irq_disable();
	rq = this_rq();
	rq_lock(rq, &rf);
	schedstat_inc(rq->yld_count);
	current->sched_class->yield_task(rq);
	preempt_disable();
	rq_unlock(rq, &rf);
	local_irq_enable();
	preempt_enable();
	schedule();
	return 0;
}

extern "C" void yield(void)
{
	set_current_state(TASK_RUNNING);
	do_sched_yield();
}

extern "C" int yield_to(struct task_struct *p, bool preempt)
{
	struct task_struct *curr = current;
	unsigned long flags;
	int yielded = 0;

	local_irq_save(flags);
	struct rq *rq = this_rq(), *p_rq = task_rq(p);
	double_rq_lock(rq, p_rq);
	if (task_rq(p) == p_rq && curr->sched_class == p->sched_class && curr->sched_class->yield_to_task &&
	    !task_running(p_rq, p) && task_is_running(p)) {
		yielded = curr->sched_class->yield_to_task(rq, p);
		if (yielded) {
			schedstat_inc(rq->yld_count);
			if (preempt && rq != p_rq)
				resched_curr(p_rq);
		}
	} else if (!task_is_running(p)) {
		yielded = -ESRCH;
	}
	double_rq_unlock(rq, p_rq);
	local_irq_restore(flags);
	if (yielded > 0)
		schedule();
	return yielded;
}

/* Read-only questions about the run queues. */

extern "C" int idle_cpu(int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	if (rq->curr != rq->idle)
		return 0;
	if (rq->nr_running)
		return 0;
	if (rq->ttwu_pending)
		return 0;
	return 1;
}

extern "C" struct task_struct *idle_task(int cpu) { return cpu_rq(cpu)->idle; }
extern "C" int task_curr(const struct task_struct *p) { return cpu_curr(task_cpu(p)) == p; }
extern "C" bool single_task_running(void) { return this_rq()->nr_running == 1; }

extern "C" unsigned int nr_running(void)
{
	unsigned int sum = 0;
	unsigned int cpu;
	for_each_online_cpu(cpu)
		sum += READ_ONCE(cpu_rq(cpu)->nr_running);
	return sum;
}

extern "C" u64 nr_context_switches(void)
{
	u64 sum = 0;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		sum += cpu_rq(cpu)->nr_switches;
	return sum;
}

extern "C" unsigned int nr_iowait_cpu(int cpu) { return __atomic_load_n(&cpu_rq(cpu)->nr_iowait, __ATOMIC_RELAXED); }

extern "C" unsigned int nr_iowait(void)
{
	unsigned int sum = 0;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		sum += nr_iowait_cpu(cpu);
	return sum;
}

/* Start-up. */

extern "C" void init_idle(struct task_struct *idle, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	__sched_fork(0, idle);
	raw_spin_lock_init(&idle->pi_lock);
	raw_spin_lock_irqsave(&idle->pi_lock, flags);
	raw_spin_rq_lock(rq);
	idle->__state = TASK_RUNNING;
	idle->se.exec_start = sched_clock();
	idle->flags |= PF_KTHREAD | PF_NO_SETAFFINITY | PF_IDLE;
	set_cpus_allowed_common(idle, cpumask_of(cpu), 0);
	idle->cpus_ptr = &idle->cpus_mask;
	WRITE_ONCE(idle->cpu, cpu);
	idle->wake_cpu = cpu;
	rq->idle = idle;
	rq->curr = idle;
	idle->on_rq = TASK_ON_RQ_QUEUED;
	idle->on_cpu = 1;
	raw_spin_rq_unlock(rq);
	raw_spin_unlock_irqrestore(&idle->pi_lock, flags);
	if (cpu == smp_processor_id())
		__preempt_count_store(PREEMPT_NEED_RESCHED | 1);
	idle->sched_class = &idle_sched_class;
	vtime_init_idle(idle, cpu);
	snprintf(idle->comm, sizeof(idle->comm), "%s/%d", "swapper", cpu);
}

extern "C" void sched_init(void)
{
	wait_bit_init();
	init_stop_class(&stop_sched_class);
	init_dl_class(&dl_sched_class);
	init_rt_class(&rt_sched_class);
	init_fair_class(&fair_sched_class);
	init_idle_class(&idle_sched_class);

	init_rt_bandwidth(&def_rt_bandwidth, global_rt_period(), global_rt_runtime());
	init_defrootdomain();

	for (unsigned int i = 0; i < nr_cpu_ids && i < NR_CPUS; i++) {
		struct rq *rq = cpu_rq(i);
		raw_spin_lock_init(&rq->__lock);
		rq->nr_running = 0;
		rq->calc_load_active = 0;
		rq->calc_load_update = jiffies + 5 * HZ + 1;
		init_cfs_rq(&rq->cfs);
		rq->cfs.rq = rq;
		init_rt_rq(&rq->rt);
		init_dl_rq(&rq->dl);
		rq->rt.rt_runtime = def_rt_bandwidth.rt_runtime;
		rq->cpu_capacity = rq->cpu_capacity_orig = SCHED_CAPACITY_SCALE;
		rq->balance_callback = nullptr;
		rq->cpu = i;
		rq->online = 0;
		rq->idle_stamp = 0;
		rq->avg_idle = 2 * sysctl_sched_migration_cost;
		rq->max_idle_balance_cost = sysctl_sched_migration_cost;
		INIT_LIST_HEAD(&rq->cfs_tasks);
		rq_attach_root(rq, &def_root_domain);
		rq->nr_iowait = 0;
		hrtick_rq_init(rq);
	}

	sched_init_task_groups();

	calc_load_update = jiffies + 5 * HZ + 1;
	raw_spin_lock_init(&init_task.pi_lock);
	set_load_weight(&init_task, false);
	init_idle(current, smp_processor_id());
	update_sysctl();
	housekeeping_init();
	sched_tick_offload_init();
	psi_init();

	/* The boot processor's queue is online in the default root domain. */
	{
		struct rq *rq = this_rq();
		struct rq_flags rf;
		rq_lock_irqsave(rq, &rf);
		set_rq_online(rq);
		rq_unlock_irqrestore(rq, &rf);
	}
	sched_hotplug_init();

	init_sched_fair_balance();
	if (preempt_dynamic_mode == -1)
		sched_dynamic_update(1);
	scheduler_running = 1;
}


