// SPDX-License-Identifier: GPL-2.0
/*
 * The MSI domains of remapping units: a DMA-remapping unit's fault
 * interrupt on the vector domain, programmed into a fake unit's
 * fault-event registers and delivered for real; and a remapped PCI-MSI
 * domain stacked on a parent.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/sched.h>
#include <tarvo/timekeeping.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/irq_remapping.h>

struct fake_unit {
	volatile u32 fectl, fedata, feaddr, feuaddr;
	struct dmar_fault_regs regs;
	volatile int faults;
};

static void fake_unit_init(struct fake_unit *u)
{
	u->fedata = 0;
	u->feaddr = 0;
	u->feuaddr = 0;
	u->faults = 0;
	u->fectl = 1U << 31;
	u->regs = { &u->fectl, &u->fedata, &u->feaddr, &u->feuaddr };
}

static irqreturn_t fault_handler(int irq, void *dev)
{
	struct fake_unit *u = (struct fake_unit *)dev;
	u->faults = u->faults + 1;
	return IRQ_HANDLED;
}

/* The unit's registers hold the message of the vector it got; masking
 * sets the control register's mask bit; the vector reaches the handler;
 * a second unit shares the domain made for the first. */
static void dmar_fault_interrupt_is_programmed_and_delivered(struct ktest *t)
{
	static struct fake_unit u0, u1;

	fake_unit_init(&u0);
	fake_unit_init(&u1);
	int irq = dmar_alloc_hwirq(0, -1, &u0.regs);
	KTEST_EXPECT(t, irq > 0);
	if (!(irq > 0))
		return;
	KTEST_EXPECT(t, !strcmp(irq_get_chip(irq)->name, "DMAR-MSI"));
	KTEST_EXPECT_EQ(t, 0u, (unsigned int)irq_get_irq_data(irq)->hwirq);

	KTEST_EXPECT_EQ(t, 0, request_irq(irq, fault_handler, 0, "dmar0", &u0));
	struct irq_cfg *cfg = irq_cfg(irq);
	KTEST_EXPECT(t, cfg && cfg->vector);
	if (!(cfg && cfg->vector))
		return;
	KTEST_EXPECT_EQ(t, cfg->vector, u0.fedata & 0xff);
	KTEST_EXPECT_EQ(t, 0xfee00000u | (cfg->dest_apicid << 12), u0.feaddr & 0xfff0f000u);
	KTEST_EXPECT_EQ(t, 0u, u0.fectl);

	/* Raise it on the processor it targets. */
	unsigned int cpu = cpumask_first(irq_data_get_effective_affinity_mask(irq_get_irq_data(irq)));
	struct cpumask saved;
	cpumask_copy(&saved, current->cpus_ptr);
	set_cpus_allowed_ptr(current, cpumask_of(cpu));
	unsigned long flags;
	local_irq_save(flags);
	apic->send_IPI_self(cfg->vector);
	local_irq_restore(flags);
	u64 give_up = ktime_get_ns() + 2 * NSEC_PER_SEC;
	while (!u0.faults && ktime_get_ns() < give_up)
		cpu_relax();
	KTEST_EXPECT_EQ(t, 1, u0.faults);

	/* Disabled, a fault masks the unit on arrival and waits; enabling
	 * unmasks it and the held fault is delivered. */
	disable_irq(irq);
	local_irq_save(flags);
	apic->send_IPI_self(cfg->vector);
	local_irq_restore(flags);
	give_up = ktime_get_ns() + 2 * NSEC_PER_SEC;
	while (!u0.fectl && ktime_get_ns() < give_up)
		cpu_relax();
	KTEST_EXPECT_EQ(t, 1u << 31, u0.fectl);
	KTEST_EXPECT_EQ(t, 1, u0.faults);
	enable_irq(irq);
	give_up = ktime_get_ns() + 2 * NSEC_PER_SEC;
	while (u0.faults < 2 && ktime_get_ns() < give_up)
		schedule();
	KTEST_EXPECT_EQ(t, 0u, u0.fectl);
	KTEST_EXPECT_EQ(t, 2, u0.faults);
	set_cpus_allowed_ptr(current, &saved);

	int irq1 = dmar_alloc_hwirq(1, -1, &u1.regs);
	KTEST_EXPECT(t, irq1 > 0);
	if (!(irq1 > 0))
		return;
	KTEST_EXPECT(t, irq_get_irq_data(irq1)->domain == irq_get_irq_data(irq)->domain);
	KTEST_EXPECT(t, irq_get_irq_data(irq)->domain->parent == x86_vector_domain);

	free_irq(irq, &u0);
	dmar_free_hwirq(irq);
	dmar_free_hwirq(irq1);
	KTEST_EXPECT(t, irq_to_desc(irq) == nullptr);
}

