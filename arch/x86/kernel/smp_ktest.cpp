// SPDX-License-Identifier: GPL-2.0
/*
 * The other processors, seen from the boot processor: each runs with its
 * own number, per-CPU area, descriptor table and idle task; the topology
 * maps group threads, cores and packages; the reschedule and call-function
 * vectors reach every processor and none of a burst of cross calls is
 * lost; stopping the others parks them, with an NMI for one that keeps
 * interrupts off. Meant for -smp 4 (also passes on one processor).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/delay.h>
#include <tarvo/irqflags.h>
#include <tarvo/atomic.h>
#include <asm/apic.h>
#include <asm/desc.h>
#include <asm/hw_irq.h>
#include <asm/processor.h>
#include <asm/smp.h>

static DEFINE_PER_CPU(unsigned long, smp_test_word);

struct cpu_view {
	int cpu;
	unsigned long this_cpu_off;
	unsigned long gs_base;
	unsigned long gdt_base;
	unsigned long tr_base;
	struct task_struct *curr;
	unsigned long *word;
	int preempt;
};
static struct cpu_view views[NR_CPUS];

static void look_at_self(void *arg)
{
	int cpu = smp_processor_id();
	struct cpu_view *v = &views[cpu];
	struct __attribute__((packed)) { u16 limit; unsigned long base; } gdt;
	asm volatile("sgdt %0" : "=m"(gdt));
	v->cpu = cpu;
	v->this_cpu_off = this_cpu_read(this_cpu_off);
	v->gs_base = native_read_msr(MSR_GS_BASE);
	v->gdt_base = gdt.base;
	u16 tr;
	asm volatile("str %0" : "=r"(tr));
	const u64 *d = (const u64 *)gdt.base + (tr >> 3);
	v->tr_base = ((d[0] >> 16) & 0xffffff) | (((d[0] >> 56) & 0xff) << 24) | (d[1] << 32);
	v->curr = current;
	v->word = this_cpu_ptr(&smp_test_word);
	this_cpu_write(smp_test_word, 0x5150 + (unsigned long)cpu);
	v->preempt = preempt_count();
}

static void every_cpu_runs_with_its_own_number_area_and_idle_task(struct ktest *t)
{
	unsigned int cpu;
	KTEST_EXPECT_EQ(t, num_online_cpus(), num_present_cpus());
	for_each_online_cpu(cpu) {
		views[cpu].cpu = -1;
		KTEST_EXPECT_EQ(t, smp_call_function_single((int)cpu, look_at_self, nullptr, 1), 0);
		const struct cpu_view *v = &views[cpu];
		KTEST_EXPECT_EQ(t, v->cpu, cpu);
		KTEST_EXPECT_EQ(t, v->this_cpu_off, per_cpu_offset(cpu));
		KTEST_EXPECT_EQ(t, v->gs_base, per_cpu_offset(cpu));
		KTEST_EXPECT_EQ(t, v->gdt_base, (unsigned long)&per_cpu(gdt_page, cpu));
		KTEST_EXPECT(t, v->tr_base >= per_cpu_offset(cpu) + (unsigned long)__per_cpu_start);
		KTEST_EXPECT(t, v->tr_base < per_cpu_offset(cpu) + (unsigned long)__per_cpu_end);
		KTEST_EXPECT_EQ(t, (unsigned long)v->word, (unsigned long)&per_cpu(smp_test_word, cpu));
		KTEST_EXPECT_EQ(t, per_cpu(smp_test_word, cpu), 0x5150 + cpu);
		if (cpu != 0) {
			/* Whatever it interrupted runs there: its idle task when it
			 * rested, or a task the scheduler placed on it. */
			KTEST_EXPECT(t, v->curr != nullptr);
			KTEST_EXPECT_EQ(t, task_cpu(v->curr), cpu);
			if (v->curr && is_idle_task(v->curr))
				KTEST_EXPECT(t, v->curr == idle_task((int)cpu));
			KTEST_EXPECT(t, cpumask_test_cpu(cpu, &cpu_callin_mask));
		}
	}
	/* Areas are distinct and do not overlap the template. */
	for_each_online_cpu(cpu) {
		unsigned int other;
		for_each_online_cpu(other)
			if (other != cpu)
				KTEST_EXPECT(t, views[cpu].word != views[other].word);
	}
}

