// SPDX-License-Identifier: GPL-2.0
/*
 * Entry and exit work around system calls, exceptions and interrupts: the
 * context-tracking transitions, the per-task system-call work in its fixed
 * order, the return-to-user work, and preemption on return from an
 * interrupt that hit the kernel.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/preempt.h>
#include <tarvo/irqflags.h>
#include <tarvo/entry-common.h>
#include <tarvo/context_tracking.h>
#include <tarvo/bug.h>
#include <asm/ptrace.h>

void (*sys_enter_probe)(struct pt_regs *regs, long id);
void (*sys_exit_probe)(struct pt_regs *regs, long ret);

static void trace_sys_enter(struct pt_regs *regs, long id)
{
	if (auto probe = READ_ONCE(sys_enter_probe))
		probe(regs, id);
}

static void trace_sys_exit(struct pt_regs *regs, long ret)
{
	if (auto probe = READ_ONCE(sys_exit_probe))
		probe(regs, ret);
}

extern "C" void enter_from_user_mode(struct pt_regs *regs)
{
	if (context_tracking_enabled()) {
		WARN_ON_ONCE(ct_state() != CONTEXT_USER);
		__ct_user_exit(CONTEXT_USER);
	}
}

/*
 * The work a task asked for before its call runs. Seccomp, ptrace, audit
 * and user dispatch hang here as they arrive; the order is fixed: user
 * dispatch, ptrace, seccomp, trace point, audit.
 */
extern "C" long syscall_trace_enter(struct pt_regs *regs, long syscall, unsigned long work)
{
	/* A call turned into a signal goes no further. */
	if (work & SYSCALL_WORK_SYSCALL_USER_DISPATCH) {
		if (syscall_user_dispatch(regs))
			return -1L;
	}
	/* The number may have been changed by a tracer or a filter. */
	syscall = (int)regs->orig_ax;
	if (work & SYSCALL_WORK_SYSCALL_TRACEPOINT)
		trace_sys_enter(regs, syscall);
	return syscall;
}

extern "C" void syscall_enter_from_user_mode_prepare(struct pt_regs *regs)
{
	enter_from_user_mode(regs);
	local_irq_enable();
}

extern "C" long syscall_enter_from_user_mode_work(struct pt_regs *regs, long syscall)
{
	unsigned long work = READ_ONCE(current_thread_info()->syscall_work);
	if (work & SYSCALL_WORK_ENTER)
		syscall = syscall_trace_enter(regs, syscall, work);
	return syscall;
}

extern "C" long syscall_enter_from_user_mode(struct pt_regs *regs, long syscall)
{
	return __syscall_enter_from_user_mode(regs, syscall);
}

extern "C" void syscall_exit_work(struct pt_regs *regs, unsigned long work)
{
	/* A dispatched call did not run: nothing to report for it. */
	if (work & SYSCALL_WORK_SYSCALL_USER_DISPATCH) {
		if (unlikely(current->syscall_dispatch.on_dispatch)) {
			current->syscall_dispatch.on_dispatch = false;
			return;
		}
	}
	if (work & SYSCALL_WORK_SYSCALL_TRACEPOINT)
		trace_sys_exit(regs, (long)regs->ax);
}

extern "C" void syscall_exit_to_user_mode_work(struct pt_regs *regs)
{
	unsigned long work = READ_ONCE(current_thread_info()->syscall_work);
	if (context_tracking_enabled())
		WARN(ct_state() != CONTEXT_KERNEL, "syscall exit with context state %d\n", ct_state());
	if (work & SYSCALL_WORK_EXIT)
		syscall_exit_work(regs, work);
	local_irq_disable();
	exit_to_user_mode_prepare(regs);
}

extern "C" void syscall_exit_to_user_mode(struct pt_regs *regs)
{
	syscall_exit_to_user_mode_work(regs);
	exit_to_user_mode();
}

extern "C" void irqentry_enter_from_user_mode(struct pt_regs *regs)
{
	enter_from_user_mode(regs);
}

extern "C" void irqentry_exit_to_user_mode(struct pt_regs *regs)
{
	exit_to_user_mode_prepare(regs);
	exit_to_user_mode();
}

extern "C" irqentry_state_t irqentry_enter(struct pt_regs *regs)
{
	irqentry_state_t ret = { { false } };
	if (user_mode(regs)) {
		irqentry_enter_from_user_mode(regs);
		return ret;
	}
	if (current->flags & PF_IDLE) {
		ct_irq_enter();
		ret.exit_rcu = true;
	}
	return ret;
}

/* Preemption at interrupt return: none of the scheduler's modes preempt
 * kernel code yet, so this stays the one place that would. */
extern "C" void raw_irqentry_exit_cond_resched(void)
{
	if (!preempt_count() && need_resched()) {
		/* preempt_schedule_irq() arrives with the preemption modes. */
	}
}

extern "C" void irqentry_exit(struct pt_regs *regs, irqentry_state_t state)
{
	if (user_mode(regs)) {
		irqentry_exit_to_user_mode(regs);
	} else if (regs->flags & X86_EFLAGS_IF) {
		if (state.exit_rcu) {
			ct_irq_exit();
			return;
		}
		raw_irqentry_exit_cond_resched();
	} else if (state.exit_rcu) {
		ct_irq_exit();
	}
}

extern "C" irqentry_state_t irqentry_nmi_enter(struct pt_regs *regs)
{
	irqentry_state_t st = { { false } };
	BUG_ON((preempt_count() & NMI_MASK) == NMI_MASK);
	__preempt_count_add(NMI_OFFSET + HARDIRQ_OFFSET);
	ct_nmi_enter();
	return st;
}

extern "C" void irqentry_nmi_exit(struct pt_regs *regs, irqentry_state_t irq_state)
{
	ct_nmi_exit();
	BUG_ON(!in_nmi());
	__preempt_count_sub(NMI_OFFSET + HARDIRQ_OFFSET);
}

/* User-return notifiers: one list, one processor. */
static struct user_return_notifier *return_notifier_list;

extern "C" void user_return_notifier_register(struct user_return_notifier *urn)
{
	set_thread_flag(TIF_USER_RETURN_NOTIFY);
	urn->next = return_notifier_list;
	if (urn->next)
		urn->next->pprev = &urn->next;
	urn->pprev = &return_notifier_list;
	return_notifier_list = urn;
}

extern "C" void user_return_notifier_unregister(struct user_return_notifier *urn)
{
	*urn->pprev = urn->next;
	if (urn->next)
		urn->next->pprev = urn->pprev;
	urn->next = (struct user_return_notifier *)0x122;
	urn->pprev = (struct user_return_notifier **)0x100;
	if (!return_notifier_list)
		clear_thread_flag(TIF_USER_RETURN_NOTIFY);
}

extern "C" void fire_user_return_notifiers(void)
{
	preempt_disable();
	for (struct user_return_notifier *urn = return_notifier_list, *next; urn; urn = next) {
		next = urn->next;
		urn->on_user_return(urn);
	}
	preempt_enable();
}
