// SPDX-License-Identifier: GPL-2.0
/* Machine-check-safe copies: the routine for this processor. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/uaccess.h>
#include <asm/cpufeature.h>
#include <asm/string.h>

/* Switched on once by the machine-check code for processors whose string
 * moves cannot be trusted to recover from a machine check. */
static bool copy_mc_fragile_key __ro_after_init;

void enable_copy_mc_fragile(void)
{
	copy_mc_fragile_key = true;
}

/* After a store fault: the bytes that still go, one at a time. */
unsigned long copy_mc_fragile_handle_tail(char *to, char *from, unsigned len)
{
	for (; len; --len, to++, from++)
		if (copy_mc_fragile(to, from, 1))
			break;
	return len;
}

unsigned long copy_mc_to_kernel(void *dst, const void *src, unsigned len)
{
	if (copy_mc_fragile_key)
		return copy_mc_fragile(dst, src, len);
	if (boot_cpu_has(X86_FEATURE_ERMS))
		return copy_mc_enhanced_fast_string(dst, src, len);
	memcpy(dst, src, len);
	return 0;
}

unsigned long copy_mc_to_user(void __user *dst, const void *src, unsigned len)
{
	unsigned long ret;

	if (copy_mc_fragile_key) {
		__uaccess_begin();
		ret = copy_mc_fragile(dst, src, len);
		user_access_end();
		return ret;
	}
	if (boot_cpu_has(X86_FEATURE_ERMS)) {
		__uaccess_begin();
		ret = copy_mc_enhanced_fast_string(dst, src, len);
		user_access_end();
		return ret;
	}
	return copy_user_generic(dst, src, len);
}
