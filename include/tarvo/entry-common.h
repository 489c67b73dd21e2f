/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The generic halves of every entry and exit: system calls, exceptions and
 * interrupts from user or kernel mode, and NMIs.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/percpu.h>

struct pt_regs;

typedef struct irqentry_state {
	union {
		bool exit_rcu;
		bool lockdep;
	};
} irqentry_state_t;

extern "C" {
long syscall_enter_from_user_mode(struct pt_regs *regs, long syscall);
void syscall_enter_from_user_mode_prepare(struct pt_regs *regs);
long syscall_enter_from_user_mode_work(struct pt_regs *regs, long syscall);
void syscall_exit_to_user_mode(struct pt_regs *regs);
void syscall_exit_to_user_mode_work(struct pt_regs *regs);

void enter_from_user_mode(struct pt_regs *regs);
void exit_to_user_mode_prepare(struct pt_regs *regs);
void exit_to_user_mode(void);
void irqentry_enter_from_user_mode(struct pt_regs *regs);
void irqentry_exit_to_user_mode(struct pt_regs *regs);

irqentry_state_t irqentry_enter(struct pt_regs *regs);
void irqentry_exit(struct pt_regs *regs, irqentry_state_t state);
void raw_irqentry_exit_cond_resched(void);
irqentry_state_t irqentry_nmi_enter(struct pt_regs *regs);
void irqentry_nmi_exit(struct pt_regs *regs, irqentry_state_t irq_state);

/* Syscall user dispatch ("prctl" option PR_SET_SYSCALL_USER_DISPATCH):
 * true when the call became a SIGSYS and must not run. */
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
bool syscall_user_dispatch(struct pt_regs *regs);
int set_syscall_user_dispatch(unsigned long mode, unsigned long offset, unsigned long len,
			      char __user *selector);

/* Signal delivery on the way to user mode. */
void arch_do_signal_or_restart(struct pt_regs *regs);
}

/*
 * The raw system-call trace points, until the tracing core exists: one
 * probe each, called when a task has the trace-point work bit set.
 */
extern void (*sys_enter_probe)(struct pt_regs *regs, long id);
extern void (*sys_exit_probe)(struct pt_regs *regs, long ret);

/* "randomize_kstack_offset" and the per-CPU offset it drives. */
extern bool randomize_kstack_offset;
DECLARE_PER_CPU(u32, kstack_offset);

/* Notifiers run once on the next return to user mode of this CPU. */
struct user_return_notifier {
	void (*on_user_return)(struct user_return_notifier *urn);
	struct user_return_notifier *next;
	struct user_return_notifier **pprev;
};
extern "C" {
void user_return_notifier_register(struct user_return_notifier *urn);
void user_return_notifier_unregister(struct user_return_notifier *urn);
void fire_user_return_notifiers(void);
}

/*
 * The system-call fast path, inlined into the architecture's dispatcher:
 * with no context tracking and no work bits set, entry and exit are a few
 * flag tests; anything else goes to the out-of-line functions above, which
 * run the whole sequence.
 */
#include <tarvo/sched.h>
#include <tarvo/irqflags.h>
#include <tarvo/context_tracking.h>
#include <tarvo/bitops.h>
#include <asm/processor.h>

extern "C" {
long syscall_trace_enter(struct pt_regs *regs, long syscall, unsigned long work);
void syscall_exit_work(struct pt_regs *regs, unsigned long work);
}

/* The last steps of every return to user mode, past the work loop. */
static __always_inline void arch_exit_to_user_mode_tail(struct thread_info *ti)
{
	ti->status &= ~(TS_COMPAT | TS_I386_REGS_POKED);
	if (randomize_kstack_offset)
		this_cpu_write(kstack_offset, ror32(this_cpu_read(kstack_offset), 5) ^ (u32)rdtsc());
}

static __always_inline long __syscall_enter_from_user_mode(struct pt_regs *regs, long syscall)
{
	if (unlikely(context_tracking_enabled()))
		enter_from_user_mode(regs);
	local_irq_enable();
	unsigned long work = READ_ONCE(current_thread_info()->syscall_work);
	if (unlikely(work & SYSCALL_WORK_ENTER))
		syscall = syscall_trace_enter(regs, syscall, work);
	return syscall;
}

static __always_inline void __syscall_exit_to_user_mode(struct pt_regs *regs)
{
	struct thread_info *ti = current_thread_info();
	if (unlikely(context_tracking_enabled() || (READ_ONCE(ti->syscall_work) & SYSCALL_WORK_EXIT))) {
		syscall_exit_to_user_mode(regs);
		return;
	}
	local_irq_disable();
	if (unlikely(READ_ONCE(ti->flags) & (EXIT_TO_USER_MODE_WORK | _TIF_USER_RETURN_NOTIFY)))
		exit_to_user_mode_prepare(regs);
	else
		arch_exit_to_user_mode_tail(ti);
}
