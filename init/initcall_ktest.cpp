// SPDX-License-Identifier: GPL-2.0
/* The checks around every initcall: what an initcall leaves behind is put
 * right, and its result passes through untouched. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/ktest.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>

static int returns_einval(void)
{
	return -EINVAL;
}

static int leaves_interrupts_off_and_preemption_disabled(void)
{
	local_irq_disable();
	preempt_disable();
	return 7;
}

static void result_passes_through(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, do_one_initcall(returns_einval), -EINVAL);
	KTEST_EXPECT(t, !irqs_disabled());
}

static void a_misbehaving_initcall_is_put_right_and_reported(struct ktest *t)
{
	int count = preempt_count();
	bool tainted = test_taint(TAINT_WARN);
	KTEST_EXPECT(t, !tainted);
	KTEST_EXPECT_EQ(t, do_one_initcall(leaves_interrupts_off_and_preemption_disabled), 7);
	KTEST_EXPECT_EQ(t, preempt_count(), count);
	KTEST_EXPECT(t, !irqs_disabled());
	/* The report is a warning, and warnings taint. */
	KTEST_EXPECT(t, test_taint(TAINT_WARN));
}

KTEST_SUITE(initcall,
	KTEST_CASE(result_passes_through),
	KTEST_CASE(a_misbehaving_initcall_is_put_right_and_reported));
