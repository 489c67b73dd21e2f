// SPDX-License-Identifier: GPL-2.0
/*
 * The idle class (the per-CPU idle task, picked only when nothing else is
 * runnable) and the stop class (the per-CPU stopper, above every other).
 */
#include "sched.h"
#include <tarvo/cpuidle.h>
#include <tarvo/tick.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/smp_call.h>
#include <asm/smp.h>

/* The idle loop. */

extern "C" void cpuhp_online_idle(enum cpuhp_state state);
extern "C" void cpuhp_report_idle_dead(void);
void default_idle(void);

/* While non-zero every processor polls instead of resting. */
int cpu_idle_force_poll;
static unsigned long idle_poll_entries[NR_CPUS];	/* for the tests */

void cpu_idle_poll_ctrl(bool enable)
{
	if (enable) {
		cpu_idle_force_poll++;
	} else {
		cpu_idle_force_poll--;
		WARN_ON_ONCE(cpu_idle_force_poll < 0);
	}
}

unsigned long cpu_idle_poll_count(int cpu)
{
	return READ_ONCE(idle_poll_entries[cpu]);
}

/* Busy polling with the polling flag set: a wake-up needs no interrupt. */
static void cpu_idle_poll(void)
{
	idle_poll_entries[smp_processor_id()]++;
	rcu_idle_enter();
	local_irq_enable();
	while (!need_resched() && (READ_ONCE(cpu_idle_force_poll) || tick_check_broadcast_expired()))
		cpu_relax();
	local_irq_disable();
	rcu_idle_exit();
	local_irq_enable();
}

/* The halt: interrupts off on entry, on again on return. */
extern "C" void default_idle_call(void)
{
	if (current_clr_polling_and_test()) {
		local_irq_enable();
		return;
	}
	rcu_idle_enter();
	default_idle();
	local_irq_disable();
	rcu_idle_exit();
	local_irq_enable();
}

/* Enters a state unless a reschedule came in after polling was cleared. */
int call_cpuidle(struct cpuidle_driver *drv, struct cpuidle_device *dev, int next_state)
{
	if (current_clr_polling_and_test()) {
		dev->last_residency_ns = 0;
		dev->states_usage[next_state].rejected++;
		local_irq_enable();
		return -EBUSY;
	}
	return cpuidle_enter(drv, dev, next_state);
}

/* One rest, interrupts off on entry: a state chosen by the limit, the governor, or the halt. */
static void cpuidle_idle_call(void)
{
	struct cpuidle_device *dev = cpuidle_get_device();
	struct cpuidle_driver *drv = cpuidle_get_cpu_driver(dev);

	if (need_resched()) {
		local_irq_enable();
		return;
	}
	if (cpuidle_not_available(drv, dev)) {
		tick_nohz_idle_stop_tick();
		default_idle_call();
		goto exit_idle;
	}
	if (dev->forced_idle_latency_limit_ns) {
		tick_nohz_idle_stop_tick();
		int next_state = cpuidle_find_deepest_state(drv, dev, dev->forced_idle_latency_limit_ns);
		call_cpuidle(drv, dev, next_state);
	} else {
		bool stop_tick = true;
		int next_state = cpuidle_select(drv, dev, &stop_tick);
		if (stop_tick || tick_nohz_tick_stopped())
			tick_nohz_idle_stop_tick();
		else
			tick_nohz_idle_retain_tick();
		int entered = call_cpuidle(drv, dev, next_state);
		cpuidle_reflect(dev, entered);
	}
exit_idle:
	__current_set_polling();
	if (WARN_ON_ONCE(irqs_disabled()))
		local_irq_enable();
}

/*
 * Before resting: update other idle processors' blocked load if a new-idle
 * balance asked for it, and a processor that has no tick of its own counts
 * as one whose tick is stopped, so that busy processors can kick it.
 */
static void idle_balance_before_rest(int cpu)
{
	nohz_run_idle_balance(cpu);
	struct tick_device *td = tick_get_device(cpu);
	if (!td->evtdev)
		nohz_balance_enter_idle(cpu);
}

/* One pass of the idle loop, until a reschedule is needed. */
void do_idle(void)
{
	int cpu = smp_processor_id();

	idle_balance_before_rest(cpu);
	__current_set_polling();
	tick_nohz_idle_enter();
	while (!need_resched()) {
		smp_rmb();
		local_irq_disable();
		/* Taken down: report from here, then the architecture stops it. */
		if (unlikely(!cpu_online(cpu))) {
			tick_nohz_idle_stop_tick();
			cpuhp_report_idle_dead();
			play_dead();
		}
		/* The broadcast owes this processor an event already: wait for it awake. */
		if (READ_ONCE(cpu_idle_force_poll) || tick_check_broadcast_expired()) {
			tick_nohz_idle_restart_tick();
			cpu_idle_poll();
		} else {
			cpuidle_idle_call();
		}
	}
	/* A remote waker may have set the flag without an interrupt: fold it here. */
	__preempt_count_and(~PREEMPT_NEED_RESCHED);
	tick_nohz_idle_exit();
	current_clr_polling();
	/* Calls queued while polling sent no interrupt either. */
	flush_smp_call_function_queue();
	schedule_idle();
}

extern "C" void __noreturn cpu_startup_entry(int state)
{
	current->flags |= PF_IDLE;
	/* A starting processor tells the hot-plug code it has reached idle. */
	cpuhp_online_idle((enum cpuhp_state)state);
	for (;;)
		do_idle();
}

/*
 * Forced idle: the calling thread makes its processor idle for duration_ns,
 * in states that exit within latency_ns (0: any), keeping its identity.
 */
struct idle_timer {
	struct hrtimer timer;
	int done;
};

static enum hrtimer_restart idle_inject_timer_fn(struct hrtimer *timer)
{
	struct idle_timer *it = container_of(timer, struct idle_timer, timer);

	WRITE_ONCE(it->done, 1);
	set_tsk_need_resched(current);
	return HRTIMER_NORESTART;
}

void play_idle_precise(u64 duration_ns, u64 latency_ns)
{
	struct idle_timer it;

	WARN_ON_ONCE(current->policy != SCHED_FIFO);
	WARN_ON_ONCE(current->nr_cpus_allowed != 1);
	WARN_ON_ONCE(!(current->flags & PF_KTHREAD));
	WARN_ON_ONCE(!(current->flags & PF_NO_SETAFFINITY));
	WARN_ON_ONCE(!duration_ns);

	preempt_disable();
	current->flags |= PF_IDLE;
	cpuidle_use_deepest_state(latency_ns);
	it.done = 0;
	hrtimer_init(&it.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	it.timer.function = idle_inject_timer_fn;
	hrtimer_start(&it.timer, ns_to_ktime((s64)duration_ns), HRTIMER_MODE_REL_PINNED_HARD);
	/* Other wake-ups may end a pass early: rest again until the time is up. */
	while (!READ_ONCE(it.done))
		do_idle();
	cpuidle_use_deepest_state(0);
	current->flags &= ~PF_IDLE;
	if (need_resched())
		__preempt_count_and(~PREEMPT_NEED_RESCHED);
	preempt_enable();
}

/* The CPU-idle code tells which state this processor rests in (none: nullptr). */
void sched_idle_set_state(struct cpuidle_state *idle_state)
{
	WRITE_ONCE(this_rq()->idle_state, idle_state);
}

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
