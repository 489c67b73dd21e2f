/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* The register frame saved on entry; 168 bytes. */
struct pt_regs {
	unsigned long r15, r14, r13, r12, bp, bx;
	unsigned long r11, r10, r9, r8, ax, cx, dx, si, di;
	unsigned long orig_ax;
	unsigned long ip, cs, flags, sp, ss;
};
static_assert(sizeof(struct pt_regs) == 168);

static inline bool user_mode(const struct pt_regs *regs) { return regs->cs & 3; }
