// SPDX-License-Identifier: GPL-2.0
/* The /proc/interrupts table and the /proc/irq/<n> read and write routines. */
#include <gtest/gtest.h>
#include <string>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/irqdomain.h>
#include <tarvo/seq_file.h>
#include <tarvo/sprintf.h>
#include "host_layer.h"

namespace {

std::string show(int pos)
{
	static char buf[4096];
	struct seq_file m;
	seq_file_init(&m, buf, sizeof(buf));
	loff_t p = pos;
	show_interrupts(&m, &p);
	return std::string(buf, m.count);
}

irqreturn_t nop(int, void *) { return IRQ_HANDLED; }
int set_aff(struct irq_data *, const struct cpumask *, bool) { return IRQ_SET_MASK_OK; }
struct irq_chip named = { .name = "TEST", .irq_set_affinity = set_aff };

TEST(IrqProc, ColumnWidthFollowsNrIrqs)
{
	struct { int nr, prec; } cases[] = { { 16, 3 }, { 999, 3 }, { 1000, 4 }, { 4352, 4 }, { 10000, 5 }, { 2000000000, 10 } };
	for (auto &c : cases)
		EXPECT_EQ(c.prec, irq_proc_prec(c.nr)) << c.nr;
	int saved = nr_irqs;
	nr_irqs = 4352;
	EXPECT_EQ(std::string(12, ' ') + "CPU0       \n", show(0).substr(0, 24));
	nr_irqs = saved;
}

TEST(IrqProc, LinesShowCountsChipHwirqNameAndActions)
{
	int irq = irq_alloc_descs(-1, 100, 1, 0);
	ASSERT_GT(irq, 0);
	int saved = nr_irqs;
	nr_irqs = 500;	/* three columns */
	irq_set_chip_and_handler_name(irq, &named, handle_simple_irq, "simple");
	EXPECT_EQ("", show(irq));	/* no action, no count: left out */
	int a, b;
	ASSERT_EQ(0, request_irq(irq, nop, IRQR_SHARED, "first", &a));
	ASSERT_EQ(0, request_irq(irq, nop, IRQR_SHARED, "second", &b));
	struct irq_desc *desc = irq_to_desc(irq);
	desc->handle_irq(desc);
	desc->handle_irq(desc);
	char expect[128];
	snprintf(expect, sizeof(expect), "%3d:          2      TEST    -simple    first, second\n", irq);
	show(0);	/* the width is set by the header of the same read */
	EXPECT_EQ(expect, show(irq));
	free_irq(irq, &a);
	free_irq(irq, &b);
	nr_irqs = saved;
	irq_free_desc(irq);
}

TEST(IrqProc, AffinityWritesAndReads)
{
	int irq = irq_alloc_descs(-1, 100, 1, 0);
	ASSERT_GT(irq, 0);
	irq_set_chip_and_handler(irq, &named, handle_simple_irq);
	unsigned int saved_ids = nr_cpu_ids;
	nr_cpu_ids = 2;	/* processor 1 possible but not online */
	const char none[] = "2\n";
	EXPECT_EQ(-EINVAL, write_irq_affinity_text(0, irq, none, sizeof(none) - 1));
	nr_cpu_ids = saved_ids;
	const char cpu0[] = "1\n";
	EXPECT_EQ((int)sizeof(cpu0) - 1, write_irq_affinity_text(0, irq, cpu0, sizeof(cpu0) - 1));
	EXPECT_EQ(0, write_irq_affinity_text(1, irq, "0", 1) < 0);
	irqd_set(irq_get_irq_data(irq), IRQD_AFFINITY_MANAGED);
	EXPECT_EQ(-EIO, write_irq_affinity_text(0, irq, cpu0, sizeof(cpu0) - 1));
	irqd_clear(irq_get_irq_data(irq), IRQD_AFFINITY_MANAGED);
	static char buf[256];
	struct seq_file m;
	seq_file_init(&m, buf, sizeof(buf));
	m.private_ = (void *)(unsigned long)irq;
	irq_spurious_proc_show(&m, nullptr);
	irq_node_proc_show(&m, nullptr);
	EXPECT_STREQ("count 0\nunhandled 0\nlast_unhandled 0 ms\n0\n", buf);
	irq_free_desc(irq);
}

/* The default affinity and a driver's hint: a mask without an online
 * processor is refused and changes nothing; the hint shows as given, or
 * empty without one, and applying it sets the affinity. */
TEST(IrqProc, DefaultAffinityAndHint)
{
	static char buf[256];
	struct seq_file m;
	struct cpumask saved;
	cpumask_copy(&saved, &irq_default_affinity);
	unsigned int saved_ids = nr_cpu_ids;

	nr_cpu_ids = 2;
	const char offline[] = "2\n", cpu0[] = "1\n";
	EXPECT_EQ(-EINVAL, write_default_affinity_text(offline, sizeof(offline) - 1));
	EXPECT_TRUE(cpumask_equal(&saved, &irq_default_affinity));
	EXPECT_EQ((int)sizeof(cpu0) - 1, write_default_affinity_text(cpu0, sizeof(cpu0) - 1));
	seq_file_init(&m, buf, sizeof(buf));
	default_affinity_show(&m, nullptr);
	EXPECT_STREQ("1\n", buf);
	nr_cpu_ids = saved_ids;
	cpumask_copy(&irq_default_affinity, &saved);

	int irq = irq_alloc_descs(-1, 100, 1, 0);
	ASSERT_GT(irq, 0);
	irq_set_chip_and_handler(irq, &named, handle_simple_irq);
	seq_file_init(&m, buf, sizeof(buf));
	m.private_ = (void *)(unsigned long)irq;
	irq_affinity_hint_proc_show(&m, nullptr);
	EXPECT_EQ(std::string(buf).find_first_not_of("0,"), strlen(buf) - 1) << buf;
	EXPECT_EQ(-EINVAL, __irq_apply_affinity_hint(100000, cpumask_of(0), true));
	EXPECT_EQ(0, __irq_apply_affinity_hint(irq, cpumask_of(0), true));
	seq_file_init(&m, buf, sizeof(buf));
	m.private_ = (void *)(unsigned long)irq;
	irq_affinity_hint_proc_show(&m, nullptr);
	EXPECT_EQ('1', buf[strlen(buf) - 2]) << buf;
	seq_file_init(&m, buf, sizeof(buf));
	m.private_ = (void *)(unsigned long)irq;
	irq_affinity_proc_show(&m, nullptr);	/* requested, or pending until it can move */
	EXPECT_EQ('1', buf[strlen(buf) - 2]) << buf;
	EXPECT_EQ(0, __irq_apply_affinity_hint(irq, nullptr, false));
	irq_free_desc(irq);
}

} // namespace
