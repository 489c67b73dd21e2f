/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Unwind hints for hand-written assembly: from the marked instruction on,
 * the stack looks as the hint says (until the next hint or described code).
 * The image build turns them into unwind table entries.
 */
#pragma once

#define ORC_HINT_REG_UNDEFINED 0
#define ORC_HINT_REG_SP 5
#define ORC_HINT_TYPE_CALL 0
#define ORC_HINT_TYPE_REGS 1
#define ORC_HINT_TYPE_REGS_PARTIAL 2

#ifdef __ASSEMBLY__
.macro UNWIND_HINT sp_reg:req, sp_offset=0, type=ORC_HINT_TYPE_CALL, end=0
.Lhint_\@:
	.pushsection .unwind_hints, "", @progbits
	.quad .Lhint_\@
	.short \sp_offset
	.byte \sp_reg, \type, \end
	.fill 3, 1, 0
	.popsection
.endm

/* A complete register frame at the stack pointer. */
.macro UNWIND_HINT_REGS
	UNWIND_HINT sp_reg=ORC_HINT_REG_SP, sp_offset=0, type=ORC_HINT_TYPE_REGS
.endm
/* The hardware interrupt frame at the stack pointer plus offset. */
.macro UNWIND_HINT_IRET_REGS offset=0
	UNWIND_HINT sp_reg=ORC_HINT_REG_SP, sp_offset=\offset, type=ORC_HINT_TYPE_REGS_PARTIAL
.endm
/* The first frame of a task: the walk ends here, without error. */
.macro UNWIND_HINT_END_OF_STACK
	UNWIND_HINT sp_reg=ORC_HINT_REG_UNDEFINED, end=1
.endm
/* Nothing is known here. */
.macro UNWIND_HINT_UNDEFINED
	UNWIND_HINT sp_reg=ORC_HINT_REG_UNDEFINED
.endm
#endif
