// SPDX-License-Identifier: GPL-2.0
/*
 * Costs of processor start and IPIs, against floors in the same image: a
 * bare gate stub reached by a self-IPI (the stub of the interrupt
 * benchmarks), the reschedule vector to self, a cross call to another
 * processor with wait, and the time each processor took at boot from its
 * INIT IPI to its idle loop. Run by hand ("ktest=smpbench", -smp 4,
 * preferably with instruction counting, where one nanosecond is one
 * instruction).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/smp.h>
#include <tarvo/irqflags.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/processor.h>
#include <asm/smp.h>

#define KTEST_BENCH_SUITE KTEST_SUITE
#define ROUNDS 2000
#define FLOOR_VECTOR 0xeb

extern unsigned int tsc_khz;
extern u64 smpboot_bringup_cycles[], smpboot_wakeup_cycles[];
extern "C" {
extern unsigned long irqbench_eoi_reg;
extern unsigned long irqbench_floor_hits;
void irqbench_floor_stub(void);
}

struct idt_gate {
	u16 offset_low;
	u16 segment;
	u16 bits;
	u16 offset_middle;
	u32 offset_high;
	u32 reserved;
} __attribute__((packed));

static u64 ns_of(u64 cycles)
{
	return tsc_khz ? cycles * 1000000 / tsc_khz : cycles;
}

static void report(const char *what, u64 per_op, u64 floor)
{
	pr_info("smpbench: %-40s %8llu insns/op, %4llu.%02llu x the floor\n", what, (unsigned long long)per_op,
		(unsigned long long)(floor ? per_op / floor : 0),
		(unsigned long long)(floor ? per_op * 100 / floor % 100 : 0));
}

static u64 floor_self_ipi(void)
{
	struct __attribute__((packed)) { u16 limit; unsigned long base; } d;
	asm volatile("sidt %0" : "=m"(d));
	struct idt_gate *idt = (struct idt_gate *)d.base, saved = idt[FLOOR_VECTOR], g = saved;
	unsigned long addr = (unsigned long)irqbench_floor_stub;
	g.offset_low = addr & 0xffff;
	g.offset_middle = (addr >> 16) & 0xffff;
	g.offset_high = addr >> 32;
	irqbench_eoi_reg = (unsigned long)lapic_eoi_register();
	idt[FLOOR_VECTOR] = g;
	unsigned long start = irqbench_floor_hits;
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 1; i <= ROUNDS; i++) {
		apic->send_IPI_self(FLOOR_VECTOR);
		while (READ_ONCE(irqbench_floor_hits) - start < i)
			cpu_relax();
	}
	u64 per = ns_of(rdtsc_ordered() - t0) / ROUNDS;
	idt[FLOOR_VECTOR] = saved;
	return per;
}

static void noop(void *info) { }

static void ipi_round_trips(struct ktest *t)
{
	if (!apic_is_enabled())
		return;
	u64 floor = floor_self_ipi();
	report("bare self-IPI round trip (floor)", floor, floor);

	int self = smp_processor_id();
	volatile unsigned int *cnt = &irq_stat[self].irq_resched_count;
	unsigned int start = *cnt;
	u64 t0 = rdtsc_ordered();
	for (unsigned int i = 1; i <= ROUNDS; i++) {
		apic->send_IPI_self(RESCHEDULE_VECTOR);
		while (*cnt - start < i)
			cpu_relax();
	}
	report("reschedule vector to self", ns_of(rdtsc_ordered() - t0) / ROUNDS, floor);

	unsigned int other = cpumask_any_but(cpu_online_mask, (unsigned int)self);
	if (other < nr_cpu_ids) {
		t0 = rdtsc_ordered();
		for (unsigned int i = 0; i < ROUNDS; i++)
			smp_call_function_single((int)other, noop, nullptr, 1);
		report("cross call to another CPU, waited", ns_of(rdtsc_ordered() - t0) / ROUNDS, floor);
		t0 = rdtsc_ordered();
		for (unsigned int i = 0; i < ROUNDS; i++)
			smp_call_function_single(self, noop, nullptr, 1);
		report("cross call to self (local run)", ns_of(rdtsc_ordered() - t0) / ROUNDS, floor);
	}
}

static void bring_up_time(struct ktest *t)
{
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		if (!cpu)
			continue;
		u64 floor = ns_of(smpboot_wakeup_cycles[cpu]);
		pr_info("smpbench: CPU%u INIT/STARTUP sequence alone (floor): %llu insns\n", cpu,
			(unsigned long long)floor);
		report("INIT IPI to idle loop", ns_of(smpboot_bringup_cycles[cpu]), floor);
	}
}

KTEST_BENCH_SUITE(smpbench, KTEST_CASE(ipi_round_trips), KTEST_CASE(bring_up_time));
