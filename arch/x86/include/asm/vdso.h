/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The 32-bit entry page as the kernel describes it: its bytes and the
 * offsets of its routines and of the landing pad the fast 32-bit entries
 * return to. An address space that maps the page records its user address
 * (thread.vdso32 until address spaces have their own record).
 */
#include <tarvo/types.h>

struct vdso_image {
	const void *data;
	unsigned long size;
	long sym_sysenter_entry;
	long sym_syscall_entry;
	long sym_int80_entry;
	long sym_int80_landing_pad;
};

extern "C" const struct vdso_image vdso_image_32;
