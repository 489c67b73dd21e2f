// SPDX-License-Identifier: GPL-2.0
/*
 * Cross-processor calls: local calls, refusals, the drain order of a queue
 * holding every kind of entry, and (with more than one processor) calls to
 * the others with and without waiting and a storm of calls losing none.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/smp_call.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/hardirq.h>
#include <tarvo/cpumask.h>
#include <tarvo/irqflags.h>
#include <tarvo/irq_work.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>
#include <tarvo/atomic.h>
#include <tarvo/printk.h>
#include <tarvo/timer.h>
#include <tarvo/errno.h>
#include <asm/processor.h>

static int ran_on[NR_CPUS];
static int ran_irqs_on;

static void note_cpu(void *info)
{
	__atomic_add_fetch(&ran_on[smp_processor_id()], 1, __ATOMIC_SEQ_CST);
	if (!irqs_disabled())
		__atomic_add_fetch(&ran_irqs_on, 1, __ATOMIC_SEQ_CST);
}

static void reset_notes(void)
{
	memset(ran_on, 0, sizeof(ran_on));
	ran_irqs_on = 0;
}

static void local_and_refused_calls(struct ktest *t)
{
	int self = raw_smp_processor_id();

	reset_notes();
	for (int wait = 0; wait <= 1; wait++)
		KTEST_EXPECT_EQ(t, smp_call_function_single(self, note_cpu, nullptr, wait), 0);
	KTEST_EXPECT_EQ(t, ran_on[self], 2);
	KTEST_EXPECT_EQ(t, ran_irqs_on, 0);

	KTEST_EXPECT_EQ(t, smp_call_function_single(nr_cpu_ids, note_cpu, nullptr, 1), -ENXIO);
	unsigned int off = cpumask_first_zero(cpu_online_mask);
	if (off < nr_cpu_ids)
		KTEST_EXPECT_EQ(t, smp_call_function_single(off, note_cpu, nullptr, 1), -ENXIO);
	struct cpumask none = {};
	KTEST_EXPECT_EQ(t, smp_call_function_any(&none, note_cpu, nullptr, 1), -ENXIO);
	KTEST_EXPECT_EQ(t, ran_on[self], 2);

	/* A descriptor still in use is refused. */
	call_single_data_t csd = CSD_INIT(note_cpu, nullptr);
	atomic_set(&csd.node.flags, CSD_FLAG_LOCK);
	KTEST_EXPECT_EQ(t, smp_call_function_single_async(self, &csd), -EBUSY);
	atomic_set(&csd.node.flags, 0);
	KTEST_EXPECT_EQ(t, smp_call_function_single_async(self, &csd), 0);
	KTEST_EXPECT_EQ(t, ran_on[self], 3);
}

static bool reject_all(int cpu, void *info) { return false; }

static void each_cpu_calls_run_here_too(struct ktest *t)
{
	unsigned int cpu;

	reset_notes();
	on_each_cpu(note_cpu, nullptr, 1);
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, ran_on[cpu], 1);
	KTEST_EXPECT_EQ(t, ran_irqs_on, 0);

	reset_notes();
	on_each_cpu_cond(reject_all, note_cpu, nullptr, true);
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, ran_on[cpu], 0);
}

static char drain_log[8];
static int drain_len;

static void log_sync(void *info) { drain_log[drain_len++] = 'S'; }
static void log_async(void *info) { drain_log[drain_len++] = 'A'; }
static void log_irq_work(struct irq_work *w) { drain_log[drain_len++] = 'I'; }

static void queue_drains_waited_calls_first(struct ktest *t)
{
	call_single_data_t async_csd = CSD_INIT(log_async, nullptr);
	call_single_data_t sync_csd = CSD_INIT(log_sync, nullptr);
	struct irq_work work = IRQ_WORK_INIT(log_irq_work);
	unsigned long flags;
	int cpu;

	drain_len = 0;
	atomic_set(&async_csd.node.flags, CSD_FLAG_LOCK | CSD_TYPE_ASYNC);
	atomic_set(&sync_csd.node.flags, CSD_FLAG_LOCK | CSD_TYPE_SYNC);
	atomic_set(&work.node.flags, IRQ_WORK_CLAIMED | CSD_TYPE_IRQ_WORK);

	local_irq_save(flags);
	cpu = smp_processor_id();
	__smp_call_single_queue(cpu, &async_csd.node.llist);
	__smp_call_single_queue(cpu, &sync_csd.node.llist);
	__smp_call_single_queue(cpu, &work.node.llist);
	generic_smp_call_function_single_interrupt();
	local_irq_restore(flags);

	KTEST_EXPECT_EQ(t, drain_len, 3);
	KTEST_EXPECT(t, !memcmp(drain_log, "SAI", 3));
	KTEST_EXPECT_EQ(t, atomic_read(&async_csd.node.flags), 0);
	KTEST_EXPECT_EQ(t, atomic_read(&sync_csd.node.flags), 0);
}

