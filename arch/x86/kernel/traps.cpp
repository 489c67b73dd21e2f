// SPDX-License-Identifier: GPL-2.0
/*
 * The interrupt descriptor table, the exception handlers and the reports
 * they print when the kernel itself faults.
 */
#include <tarvo/kernel.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <asm/cpu_entry_area.h>
#include <asm/espfix.h>
#include <asm/desc.h>
#include <asm/traps.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/extable.h>
#include <asm/irq.h>
#include <asm/fault.h>
#include <asm/idtentry.h>
#include <tarvo/entry-common.h>
#include <tarvo/signal.h>
#include <tarvo/irqflags.h>
#include <tarvo/ratelimit.h>
#include <tarvo/uaccess.h>
#include <tarvo/sprintf.h>
#include <asm/insn.h>
#include <asm/insn-eval.h>
#include <asm/page_types.h>
#include <asm/vdso.h>

extern "C" const char irq_entries_start[];
extern "C" int early_recursion_flag;
extern int oops_in_progress;

__aligned(PAGE_SIZE) gate_desc idt_table[NR_VECTORS];
/* Each processor loads its own copy: the task-state descriptor differs. */
DEFINE_PER_CPU_PAGE_ALIGNED(struct gdt_page, gdt_page) = { {
	0,
	0x00cf9b000000ffffULL,	/* 32-bit kernel code */
	0x00af9b000000ffffULL,	/* kernel code */
	0x00cf93000000ffffULL,	/* kernel data */
	0x00cffb000000ffffULL,	/* 32-bit user code */
	0x00cff3000000ffffULL,	/* user data */
	0x00affb000000ffffULL,	/* user code */
} };

