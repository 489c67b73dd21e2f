// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel threads, per-processor threads, hot-plug state registration,
 * stop machine, and (with more than one processor) a processor taken down
 * and up again through every state, with a failing start-up rolled back.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/smpboot.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/stop_machine.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <tarvo/irqflags.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/timer.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include <tarvo/delay.h>
#include <asm/smp.h>
#include "cpuhp.h"

static void settle(void)
{
	schedule_timeout_uninterruptible(1);
}

/* ---- kernel threads ---- */

static int ran_count;

static int count_and_return(void *arg)
{
	ran_count++;
	return (int)(long)arg;
}

static int wait_for_stop(void *arg)
{
	ran_count++;
	while (!kthread_should_stop()) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			break;
		}
		schedule();
	}
	return 77;
}

static void kthread_names_keep_the_whole_text_beyond_fifteen(struct ktest *t)
{
	static const struct { const char *name; bool full; } cases[] = {
		{ "exactly15chars_", false },
		{ "sixteen_chars_ab", true },
		{ "a_rather_long_thread_name/3", true },
	};
	for (auto &c : cases) {
		struct task_struct *p = kthread_create(count_and_return, nullptr, "%s", c.name);
		KTEST_EXPECT(t, !IS_ERR(p));
		if (IS_ERR(p))
			return;
		char buf[64];
		get_kthread_comm(buf, sizeof(buf), p);
		KTEST_EXPECT(t, !strcmp(buf, c.name));
		KTEST_EXPECT_EQ(t, strlen(p->comm), c.full ? 15u : strlen(c.name));
		KTEST_EXPECT(t, !strncmp(p->comm, c.name, 15));
		KTEST_EXPECT_EQ(t, kthread_stop(p), -EINTR);
	}
}

static void kthread_stop_before_wake_never_runs_the_function(struct ktest *t)
{
	ran_count = 0;
	struct task_struct *p = kthread_create(count_and_return, (void *)5L, "never_woken");
	KTEST_EXPECT(t, !IS_ERR(p));
	KTEST_EXPECT_EQ(t, kthread_stop(p), -EINTR);
	KTEST_EXPECT_EQ(t, ran_count, 0);

	/* Woken, it runs and kthread_stop returns what it returned. */
	p = kthread_create(wait_for_stop, nullptr, "stops_on_ask");
	wake_up_process(p);
	while (!ran_count)
		settle();
	KTEST_EXPECT_EQ(t, kthread_stop(p), 77);
}

static int parks_on_ask(void *arg)
{
	int *rounds = (int *)arg;
	while (!kthread_should_stop()) {
		if (kthread_should_park())
			kthread_parkme();
		(*rounds)++;
		set_current_state(TASK_INTERRUPTIBLE);
		if (!kthread_should_stop() && !kthread_should_park())
			schedule();
		__set_current_state(TASK_RUNNING);
	}
	return 0;
}

static void kthread_park_holds_the_thread_until_unpark(struct ktest *t)
{
	int rounds = 0;
	struct task_struct *p = kthread_run(parks_on_ask, &rounds, "parker");
	KTEST_EXPECT(t, !IS_ERR(p));
	while (!rounds)
		settle();

	KTEST_EXPECT_EQ(t, kthread_park(p), 0);
	KTEST_EXPECT_EQ(t, READ_ONCE(p->__state), TASK_PARKED);
	int before = rounds;
	wake_up_process(p);	/* an ordinary wake-up does not end a park */
	settle();
	KTEST_EXPECT_EQ(t, rounds, before);
	KTEST_EXPECT_EQ(t, READ_ONCE(p->__state), TASK_PARKED);

	kthread_unpark(p);
	kthread_unpark(p);	/* nothing asked: nothing happens */
	while (rounds == before)
		settle();

	/* Stopping a parked thread unparks it first. */
	KTEST_EXPECT_EQ(t, kthread_park(p), 0);
	KTEST_EXPECT_EQ(t, kthread_stop(p), 0);
}

/* ---- per-processor threads ---- */

static DEFINE_PER_CPU(struct task_struct *, test_ht_store);
static int ht_setup_on[NR_CPUS], ht_runs[NR_CPUS], ht_cleanups;
static bool ht_work[NR_CPUS];

