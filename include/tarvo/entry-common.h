/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The generic halves of every entry and exit: system calls, exceptions and
 * interrupts from user or kernel mode, and NMIs.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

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
extern u32 kstack_offset;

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
