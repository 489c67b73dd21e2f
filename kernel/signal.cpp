// SPDX-License-Identifier: GPL-2.0
/*
 * Signals at their least, until delivery, handlers and masks exist: a
 * forced signal is recorded on the task with its fault details and acted
 * on at the return to user mode, where its default action ends the task.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/irqflags.h>
#include <tarvo/entry-common.h>

int show_unhandled_signals = 1;
void (*signal_default_action_hook)(struct pt_regs *regs, int sig);

/* Nothing delivers signals to sleepers yet: no sleep is cut short. */
extern "C" int signal_pending_state(unsigned int state, struct task_struct *p)
{
	return 0;
}

extern "C" int force_sig_fault(int sig, int code, void __user *addr)
{
	struct task_struct *t = current;
	/* A signal already pending is not queued again: the first details stay. */
	if (test_tsk_thread_flag(t, TIF_SIGPENDING) && t->sig_record.signo == sig)
		return 0;
	t->sig_record.signo = sig;
	t->sig_record.code = code;
	t->sig_record.addr = (unsigned long)addr;
	set_tsk_thread_flag(t, TIF_SIGPENDING);
	return 0;
}

extern "C" int force_sig(int sig)
{
	return force_sig_fault(sig, SI_KERNEL, nullptr);
}

extern "C" bool unhandled_signal(struct task_struct *tsk, int sig)
{
	return true;
}

extern "C" void arch_do_signal_or_restart(struct pt_regs *regs)
{
	struct task_struct *t = current;
	clear_tsk_thread_flag(t, TIF_NOTIFY_SIGNAL);
	if (!test_tsk_thread_flag(t, TIF_SIGPENDING))
		return;
	clear_tsk_thread_flag(t, TIF_SIGPENDING);
	int sig = t->sig_record.signo;
	if (auto hook = READ_ONCE(signal_default_action_hook))
		hook(regs, sig);
	do_exit(sig);
}
