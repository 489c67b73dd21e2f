// SPDX-License-Identifier: GPL-2.0
/*
 * Spreading work over processors, run on four: a burst of busy threads
 * started on one processor spreads evenly, a processor that goes idle pulls
 * work at once, affinity masks hold throughout, and a waking task finds an
 * idle processor. The machine needs scheduling domains; the suite is run
 * where the command line provides them.
 */
#include <tarvo/timer.h>
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/energy_model.h>
#include <drivers/cpufreq/fake_cpufreq.h>
#include "fake_energy_model_ktest.h"
#include <tarvo/cpu.h>
#include <tarvo/device.h>

int balance_test_select_idle_sibling(struct task_struct *p, int prev, int target);

namespace {

constexpr unsigned int NCPU = 4;

struct busy_thread {
	struct task_struct *task;
	volatile bool stop;
	volatile bool block;	/* wait on go before going on */
	struct completion go;
	struct completion done;
	volatile int last_cpu;
};

static int busy_fn(void *arg)
{
	struct busy_thread *b = (struct busy_thread *)arg;
	while (!READ_ONCE(b->stop)) {
		WRITE_ONCE(b->last_cpu, smp_processor_id());
		if (READ_ONCE(b->block)) {
			wait_for_completion(&b->go);
			WRITE_ONCE(b->block, false);
		}
		if (need_resched())
			__cond_resched();
		cpu_relax();
	}
	complete(&b->done);
	return 0;
}

/* Starts a busy thread bound to cpu; it may then move within allowed. */
static bool start_busy(struct busy_thread *b, unsigned int cpu, const struct cpumask *allowed, bool block = false)
{
	b->stop = false;
	b->block = block;
	b->last_cpu = -1;
	init_completion(&b->go);
	init_completion(&b->done);
	b->task = kthread_create(busy_fn, b, "busy/%u", cpu);
	if (IS_ERR_OR_NULL(b->task))
		return false;
	kthread_bind(b->task, cpu);
	wake_up_process(b->task);
	if (!block)
		set_cpus_allowed_ptr(b->task, allowed);
	return true;
}

/* After release: the threads, running where they were bound, may move within allowed. */
static void widen(struct busy_thread *b, unsigned int n, const struct cpumask *allowed)
{
	for (unsigned int i = 0; i < n; i++)
		set_cpus_allowed_ptr(b[i].task, allowed);
}

/* Threads are all created first, waiting, and let go together: creating a
 * thread needs the creating thread to run, which busy processors without a
 * tick are slow to allow. */
static void release(struct busy_thread *b, unsigned int n)
{
	for (unsigned int i = 0; i < n; i++)
		complete(&b[i].go);
}

static void stop_busy(struct busy_thread *b, unsigned int n)
{
	for (unsigned int i = 0; i < n; i++)
		WRITE_ONCE(b[i].stop, true);
	for (unsigned int i = 0; i < n; i++) {
		complete(&b[i].go);
		wait_for_completion(&b[i].done);
	}
}

/* The suite runs on the boot processor: only it has a tick for sleeping. */
struct on_boot_cpu {
	cpumask_t saved;
	on_boot_cpu() { cpumask_copy(&saved, &current->cpus_mask); set_cpus_allowed_ptr(current, cpumask_of(0)); }
	~on_boot_cpu() { set_cpus_allowed_ptr(current, &saved); }
};

/* On a machine without four processors in domains there is nothing to spread: skip. */
static bool have_machine(struct ktest *t)
{
	if (num_online_cpus() < NCPU || !rcu_dereference(cpu_rq(0)->sd)) {
		pr_info("balance: %s skipped: needs %u processors with scheduling domains\n", t->name, NCPU);
		return false;
	}
	pr_info("balance: %s on %u processors with scheduling domains\n", t->name, num_online_cpus());
	return true;
}

static void count_per_cpu(struct busy_thread *b, unsigned int n, unsigned int *count)
{
	for (unsigned int c = 0; c < NCPU; c++)
		count[c] = 0;
	for (unsigned int i = 0; i < n; i++) {
		unsigned int c = task_cpu(b[i].task);
		if (c < NCPU)
			count[c]++;
	}
}

static struct busy_thread burst[16];


static void burst_spreads_evenly(struct ktest *t)
{
	if (!have_machine(t))
		return;
	on_boot_cpu pin;
	unsigned int count[NCPU];
	unsigned int n = 0;

	for (; n < 16; n++)
		if (!start_busy(&burst[n], 0, cpu_online_mask, true))
			break;
	KTEST_EXPECT_EQ(t, n, 16);
	msleep(10);
	release(burst, n);
	count_per_cpu(burst, n, count);
	KTEST_EXPECT_EQ(t, count[0], n);	/* all start on processor 0 */
	widen(burst, n, cpu_online_mask);

	bool even = false;
	/* Well within the balance intervals of a four-processor domain: 2 s. */
	for (int ms = 0; ms < 2000 && !even; ms += 20) {
		msleep(20);
		count_per_cpu(burst, n, count);
		even = count[0] == 4 && count[1] == 4 && count[2] == 4 && count[3] == 4;
	}
	if (!even)
		ktest_fail(t, __FILE__, __LINE__, "placement %u/%u/%u/%u", count[0], count[1], count[2], count[3]);
	stop_busy(burst, n);
}

/* Waits on this processor without sleeping, until cond holds or ms pass. */
template <typename F> static bool spin_until(F cond, unsigned int ms)
{
	u64 end = sched_clock() + (u64)ms * 1000000;
	while (!cond() && sched_clock() < end) {
		if (need_resched())
			__cond_resched();
		cpu_relax();
	}
	return cond();
}

/*
 * Two busy threads share processor 3 and may also use processor 2 (both in
 * one cache domain on every machine shape used here), which a thread of its
 * own keeps busy; processors 0 and 1 each run two threads bound to them, so
 * that every balance sees the domain overloaded. Once the thread of processor 2 blocks, processor 2 goes newly
 * idle and pulls one of the two at once.
 */
static void idle_processor_pulls_on_newidle(struct ktest *t)
{
	if (!have_machine(t))
		return;
	on_boot_cpu pin;
	static struct busy_thread pair[2], owner, hog[4];
	bool was = sched_schedstats;
	cpumask_t two_three;

	cpumask_clear(&two_three);
	cpumask_set_cpu(2, &two_three);
	cpumask_set_cpu(3, &two_three);
	KTEST_EXPECT(t, start_busy(&hog[0], 0, cpumask_of(0), true));
	KTEST_EXPECT(t, start_busy(&hog[1], 0, cpumask_of(0), true));
	KTEST_EXPECT(t, start_busy(&hog[2], 1, cpumask_of(1), true));
	KTEST_EXPECT(t, start_busy(&hog[3], 1, cpumask_of(1), true));
	KTEST_EXPECT(t, start_busy(&owner, 2, cpumask_of(2), true));
	KTEST_EXPECT(t, start_busy(&pair[0], 3, &two_three, true));
	KTEST_EXPECT(t, start_busy(&pair[1], 3, &two_three, true));
	msleep(10);
	release(hog, 4);
	release(&owner, 1);
	msleep(40);
	release(pair, 2);
	widen(pair, 2, &two_three);
	msleep(20);
	KTEST_EXPECT_EQ(t, task_cpu(pair[0].task), 3);
	KTEST_EXPECT_EQ(t, task_cpu(pair[1].task), 3);

	struct sched_domain *sd = rcu_dereference(cpu_rq(2)->sd);
	sched_schedstats = true;
	/* A pair that ran a moment ago is cache-hot; that must not veto the pull. */
	unsigned int cost = sysctl_sched_migration_cost;
	sysctl_sched_migration_cost = 0;
	/* New-idle balancing samples domains by their success; here it must run. */
	unsigned int features = sysctl_sched_features;
	sysctl_sched_features &= ~(1U << __SCHED_FEAT_NI_RANDOM);
	/* Nor may a slow earlier pass, on a loaded host, rule it out by its cost. */
	for (struct sched_domain *d = sd; d; d = d->parent)
		d->max_newidle_lb_cost = 0;
	/* The pull may come from any level of processor 2's domains. */
	auto newidle_gained = [&] {
		unsigned int sum = 0;
		for (struct sched_domain *d = sd; d; d = d->parent)
			sum += READ_ONCE(d->lb_gained[CPU_NEWLY_IDLE]);
		return sum;
	};
	auto newidle_tries = [&] {
		unsigned int sum = 0;
		for (struct sched_domain *d = sd; d; d = d->parent)
			sum += READ_ONCE(d->lb_count[CPU_NEWLY_IDLE]);
		return sum;
	};
	unsigned int gained = newidle_gained(), tries = newidle_tries();
	WRITE_ONCE(owner.block, true);	/* processor 2 goes idle */

	bool pulled = false;
	for (int ms = 0; ms < 100 && !pulled; ms += 4) {
		msleep(4);
		pulled = task_cpu(pair[0].task) == 2 || task_cpu(pair[1].task) == 2;
	}
	if (!pulled)
		ktest_fail(t, __FILE__, __LINE__, "pair on %u and %u, overload %d", task_cpu(pair[0].task),
			   task_cpu(pair[1].task), cpu_rq(2)->rd->overload);
	if (newidle_gained() <= gained)
		ktest_fail(t, __FILE__, __LINE__, "no new-idle pull: %u new-idle passes, overload %d",
			   newidle_tries() - tries, cpu_rq(2)->rd->overload);
	sysctl_sched_migration_cost = cost;
	sysctl_sched_features = features;
	sched_schedstats = was;
	stop_busy(pair, 2);
	stop_busy(&owner, 1);
	stop_busy(hog, 4);
}

/* Threads allowed only on 2 and 3, mixed into a burst that could use any. */
static void affinity_masks_hold(struct ktest *t)
{
	if (!have_machine(t))
		return;
	on_boot_cpu pin;
	static struct busy_thread pinned[6], free_[6];
	cpumask_t two_three;

	cpumask_clear(&two_three);
	cpumask_set_cpu(2, &two_three);
	cpumask_set_cpu(3, &two_three);
	for (unsigned int i = 0; i < 6; i++) {
		KTEST_EXPECT(t, start_busy(&pinned[i], 2, &two_three, true));
		KTEST_EXPECT(t, start_busy(&free_[i], 0, cpu_online_mask, true));
	}
	msleep(10);
	release(pinned, 6);
	release(free_, 6);
	widen(pinned, 6, &two_three);
	widen(free_, 6, cpu_online_mask);
	unsigned int seen3 = 0, bad = 0;
	for (int ms = 0; ms < 800; ms += 8) {
		msleep(8);
		for (unsigned int i = 0; i < 6; i++) {
			unsigned int c = task_cpu(pinned[i].task);
			int ran = READ_ONCE(pinned[i].last_cpu);
			if (!cpumask_test_cpu(c, &two_three) || (ran >= 0 && !cpumask_test_cpu(ran, &two_three)))
				bad++;
			seen3 += c == 3;
		}
	}
	KTEST_EXPECT_EQ(t, bad, 0);
	KTEST_EXPECT(t, seen3 > 0);	/* they did spread within their mask */
	stop_busy(pinned, 6);
	stop_busy(free_, 6);
}

static int record_cpu_fn(void *arg)
{
	struct busy_thread *b = (struct busy_thread *)arg;
	WRITE_ONCE(b->last_cpu, smp_processor_id());
	complete(&b->done);
	return 0;
}

/*
 * Processor 2 busy, 1 and 3 idle, this one (0) running the suite: a task
 * last run on 2 wakes on an idle processor, and the search itself picks an
 * idle processor of 2's cache domain.
 */
static void wakeup_finds_idle_sibling(struct ktest *t)
{
	if (!have_machine(t))
		return;
	on_boot_cpu pin;
	static struct busy_thread hog, wakee;

	/* Created and left asleep on processor 2, free to run anywhere. */
	wakee.last_cpu = -1;
	init_completion(&wakee.done);
	wakee.task = kthread_create(record_cpu_fn, &wakee, "wakee");
	KTEST_EXPECT(t, !IS_ERR_OR_NULL(wakee.task));
	if (IS_ERR_OR_NULL(wakee.task))
		return;
	kthread_bind(wakee.task, 2);
	set_cpus_allowed_ptr(wakee.task, cpu_online_mask);

	KTEST_EXPECT(t, start_busy(&hog, 2, cpumask_of(2), true));
	msleep(10);
	release(&hog, 1);
	msleep(20);

	int cpu = balance_test_select_idle_sibling(wakee.task, 2, 2);
	KTEST_EXPECT(t, cpu != 2 && cpu != 0 && cpus_share_cache(cpu, 2));

	wake_up_process(wakee.task);
	wait_for_completion(&wakee.done);
	int ran = READ_ONCE(wakee.last_cpu);
	KTEST_EXPECT(t, ran == 1 || ran == 3);
	stop_busy(&hog, 1);
}


static int exec_fn(void *arg)
{
	struct busy_thread *b = (struct busy_thread *)arg;
	cpumask_t all;

	cpumask_copy(&all, cpu_online_mask);
	set_cpus_allowed_ptr(current, &all);
	sched_exec();
	WRITE_ONCE(b->last_cpu, smp_processor_id());
	complete(&b->done);
	return 0;
}

/* Where the slow path would put p for a fork or an exec from processor 1. */
static int place_from_1(struct task_struct *p, int wake_flags)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&p->pi_lock, flags);
	int cpu = select_task_rq_fair(p, 1, wake_flags);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
	return cpu;
}