static void topology_maps_group_threads_cores_and_packages(struct ktest *t)
{
	unsigned int cpu, other;
	for_each_online_cpu(cpu) {
		const struct cpumask *sib = topology_sibling_cpumask(cpu), *core = topology_core_cpumask(cpu);
		KTEST_EXPECT(t, cpumask_test_cpu(cpu, sib));
		KTEST_EXPECT(t, cpumask_subset(sib, core));
		for_each_cpu(other, core)
			KTEST_EXPECT_EQ(t, topology_physical_package_id(other), topology_physical_package_id(cpu));
		for_each_cpu(other, sib)
			KTEST_EXPECT_EQ(t, topology_core_id(other), topology_core_id(cpu));
	}
	/* The thread count the processor reports is the one in use. */
	u32 a, b, c, d;
	if (cpuid_eax(0) >= 0xb) {
		cpuid_count(0xb, 0, &a, &b, &c, &d);
		if (b & 0xffff)
			KTEST_EXPECT_EQ(t, smp_num_siblings, b & 0xffff);
	}
	/* Two cores of two threads in one package: {0,1} and {2,3}. */
	if (num_online_cpus() == 4 && smp_num_siblings == 2) {
		static const unsigned long want_sib[4] = { 0x3, 0x3, 0xc, 0xc };
		for (cpu = 0; cpu < 4; cpu++) {
			KTEST_EXPECT_EQ(t, cpumask_bits(topology_sibling_cpumask(cpu))[0], want_sib[cpu]);
			KTEST_EXPECT_EQ(t, cpumask_bits(topology_core_cpumask(cpu))[0], 0xf);
			KTEST_EXPECT_EQ(t, cpumask_bits(topology_die_cpumask(cpu))[0], 0xf);
			KTEST_EXPECT_EQ(t, cpumask_bits(&per_cpu(cpu_llc_shared_map, cpu))[0], 0xf);
			KTEST_EXPECT_EQ(t, cpu_data(cpu).booted_cores, 2);
			KTEST_EXPECT(t, cpu_data(cpu).smt_active);
		}
		KTEST_EXPECT_EQ(t, __max_smt_threads, 2);
		KTEST_EXPECT(t, topology_is_primary_thread(0) && !topology_is_primary_thread(1));
		KTEST_EXPECT(t, topology_is_primary_thread(2) && !topology_is_primary_thread(3));
	}
}

static bool wait_for(volatile unsigned int *counter, unsigned int old)
{
	for (int i = 0; i < 1000000; i++) {
		if (*counter != old)
			return true;
		udelay(1);
	}
	return false;
}

static void count_call(void *arg)
{
	atomic_inc((atomic_t *)arg);
}

static void reschedule_and_call_function_vectors_reach_each_cpu(struct ktest *t)
{
	unsigned int cpu, self = smp_processor_id();
	for_each_online_cpu(cpu) {
		if (cpu == self)
			continue;
		unsigned int resched = irq_stat[cpu].irq_resched_count;
		smp_send_reschedule((int)cpu);
		KTEST_EXPECT(t, wait_for(&irq_stat[cpu].irq_resched_count, resched));

		unsigned int calls = irq_stat[cpu].irq_call_count;
		atomic_t hits = ATOMIC_INIT(0);
		KTEST_EXPECT_EQ(t, smp_call_function_single((int)cpu, count_call, &hits, 1), 0);
		KTEST_EXPECT_EQ(t, atomic_read(&hits), 1);
		KTEST_EXPECT_EQ(t, irq_stat[cpu].irq_call_count, calls + 1);
	}
	/* The many-processor vector: every other online processor once. */
	atomic_t hits = ATOMIC_INIT(0);
	smp_call_function_many(cpu_online_mask, count_call, &hits, true);
	KTEST_EXPECT_EQ(t, atomic_read(&hits), num_online_cpus() - 1);
	/* An offline or impossible target is refused. */
	KTEST_EXPECT_EQ(t, smp_call_function_single((int)nr_cpu_ids, count_call, &hits, 1), -ENXIO);
}

