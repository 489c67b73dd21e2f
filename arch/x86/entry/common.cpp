// SPDX-License-Identifier: GPL-2.0
/*
 * The C half of the system-call entries: dispatch by number, the choice of
 * the return road, the work loop before every return to user mode, and the
 * random lowering of the stack per system call.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <tarvo/string.h>
#include <tarvo/kstrtox.h>
#include <tarvo/irqflags.h>
#include <tarvo/entry-common.h>
#include <tarvo/context_tracking.h>
#include <tarvo/uaccess.h>
#include <tarvo/bug.h>
#include <asm/irq_stack.h>
#include <asm/syscall.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/page_types.h>
#include <asm/traps.h>
#include <asm/vdso.h>
#include <tarvo/mm_struct.h>

#include <tarvo/hardirq.h>
#include <asm/irq.h>

#include "entry.h"

bool randomize_kstack_offset __ro_after_init = true;
DEFINE_PER_CPU(u32, kstack_offset);

static int __init early_randomize_kstack_offset(char *buf)
{
	bool on;
	if (!buf || kstrtobool(buf, &on))
		return -EINVAL;
	randomize_kstack_offset = on;
	return 0;
}
early_param("randomize_kstack_offset", early_randomize_kstack_offset);

/* Lower the stack by up to 1023 bytes, 8-byte steps: what lies below this
 * frame sits at a different depth on every call. */
#define add_random_kstack_offset() \
	do { \
		if (randomize_kstack_offset) { \
			u8 *__ptr = (u8 *)__builtin_alloca(this_cpu_read(kstack_offset) & 0x3f8); \
			asm volatile("" : : "r"(__ptr) : "memory"); \
		} \
	} while (0)

/* Test-only calls of the ring-3 harness, outside both numberings. */
long (*ring3_syscall_hook)(struct pt_regs *regs, unsigned long nr);

static __always_inline bool do_syscall_x64(struct pt_regs *regs, int nr)
{
	unsigned int unr = nr;
	if (likely(unr < NR_syscalls)) {
		unr = array_index_nospec(unr, NR_syscalls);
		regs->ax = x64_sys_call(regs, unr);
		return true;
	}
	return false;
}

static __always_inline bool do_syscall_x32(struct pt_regs *regs, int nr)
{
	unsigned int xnr = nr - __X32_SYSCALL_BIT;
	if (x32_enabled && likely(xnr < X32_NR_syscalls)) {
		xnr = array_index_nospec(xnr, X32_NR_syscalls);
		regs->ax = x32_sys_call(regs, xnr);
		return true;
	}
	return false;
}

/* 64 less the width of a virtual address: 16, or 7 with 5-level paging,
 * which is chosen once at start-up. */
static u8 va_ext_shift __ro_after_init = 16;

static int __init va_ext_shift_init(void)
{
	if (__read_cr4() & X86_CR4_LA57)
		va_ext_shift = 7;
	return 0;
}
early_initcall(va_ext_shift_init);

static __always_inline bool is_canonical_user_ip(unsigned long ip)
{
	unsigned int shift = va_ext_shift;
	return (unsigned long)(((long)ip << shift) >> shift) == ip;
}

/*
 * SYSRET restores rip from rcx and rflags from r11 and cannot fault
 * safely on a bad address: only a frame that still looks exactly like the
 * one SYSCALL made may use it.
 */
static __always_inline bool syscall_return_ok(const struct pt_regs *regs)
{
	if (unlikely(regs->cx != regs->ip || regs->r11 != regs->flags))
		return false;
	if (unlikely(regs->cs != __USER_CS || regs->ss != __USER_DS))
		return false;
	if (unlikely(regs->flags & (X86_EFLAGS_RF | X86_EFLAGS_TF)))
		return false;
	return likely(is_canonical_user_ip(regs->ip));
}

extern "C" bool do_syscall_64(struct pt_regs *regs, int nr)
{
	add_random_kstack_offset();
	nr = (int)__syscall_enter_from_user_mode(regs, nr);

	if (!do_syscall_x64(regs, nr) && !do_syscall_x32(regs, nr) && nr != -1) {
		long (*hook)(struct pt_regs *, unsigned long) = READ_ONCE(ring3_syscall_hook);
		regs->ax = unlikely(hook && current->ring3) ? hook(regs, (unsigned int)nr) : -ENOSYS;
	}

	__syscall_exit_to_user_mode(regs);
	return syscall_return_ok(regs);
}

/* The 32-bit calls: arguments in bx, cx, dx, si, di, bp. */
static __always_inline void do_syscall_32_irqs_on(struct pt_regs *regs, int nr)
{
	unsigned int unr = nr;
	if (likely(unr < IA32_NR_syscalls)) {
		unr = array_index_nospec(unr, IA32_NR_syscalls);
		regs->ax = ia32_sys_call(regs, unr);
	} else if (nr != -1) {
		regs->ax = -ENOSYS;
	}
}

extern "C" void do_int80_emulation(struct pt_regs *regs)
{
	if (!user_mode(regs)) {
		irqentry_enter(regs);
		panic("Unexpected external interrupt 0x80\n");
	}
	enter_from_user_mode(regs);
	add_random_kstack_offset();

	int nr = (int)(u32)regs->ax;
	regs->orig_ax = (u32)regs->ax;
	regs->ax = -ENOSYS;
	current_thread_info()->status |= TS_COMPAT;
	local_irq_enable();
	unsigned long work = READ_ONCE(current_thread_info()->syscall_work);
	if (unlikely(work & SYSCALL_WORK_ENTER))
		nr = (int)syscall_trace_enter(regs, nr, work);
	do_syscall_32_irqs_on(regs, nr);
	__syscall_exit_to_user_mode(regs);
}

