// SPDX-License-Identifier: GPL-2.0
/*
 * Costs of interrupt delivery, against a floor in the same image: a bare
 * gate stub that only acknowledges the local APIC. Measured with
 * self-IPIs: a system vector handler, a device interrupt through its flow
 * handler, and the IPI send of the flat and physical flat drivers. Run by
 * hand ("ktest=irqbench"), preferably with instruction counting, where one
 * nanosecond is one instruction.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/processor.h>

#define KTEST_BENCH_SUITE KTEST_SUITE
#define ROUNDS 2000
#define FLOOR_VECTOR 0xeb	/* the top device vector: the matrix hands it out last */

extern unsigned int tsc_khz;
extern "C" {
unsigned long irqbench_eoi_reg;
unsigned long irqbench_floor_hits;
void irqbench_floor_stub(void);
}

asm(".pushsection .text\n"
    ".balign 16\n"
    ".globl irqbench_floor_stub\n"
    "irqbench_floor_stub:\n"
    "	pushq %rax\n"
    "	movq irqbench_eoi_reg(%rip), %rax\n"
    "	movl $0, (%rax)\n"
    "	incq irqbench_floor_hits(%rip)\n"
    "	popq %rax\n"
    "	iretq\n"
    ".popsection\n");

struct idt_gate {
	u16 offset_low;
	u16 segment;
	u16 bits;
	u16 offset_middle;
	u32 offset_high;
	u32 reserved;
} __attribute__((packed));

static struct idt_gate *idt_base(void)
{
	struct __attribute__((packed)) { u16 limit; unsigned long base; } d;
	asm volatile("sidt %0" : "=m"(d));
	return (struct idt_gate *)d.base;
}

static u64 ns_of(u64 cycles)
{
	return tsc_khz ? cycles * 1000000 / tsc_khz : cycles;
}

static volatile unsigned long hits;

/* The best of several batches: a timer tick that lands inside one batch
 * spoils only that one. */
#define BATCHES 5

static u64 time_self_ipis(unsigned int vector, volatile unsigned long *counter)
{
	u64 best = ~0ULL;

	for (int b = 0; b < BATCHES; b++) {
		unsigned long start = *counter;
		u64 t0 = rdtsc_ordered();
		for (unsigned long i = 1; i <= ROUNDS / BATCHES; i++) {
			apic->send_IPI_self(vector);
			while (*counter - start < i)
				cpu_relax();
		}
		best = min(best, ns_of(rdtsc_ordered() - t0) / (ROUNDS / BATCHES));
	}
	return best;
}

static void sysvec_counter(struct pt_regs *regs)
{
	apic_eoi();
	hits = hits + 1;
}

static irqreturn_t flow_counter(int irq, void *dev)
{
	hits = hits + 1;
	return IRQ_HANDLED;
}

static void report(const char *what, u64 per_op, u64 floor)
{
	pr_info("irqbench: %-34s %6llu insns/op, %3llu.%02llu x the floor\n", what, (unsigned long long)per_op,
		(unsigned long long)(floor ? per_op / floor : 0), (unsigned long long)(floor ? per_op * 100 / floor % 100 : 0));
}

static void self_ipi_paths(struct ktest *t)
{
	if (!apic_is_enabled()) {
		pr_info("irqbench: no local APIC\n");
		return;
	}
	struct idt_gate *idt = idt_base(), saved = idt[FLOOR_VECTOR];
	unsigned long addr = (unsigned long)irqbench_floor_stub;
	struct idt_gate g = saved;
	g.offset_low = addr & 0xffff;
	g.offset_middle = (addr >> 16) & 0xffff;
	g.offset_high = addr >> 32;
	irqbench_eoi_reg = (unsigned long)lapic_eoi_register();
	idt[FLOOR_VECTOR] = g;
	u64 floor = time_self_ipis(FLOOR_VECTOR, (volatile unsigned long *)&irqbench_floor_hits);
	idt[FLOOR_VECTOR] = saved;
	report("bare stub with EOI (floor)", floor, floor);

	/* A handler on a vector of its own, run by the dispatch. */
	sysvec_install(FLOOR_VECTOR, sysvec_counter);
	u64 sysvec = time_self_ipis(FLOOR_VECTOR, &hits);
	sysvec_install(FLOOR_VECTOR, nullptr);
	report("requested vector, entry to return", sysvec, floor);

	/* A device interrupt through the vector domain and the edge flow. */
	struct irq_alloc_info info;
	init_irq_alloc_info(&info, nullptr);
	int irq = irq_domain_alloc_irqs(x86_vector_domain, 1, 0, &info);
	KTEST_EXPECT(t, irq > 0);
	if (irq <= 0)
		return;
	irq_set_chip_and_handler_name(irq, irq_get_chip(irq), handle_edge_irq, "edge");
	KTEST_EXPECT_EQ(t, 0, request_irq(irq, flow_counter, 0, "irqbench", (void *)&hits));
	u64 flow = time_self_ipis(irq_cfg(irq)->vector, &hits);
	report("device interrupt through the flow", flow, floor);
	free_irq(irq, (void *)&hits);
	irq_domain_free_irqs(irq, 1);
}

static void ipi_send_per_target(struct ktest *t)
{
	if (!apic_is_enabled())
		return;
	struct idt_gate *idt = idt_base(), saved = idt[FLOOR_VECTOR];
	unsigned long addr = (unsigned long)irqbench_floor_stub;
	struct idt_gate g = saved;
	g.offset_low = addr & 0xffff;
	g.offset_middle = (addr >> 16) & 0xffff;
	g.offset_high = addr >> 32;
	irqbench_eoi_reg = (unsigned long)lapic_eoi_register();
	idt[FLOOR_VECTOR] = g;
	struct apic *drivers[] = { &apic_flat, &apic_physflat };
	u64 per[2];
	for (int d = 0; d < 2; d++) {
		unsigned long flags;
		local_irq_save(flags);
		u64 t0 = rdtsc_ordered();
		for (int i = 0; i < ROUNDS; i++)
			drivers[d]->send_IPI_mask(cpumask_of(0), FLOOR_VECTOR);
		per[d] = ns_of(rdtsc_ordered() - t0) / ROUNDS;
		local_irq_restore(flags);
		while (apic_read(APIC_IRR + (FLOOR_VECTOR / 32) * 0x10) & (1U << (FLOOR_VECTOR % 32)))
			cpu_relax();
	}
	idt[FLOOR_VECTOR] = saved;
	report("IPI send, flat (floor)", per[0], per[0]);
	report("IPI send, physical flat", per[1], per[0]);
}

KTEST_BENCH_SUITE(irqbench, KTEST_CASE(self_ipi_paths), KTEST_CASE(ipi_send_per_target));