static DEFINE_PER_CPU(unsigned long, storm_hits);
static void storm_hit(void *arg)
{
	this_cpu_inc(storm_hits);
}

static void a_burst_of_cross_calls_loses_none(struct ktest *t)
{
	constexpr unsigned int rounds = 20000;
	unsigned int cpu, n = num_online_cpus();
	for_each_online_cpu(cpu)
		per_cpu(storm_hits, cpu) = 0;
	unsigned int sent[NR_CPUS] = {};
	for (unsigned int i = 0; i < rounds; i++) {
		unsigned int target = cpumask_nth(i % n, cpu_online_mask);
		if (smp_call_function_single((int)target, storm_hit, nullptr, i & 1) == 0)
			sent[target]++;
	}
	/* The last ones may still be on their way. */
	for_each_online_cpu(cpu) {
		for (int i = 0; i < 1000000 && READ_ONCE(per_cpu(storm_hits, cpu)) != sent[cpu]; i++)
			udelay(1);
		KTEST_EXPECT_EQ(t, per_cpu(storm_hits, cpu), sent[cpu]);
	}
}

static volatile int spinner_ready;
static void spin_with_interrupts_off(void *arg)
{
	local_irq_disable();
	spinner_ready = 1;
	for (;;)
		cpu_relax();
}

/* Last: the others do not come back. */
static void stopping_the_others_parks_them_with_an_nmi_for_the_deaf(struct ktest *t)
{
	/* Stay on one processor from here on: the scheduler may move us. */
	set_cpus_allowed_ptr(current, cpumask_of(raw_smp_processor_id()));
	unsigned int self = smp_processor_id();
	if (num_online_cpus() > 2) {
		unsigned int deaf = cpumask_nth(num_online_cpus() - 1, cpu_online_mask);
		if (deaf == self)
			deaf = cpumask_nth(num_online_cpus() - 2, cpu_online_mask);
		smp_call_function_single((int)deaf, spin_with_interrupts_off, nullptr, 0);
		for (int i = 0; i < 1000000 && !spinner_ready; i++)
			udelay(1);
		KTEST_EXPECT(t, spinner_ready);
	}
	/* Waiting without limit in the NMI step: emulated processors may
	 * take longer than its 10 ms to answer. */
	native_stop_other_cpus(1);
	KTEST_EXPECT_EQ(t, num_online_cpus(), 1);
	KTEST_EXPECT(t, cpu_online(self));
	KTEST_EXPECT(t, cpumask_empty(&cpus_stop_mask));
	KTEST_EXPECT_EQ(t, atomic_read(&stopping_cpu), (int)self);
	/* A second caller returns at once, leaving the mask alone. */
	cpumask_set_cpu(self, &cpus_stop_mask);
	native_stop_other_cpus(0);
	KTEST_EXPECT(t, cpumask_test_cpu(self, &cpus_stop_mask));
	cpumask_clear(&cpus_stop_mask);
}

KTEST_SUITE(smp,
	KTEST_CASE(every_cpu_runs_with_its_own_number_area_and_idle_task),
	KTEST_CASE(topology_maps_group_threads_cores_and_packages),
	KTEST_CASE(reschedule_and_call_function_vectors_reach_each_cpu),
	KTEST_CASE(a_burst_of_cross_calls_loses_none),
	KTEST_CASE(stopping_the_others_parks_them_with_an_nmi_for_the_deaf));
