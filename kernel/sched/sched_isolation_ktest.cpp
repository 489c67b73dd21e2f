// SPDX-License-Identifier: GPL-2.0
/*
 * The housekeeping options, parsed into records of the test's own, and the
 * queries of the unrestricted boot.
 */
#include <tarvo/sched/isolation.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/kernel.h>
#include <tarvo/irqflags.h>
#include <tarvo/string.h>

/*
 * Runs fn as if four processors were possible and present, with interrupts
 * off so that nothing else sees the wider machine.
 */
template <typename F> static void on_four_cpus(F fn)
{
	unsigned long flags;
	local_irq_save(flags);
	unsigned int ids = nr_cpu_ids;
	struct cpumask possible = __cpu_possible_mask, present = __cpu_present_mask;
	nr_cpu_ids = max(ids, 4U);
	for (unsigned int c = 0; c < 4; c++) {
		cpumask_set_cpu(c, &__cpu_possible_mask);
		cpumask_set_cpu(c, &__cpu_present_mask);
	}
	fn();
	nr_cpu_ids = ids;
	__cpu_possible_mask = possible;
	__cpu_present_mask = present;
	local_irq_restore(flags);
}

static void isolcpus_flags_choose_the_types(struct ktest *t)
{
	static const struct {
		const char *arg;
		int handled;
		unsigned long flags;
		unsigned long housekeepers;	/* of processors 0-3 */
	} cases[] = {
		{ "1-3", 1, HK_FLAG_DOMAIN, 0x1 },
		{ "nohz,domain,2-3", 1, HK_FLAG_TICK | HK_FLAG_DOMAIN, 0x3 },
		{ "managed_irq,3", 1, HK_FLAG_MANAGED_IRQ, 0x7 },
		{ "foo_bar,1", 1, HK_FLAG_DOMAIN, 0xd },	/* unknown word of letters: skipped */
		{ "0", 1, HK_FLAG_DOMAIN, 0xe },
		{ "no-hz,1", 0, 0, 0 },				/* a hyphen: the option is refused */
		{ "1-x", 0, 0, 0 },				/* not a processor list */
		{ "4-7", 0, 0, 0 },				/* beyond the processors there are */
	};
	for (auto &c : cases) {
		static struct housekeeping hk;
		memset(&hk, 0, sizeof(hk));
		int handled;
		on_four_cpus([&] { handled = housekeeping_isolcpus_parse(&hk, c.arg); });
		if (handled != c.handled || hk.flags != c.flags)
			ktest_fail(t, __FILE__, __LINE__, "isolcpus=%s: handled %d flags %#lx", c.arg, handled, hk.flags);
		for (int i = 0; i < HK_TYPE_MAX; i++)
			if ((hk.flags & (1UL << i)) && (cpumask_bits(&hk.cpumasks[i])[0] & 0xf) != c.housekeepers)
				ktest_fail(t, __FILE__, __LINE__, "isolcpus=%s: housekeepers %#lx", c.arg,
					   cpumask_bits(&hk.cpumasks[i])[0]);
	}
}

static void nohz_full_and_isolcpus_must_agree(struct ktest *t)
{
	const unsigned long nohz = HK_FLAG_TICK | HK_FLAG_WQ | HK_FLAG_TIMER | HK_FLAG_RCU | HK_FLAG_MISC |
				   HK_FLAG_KTHREAD;
	static struct housekeeping hk;
	int r1, r2, r3;

	memset(&hk, 0, sizeof(hk));
	on_four_cpus([&] {
		r1 = housekeeping_setup(&hk, "0-3", nohz);
		r2 = housekeeping_isolcpus_parse(&hk, "domain,1-3");
		/* A shared type whose housekeepers differ refuses the second option. */
		cpumask_set_cpu(2, &hk.cpumasks[HK_TYPE_TICK]);
		r3 = housekeeping_isolcpus_parse(&hk, "nohz,managed_irq,1-3");
	});
	/* Every processor named: the boot processor is kept as housekeeper. */
	KTEST_EXPECT_EQ(t, r1, 1);
	KTEST_EXPECT(t, cpumask_test_cpu(smp_processor_id(), &hk.cpumasks[HK_TYPE_WQ]));
	/* A second option adds its own types. */
	KTEST_EXPECT_EQ(t, r2, 1);
	KTEST_EXPECT_EQ(t, r3, 0);
	KTEST_EXPECT_EQ(t, hk.flags, nohz | HK_FLAG_DOMAIN);
}

static void unrestricted_boot_answers_every_processor(struct ktest *t)
{
	for (int type = 0; type < HK_TYPE_MAX; type++) {
		KTEST_EXPECT(t, !housekeeping_enabled((enum hk_type)type));
		KTEST_EXPECT(t, housekeeping_cpumask((enum hk_type)type) == cpu_possible_mask);
		KTEST_EXPECT(t, housekeeping_test_cpu(0, (enum hk_type)type));
	}
	KTEST_EXPECT_EQ(t, housekeeping_any_cpu(HK_TYPE_TIMER), (int)smp_processor_id());
}

KTEST_SUITE(sched_isolation,
	KTEST_CASE(isolcpus_flags_choose_the_types),
	KTEST_CASE(nohz_full_and_isolcpus_must_agree),
	KTEST_CASE(unrestricted_boot_answers_every_processor));
