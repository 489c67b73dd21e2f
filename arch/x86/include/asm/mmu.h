/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The architecture's part of an address space: its flags and where its
 * vDSO is mapped, with the image that describes it.
 */
#include <tarvo/types.h>

struct vdso_image;

/* The address space has the legacy vsyscall page (64-bit programs). */
#define MM_CONTEXT_HAS_VSYSCALL 2

typedef struct {
	unsigned long flags;
	unsigned long vdso;			/* user address of the vDSO; 0: none */
	const struct vdso_image *vdso_image;
} mm_context_t;