[[maybe_unused]] static const char *const trap_names[32] = {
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


static __always_inline void cond_local_irq_enable(struct pt_regs *regs)
{
	if (regs->flags & X86_EFLAGS_IF)
		local_irq_enable();
}

static __always_inline void cond_local_irq_disable(struct pt_regs *regs)
{
	if (regs->flags & X86_EFLAGS_IF)
		local_irq_disable();
}

static void record_trap(unsigned long error_code, int trapnr)
{
	if (!current)
		return;
	current->sig_record.error_code = error_code;
	current->sig_record.trapno = trapnr;
}

static DEFINE_RATELIMIT_STATE(traps_rs, 5 * 250, 10);

static void show_signal(struct task_struct *tsk, int signr, const char *type, const char *desc,
			struct pt_regs *regs, long error_code)
{
	if (show_unhandled_signals && unhandled_signal(tsk, signr) && __ratelimit(&traps_rs))
		pr_info("traps: %s[%d] %s%s ip:%lx sp:%lx error:%lx\n", tsk->comm, tsk->pid, type, desc, regs->ip,
			regs->sp, error_code);
}

static void do_trap(int trapnr, int signr, const char *str, struct pt_regs *regs, long error_code, int sicode,
		    void __user *addr)
{
	if (!user_mode(regs)) {
		if (fixup_exception(regs, trapnr, error_code, 0))
			return;
		record_trap(error_code, trapnr);
		die(str, regs, error_code);
	}
	if (fixup_vdso_exception(regs, trapnr, error_code, 0))
		return;
	record_trap(error_code, trapnr);
	show_signal(current, signr, "trap ", str, regs, error_code);
	if (!sicode)
		force_sig(signr);
	else
		force_sig_fault(signr, sicode, addr);
}

static void do_error_trap(struct pt_regs *regs, long error_code, const char *str, unsigned long trapnr, int signr,
			  int sicode, void __user *addr)
{
	/* A die notifier may take the trap over. */
	if (notify_die(DIE_TRAP, str, regs, error_code, (int)trapnr, signr) == NOTIFY_STOP)
		return;
	cond_local_irq_enable(regs);
	do_trap((int)trapnr, signr, str, regs, error_code, sicode, addr);
	cond_local_irq_disable(regs);
}

#define TRAP_ADDR(regs) ((void __user *)(regs)->ip)

/* The simple exceptions: a signal for user mode, a fix-up or an oops for
 * the kernel. */
#define SIMPLE_TRAP(name, trapnr, str, signr, sicode, with_addr) \
	extern "C" void exc_##name(struct pt_regs *regs) \
	{ \
		irqentry_state_t state = irqentry_enter(regs); \
		do_error_trap(regs, 0, str, trapnr, signr, sicode, with_addr ? TRAP_ADDR(regs) : nullptr); \
		irqentry_exit(regs, state); \
	}
#define SIMPLE_TRAP_ERRORCODE(name, trapnr, str, signr) \
	extern "C" void exc_##name(struct pt_regs *regs, unsigned long error_code) \
	{ \
		irqentry_state_t state = irqentry_enter(regs); \
		do_error_trap(regs, error_code, str, trapnr, signr, 0, nullptr); \
		irqentry_exit(regs, state); \
	}

SIMPLE_TRAP(divide_error, X86_TRAP_DE, "divide error", SIGFPE, FPE_INTDIV, true)
SIMPLE_TRAP(overflow, X86_TRAP_OF, "overflow", SIGSEGV, 0, false)
SIMPLE_TRAP(coproc_segment_overrun, X86_TRAP_OLD_MF, "coprocessor segment overrun", SIGFPE, 0, false)
SIMPLE_TRAP_ERRORCODE(invalid_tss, X86_TRAP_TS, "invalid TSS", SIGSEGV)
SIMPLE_TRAP_ERRORCODE(segment_not_present, X86_TRAP_NP, "segment not present", SIGBUS)
SIMPLE_TRAP_ERRORCODE(stack_segment, X86_TRAP_SS, "stack segment", SIGBUS)

/* A WARN in kernel code is a UD2 with a table entry: report it and go on. */
static bool handle_bug(struct pt_regs *regs)
{
	if (regs->ip < TASK_SIZE_MAX)
		return false;
	if (*(const u16 *)regs->ip != 0x0b0f)
		return false;
	bool handled = false;
	cond_local_irq_enable(regs);
	if (report_bug(regs->ip, regs) == BUG_TRAP_TYPE_WARN) {
		regs->ip += 2;
		handled = true;
	}
	cond_local_irq_disable(regs);
	return handled;
}

extern "C" void exc_invalid_op(struct pt_regs *regs)
{
	if (!user_mode(regs) && handle_bug(regs))
		return;
	irqentry_state_t state = irqentry_enter(regs);
	do_error_trap(regs, 0, "invalid opcode", X86_TRAP_UD, SIGILL, ILL_ILLOPN, TRAP_ADDR(regs));
	irqentry_exit(regs, state);
}

extern "C" void exc_bounds(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	cond_local_irq_enable(regs);
	if (!user_mode(regs))
		die("bounds", regs, 0);
	do_trap(X86_TRAP_BR, SIGSEGV, "bounds", regs, 0, 0, nullptr);
	cond_local_irq_disable(regs);
	irqentry_exit(regs, state);
}

extern "C" void exc_alignment_check(struct pt_regs *regs, unsigned long error_code)
{
	irqentry_state_t state = irqentry_enter(regs);
	if (!user_mode(regs))
		die("Split lock detected\n", regs, error_code);
	local_irq_enable();
	do_trap(X86_TRAP_AC, SIGBUS, "alignment check", regs, error_code, BUS_ADRALN, nullptr);
	local_irq_disable();
	irqentry_exit(regs, state);
}

extern "C" void exc_spurious_interrupt_bug(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	irqentry_exit(regs, state);
}

/* x87 and SIMD exceptions until the FPU code reports their details. */
static void math_error(struct pt_regs *regs, int trapnr)
{
	const char *str = trapnr == X86_TRAP_MF ? "fpu exception" : "simd exception";
	cond_local_irq_enable(regs);
	if (!user_mode(regs)) {
		if (!fixup_exception(regs, trapnr, 0, 0))
			die(str, regs, 0);
	} else if (!fixup_vdso_exception(regs, trapnr, 0, 0)) {
		record_trap(0, trapnr);
		force_sig_fault(SIGFPE, 0, TRAP_ADDR(regs));
	}
	cond_local_irq_disable(regs);
}

extern "C" void exc_coprocessor_error(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	math_error(regs, X86_TRAP_MF);
	irqentry_exit(regs, state);
}

extern "C" void exc_simd_coprocessor_error(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	math_error(regs, X86_TRAP_XF);
	irqentry_exit(regs, state);
}

extern "C" void exc_control_protection(struct pt_regs *regs, unsigned long error_code)
{
	irqentry_state_t state = irqentry_enter(regs);
	do_error_trap(regs, error_code, "control protection fault", X86_TRAP_CP, SIGSEGV, 0, nullptr);
	irqentry_exit(regs, state);
}

/* A probe or a die notifier may own the breakpoint. */
static bool do_int3(struct pt_regs *regs)
{
	return notify_die(DIE_INT3, "int3", regs, 0, X86_TRAP_BP, SIGTRAP) == NOTIFY_STOP;
}

extern "C" void exc_int3(struct pt_regs *regs)
{
	if (user_mode(regs)) {
		irqentry_enter_from_user_mode(regs);
		if (!do_int3(regs)) {
			cond_local_irq_enable(regs);
			do_trap(X86_TRAP_BP, SIGTRAP, "int3", regs, 0, 0, nullptr);
			cond_local_irq_disable(regs);
		}
		irqentry_exit_to_user_mode(regs);
	} else {
		irqentry_state_t state = irqentry_nmi_enter(regs);
		if (!do_int3(regs))
			die("int3", regs, 0);
		irqentry_nmi_exit(regs, state);
	}
}

#define DR_STEP (1UL << 14)
extern "C" void entry_SYSENTER_compat(void);
extern "C" char __end_entry_SYSENTER_compat[];

/* DR6 as this exception set it (its reserved ones read as zeros), and
 * reset for the next one. */
static unsigned long debug_read_clear_dr6(void)
{
	unsigned long dr6;
	asm volatile("mov %%db6, %0" : "=r"(dr6));
	asm volatile("mov %0, %%db6" : : "r"(0xffff0ff0UL));
	return dr6 ^ 0xffff0ff0UL;
}

/* Debug exceptions from kernel mode, on the debug stack. */
extern "C" void exc_debug(struct pt_regs *regs)
{
	unsigned long dr6 = debug_read_clear_dr6(), dr7;
	asm volatile("mov %%db7, %0" : "=r"(dr7));
	dr7 &= ~(1UL << 10);
	if (dr7)
		asm volatile("mov %0, %%db7" : : "r"(0UL));

	/* SYSENTER carries a user's trap flag into the kernel until its entry
	 * clears it: those steps are not the kernel's. */
	if ((dr6 & DR_STEP) && regs->ip >= (unsigned long)entry_SYSENTER_compat &&
	    regs->ip < (unsigned long)__end_entry_SYSENTER_compat)
		dr6 &= ~DR_STEP;

	if (dr6) {
		irqentry_state_t state = irqentry_nmi_enter(regs);
		if (dr6 & DR_STEP) {
			WARN_ONCE(1, "Unexpected kernel single-step\n");
			regs->flags &= ~X86_EFLAGS_TF;
		}
		irqentry_nmi_exit(regs, state);
	}
	if (dr7)
		asm volatile("mov %0, %%db7" : : "r"(dr7));
}

/* Debug exceptions from user mode, on the task's stack. No debugger yet:
 * a single step or a breakpoint is a trap signal. */
extern "C" void noist_exc_debug(struct pt_regs *regs)
{
	unsigned long dr6 = debug_read_clear_dr6();
	irqentry_enter_from_user_mode(regs);
	record_trap(0, X86_TRAP_DB);
	force_sig_fault(SIGTRAP, (dr6 & DR_STEP) ? TRAP_TRACE : TRAP_BRKPT, TRAP_ADDR(regs));
	irqentry_exit_to_user_mode(regs);
}

extern "C" void exc_machine_check(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_nmi_enter(regs);
	die("machine check", regs, 0);
	irqentry_nmi_exit(regs, state);
}

extern "C" void exc_device_not_available(struct pt_regs *regs)
{
	irqentry_state_t state = irqentry_enter(regs);
	unsigned long cr0 = read_cr0();
	if (cr0 & 8) {
		WARN(1, "CR0.TS was set");
		asm volatile("mov %0, %%cr0" : : "r"(cr0 & ~8UL));
	} else {
		die("unexpected #NM exception", regs, 0);
	}
	irqentry_exit(regs, state);
}

/* Which stack holds addr: the task's or one of the interrupt stacks. */
struct stack_info {
	const char *type;
	unsigned long begin, end;
};

static bool get_stack_info(unsigned long addr, struct stack_info *info)
{
	struct task_struct *t = current;
	if (t && addr >= (unsigned long)t->stack && addr < (unsigned long)t->stack + THREAD_SIZE) {
		*info = { "task", (unsigned long)t->stack, (unsigned long)t->stack + THREAD_SIZE };
		return true;
	}
	for (int i = 0; i < N_EXCEPTION_STACKS; i++) {
		unsigned long b, e;
		estack_bounds(i, &b, &e);
		if (addr >= b && addr < e) {
			*info = { estack_names[i], b, e };
			return true;
		}
	}
	return false;
}

static __noreturn void handle_stack_overflow(struct pt_regs *regs, unsigned long fault_address,
					     struct stack_info *info)
{
	pr_emerg("BUG: %s stack guard page was hit at %p (stack is %p..%p)\n", info->type, (void *)fault_address,
		 (void *)info->begin, (void *)info->end);
	die("stack guard page", regs, 0);	/* A report that a die notifier took over still cannot return here. */
	do_exit(SIGKILL);
}

extern "C" const char native_irq_return_iret[];
DECLARE_PER_CPU(unsigned long, cpu_current_top_of_stack);

extern "C" void exc_double_fault(struct pt_regs *regs, unsigned long error_code)
{
	unsigned long cr2 = read_cr2();
	struct stack_info info;

	/*
	 * The IRETQ on an espfix stack faulted: the fault could not be
	 * pushed on that read-only stack. It belongs to user mode: rebuild it
	 * as a general-protection fault with error code 0 on the task's stack,
	 * from the frame the IRETQ was consuming, and go there.
	 */
	if (in_espfix_area(regs->sp) && regs->cs == __KERNEL_CS &&
	    regs->ip == (unsigned long)native_irq_return_iret) {
		struct pt_regs *gpregs = (struct pt_regs *)this_cpu_read(cpu_current_top_of_stack) - 1;
		const unsigned long *frame = (const unsigned long *)regs->sp;
		gpregs->ip = frame[0];
		gpregs->cs = frame[1];
		gpregs->flags = frame[2];
		gpregs->sp = frame[3];
		gpregs->ss = frame[4];
		gpregs->orig_ax = 0;
		regs->ip = (unsigned long)asm_exc_general_protection;
		regs->sp = (unsigned long)&gpregs->orig_ax;
		return;
	}

	irqentry_nmi_enter(regs);
	record_trap(error_code, X86_TRAP_DF);
	if (!get_stack_info(cr2, &info) && get_stack_info(cr2 + PAGE_SIZE, &info))
		handle_stack_overflow(regs, cr2, &info);
	pr_emerg("PANIC: double fault, error_code: 0x%lx\n", error_code);
	die("double fault", regs, error_code);
}

extern "C" bool fixup_umip_exception(struct pt_regs *regs) __attribute__((weak));

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);

