// SPDX-License-Identifier: GPL-2.0
/*
 * The interrupt descriptor table, the exception handlers and the reports
 * they print when the kernel itself faults.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <asm/desc.h>
#include <asm/traps.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/extable.h>
#include <asm/irq.h>
#include <asm/fault.h>

extern "C" const char irq_entries_start[];
extern "C" int early_recursion_flag;
extern int oops_in_progress;

__aligned(PAGE_SIZE) gate_desc idt_table[NR_VECTORS];
__aligned(PAGE_SIZE) struct gdt_page gdt_page = { {
	0,
	0x00cf9b000000ffffULL,	/* 32-bit kernel code */
	0x00af9b000000ffffULL,	/* kernel code */
	0x00cf93000000ffffULL,	/* kernel data */
	0x00cffb000000ffffULL,	/* 32-bit user code */
	0x00cff3000000ffffULL,	/* user data */
	0x00affb000000ffffULL,	/* user code */
} };

static const char *const trap_names[32] = {
	"divide error", "debug", "nmi", "int3", "overflow", "bounds", "invalid opcode", "device not available",
	"double fault", "coprocessor segment overrun", "invalid TSS", "segment not present", "stack segment",
	"general protection fault", "page fault", "spurious interrupt bug", "coprocessor error",
	"alignment check", "machine check", "SIMD coprocessor error", "virtualization exception",
	"control protection fault", "reserved", "reserved", "reserved", "reserved", "reserved", "reserved",
	"reserved", "VMM communication", "security exception", "reserved",
};

static void load_idt_table(void)
{
	struct desc_ptr d = { sizeof(idt_table) - 1, (unsigned long)idt_table };
	load_idt(&d);
}

static void set_intr_gate(unsigned n, const void *addr, unsigned dpl)
{
	pack_gate(&idt_table[n], GATE_INTERRUPT, (unsigned long)addr, dpl, 0, __KERNEL_CS);
}

/* Until trap_init: page faults build the direct map, the rest report. */
void idt_setup_early_handler(void)
{
	for (int i = 0; i < 32; i++)
		set_intr_gate(i, early_idt_handler_array[i], 0);
	load_idt_table();
}

__noreturn void early_exception_report(struct pt_regs *regs, int trapnr)
{
	pr_emerg("PANIC: early exception 0x%02x IP %lx:%lx error %lx cr2 0x%lx\n", trapnr, regs->cs, regs->ip,
		 regs->orig_ax, read_cr2());
	for (;;)
		native_halt();
}

extern "C" void do_trap_common(struct pt_regs *regs, unsigned long vector)
{
	if (vector >= FIRST_EXTERNAL_VECTOR) {
		handle_irq_vector(regs, (unsigned)vector);
		return;
	}
	unsigned long error_code = regs->orig_ax;
	switch (vector) {
	case X86_TRAP_PF:
		exc_page_fault(regs, error_code);
		return;
	case X86_TRAP_NMI:
		pr_emerg("NMI received\n");
		return;
	case X86_TRAP_GP:
		if (fixup_exception(regs, (int)vector, error_code, 0))
			return;
		die("general protection fault", regs, error_code);
		return;
	default:
		if (fixup_exception(regs, (int)vector, error_code, 0))
			return;
		die(trap_names[vector], regs, error_code);
		return;
	}
}

extern "C" void __init trap_init(void)
{
	for (unsigned i = 0; i < NR_VECTORS; i++)
		set_intr_gate(i, irq_entries_start + 16 * i, i == X86_TRAP_BP || i == X86_TRAP_OF ? 3 : 0);
	load_idt_table();
}