static int test_ht_should_run(unsigned int cpu) { return READ_ONCE(ht_work[cpu]); }
static void test_ht_fn(unsigned int cpu)
{
	ht_work[cpu] = false;
	ht_runs[cpu]++;
}
static void test_ht_setup(unsigned int cpu) { ht_setup_on[cpu] = smp_processor_id() + 1; }
static void test_ht_cleanup(unsigned int cpu, bool online) { ht_cleanups++; }

static struct smp_hotplug_thread test_threads = {
	.store = &test_ht_store,
	.list = {},
	.thread_should_run = test_ht_should_run,
	.thread_fn = test_ht_fn,
	.create = nullptr,
	.setup = test_ht_setup,
	.cleanup = test_ht_cleanup,
	.park = nullptr,
	.unpark = nullptr,
	.selfparking = false,
	.thread_comm = "ktest_ht/%u",
};

static void percpu_threads_run_on_their_processor(struct ktest *t)
{
	unsigned int cpu;

	ht_cleanups = 0;
	KTEST_EXPECT_EQ(t, smpboot_register_percpu_thread(&test_threads), 0);
	for_each_online_cpu(cpu) {
		struct task_struct *p = per_cpu(test_ht_store, cpu);
		char want[16];
		snprintf(want, sizeof(want), "ktest_ht/%u", cpu);
		KTEST_EXPECT(t, p && !strcmp(p->comm, want));
		KTEST_EXPECT(t, kthread_is_per_cpu(p));
		ht_work[cpu] = true;
		wake_up_process(p);
	}
	for (int i = 0; i < 100; i++) {
		bool done = true;
		for_each_online_cpu(cpu)
			done &= ht_runs[cpu] > 0;
		if (done)
			break;
		settle();
	}
	for_each_online_cpu(cpu) {
		KTEST_EXPECT_EQ(t, ht_setup_on[cpu], (int)cpu + 1);
		KTEST_EXPECT_EQ(t, ht_runs[cpu], 1);
	}
	smpboot_unregister_percpu_thread(&test_threads);
	KTEST_EXPECT_EQ(t, ht_cleanups, (int)num_online_cpus());
	for_each_online_cpu(cpu)
		KTEST_EXPECT(t, !per_cpu(test_ht_store, cpu));
}

/* ---- state registration ---- */

static int st_up[NR_CPUS], st_down[NR_CPUS], st_fail_cpu = -1;
static bool st_irqs_off;

static int st_startup(unsigned int cpu)
{
	st_up[cpu]++;
	/* Online states run in the processor's own hot-plug thread. */
	if (smp_processor_id() != (int)cpu || irqs_disabled())
		st_irqs_off = true;
	return (int)cpu == st_fail_cpu ? -EIO : 0;
}

static int st_teardown(unsigned int cpu)
{
	st_down[cpu]++;
	return 0;
}

static void dynamic_state_runs_on_every_online_processor(struct ktest *t)
{
	unsigned int cpu;

	memset(st_up, 0, sizeof(st_up));
	memset(st_down, 0, sizeof(st_down));
	st_fail_cpu = -1;
	st_irqs_off = false;
	int state = cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:online", st_startup, st_teardown);
	KTEST_EXPECT(t, state >= CPUHP_AP_ONLINE_DYN && state <= CPUHP_AP_ONLINE_DYN_END);
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, st_up[cpu], 1);
	KTEST_EXPECT(t, !st_irqs_off);
	cpuhp_remove_state((enum cpuhp_state)state);
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, st_down[cpu], 1);

	/* A start-up failing on the last processor undoes the others and frees the slot. */
	st_fail_cpu = cpumask_last(cpu_online_mask);
	memset(st_down, 0, sizeof(st_down));
	KTEST_EXPECT_EQ(t, cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:fails", st_startup, st_teardown), -EIO);
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, st_down[cpu], (int)cpu == st_fail_cpu ? 0 : 1);
	KTEST_EXPECT_EQ(t, cpuhp_setup_state_nocalls(CPUHP_AP_ONLINE_DYN, "ktest:again", st_startup, nullptr), state);
	cpuhp_remove_state_nocalls((enum cpuhp_state)state);
	st_fail_cpu = -1;
}

/* ---- stop machine ---- */

static int sm_calls, sm_cpu, sm_irqs_on;

