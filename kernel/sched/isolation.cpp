// SPDX-License-Identifier: GPL-2.0
/*
 * Housekeeping masks. They are written only while the boot options are
 * parsed, before other processors start, and read without locks after.
 */
#include <tarvo/sched/isolation.h>
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <tarvo/printk.h>
#include <tarvo/ctype.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/bug.h>

static struct housekeeping housekeeping;
static bool housekeeping_overridden;

/* Hands the isolated processors to the dynamic tick. */
extern "C" void tick_nohz_full_setup(const struct cpumask *cpumask);

extern "C" bool housekeeping_enabled(enum hk_type type)
{
	return !!(housekeeping.flags & (1UL << type));
}

extern "C" const struct cpumask *housekeeping_cpumask(enum hk_type type)
{
	if (housekeeping_overridden && (housekeeping.flags & (1UL << type)))
		return &housekeeping.cpumasks[type];
	return cpu_possible_mask;
}

extern "C" bool housekeeping_test_cpu(int cpu, enum hk_type type)
{
	if (housekeeping_overridden && (housekeeping.flags & (1UL << type)))
		return cpumask_test_cpu(cpu, &housekeeping.cpumasks[type]);
	return true;
}

extern "C" int housekeeping_any_cpu(enum hk_type type)
{
	if (housekeeping_overridden && (housekeeping.flags & (1UL << type))) {
		/* One memory node until distances are known: the nearest is any. */
		int cpu = smp_processor_id();
		if (cpumask_test_cpu(cpu, &housekeeping.cpumasks[type]))
			return cpu;
		return cpumask_any_and(&housekeeping.cpumasks[type], cpu_online_mask);
	}
	return smp_processor_id();
}

extern "C" void housekeeping_affine(struct task_struct *t, enum hk_type type)
{
	if (housekeeping_overridden && (housekeeping.flags & (1UL << type)))
		set_cpus_allowed_ptr(t, &housekeeping.cpumasks[type]);
}

extern "C" void housekeeping_init(void)
{
	if (!housekeeping.flags)
		return;
	housekeeping_overridden = true;
	for (int type = 0; type < HK_TYPE_MAX; type++)
		if (housekeeping.flags & (1UL << type))
			WARN_ON_ONCE(cpumask_empty(&housekeeping.cpumasks[type]));
}

extern "C" int housekeeping_setup(struct housekeeping *hk, const char *str, unsigned long flags)
{
	cpumask_t non_housekeeping, staging;
	unsigned long iter_flags;
	unsigned int first_cpu;
	int type;

	cpumask_clear(&non_housekeeping);
	if (bitmap_parselist(str, cpumask_bits(&non_housekeeping), nr_cpumask_bits) < 0) {
		pr_warn("Housekeeping: nohz_full= or isolcpus= incorrect CPU range\n");
		return 0;
	}
	cpumask_andnot(&staging, cpu_possible_mask, &non_housekeeping);
	first_cpu = cpumask_first_and(cpu_present_mask, &staging);
	if (first_cpu >= nr_cpu_ids) {
		unsigned int boot_cpu = smp_processor_id();
		cpumask_set_cpu(boot_cpu, &staging);
		cpumask_clear_cpu(boot_cpu, &non_housekeeping);
		if (!hk->flags)
			pr_warn("Housekeeping: must include one present CPU, using boot CPU:%d\n", boot_cpu);
	}
	if (cpumask_empty(&non_housekeeping))
		return 0;

	iter_flags = flags & ~hk->flags;
	for (type = 0; type < HK_TYPE_MAX; type++) {
		if (!(flags & hk->flags & (1UL << type)))
			continue;
		/* A type both options restrict must have the same housekeepers. */
		if (!cpumask_equal(&staging, &hk->cpumasks[type])) {
			pr_warn("Housekeeping: nohz_full= must match isolcpus=\n");
			return 0;
		}
	}
	for (type = 0; type < HK_TYPE_MAX; type++) {
		if (!(iter_flags & (1UL << type)))
			continue;
		cpumask_copy(&hk->cpumasks[type], &staging);
	}
	if ((iter_flags & HK_FLAG_TICK) && hk == &housekeeping)
		tick_nohz_full_setup(&non_housekeeping);
	hk->flags |= flags;
	return 1;
}

extern "C" int housekeeping_isolcpus_parse(struct housekeeping *hk, const char *str)
{
	unsigned long flags = 0;
	const char *par;
	int len;

	while (isalpha(*str)) {
		if (!strncmp(str, "nohz,", 5)) {
			str += 5;
			flags |= HK_FLAG_TICK;
			continue;
		}
		if (!strncmp(str, "domain,", 7)) {
			str += 7;
			flags |= HK_FLAG_DOMAIN;
			continue;
		}
		if (!strncmp(str, "managed_irq,", 12)) {
			str += 12;
			flags |= HK_FLAG_MANAGED_IRQ;
			continue;
		}
		/* Skip unknown sub-parameter */
		par = str;
		while (*str && *str != ',')
			str++;
		len = (int)(str - par);
		for (int i = 0; i < len; i++) {
			if (!isalpha(par[i]) && par[i] != '_') {
				pr_warn("isolcpus: Invalid flag %.*s\n", len, par);
				return 0;
			}
		}
		pr_info("isolcpus: Skipped unknown flag %.*s\n", len, par);
		if (*str)
			str++;
	}
	if (!flags)
		flags |= HK_FLAG_DOMAIN;
	return housekeeping_setup(hk, str, flags);
}

static int __init housekeeping_nohz_full_setup(char *str)
{
	return housekeeping_setup(&housekeeping, str,
				  HK_FLAG_TICK | HK_FLAG_WQ | HK_FLAG_TIMER | HK_FLAG_RCU | HK_FLAG_MISC | HK_FLAG_KTHREAD);
}
__setup("nohz_full=", housekeeping_nohz_full_setup);

static int __init housekeeping_isolcpus_setup(char *str)
{
	return housekeeping_isolcpus_parse(&housekeeping, str);
}
__setup("isolcpus=", housekeeping_isolcpus_setup);
