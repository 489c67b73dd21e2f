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
#include <tarvo/restart_block.h>
#include <asm/ptrace.h>
#include <asm/syscall.h>
#include <uapi/tarvo/unistd.h>

#define __NR_ia32_restart_syscall 0

int show_unhandled_signals = 1;
void (*signal_default_action_hook)(struct pt_regs *regs, int sig);

/*
 * An interruptible sleep ends for any pending signal or notification; a
 * killable one only for a pending signal, which is always fatal here.
 */
extern "C" int signal_pending_state(unsigned int state, struct task_struct *p)
{
	if (!(state & (TASK_INTERRUPTIBLE | TASK_WAKEKILL)))
		return 0;
	if (test_tsk_thread_flag(p, TIF_SIGPENDING))
		return 1;
	return (state & TASK_INTERRUPTIBLE) && test_tsk_thread_flag(p, TIF_NOTIFY_SIGNAL);
}

/* Interrupts p's interruptible sleep without a signal to deliver: its call
 * restarts on the way back to user mode. */
extern "C" void set_notify_signal(struct task_struct *p)
{
	set_tsk_thread_flag(p, TIF_NOTIFY_SIGNAL);
	wake_up_state(p, TASK_INTERRUPTIBLE);
}

extern "C" long do_no_restart_syscall(struct restart_block *parm)
{
	return -EINTR;
}

long set_restart_fn(struct restart_block *restart, long (*fn)(struct restart_block *))
{
	restart->arch_data = !!(current_thread_info()->status & TS_COMPAT);
	restart->fn = fn;
	return -ERESTART_RESTARTBLOCK;
}

static long restart_syscall(void)
{
	struct restart_block *restart = &current->restart_block;
	return restart->fn(restart);
}

extern "C" long __x64_sys_restart_syscall(const struct pt_regs *regs)
{
	return restart_syscall();
}

extern "C" long __ia32_sys_restart_syscall(const struct pt_regs *regs)
{
	return restart_syscall();
}

/*
 * A system call cut short with nothing delivered instead goes back to its
 * own instruction (every entry instruction is two bytes long): the same
 * call again, or restart_syscall in the numbering it came in with.
 */
static void syscall_restart(struct pt_regs *regs)
{
	if ((long)regs->orig_ax < 0)
		return;
	switch ((long)regs->ax) {
	case -ERESTARTNOHAND:
	case -ERESTARTSYS:
	case -ERESTARTNOINTR:
		regs->ax = regs->orig_ax;
		regs->ip -= 2;
		break;
	case -ERESTART_RESTARTBLOCK:
		if (current->restart_block.arch_data)
			regs->ax = __NR_ia32_restart_syscall;
		else
			regs->ax = __NR_restart_syscall | (regs->orig_ax & __X32_SYSCALL_BIT);
		regs->ip -= 2;
		break;
	}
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
	if (!test_tsk_thread_flag(t, TIF_SIGPENDING)) {
		syscall_restart(regs);
		return;
	}
	clear_tsk_thread_flag(t, TIF_SIGPENDING);
	int sig = t->sig_record.signo;
	if (auto hook = READ_ONCE(signal_default_action_hook))
		hook(regs, sig);
	do_exit(sig);
}
