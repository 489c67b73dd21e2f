// SPDX-License-Identifier: GPL-2.0
/*
 * Taking all secondary processors down at once: freeze and thaw for
 * suspend (only those frozen come back), SMT switched off and on at run
 * time through its control file, and the final shutdown, which keeps hot
 * plug off for good (so it runs last).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/cpu.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/sched.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/sched/isolation.h>
#include <asm/smp.h>
#include "cpuhp.h"

static void freeze_and_thaw_bring_back_exactly_the_frozen(struct ktest *t)
{
	unsigned int before = num_online_cpus();
	if (before < 3) {
		pr_info("ktest: cpu_freeze: needs three processors\n");
		return;
	}
	/* One already down by request stays down across the thaw. */
	unsigned int left_down = cpumask_last(cpu_online_mask);
	KTEST_EXPECT_EQ(t, remove_cpu(left_down), 0);

	KTEST_EXPECT_EQ(t, freeze_secondary_cpus(-1), 0);
	KTEST_EXPECT_EQ(t, num_online_cpus(), 1u);
	KTEST_EXPECT(t, housekeeping_cpu((int)cpumask_first(cpu_online_mask), HK_TYPE_TIMER));
	/* Nothing else brings a processor up while frozen. */
	KTEST_EXPECT_EQ(t, add_cpu(left_down), -EBUSY);
	thaw_secondary_cpus();
	KTEST_EXPECT_EQ(t, num_online_cpus(), before - 1);
	KTEST_EXPECT(t, !cpu_online(left_down));
	unsigned int cpu;
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, cpuhp_get_state(cpu)->state, CPUHP_ONLINE);
	KTEST_EXPECT_EQ(t, add_cpu(left_down), 0);
	KTEST_EXPECT_EQ(t, num_online_cpus(), before);

	/* A primary that is offline is replaced by the first online one. */
	KTEST_EXPECT_EQ(t, remove_cpu(left_down), 0);
	KTEST_EXPECT_EQ(t, freeze_secondary_cpus((int)left_down), 0);
	KTEST_EXPECT(t, num_online_cpus() == 1 && cpu_online(cpumask_first(cpu_present_mask)));
	thaw_secondary_cpus();
	KTEST_EXPECT_EQ(t, num_online_cpus(), before - 1);
	KTEST_EXPECT_EQ(t, add_cpu(left_down), 0);
}

static void smt_control_takes_siblings_down_and_back(struct ktest *t)
{
	char buf[32];
	unsigned int before = num_online_cpus();

	KTEST_EXPECT_EQ(t, cpuhp_smt_control_store("maybe", 5), -EINVAL);
	if (cpu_smt_control == CPU_SMT_NOT_SUPPORTED) {
		KTEST_EXPECT_EQ(t, cpuhp_smt_control_store("off\n", 4), -ENODEV);
		cpuhp_smt_control_show(buf, sizeof(buf));
		KTEST_EXPECT(t, !strcmp(buf, "notsupported\n"));
		return;
	}
	unsigned int siblings = 0, cpu;
	for_each_online_cpu(cpu)
		if (!topology_is_primary_thread(cpu))
			siblings++;
	pr_info("ktest: cpu_freeze: %u sibling threads online\n", siblings);

	KTEST_EXPECT_EQ(t, cpuhp_smt_control_store("off\n", 4), 4L);
	cpuhp_smt_control_show(buf, sizeof(buf));
	KTEST_EXPECT(t, !strcmp(buf, "off\n"));
	KTEST_EXPECT_EQ(t, num_online_cpus(), before - siblings);
	for_each_present_cpu(cpu) {
		if (topology_is_primary_thread(cpu))
			continue;
		KTEST_EXPECT(t, !cpu_online(cpu));
		KTEST_EXPECT_EQ(t, add_cpu(cpu), -EPERM);
	}
	cpuhp_smt_active_show(buf, sizeof(buf));
	KTEST_EXPECT(t, !strcmp(buf, "0\n"));

	KTEST_EXPECT_EQ(t, cpuhp_smt_control_store("on", 2), 2L);
	KTEST_EXPECT_EQ(t, num_online_cpus(), before);
	cpuhp_smt_active_show(buf, sizeof(buf));
	KTEST_EXPECT(t, !strcmp(buf, siblings ? "1\n" : "0\n"));
}

static void shutdown_leaves_one_processor_for_good(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("ktest: cpu_freeze: one processor, nothing to shut down\n");
		return;
	}
	unsigned int last = cpumask_last(cpu_online_mask);
	smp_shutdown_nonboot_cpus(last);
	KTEST_EXPECT_EQ(t, num_online_cpus(), 1u);
	KTEST_EXPECT(t, cpu_online(last));
	KTEST_EXPECT_EQ(t, add_cpu(cpumask_first(cpu_present_mask)), -EBUSY);
}

KTEST_SUITE(cpu_freeze,
	    KTEST_CASE(freeze_and_thaw_bring_back_exactly_the_frozen),
	    KTEST_CASE(smt_control_takes_siblings_down_and_back),
	    KTEST_CASE(shutdown_leaves_one_processor_for_good));
