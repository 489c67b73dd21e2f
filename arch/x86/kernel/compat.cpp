// SPDX-License-Identifier: GPL-2.0
#include <tarvo/kernel.h>
#include <tarvo/uio.h>

/* No 32-bit system-call entry exists yet: every call is a 64-bit one. */
bool in_compat_syscall(void)
{
	return false;
}
