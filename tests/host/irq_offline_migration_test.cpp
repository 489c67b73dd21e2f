// SPDX-License-Identifier: GPL-2.0
/* Interrupts leave a processor that goes offline (the host runs as processor 0). */
#include <gtest/gtest.h>
#include <string>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/irqdomain.h>
#include "host_layer.h"

namespace {

int set_aff_calls;
struct cpumask set_aff_last;

/* Delivers to the first processor of the mask it is given. */
int set_aff(struct irq_data *d, const struct cpumask *m, bool force)
{
	set_aff_calls++;
	cpumask_copy(&set_aff_last, m);
	struct cpumask eff;
	cpumask_clear(&eff);
	cpumask_set_cpu(cpumask_first(m), &eff);
	irq_data_update_effective_affinity(d, &eff);
	return IRQ_SET_MASK_OK;
}
void nop_mask(struct irq_data *) { }
struct irq_chip movable = { .name = "MOVE", .irq_mask = nop_mask, .irq_unmask = nop_mask, .irq_set_affinity = set_aff };

struct cpumask mask_of(std::initializer_list<unsigned> cpus)
{
	struct cpumask m;
	cpumask_clear(&m);
	for (unsigned c : cpus)
		cpumask_set_cpu(c, &m);
	return m;
}

std::string list(const struct cpumask *m)
{
	std::string s;
	for (unsigned c = 0; c < nr_cpu_ids; c++)
		if (cpumask_test_cpu(c, m))
			s += std::to_string(c);
	return s;
}

} // namespace

TEST(IrqOffline, InterruptsMoveToProcessorsThatStay)
{
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask saved_online;
	cpumask_copy(&saved_online, cpu_online_mask);
	nr_cpu_ids = 4;

	struct {
		const char *what;
		struct cpumask affinity, effective;
		bool managed, started;
		int calls;		/* chip affinity writes expected */
		const char *target;	/* mask written, processors as digits */
		const char *after;	/* affinity afterwards */
		bool shut_down;
	} cases[] = {
		{"aimed here, affinity has others", mask_of({0, 1}), mask_of({0}), false, true, 1, "1", "01", false},
		{"aimed here only: affinity broken", mask_of({0}), mask_of({0}), false, true, 1, "12", "12", false},
		{"affinity only offline processors", mask_of({0, 3}), mask_of({0}), false, true, 1, "12", "12", false},
		{"aimed elsewhere: left alone", mask_of({0, 2}), mask_of({2}), false, true, 0, "", "02", false},
		{"not started: left alone", mask_of({0}), mask_of({0}), false, false, 0, "", "0", false},
		{"managed, last processor gone", mask_of({0}), mask_of({0}), true, true, 0, "", "0", true},
	};
	for (auto &c : cases) {
		/* Processor 0 has already left the online mask; 3 is offline too. */
		struct cpumask online = mask_of({1, 2});
		cpumask_copy(&__cpu_online_mask, &online);

		int irq = irq_alloc_descs(-1, 200, 1, 0);
		ASSERT_GT(irq, 0);
		irq_set_chip_and_handler(irq, &movable, handle_simple_irq);
		struct irq_data *d = irq_get_irq_data(irq);
		cpumask_copy(irq_data_get_affinity_mask(d), &c.affinity);
		irq_data_update_effective_affinity(d, &c.effective);
		if (c.managed)
			irqd_set(d, IRQD_AFFINITY_MANAGED);
		if (c.started)
			irqd_set(d, IRQD_IRQ_STARTED | IRQD_ACTIVATED);

		set_aff_calls = 0;
		cpumask_clear(&set_aff_last);
		irq_migrate_all_off_this_cpu();
		EXPECT_EQ(c.calls, set_aff_calls) << c.what;
		EXPECT_EQ(c.target, list(&set_aff_last)) << c.what;
		EXPECT_EQ(c.after, list(irq_data_get_affinity_mask(d))) << c.what;
		EXPECT_EQ(c.shut_down, irqd_is_managed_and_shutdown(d)) << c.what;
		if (c.shut_down)
			EXPECT_FALSE(irqd_is_started(d)) << c.what;
		irqd_clear(d, IRQD_AFFINITY_MANAGED | IRQD_IRQ_STARTED | IRQD_MANAGED_SHUTDOWN);
		irq_free_desc(irq);
	}
	cpumask_copy(&__cpu_online_mask, &saved_online);
	nr_cpu_ids = saved_ids;
	host_take_log();
}

/* A processor comes online: managed lines that include it and were shut
 * down start again, started ones get their affinity applied again, and
 * everything else is left alone. */
TEST(IrqOffline, ManagedLinesComeBackWithTheirProcessor)
{
	unsigned int saved_ids = nr_cpu_ids;
	struct cpumask saved_online;
	cpumask_copy(&saved_online, cpu_online_mask);
	nr_cpu_ids = 4;
	static struct irqaction act = { .name = "dev" };

	struct {
		const char *what;
		struct cpumask affinity;
		unsigned int state;	/* IRQD_ bits set beforehand */
		bool action;
		bool started;		/* afterwards */
		int calls;		/* chip affinity writes */
	} cases[] = {
		{ "shut down, processor back", mask_of({ 2 }), IRQD_AFFINITY_MANAGED | IRQD_MANAGED_SHUTDOWN, true, true, 1 },
		{ "started, processor joins", mask_of({ 1, 2 }), IRQD_AFFINITY_MANAGED | IRQD_IRQ_STARTED, true, true, 1 },
		{ "single target stays", mask_of({ 1, 2 }), IRQD_AFFINITY_MANAGED | IRQD_IRQ_STARTED | IRQD_SINGLE_TARGET,
		  true, true, 0 },
		{ "processor not in the affinity", mask_of({ 1 }), IRQD_AFFINITY_MANAGED | IRQD_MANAGED_SHUTDOWN, true,
		  false, 0 },
		{ "not managed", mask_of({ 2 }), IRQD_IRQ_STARTED, true, true, 0 },
		{ "no handler", mask_of({ 2 }), IRQD_AFFINITY_MANAGED | IRQD_MANAGED_SHUTDOWN, false, false, 0 },
	};
	for (auto &c : cases) {
		struct cpumask online = mask_of({ 1, 2 });	/* 2 has just come up */
		cpumask_copy(&__cpu_online_mask, &online);
		int irq = irq_alloc_descs(-1, 200, 1, 0);
		ASSERT_GT(irq, 0);
		irq_set_chip_and_handler(irq, &movable, handle_simple_irq);
		struct irq_desc *desc = irq_to_desc(irq);
		struct irq_data *d = irq_get_irq_data(irq);
		cpumask_copy(irq_data_get_affinity_mask(d), &c.affinity);
		irqd_set(d, c.state | IRQD_MOVE_PCNTXT | IRQD_ACTIVATED);
		if (c.action)
			desc->action = &act;

		set_aff_calls = 0;
		EXPECT_EQ(0, irq_affinity_online_cpu(2)) << c.what;
		EXPECT_EQ(c.started, irqd_is_started(d)) << c.what;
		EXPECT_EQ(c.calls, set_aff_calls) << c.what;
		if (c.started)
			EXPECT_FALSE(irqd_is_managed_and_shutdown(d)) << c.what;

		desc->action = nullptr;
		irqd_clear(d, ~0U);
		irq_free_desc(irq);
	}
	cpumask_copy(&__cpu_online_mask, &saved_online);
	nr_cpu_ids = saved_ids;
	host_take_log();
}