/*
 * Processors 0 to 2 busy, 3 idle: a task that executes a new program
 * moves to 3, and so does a new task at fork; with the domains' exec
 * flag cleared, an exec stays where it was.
 */
static void fork_and_exec_place_on_the_idlest_processor(struct ktest *t)
{
	if (!have_machine(t))
		return;
	on_boot_cpu pin;
	static struct busy_thread hog[3], execer, child;

	for (unsigned int c = 0; c < 3; c++)
		KTEST_EXPECT(t, start_busy(&hog[c], c, cpumask_of(c), true));
	msleep(10);
	release(hog, 3);
	msleep(50);

	execer.last_cpu = -1;
	init_completion(&execer.done);
	execer.task = kthread_create(exec_fn, &execer, "execer");
	KTEST_EXPECT(t, !IS_ERR_OR_NULL(execer.task));
	if (IS_ERR_OR_NULL(execer.task)) {
		stop_busy(hog, 3);
		return;
	}
	kthread_bind(execer.task, 1);
	set_cpus_allowed_ptr(execer.task, cpu_online_mask);

	/* Another thread may pass through 3 for a moment: ask again then. */
	int exec_cpu = -1, fork_cpu = -1;
	for (int tries = 0; tries < 5 && (exec_cpu != 3 || fork_cpu != 3); tries++) {
		if (tries)
			msleep(2);
		exec_cpu = place_from_1(execer.task, WF_EXEC);
		fork_cpu = place_from_1(execer.task, WF_FORK);
	}
	KTEST_EXPECT_EQ(t, exec_cpu, 3);
	KTEST_EXPECT_EQ(t, fork_cpu, 3);

	struct sched_domain *sd;
	rcu_read_lock();
	for_each_domain(0, sd)
		sd->flags &= ~SD_BALANCE_EXEC;
	KTEST_EXPECT_EQ(t, place_from_1(execer.task, WF_EXEC), 1);
	for_each_domain(0, sd)
		sd->flags |= SD_BALANCE_EXEC;
	rcu_read_unlock();

	/* The whole road: it starts on 1, may go anywhere, and executes. */
	set_cpus_allowed_ptr(execer.task, cpumask_of(1));
	wake_up_process(execer.task);
	wait_for_completion(&execer.done);
	KTEST_EXPECT_EQ(t, READ_ONCE(execer.last_cpu), 3);

	/* A new thread: it starts where the fork placed it, and waits there. */
	child.last_cpu = -1;
	init_completion(&child.done);
	child.task = kthread_create(record_cpu_fn, &child, "forked");
	KTEST_EXPECT(t, !IS_ERR_OR_NULL(child.task));
	if (!IS_ERR_OR_NULL(child.task)) {
		KTEST_EXPECT_EQ(t, task_cpu(child.task), 3);
		wake_up_process(child.task);
		wait_for_completion(&child.done);
	}
	stop_busy(hog, 3);
}