static int sm_fn(void *arg)
{
	sm_calls++;
	sm_cpu = smp_processor_id();
	if (!irqs_disabled())
		sm_irqs_on++;
	return (int)(long)arg;
}

static int one_fn(void *arg)
{
	*(int *)arg = smp_processor_id() + 100;
	return 3;
}

static void stop_machine_runs_once_with_interrupts_off(struct ktest *t)
{
	sm_calls = sm_irqs_on = 0;
	sm_cpu = -1;
	KTEST_EXPECT_EQ(t, stop_machine(sm_fn, nullptr, nullptr), 0);
	KTEST_EXPECT_EQ(t, sm_calls, 1);
	KTEST_EXPECT_EQ(t, sm_cpu, (int)cpumask_first(cpu_online_mask));
	KTEST_EXPECT_EQ(t, sm_irqs_on, 0);
	KTEST_EXPECT(t, !irqs_disabled());

	unsigned int last = cpumask_last(cpu_online_mask);
	KTEST_EXPECT_EQ(t, stop_machine(sm_fn, (void *)-EPERM, cpumask_of(last)), -EPERM);
	KTEST_EXPECT_EQ(t, sm_cpu, (int)last);

	int where = -1;
	KTEST_EXPECT_EQ(t, stop_one_cpu(last, one_fn, &where), 3);
	KTEST_EXPECT_EQ(t, where, (int)last + 100);
	unsigned int off = cpumask_first_zero(cpu_online_mask);
	if (off < nr_cpu_ids)
		KTEST_EXPECT_EQ(t, stop_one_cpu(off, one_fn, &where), -ENOENT);
}

static atomic_t core_calls, core_irqs_on;
static cpumask_t core_ran;

static int core_fn(void *arg)
{
	atomic_inc(&core_calls);
	if (!irqs_disabled())
		atomic_inc(&core_irqs_on);
	cpumask_set_cpu(smp_processor_id(), &core_ran);
	return 0;
}

/* The core stop runs the function on every thread of the core, and only
 * there. */
static void stop_core_runs_on_each_sibling(struct ktest *t)
{
	unsigned int cpu = cpumask_last(cpu_online_mask);
	atomic_set(&core_calls, 0);
	atomic_set(&core_irqs_on, 0);
	cpumask_clear(&core_ran);
	cpus_read_lock();
	KTEST_EXPECT_EQ(t, stop_core_cpuslocked(cpu, core_fn, nullptr), 0);
	cpus_read_unlock();
	KTEST_EXPECT_EQ(t, atomic_read(&core_calls), (int)cpumask_weight(topology_sibling_cpumask(cpu)));
	KTEST_EXPECT(t, cpumask_equal(&core_ran, topology_sibling_cpumask(cpu)));
	KTEST_EXPECT_EQ(t, atomic_read(&core_irqs_on), 0);
}

/*
 * A starting processor, online but not yet active, stops the machine
 * itself: once with the function on the first processor, once with it on
 * itself, whose result is returned.
 */
static int inactive_runs, inactive_ret_first, inactive_ret_self, inactive_self_cpu = -1;

static int on_self(void *arg)
{
	inactive_self_cpu = smp_processor_id();
	return 9;
}

static int inactive_stop_startup(unsigned int cpu)
{
	if (cpu_active(cpu))
		return 0;
	inactive_runs++;
	sm_calls = 0;
	inactive_ret_first = stop_machine_from_inactive_cpu(sm_fn, (void *)4L, nullptr);
	inactive_ret_self = stop_machine_from_inactive_cpu(on_self, nullptr, cpumask_of(cpu));
	return 0;
}

static void stop_machine_from_a_starting_processor(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("ktest: hotplug: one processor, no starting processor\n");
		return;
	}
	unsigned int cpu = cpumask_last(cpu_online_mask);
	int st = cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:inactive_stop", inactive_stop_startup, nullptr);
	KTEST_EXPECT(t, st > 0);
	inactive_runs = 0;
	KTEST_EXPECT_EQ(t, remove_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, inactive_runs, 1);
	KTEST_EXPECT_EQ(t, inactive_ret_first, 4);
	KTEST_EXPECT_EQ(t, sm_calls, 1);
	KTEST_EXPECT_EQ(t, sm_cpu, (int)cpumask_first(cpu_online_mask));
	KTEST_EXPECT_EQ(t, inactive_ret_self, 9);
	KTEST_EXPECT_EQ(t, inactive_self_cpu, (int)cpu);
	if (st > 0)
		cpuhp_remove_state_nocalls((enum cpuhp_state)st);
}

