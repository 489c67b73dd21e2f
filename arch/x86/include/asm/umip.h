/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Emulation of the descriptor-table instructions that user-mode
 * instruction prevention blocks (arch/x86/kernel/umip.cpp). */
#include <tarvo/types.h>

struct pt_regs;

extern bool umip_enabled;
/* Turn the protection on when the processor has it. */
void setup_umip(void);
extern "C" bool fixup_umip_exception(struct pt_regs *regs);
