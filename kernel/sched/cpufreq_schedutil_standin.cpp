// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-ins for services the governor calls whose owners have not landed
 * them yet: replaced by the tick code's count of idle entries and by the
 * domain builder's energy-aware rebuild.
 */
#include "sched.h"
#include <tarvo/tick.h>

extern "C" __weak unsigned long tick_nohz_get_idle_calls_cpu(int cpu)
{
	return READ_ONCE(tick_get_tick_sched(cpu)->idle_calls);
}

__weak void rebuild_sched_domains_energy(void)
{
}