/* The fast 32-bit entries: the sixth argument is on the user stack. */
static bool __do_fast_syscall_32(struct pt_regs *regs)
{
	int nr = (int)regs->orig_ax;
	current_thread_info()->status |= TS_COMPAT;
	add_random_kstack_offset();
	syscall_enter_from_user_mode_prepare(regs);

	u32 arg6;
	if (_copy_from_user(&arg6, (const void __user *)(unsigned long)(u32)regs->sp, sizeof(arg6))) {
		regs->ax = -EFAULT;
		local_irq_disable();
		irqentry_exit_to_user_mode(regs);
		return false;
	}
	regs->bp = (regs->bp & ~0xffffffffUL) | arg6;
	nr = (int)syscall_enter_from_user_mode_work(regs, nr);
	do_syscall_32_irqs_on(regs, nr);
	__syscall_exit_to_user_mode(regs);
	return true;
}

/*
 * Both fast entries return to the landing pad of the address space's
 * 32-bit entry page, whichever instruction entered; SYSRETL only while the
 * frame still says so with standard selectors and flags. Without the page
 * a SYSCALL goes back to the address it saved, through IRET.
 */
extern "C" bool do_fast_syscall_32(struct pt_regs *regs)
{
	struct mm_struct *mm = current->mm;
	unsigned long base = mm ? mm->context.vdso : 0;
	unsigned long landing_pad = base + vdso_image_32.sym_int80_landing_pad;

	if (base)
		regs->ip = landing_pad;
	if (!__do_fast_syscall_32(regs) || !base)
		return false;
	return regs->cs == __USER32_CS && regs->ss == __USER_DS && regs->ip == landing_pad &&
	       !(regs->flags & (X86_EFLAGS_RF | X86_EFLAGS_TF));
}

/* SYSENTER kept no user stack pointer (it is in bp) and cleared the
 * interrupt flag, which user mode always runs with. */
extern "C" bool do_SYSENTER_32(struct pt_regs *regs)
{
	regs->flags |= X86_EFLAGS_IF;
	regs->sp = regs->bp;
	return do_fast_syscall_32(regs);
}

extern "C" void exit_to_user_mode_prepare(struct pt_regs *regs)
{
	unsigned long ti_work = READ_ONCE(current_thread_info()->flags);

	while (ti_work & EXIT_TO_USER_MODE_WORK) {
		local_irq_enable();
		if (ti_work & _TIF_NEED_RESCHED) {
			clear_thread_flag(TIF_NEED_RESCHED);
			schedule();
		}
		if (ti_work & (_TIF_SIGPENDING | _TIF_NOTIFY_SIGNAL))
			arch_do_signal_or_restart(regs);
		if (ti_work & _TIF_NOTIFY_RESUME)
			clear_thread_flag(TIF_NOTIFY_RESUME);
		if (ti_work & (_TIF_UPROBE | _TIF_PATCH_PENDING))
			clear_bit(ti_work & _TIF_UPROBE ? TIF_UPROBE : TIF_PATCH_PENDING, &current_thread_info()->flags);
		local_irq_disable();
		ti_work = READ_ONCE(current_thread_info()->flags);
	}

	if (ti_work & _TIF_USER_RETURN_NOTIFY)
		fire_user_return_notifiers();

	arch_exit_to_user_mode_tail(current_thread_info());
}

extern "C" void exit_to_user_mode(void)
{
	if (context_tracking_enabled())
		__ct_user_enter(CONTEXT_USER);
}

struct pt_regs *task_pt_regs(struct task_struct *task)
{
	return (struct pt_regs *)((unsigned long)task->stack + THREAD_SIZE) - 1;
}

/*
 * The IRETQ to user mode faulted: describe the fault as if user mode had
 * taken it at the return, on the task's stack, from the registers that
 * were being restored and the IRET frame being consumed.
 */
extern "C" struct pt_regs *fixup_bad_iret(struct pt_regs *bad_regs)
{
	struct pt_regs tmp, *new_stack = task_pt_regs(current);

	memset(&tmp, 0, sizeof(tmp));
	memcpy(&tmp, bad_regs, __builtin_offsetof(struct pt_regs, ip));
	memcpy(&tmp.ip, (void *)bad_regs->sp, 5 * 8);
	memcpy(new_stack, &tmp, sizeof(tmp));
	BUG_ON(!user_mode(new_stack));
	return new_stack;
}

/*
 * Device and system vectors without a gate of their own: the interrupt
 * core dispatches by vector between the hard-interrupt levels.
 */
static void common_interrupt_body(struct pt_regs *regs, unsigned long vector)
{
	irq_enter_rcu();
	handle_irq_vector(regs, (unsigned int)vector);
	irq_exit_rcu();
}

extern "C" void common_interrupt(struct pt_regs *regs, unsigned long vector)
{
	irqentry_state_t state = irqentry_enter(regs);
	/* Softirqs run on exit stay on the interrupt stack too. */
	if (!sysvec_run_simple(regs, vector))
		run_on_irqstack_cond(common_interrupt_body, regs, vector);
	irqentry_exit(regs, state);
}
