/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Sending signals to the current task, at their least: the signal and its
 * fault details are recorded on the task and marked pending, and the return
 * to user mode acts on them. There are no handlers yet, so every signal
 * takes its default action and ends the task.
 */
#include <tarvo/types.h>
#include <uapi/tarvo/signal.h>

struct pt_regs;
struct task_struct;

extern "C" {
int force_sig(int sig);
int force_sig_fault(int sig, int code, void __user *addr);
bool unhandled_signal(struct task_struct *tsk, int sig);
/* Cut p's interruptible sleep short with nothing to deliver: the call
 * restarts on its way back to user mode. */
void set_notify_signal(struct task_struct *p);
}
extern int show_unhandled_signals;
/* Called on the way to user mode for a task with a pending signal; a
 * hook lets the ring-3 harness collect the result instead. */
extern void (*signal_default_action_hook)(struct pt_regs *regs, int sig);