enum kernel_gp_hint {
	GP_NO_HINT,
	GP_NON_CANONICAL,
	GP_CANONICAL,
};

static const char *const gp_hint[] = { nullptr, "probably for non-canonical address", "maybe for address" };

/* The address a faulting kernel instruction refers to, and whether it lies
 * in the hole between the user and kernel halves. */
static enum kernel_gp_hint get_kernel_gp_address(struct pt_regs *regs, unsigned long *addr)
{
	bool la57 = __read_cr4() & X86_CR4_LA57;
	unsigned long kernel_start = la57 ? 0xff00000000000000UL : 0xffff800000000000UL;
	unsigned long user_top = la57 ? 0x00ffffffffffffffUL : 0x00007fffffffffffUL;
	u8 insn_buf[MAX_INSN_SIZE];
	struct insn insn;

	if (copy_from_kernel_nofault(insn_buf, (void *)regs->ip, MAX_INSN_SIZE))
		return GP_NO_HINT;
	if (insn_decode_kernel(&insn, insn_buf) < 0)
		return GP_NO_HINT;
	*addr = (unsigned long)insn_get_addr_ref(&insn, regs);
	if (*addr == -1UL)
		return GP_NO_HINT;
	if (*addr >= kernel_start)
		return GP_CANONICAL;
	/* The last byte of the access past the top of the user half. */
	if (*addr + insn.opnd_bytes - 1 > user_top)
		return GP_NON_CANONICAL;
	return GP_CANONICAL;
}

