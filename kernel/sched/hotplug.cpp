// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's side of processor start-up and hot plug: building the
 * domains once every boot processor is up; a processor's queue goes online
 * in its root domain when the processor becomes active (with the SMT
 * count, NUMA masks and a rebuild of the domains), and a processor going
 * down first stops taking new work, then pushes every task but its own
 * per-processor threads away (the push marker installed as its balance
 * callback), and its hot-plug thread waits until the queue is empty.
 */
#include "sched.h"
#include <tarvo/kthread.h>
#include <tarvo/rcupdate.h>
#include <tarvo/timer.h>
#include <tarvo/stop_machine.h>
#include <tarvo/kernel.h>
#include <tarvo/mutex.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuset.h>
#include <tarvo/mm.h>
#include <tarvo/nodemask.h>
#include <tarvo/sched/isolation.h>
#include <asm/smp.h>
#include "../cpuhp.h"

static void balance_push(struct rq *rq);

/* The marker a dying processor's queue carries as its balance callback. */
struct balance_callback balance_push_callback = { nullptr, balance_push };

/* Stopper work records of the push, one per processor. */
static struct cpu_stop_work balance_push_work[NR_CPUS];

bool sched_smp_initialized;
int sched_smt_present;

extern "C" void sched_init_smp(void)
{
	unsigned int cpu;

	/* Nodes that hold processors. */
	for_each_possible_cpu(cpu)
		node_set_state(cpu_to_node((int)cpu), N_CPU);

	sched_init_numa(NUMA_NO_NODE);

	cpus_read_lock();
	mutex_lock(&sched_domains_mutex);
	sched_init_domains(cpu_active_mask);
	mutex_unlock(&sched_domains_mutex);
	cpus_read_unlock();

	sched_smp_initialized = true;
}

static inline bool smt_pair(unsigned int cpu)
{
	return cpumask_weight(cpu_smt_mask((int)cpu)) == 2;
}

/* Moves one task off the dying processor; runs in its stopper. */
static int __balance_push_cpu_stop(void *arg)
{
	struct task_struct *p = (struct task_struct *)arg;
	struct rq *rq = this_rq();
	struct rq_flags rf;

	raw_spin_lock_irq(&p->pi_lock);
	rq_lock(rq, &rf);
	update_rq_clock(rq);
	if (task_rq(p) == rq && task_on_rq_queued(p)) {
		int cpu = select_fallback_rq(rq->cpu, p);
		rq = move_queued_task(rq, &rf, p, cpu);
	}
	rq_unlock(rq, &rf);
	raw_spin_unlock_irq(&p->pi_lock);
	return 0;
}

static bool stays_on_dying_cpu(struct task_struct *p)
{
	return is_idle_task(p) || is_migration_disabled(p) ||
	       ((p->flags & PF_KTHREAD) && kthread_is_per_cpu(p));
}

/* Run at every balance-callback point while the marker is installed. */
static void balance_push(struct rq *rq)
{
	struct task_struct *push_task = rq->curr;

	rq->balance_callback = &balance_push_callback;
	if (!cpu_dying(rq->cpu) || rq != this_rq())
		return;
	if (stays_on_dying_cpu(push_task)) {
		struct task_struct *waiter = READ_ONCE(rq->hotplug_wait);
		if (!rq->nr_running && !rq->nr_pinned && waiter) {
			raw_spin_rq_unlock(rq);
			wake_up_process(waiter);
			raw_spin_rq_lock(rq);
		}
		return;
	}
	/* The stopper preempts the task at the next schedule and moves it. */
	raw_spin_rq_unlock(rq);
	preempt_disable();
	stop_one_cpu_nowait(rq->cpu, __balance_push_cpu_stop, push_task, &balance_push_work[rq->cpu]);
	preempt_enable_no_resched();
	raw_spin_rq_lock(rq);
}

static void balance_push_set(int cpu, bool on)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	rq_lock_irqsave(rq, &rf);
	if (on) {
		WARN_ONCE(rq->balance_callback, "rq->balance_callback");
		rq->balance_callback = &balance_push_callback;
	} else if (rq->balance_callback == &balance_push_callback) {
		rq->balance_callback = nullptr;
	}
	rq_unlock_irqrestore(rq, &rf);
}

