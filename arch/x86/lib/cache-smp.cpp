// SPDX-License-Identifier: GPL-2.0
/* Cache write-back and invalidation on other processors, through synchronous cross calls. */
#include <tarvo/smp.h>
#include <asm/cache-smp.h>

static void __wbinvd(void *dummy)
{
	asm volatile("wbinvd" : : : "memory");
}

int wbinvd_on_cpu(int cpu)
{
	return smp_call_function_single(cpu, __wbinvd, nullptr, 1);
}

int wbinvd_on_all_cpus(void)
{
	on_each_cpu(__wbinvd, nullptr, 1);
	return 0;
}
