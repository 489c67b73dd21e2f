/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Entry stubs (asm_*) and the C handlers they call, vectors and the
 * interrupt-stack indexes.
 */
#include <tarvo/types.h>

struct pt_regs;

#include <asm/irq_vectors.h>

/* Interrupt stack table slots (the gate holds the index plus one). */
enum exception_stack_ordering {
	IST_INDEX_DF,
	IST_INDEX_NMI,
	IST_INDEX_DB,
	IST_INDEX_MCE,
	IST_INDEX_VC,
	N_EXCEPTION_STACKS
};
extern const char *const estack_names[N_EXCEPTION_STACKS];
void estack_bounds(int i, unsigned long *begin, unsigned long *end);

extern "C" {
#define DECLARE_IDTENTRY(asmsym, cfunc) void asmsym(void); void cfunc(struct pt_regs *regs);
#define DECLARE_IDTENTRY_ERRORCODE(asmsym, cfunc) void asmsym(void); void cfunc(struct pt_regs *regs, unsigned long error_code);
DECLARE_IDTENTRY(asm_exc_divide_error, exc_divide_error)
DECLARE_IDTENTRY(asm_exc_debug, exc_debug)
DECLARE_IDTENTRY(asm_exc_nmi, exc_nmi)
DECLARE_IDTENTRY(asm_exc_int3, exc_int3)
DECLARE_IDTENTRY(asm_exc_overflow, exc_overflow)
DECLARE_IDTENTRY(asm_exc_bounds, exc_bounds)
DECLARE_IDTENTRY(asm_exc_invalid_op, exc_invalid_op)
DECLARE_IDTENTRY(asm_exc_device_not_available, exc_device_not_available)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_double_fault, exc_double_fault)
DECLARE_IDTENTRY(asm_exc_coproc_segment_overrun, exc_coproc_segment_overrun)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_invalid_tss, exc_invalid_tss)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_segment_not_present, exc_segment_not_present)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_stack_segment, exc_stack_segment)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_general_protection, exc_general_protection)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_page_fault, exc_page_fault)
DECLARE_IDTENTRY(asm_exc_spurious_interrupt_bug, exc_spurious_interrupt_bug)
DECLARE_IDTENTRY(asm_exc_coprocessor_error, exc_coprocessor_error)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_alignment_check, exc_alignment_check)
DECLARE_IDTENTRY(asm_exc_machine_check, exc_machine_check)
DECLARE_IDTENTRY(asm_exc_simd_coprocessor_error, exc_simd_coprocessor_error)
DECLARE_IDTENTRY_ERRORCODE(asm_exc_control_protection, exc_control_protection)
DECLARE_IDTENTRY(asm_int80_emulation, do_int80_emulation)
DECLARE_IDTENTRY(asm_sysvec_irq_work, sysvec_irq_work)
#undef DECLARE_IDTENTRY
#undef DECLARE_IDTENTRY_ERRORCODE
void common_interrupt(struct pt_regs *regs, unsigned long vector);
}

void idt_setup_early_traps(void);
void idt_setup_early_pf(void);
void idt_setup_traps(void);
void idt_setup_apic_and_irq_gates(void);
void alloc_intr_gate(unsigned int n, const void *addr);
void idt_invalidate(void);
void load_current_idt(void);
void cpu_init_exception_handling(void);
int alloc_exception_stacks(int cpu);
void syscall_init(void);
