// SPDX-License-Identifier: GPL-2.0
/*
 * One small initcall for every level, run only when the test-only option
 * "initcall_probes" is given, so that the order of the levels, the timing
 * output and the blacklist can be watched on a test boot. They do nothing;
 * one reports an error, which must not stop start-up.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>

static int __init initcall_probe_early(void) { return 0; }
static int __init initcall_probe_pure(void) { return 0; }
static int __init initcall_probe_core(void) { return 0; }
static int __init initcall_probe_postcore(void) { return 0; }
static int __init initcall_probe_arch(void) { return 0; }
static int __init initcall_probe_subsys(void) { return 0; }
static int __init initcall_probe_fs(void) { return 0; }
static int __init initcall_probe_device(void) { return -EINVAL; }
static int __init initcall_probe_late(void) { return 0; }

static bool initcall_probes_wanted __initdata;

static int __init initcall_probes_setup(char *)
{
	initcall_probes_wanted = true;
	return 1;
}
__setup("initcall_probes", initcall_probes_setup);

/* Level -1 is the early level, 0 to 7 the numbered ones. */
initcall_t __init initcall_probe_for_level(int level)
{
	static const initcall_t probes[] __initconst = {
		initcall_probe_early, initcall_probe_pure, initcall_probe_core,
		initcall_probe_postcore, initcall_probe_arch, initcall_probe_subsys,
		initcall_probe_fs, initcall_probe_device, initcall_probe_late,
	};
	if (!initcall_probes_wanted || level < -1 || level >= (int)ARRAY_SIZE(probes) - 1)
		return nullptr;
	return probes[level + 1];
}