/* Raises a vector on a processor from a task pinned there, and waits
 * up to 2 s for the handler's count to reach `want`. */
static bool raise_on(unsigned int cpu, unsigned int vector, struct fake_unit *u, int want)
{
	struct cpumask saved;
	unsigned long flags;

	cpumask_copy(&saved, current->cpus_ptr);
	set_cpus_allowed_ptr(current, cpumask_of(cpu));
	local_irq_save(flags);
	apic->send_IPI_self(vector);
	local_irq_restore(flags);
	u64 give_up = ktime_get_ns() + 2 * NSEC_PER_SEC;
	while (u->faults < want && ktime_get_ns() < give_up)
		schedule();
	set_cpus_allowed_ptr(current, &saved);
	return u->faults >= want;
}

/* Moving an interrupt to another processor: the unit is reprogrammed
 * with the new vector and destination, the old vector stays valid until
 * the first interrupt arrives on the new one, and is freed after. */
static void moving_the_fault_interrupt_frees_the_old_vector(struct ktest *t)
{
	static struct fake_unit u;

	if (num_online_cpus() < 2)
		return;	/* nowhere to move to */
	fake_unit_init(&u);
	int irq = dmar_alloc_hwirq(2, -1, &u.regs);
	KTEST_EXPECT(t, irq > 0);
	if (irq <= 0)
		return;
	KTEST_EXPECT_EQ(t, 0, request_irq(irq, fault_handler, 0, "dmar2", &u));
	struct irq_data *d = irq_get_irq_data(irq);
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_cfg *cfg = irq_cfg(irq);
	unsigned int old_cpu = cpumask_first(irq_data_get_effective_affinity_mask(d));
	unsigned int old_vector = cfg->vector;
	unsigned int new_cpu = cpumask_first(cpu_online_mask) == old_cpu ? cpumask_next(old_cpu, cpu_online_mask)
									   : cpumask_first(cpu_online_mask);

	KTEST_EXPECT_EQ(t, 0, irq_set_affinity(irq, cpumask_of(new_cpu)));
	/* A move that has to wait for the next interrupt happens on it. */
	if (cpumask_first(irq_data_get_effective_affinity_mask(d)) == old_cpu)
		KTEST_EXPECT(t, raise_on(old_cpu, old_vector, &u, 1));
	KTEST_EXPECT_EQ(t, new_cpu, cpumask_first(irq_data_get_effective_affinity_mask(d)));
	KTEST_EXPECT_EQ(t, cfg->vector, u.fedata & 0xff);
	KTEST_EXPECT_EQ(t, apic->calc_dest_apicid(new_cpu), (u.feaddr >> 12) & 0xff);
	KTEST_EXPECT(t, vector_irq_of[old_cpu][old_vector] == desc);

	int seen = u.faults;
	KTEST_EXPECT(t, raise_on(new_cpu, cfg->vector, &u, seen + 1));
	u64 give_up = ktime_get_ns() + 2 * NSEC_PER_SEC;
	while (READ_ONCE(vector_irq_of[old_cpu][old_vector]) == desc && ktime_get_ns() < give_up)
		schedule();
	KTEST_EXPECT(t, vector_irq_of[old_cpu][old_vector] != desc);

	free_irq(irq, &u);
	dmar_free_hwirq(irq);
}

/* A remapped PCI-MSI domain is named after its unit and sits on the
 * parent it was given; without a remapping unit nothing is remapped. */
static void remapped_pci_msi_domain_stacks_on_its_parent(struct ktest *t)
{
	struct irq_domain *d = arch_create_remap_msi_irq_domain(x86_vector_domain, "IR-TEST", 3);

	KTEST_EXPECT(t, d != nullptr);
	if (!(d != nullptr))
		return;
	KTEST_EXPECT(t, d->parent == x86_vector_domain);
	KTEST_EXPECT_EQ(t, DOMAIN_BUS_PCI_MSI, d->bus_token);
	KTEST_EXPECT(t, d->name && !strncmp(d->name, "IR-TEST-3-", 10));
	KTEST_EXPECT(t, d->flags & IRQ_DOMAIN_FLAG_MSI);
	struct fwnode_handle *fn = d->fwnode;
	irq_domain_remove(d);
	irq_domain_free_fwnode(fn);

	KTEST_EXPECT_EQ(t, 0, irq_remapping_enabled);
	KTEST_EXPECT_EQ(t, -ENODEV, irq_remapping_prepare());
	KTEST_EXPECT(t, irq_remapping_get_irq_domain(nullptr) == nullptr);
}

KTEST_SUITE(dmar_msi, KTEST_CASE(dmar_fault_interrupt_is_programmed_and_delivered),
	    KTEST_CASE(moving_the_fault_interrupt_frees_the_old_vector),
	    KTEST_CASE(remapped_pci_msi_domain_stacks_on_its_parent));
