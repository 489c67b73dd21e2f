/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct pt_regs;

/* Page-fault error code bits. */
enum x86_pf_error_code {
	X86_PF_PROT = 1 << 0,
	X86_PF_WRITE = 1 << 1,
	X86_PF_USER = 1 << 2,
	X86_PF_RSVD = 1 << 3,
	X86_PF_INSTR = 1 << 4,
	X86_PF_PK = 1 << 5,
	X86_PF_SGX = 1 << 15,
};

extern "C" void exc_page_fault(struct pt_regs *regs, unsigned long error_code);

/*
 * User faults before address spaces exist: each is recorded as the signal
 * it would raise. A test harness may install a handler that takes the task
 * out of the faulting instruction; without one the fault is fatal.
 */
struct user_fault_record {
	int signo;
	int code;
	unsigned long address;
	unsigned long ip;
	unsigned long error_code;
	unsigned long count;
};
extern struct user_fault_record user_fault_last;
extern void (*user_fault_handler)(struct pt_regs *regs, const struct user_fault_record *rec);