static void calls_reach_other_processors(struct ktest *t)
{
	unsigned int cpu, self;

	if (num_online_cpus() < 2) {
		pr_info("ktest: smpcall: one processor, remote calls skipped\n");
		return;
	}
	reset_notes();
	preempt_disable();
	self = smp_processor_id();
	for_each_online_cpu(cpu) {
		if (cpu == self)
			continue;
		KTEST_EXPECT_EQ(t, smp_call_function_single(cpu, note_cpu, nullptr, 1), 0);
		KTEST_EXPECT_EQ(t, ran_on[cpu], 1);
		KTEST_EXPECT_EQ(t, smp_call_function_single(cpu, note_cpu, nullptr, 0), 0);
	}
	smp_call_function_many(cpu_online_mask, note_cpu, nullptr, true);
	preempt_enable();
	/* The unwaited ones arrive too. */
	for (int spins = 0; spins < 1000000; spins++) {
		bool all = true;
		for_each_online_cpu(cpu)
			if (cpu != self && READ_ONCE(ran_on[cpu]) < 3)
				all = false;
		if (all)
			break;
		cpu_relax();
	}
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, ran_on[cpu], cpu == self ? 0 : 3);
	KTEST_EXPECT_EQ(t, ran_irqs_on, 0);

	/* Any: this processor when it is in the mask, else one online one. */
	reset_notes();
	KTEST_EXPECT_EQ(t, smp_call_function_any(cpu_online_mask, note_cpu, nullptr, 1), 0);
	KTEST_EXPECT_EQ(t, ran_on[raw_smp_processor_id()], 1);
}

/*
 * A storm: every other processor is sent calls without waiting, as fast
 * as the per-sender descriptors free up, and every one must arrive.
 * Sized for software emulation: 200000 calls to three others take 20 to
 * 50 s of emulated time, so the suite sends 30000.
 */
#define STORM_CALLS 30000
static unsigned long storm_hits;

static void storm_fn(void *info)
{
	__atomic_add_fetch(&storm_hits, 1, __ATOMIC_RELAXED);
}

static void storm_of_calls_loses_none(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;
	storm_hits = 0;
	unsigned long sent = 0;
	preempt_disable();
	unsigned int self = smp_processor_id();
	struct cpumask others;
	cpumask_copy(&others, cpu_online_mask);
	cpumask_clear_cpu(self, &others);
	unsigned int n = cpumask_weight(&others);
	for (unsigned long i = 0; i < STORM_CALLS / n; i++) {
		smp_call_function_many(&others, storm_fn, nullptr, false);
		sent += n;
	}
	/* A last waited round flushes every descriptor. */
	smp_call_function_many(&others, storm_fn, nullptr, true);
	sent += n;
	preempt_enable();
	KTEST_EXPECT_EQ(t, __atomic_load_n(&storm_hits, __ATOMIC_SEQ_CST), sent);
}

static int where_and_how(void *arg)
{
	/* Process context: may sleep. */
	KTEST_EXPECT((struct ktest *)arg, !irqs_disabled() && !in_interrupt());
	schedule_timeout_uninterruptible(1);
	return raw_smp_processor_id() + 1;
}

static void call_on_cpu_runs_in_a_thread_there(struct ktest *t)
{
	unsigned int cpu;
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, smp_call_on_cpu(cpu, where_and_how, t, false), (int)cpu + 1);
	KTEST_EXPECT_EQ(t, smp_call_on_cpu(nr_cpu_ids, where_and_how, t, false), -ENXIO);
	unsigned int off = cpumask_first_zero(cpu_online_mask);
	if (off < nr_cpu_ids)
		KTEST_EXPECT_EQ(t, smp_call_on_cpu(off, where_and_how, t, true), -ENXIO);
}

KTEST_SUITE(smpcall,
	KTEST_CASE(local_and_refused_calls),
	KTEST_CASE(each_cpu_calls_run_here_too),
	KTEST_CASE(queue_drains_waited_calls_first),
	KTEST_CASE(calls_reach_other_processors),
	KTEST_CASE(storm_of_calls_loses_none),
	KTEST_CASE(call_on_cpu_runs_in_a_thread_there));