#define GPFSTR "general protection fault"

extern "C" void exc_general_protection(struct pt_regs *regs, unsigned long error_code)
{
	irqentry_state_t state = irqentry_enter(regs);
	cond_local_irq_enable(regs);

	if (user_mode(regs)) {
		if (fixup_umip_exception && fixup_umip_exception(regs))
			goto exit;
		if (fixup_vdso_exception(regs, X86_TRAP_GP, error_code, 0))
			goto exit;
		record_trap(error_code, X86_TRAP_GP);
		show_signal(current, SIGSEGV, "", "general protection fault", regs, error_code);
		force_sig(SIGSEGV);
		goto exit;
	}
	if (fixup_exception(regs, X86_TRAP_GP, error_code, 0))
		goto exit;
	record_trap(error_code, X86_TRAP_GP);
	if (error_code) {
		die("segment-related " GPFSTR, regs, error_code);
	} else {
		char desc[sizeof(GPFSTR) + 50 + 2 * sizeof(unsigned long) + 1] = GPFSTR;
		unsigned long gp_addr = 0;
		enum kernel_gp_hint hint = get_kernel_gp_address(regs, &gp_addr);

		if (hint != GP_NO_HINT)
			snprintf(desc, sizeof(desc), GPFSTR ", %s 0x%lx", gp_hint[hint], gp_addr);
		die_addr(desc, regs, error_code, hint == GP_NON_CANONICAL ? gp_addr : 0);
	}
exit:
	cond_local_irq_disable(regs);
	irqentry_exit(regs, state);
}

extern "C" void __init trap_init(void)
{
	idt_setup_early_traps();
	idt_setup_traps();
	idt_setup_early_pf();
	setup_cpu_entry_areas();
	cpu_init_exception_handling();
}
