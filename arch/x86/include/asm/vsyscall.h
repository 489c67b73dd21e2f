/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The legacy vsyscall page: three fixed entry points at the top of the
 * address space that old 64-bit programs call. No code runs there; the
 * page fault of a call is recognised and the call emulated.
 */
#include <tarvo/types.h>

#define VSYSCALL_ADDR 0xffffffffff600000UL
#define VSYSCALL_PAGE 511		/* its fixed-map slot */

struct pt_regs;
struct mm_struct;
struct vm_area_struct;

/* Set once by "vsyscall=" at boot. */
enum vsyscall_mode_t {
	EMULATE = 0,	/* also readable by user code */
	XONLY = 1,	/* calls only: data reads fault */
	NONE = 2,	/* no page: calls are refused */
};
extern enum vsyscall_mode_t vsyscall_mode;

static inline bool is_vsyscall_vaddr(unsigned long vaddr)
{
	return (vaddr & ~0xfffUL) == VSYSCALL_ADDR;
}

extern "C" {
/* A user fault at an address of the page: true when it was handled (the
 * call emulated, or a signal sent), false to go on as an ordinary fault. */
bool emulate_vsyscall(unsigned long error_code, struct pt_regs *regs, unsigned long address);
struct vm_area_struct *get_gate_vma(struct mm_struct *mm);
bool in_gate_area(struct mm_struct *mm, unsigned long addr);
bool in_gate_area_no_mm(unsigned long addr);
const char *gate_vma_name(struct vm_area_struct *vma);
void map_vsyscall(void);
void set_vsyscall_pgtable_user_bits(u64 *root);
}

/* Test-only: sees the number of every emulated call (0 to 2, -1 misaligned). */
extern void (*emulate_vsyscall_probe)(int nr);