/* Start-up: every queue but the boot processor's carries the marker until its processor is active. */
void sched_hotplug_init(void)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids && cpu < NR_CPUS; cpu++)
		cpu_rq(cpu)->balance_callback = (int)cpu == smp_processor_id() ? nullptr : &balance_push_callback;
}

extern "C" int sched_cpu_starting(unsigned int cpu)
{
	cpu_rq(cpu)->calc_load_update = cpu_rq(smp_processor_id())->calc_load_update;
	sched_tick_start((int)cpu);
	return 0;
}

extern "C" int sched_cpu_activate(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	balance_push_set(cpu, false);
	if (smt_pair(cpu))
		__atomic_add_fetch(&sched_smt_present, 1, __ATOMIC_RELAXED);
	set_cpu_active(cpu, true);

	if (sched_smp_initialized) {
		sched_update_numa((int)cpu, true);
		sched_domains_numa_masks_set(cpu);
		cpuset_update_active_cpus();
	}

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		set_rq_online(rq);
	}
	rq_unlock_irqrestore(rq, &rf);
	return 0;
}

extern "C" int sched_cpu_deactivate(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	set_cpu_active(cpu, false);
	balance_push_set(cpu, true);
	/* Every wake-up from here on sees the processor inactive. */
	synchronize_rcu();

	rq_lock_irqsave(rq, &rf);
	if (rq->rd) {
		BUG_ON(!cpumask_test_cpu(cpu, &rq->rd->span));
		set_rq_offline(rq);
	}
	rq_unlock_irqrestore(rq, &rf);

	int ret = dl_bw_check_overflow(cpu);
	if (ret) {
		/* The admitted deadline bandwidth would not fit on the rest: stay. */
		balance_push_set(cpu, false);
		set_cpu_active(cpu, true);
		rq_lock_irqsave(rq, &rf);
		if (rq->rd)
			set_rq_online(rq);
		rq_unlock_irqrestore(rq, &rf);
		return ret;
	}

	if (smt_pair(cpu))
		__atomic_sub_fetch(&sched_smt_present, 1, __ATOMIC_RELAXED);

	if (!sched_smp_initialized)
		return 0;
	sched_update_numa((int)cpu, false);
	cpuset_update_active_cpus();
	sched_domains_numa_masks_clear(cpu);
	return 0;
}

/* The dying processor's hot-plug thread waits until it is the only task left. */
extern "C" int sched_cpu_wait_empty(unsigned int cpu)
{
	struct rq *rq = this_rq();

	for (;;) {
		WRITE_ONCE(rq->hotplug_wait, current);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		if (READ_ONCE(rq->nr_running) == 1 && !READ_ONCE(rq->nr_pinned))
			break;
		/* Woken by the push once the queue is empty; the timeout covers a wake-up raced past. */
		schedule_timeout_uninterruptible(1);
	}
	WRITE_ONCE(rq->hotplug_wait, nullptr);
	return 0;
}

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

static void dump_queued_task(struct task_struct *p, void *arg)
{
	struct rq *rq = (struct rq *)arg;
	if (task_cpu(p) == (unsigned int)rq->cpu && task_on_rq_queued(p))
		pr_warn("\tpid: %d, name: %s\n", p->pid, p->comm);
}

extern "C" int sched_cpu_dying(unsigned int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	sched_tick_stop((int)cpu);
	rq_lock_irqsave(rq, &rf);
	if (rq->nr_running != 1 || rq->nr_pinned) {
		WARN_ONCE(1, "Dying CPU not properly vacated!");
		pr_warn("CPU%d enqueued tasks (%u total):\n", cpu, rq->nr_running);
		for_each_task_call(dump_queued_task, rq);
	}
	rq_unlock_irqrestore(rq, &rf);
	/* Its tasks' share of the load average now counts elsewhere. */
	calc_load_migrate(rq);
	update_max_interval();
	return 0;
}
