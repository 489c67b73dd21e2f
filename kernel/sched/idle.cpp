// SPDX-License-Identifier: GPL-2.0
/*
 * The idle class (the per-CPU idle task, picked only when nothing else is
 * runnable) and the stop class (the per-CPU stopper, above every other).
 */
#include "sched.h"

static void check_preempt_curr_idle(struct rq *rq, struct task_struct *p, int flags)
{
	resched_curr(rq);
}

static void put_prev_task_idle(struct rq *rq, struct task_struct *prev)
{
}

static void set_next_task_idle(struct rq *rq, struct task_struct *next, bool first)
{
	schedstat_inc(rq->sched_goidle);
	rq->idle_stamp = rq_clock(rq);
	if (first)
		__update_idle_core(rq);
}

struct task_struct *pick_next_task_idle(struct rq *rq)
{
	struct task_struct *next = rq->idle;
	set_next_task_idle(rq, next, true);
	return next;
}

static struct task_struct *pick_task_idle(struct rq *rq)
{
	return rq->idle;
}

/* Nobody may put the idle task to sleep. */
static void dequeue_task_idle(struct rq *rq, struct task_struct *p, int flags)
{
	raw_spin_rq_unlock_irq(rq);
	pr_err("bad: scheduling from the idle thread!\n");
	dump_stack();
	raw_spin_rq_lock_irq(rq);
}

static void task_tick_idle(struct rq *rq, struct task_struct *curr, int queued)
{
}

static void switched_to_idle(struct rq *rq, struct task_struct *p)
{
	BUG();
}

static void prio_changed_idle(struct rq *rq, struct task_struct *p, int oldprio)
{
	BUG();
}

static void update_curr_idle(struct rq *rq)
{
}

static int select_task_rq_idle(struct task_struct *p, int cpu, int flags)
{
	return task_cpu(p);
}

static int balance_idle(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	return 0;
}

void init_idle_class(struct sched_class *c)
{
	c->dequeue_task = dequeue_task_idle;
	c->check_preempt_curr = check_preempt_curr_idle;
	c->pick_next_task = pick_next_task_idle;
	c->put_prev_task = put_prev_task_idle;
	c->set_next_task = set_next_task_idle;
	c->balance = balance_idle;
	c->select_task_rq = select_task_rq_idle;
	c->pick_task = pick_task_idle;
	c->set_cpus_allowed = set_cpus_allowed_common;
	c->task_tick = task_tick_idle;
	c->switched_to = switched_to_idle;
	c->prio_changed = prio_changed_idle;
	c->update_curr = update_curr_idle;
}

/* The stop class. */

static void enqueue_task_stop(struct rq *rq, struct task_struct *p, int flags)
{
	add_nr_running(rq, 1);
}

static void dequeue_task_stop(struct rq *rq, struct task_struct *p, int flags)
{
	sub_nr_running(rq, 1);
}

static void yield_task_stop(struct rq *rq)
{
	BUG();
}

static void check_preempt_curr_stop(struct rq *rq, struct task_struct *p, int flags)
{
	/* Nothing preempts the stopper. */
}

static void set_next_task_stop(struct rq *rq, struct task_struct *stop, bool first)
{
	stop->se.exec_start = rq_clock_task(rq);
}

static struct task_struct *pick_task_stop(struct rq *rq)
{
	if (!rq->stop || !task_on_rq_queued(rq->stop))
		return nullptr;
	return rq->stop;
}

static struct task_struct *pick_next_task_stop(struct rq *rq)
{
	struct task_struct *p = pick_task_stop(rq);
	if (p)
		set_next_task_stop(rq, p, true);
	return p;
}

static void update_curr_stop(struct rq *rq)
{
	struct task_struct *curr = rq->curr;
	s64 delta_exec = (s64)(rq_clock_task(rq) - curr->se.exec_start);
	if (unlikely(delta_exec <= 0))
		return;
	schedstat_set(curr->stats.exec_max, max(curr->stats.exec_max, (u64)delta_exec));
	curr->se.sum_exec_runtime += delta_exec;
	curr->se.exec_start = rq_clock_task(rq);
}

static void put_prev_task_stop(struct rq *rq, struct task_struct *prev)
{
	update_curr_stop(rq);
}

static void task_tick_stop(struct rq *rq, struct task_struct *curr, int queued)
{
}

static void switched_to_stop(struct rq *rq, struct task_struct *p)
{
	BUG();
}

static void prio_changed_stop(struct rq *rq, struct task_struct *p, int oldprio)
{
	BUG();
}

static int select_task_rq_stop(struct task_struct *p, int cpu, int flags)
{
	return task_cpu(p);
}

static int balance_stop(struct rq *rq, struct task_struct *prev, struct rq_flags *rf)
{
	return rq->stop && task_on_rq_queued(rq->stop);
}

void init_stop_class(struct sched_class *c)
{
	c->enqueue_task = enqueue_task_stop;
	c->dequeue_task = dequeue_task_stop;
	c->yield_task = yield_task_stop;
	c->check_preempt_curr = check_preempt_curr_stop;
	c->pick_next_task = pick_next_task_stop;
	c->put_prev_task = put_prev_task_stop;
	c->set_next_task = set_next_task_stop;
	c->balance = balance_stop;
	c->select_task_rq = select_task_rq_stop;
	c->pick_task = pick_task_stop;
	c->set_cpus_allowed = set_cpus_allowed_common;
	c->task_tick = task_tick_stop;
	c->switched_to = switched_to_stop;
	c->prio_changed = prio_changed_stop;
	c->update_curr = update_curr_stop;
}

/* Makes a task the stopper of a CPU: the stop class, above every other task. */
void sched_set_stop_task(int cpu, struct task_struct *stop)
{
	struct task_struct *old_stop = cpu_rq(cpu)->stop;

	if (stop) {
		struct sched_param param = { MAX_RT_PRIO - 1 };
		sched_setscheduler_nocheck(stop, SCHED_FIFO, &param);
		stop->sched_class = &stop_sched_class;
	}
	cpu_rq(cpu)->stop = stop;
	if (old_stop)
		old_stop->sched_class = &rt_sched_class;
}
