/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Attributes of confidential-computing guests that generic code asks for. */
#include <tarvo/types.h>

enum cc_attr {
	/* The hypervisor cannot emulate string I/O instructions: device
	 * memory and ports are reached one unit at a time. */
	CC_ATTR_GUEST_UNROLL_STRING_IO,
};

bool cc_platform_has(enum cc_attr attr);