/* A full rebuild: through two partitions and back to one. */
static void rebuild_domains(void)
{
	cpumask_var_t *doms = alloc_sched_domains(2);
	if (doms) {
		cpumask_clear(doms[0]);
		cpumask_clear(doms[1]);
		for (unsigned int c = 0; c < nr_cpu_ids; c++)
			if (cpu_active(c))
				cpumask_set_cpu(c, c == 0 ? doms[1] : doms[0]);
		cpus_read_lock();
		partition_sched_domains(2, doms, nullptr);
		cpus_read_unlock();
	}
	cpus_read_lock();
	partition_sched_domains(1, nullptr, nullptr);
	cpus_read_unlock();
}

/*
 * Processors 2 and 3 at half capacity with a cheaper energy model: a small
 * task that last ran on a big processor wakes on a little one.
 */
static void energy_aware_wakeup_picks_the_cheaper_processor(struct ktest *t)
{
	if (!have_machine(t))
		return;
	/* Energy-aware placement wants every processor under the
	 * utilisation-driven governor and frequency-invariant load. */
	struct fake_cpufreq_config cfg = { true, false, 0, 0 };
	KTEST_EXPECT_EQ(t, fake_cpufreq_register(&cfg), 0);
	arch_freq_invariant = true;
	on_boot_cpu pin;
	cpumask_t little, big;
	unsigned int c;

	cpumask_clear(&little);
	cpumask_clear(&big);
	for (c = 0; c < NCPU; c++)
		cpumask_set_cpu(c, c >= 2 ? &little : &big);
	register_fake_energy_model(t, &big, &little);
	for_each_cpu(c, &little) {
		topology_set_cpu_scale(c, 512);
		cpu_rq(c)->cpu_capacity_orig = cpu_rq(c)->cpu_capacity = 512;
	}
	asym_cpu_capacity_scan();
	rebuild_domains();
	KTEST_EXPECT(t, sched_energy_enabled());

	/* A small task: a little utilisation, last on processor 1, asleep. */
	static struct busy_thread small;
	small.last_cpu = -1;
	init_completion(&small.done);
	small.task = kthread_create(record_cpu_fn, &small, "small");
	if (!IS_ERR_OR_NULL(small.task)) {
		kthread_bind(small.task, 1);
		set_cpus_allowed_ptr(small.task, cpu_online_mask);
		small.task->se.avg.util_avg = 100;
		/* Earlier cases left busy averages: let them decay, so that nothing is over-utilised. */
		msleep(300);
		WRITE_ONCE(cpu_rq(0)->rd->overutilized, 0);
		unsigned long flags;
		raw_spin_lock_irqsave(&small.task->pi_lock, flags);
		int cpu = select_task_rq_fair(small.task, 1, WF_TTWU);
		raw_spin_unlock_irqrestore(&small.task->pi_lock, flags);
		KTEST_EXPECT(t, cpumask_test_cpu(cpu, &little));
		wake_up_process(small.task);
		wait_for_completion(&small.done);
	}

	for_each_cpu(c, &little) {
		topology_set_cpu_scale(c, SCHED_CAPACITY_SCALE);
		cpu_rq(c)->cpu_capacity_orig = cpu_rq(c)->cpu_capacity = SCHED_CAPACITY_SCALE;
	}
	asym_cpu_capacity_scan();
	rebuild_domains();
	KTEST_EXPECT(t, !sched_energy_enabled());
	fake_cpufreq_unregister();
	arch_freq_invariant = false;
}

} // namespace

KTEST_SUITE(balance,
	KTEST_CASE(wakeup_finds_idle_sibling),
	KTEST_CASE(idle_processor_pulls_on_newidle),
	KTEST_CASE(affinity_masks_hold),
	KTEST_CASE(burst_spreads_evenly),
	KTEST_CASE(fork_and_exec_place_on_the_idlest_processor),
	KTEST_CASE(energy_aware_wakeup_picks_the_cheaper_processor));
