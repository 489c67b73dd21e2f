// SPDX-License-Identifier: GPL-2.0
/*
 * Cost of stopping the machine, run by hand with instruction counting
 * (one nanosecond is one instruction there): stop_machine with an empty
 * function on every online processor, against a floor measured in the same
 * run, a waited cross call to another processor.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/smp.h>
#include <tarvo/stop_machine.h>
#include <tarvo/cpumask.h>
#include <tarvo/preempt.h>
#include <tarvo/printk.h>
#include <asm/tsc.h>

#define ROUNDS 200

extern unsigned int tsc_khz;

static u64 ns_of(u64 cycles)
{
	return tsc_khz ? cycles * 1000000 / tsc_khz : cycles;
}

static void noop(void *unused) {}
static int stop_noop(void *unused) { return 0; }

static void stop_machine_against_a_cross_call(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("hotplugbench: one processor, nothing to measure\n");
		return;
	}
	preempt_disable();
	int self = smp_processor_id();
	int other = cpumask_first(cpu_online_mask) == (unsigned int)self ? cpumask_next(self, cpu_online_mask)
									 : cpumask_first(cpu_online_mask);
	u64 t0 = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++)
		smp_call_function_single(other, noop, nullptr, 1);
	u64 floor = ns_of(rdtsc_ordered() - t0) / ROUNDS;
	preempt_enable();

	t0 = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++)
		KTEST_EXPECT_EQ(t, stop_machine(stop_noop, nullptr, nullptr), 0);
	u64 per_op = ns_of(rdtsc_ordered() - t0) / ROUNDS;

	pr_info("hotplugbench: waited cross call (floor) %llu insns/op\n", (unsigned long long)floor);
	pr_info("hotplugbench: stop_machine on %u CPUs %llu insns/op, %llu.%02llu x the floor\n", num_online_cpus(),
		(unsigned long long)per_op, (unsigned long long)(floor ? per_op / floor : 0),
		(unsigned long long)(floor ? per_op * 100 / floor % 100 : 0));
}

KTEST_SUITE(hotplugbench, KTEST_CASE(stop_machine_against_a_cross_call));
