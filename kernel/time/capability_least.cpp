// SPDX-License-Identifier: GPL-2.0
/* Least form of the capability check until credentials exist: every task
 * holds every capability. Replaced by the credential code. */
#include <tarvo/capability.h>

__attribute__((weak)) bool capable(int cap)
{
	return true;
}
