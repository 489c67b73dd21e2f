/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The crash-kernel reservation: the boot option's parser and the areas it set aside. */
#include <tarvo/types.h>

struct resource;

/*
 * Each returns 0 and fills @crash_size (and @crash_base when given) from the
 * last applicable "crashkernel=" on @cmdline, -ENOENT when there is none and
 * -EINVAL on a malformed value. Both outputs start at 0.
 */
int parse_crashkernel(char *cmdline, unsigned long long system_ram, unsigned long long *crash_size,
		      unsigned long long *crash_base);
int parse_crashkernel_high(char *cmdline, unsigned long long system_ram, unsigned long long *crash_size,
			   unsigned long long *crash_base);
int parse_crashkernel_low(char *cmdline, unsigned long long system_ram, unsigned long long *crash_size,
			  unsigned long long *crash_base);

extern struct resource crashk_res;
extern struct resource crashk_low_res;
unsigned long long crash_get_memory_size(void);
