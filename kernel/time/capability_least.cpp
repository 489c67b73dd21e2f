// SPDX-License-Identifier: GPL-2.0
/* Least form of the capability check until credentials exist: the task's
 * owner stands in for its credentials, and the superuser holds every
 * capability while others hold none. Replaced by the credential code. */
#include <tarvo/capability.h>
#include <tarvo/sched.h>

__attribute__((weak)) bool capable(int cap)
{
	return !current || current->sched_cred_euid == 0;
}