/* Each processor calibrates its own delay loop as it starts; the loop
 * counts TSC cycles, so all agree with the boot processor. */
static void every_processor_calibrates_its_delay_loop(struct ktest *t)
{
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		KTEST_EXPECT(t, cpu_lpj(cpu) != 0);
		KTEST_EXPECT_EQ(t, cpu_lpj(cpu), cpu_lpj(0));
	}
}

/* ---- a processor down and up again ---- */

static int order_log[64], order_len;

static void log_state(int v)
{
	if (order_len < (int)ARRAY_SIZE(order_log))
		order_log[order_len++] = v;
}

static int bp_up(unsigned int cpu) { log_state(1); return 0; }
static int bp_down(unsigned int cpu) { log_state(-1); return 0; }
static int ap_up(unsigned int cpu) { log_state(2); return 0; }
static int ap_down(unsigned int cpu) { log_state(-2); return 0; }

static void processor_down_and_up_runs_every_state_in_order(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("ktest: hotplug: one processor, down/up skipped\n");
		return;
	}
	unsigned int cpu = cpumask_last(cpu_online_mask);
	int bp = cpuhp_setup_state(CPUHP_BP_PREPARE_DYN, "ktest:prep", bp_up, bp_down);
	int ap = cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "ktest:online", ap_up, ap_down);
	KTEST_EXPECT(t, bp > 0 && ap > 0);

	order_len = 0;
	KTEST_EXPECT_EQ(t, remove_cpu(cpu), 0);
	KTEST_EXPECT(t, !cpu_online(cpu));
	KTEST_EXPECT_EQ(t, cpuhp_get_state(cpu)->state, CPUHP_OFFLINE);
	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);
	KTEST_EXPECT(t, cpu_online(cpu));
	KTEST_EXPECT_EQ(t, cpuhp_get_state(cpu)->state, CPUHP_ONLINE);
	static const int want[] = { -2, -1, 1, 2 };
	KTEST_EXPECT_EQ(t, order_len, 4);
	for (int i = 0; i < 4 && i < order_len; i++)
		KTEST_EXPECT_EQ(t, order_log[i], want[i]);

	/* An injected failure of the online state rolls the processor back down. */
	order_len = 0;
	KTEST_EXPECT_EQ(t, remove_cpu(cpu), 0);
	KTEST_EXPECT_EQ(t, cpuhp_fail_store(cpu, ap), 0);
	KTEST_EXPECT_EQ(t, add_cpu(cpu), -EAGAIN);
	KTEST_EXPECT(t, !cpu_online(cpu));
	KTEST_EXPECT_EQ(t, cpuhp_get_state(cpu)->state, CPUHP_OFFLINE);
	static const int want_fail[] = { -2, -1, 1, -1 };
	KTEST_EXPECT_EQ(t, order_len, 4);
	for (int i = 0; i < 4 && i < order_len; i++)
		KTEST_EXPECT_EQ(t, order_log[i], want_fail[i]);
	KTEST_EXPECT_EQ(t, add_cpu(cpu), 0);

	/* The last online processor cannot go. */
	cpuhp_remove_state((enum cpuhp_state)ap);
	cpuhp_remove_state((enum cpuhp_state)bp);
}

KTEST_SUITE(hotplug,
	KTEST_CASE(kthread_names_keep_the_whole_text_beyond_fifteen),
	KTEST_CASE(kthread_stop_before_wake_never_runs_the_function),
	KTEST_CASE(kthread_park_holds_the_thread_until_unpark),
	KTEST_CASE(percpu_threads_run_on_their_processor),
	KTEST_CASE(dynamic_state_runs_on_every_online_processor),
	KTEST_CASE(stop_machine_runs_once_with_interrupts_off),
	KTEST_CASE(stop_core_runs_on_each_sibling),
	KTEST_CASE(every_processor_calibrates_its_delay_loop),
	KTEST_CASE(stop_machine_from_a_starting_processor),
	KTEST_CASE(processor_down_and_up_runs_every_state_in_order));
