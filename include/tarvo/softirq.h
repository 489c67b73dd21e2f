/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Software interrupts: deferred work raised from interrupt context and run
 * with interrupts enabled, before returning from the interrupt or when
 * bottom halves are enabled again.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

enum {
	HI_SOFTIRQ = 0,
	TIMER_SOFTIRQ,
	NET_TX_SOFTIRQ,
	NET_RX_SOFTIRQ,
	BLOCK_SOFTIRQ,
	IRQ_POLL_SOFTIRQ,
	TASKLET_SOFTIRQ,
	SCHED_SOFTIRQ,
	HRTIMER_SOFTIRQ,
	RCU_SOFTIRQ,
	NR_SOFTIRQS
};

struct softirq_action {
	void (*action)(void);
};

extern "C" {
void open_softirq(int nr, void (*action)(void));
/* Marks nr pending; interrupts must be off. */
void __raise_softirq_irqoff(unsigned int nr);
void raise_softirq_irqoff(unsigned int nr);
void raise_softirq(unsigned int nr);
/* Runs what is pending, unless bottom halves are disabled or already running. */
void do_softirq(void);
unsigned long local_softirq_pending(void);
void local_bh_disable(void);
void local_bh_enable(void);
}
