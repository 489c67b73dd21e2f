// SPDX-License-Identifier: GPL-2.0
/*
 * One small initcall at every level, so that the order of the levels, the
 * timing output and the blacklist can be watched on any boot. They do
 * nothing; one reports an error, which must not stop start-up.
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

early_initcall(initcall_probe_early);
pure_initcall(initcall_probe_pure);
core_initcall(initcall_probe_core);
postcore_initcall(initcall_probe_postcore);
arch_initcall(initcall_probe_arch);
subsys_initcall(initcall_probe_subsys);
fs_initcall(initcall_probe_fs);
device_initcall(initcall_probe_device);
late_initcall(initcall_probe_late);
