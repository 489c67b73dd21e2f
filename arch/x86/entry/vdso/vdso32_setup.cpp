// SPDX-License-Identifier: GPL-2.0
/*
 * Whether 32-bit programs get the 32-bit vDSO mapped: "vdso32=" at boot,
 * abi/vsyscall32 at run time; a change takes effect at the next program
 * start.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sysctl.h>
#include <asm/vdso.h>

unsigned int vdso32_enabled = 1;

static int __init vdso32_setup(char *s)
{
	if (!s || kstrtouint(s, 0, &vdso32_enabled))
		return 1;
	if (vdso32_enabled > 1) {
		pr_warn("vdso32 values other than 0 and 1 are no longer allowed; vdso disabled\n");
		vdso32_enabled = 0;
	}
	return 1;
}
__setup("vdso32=", vdso32_setup);

static const struct ctl_table abi_sysctls[] = {
	{ .procname = "vsyscall32", .data = &vdso32_enabled, .maxlen = sizeof(int), .mode = 0644,
	  .proc_handler = proc_dointvec_minmax, .extra1 = SYSCTL_ZERO, .extra2 = SYSCTL_ONE },
};

static int __init ia32_binfmt_init(void)
{
	register_sysctl_init("abi", abi_sysctls);
	return 0;
}
device_initcall(ia32_binfmt_init);
