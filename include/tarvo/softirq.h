/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Software interrupts: ten deferred-work vectors raised from interrupt
 * context and run with interrupts enabled, at the last hard-interrupt exit,
 * when bottom halves are enabled again, or by this processor's
 * "ksoftirqd/%u" thread when they keep coming. Tasklets ride on two of them.
 */
#include <tarvo/percpu.h>
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>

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

/* Vectors that never wait for ksoftirqd at interrupt exit. */
#define SOFTIRQ_NOW_MASK ((1 << HI_SOFTIRQ) | (1 << TASKLET_SOFTIRQ))

extern const char *const softirq_to_name[NR_SOFTIRQS];

struct softirq_action {
	void (*action)(void);
};

struct task_struct;

extern "C" {
void open_softirq(int nr, void (*action)(void));
/* Marks nr pending; interrupts must be off. */
void __raise_softirq_irqoff(unsigned int nr);
void raise_softirq_irqoff(unsigned int nr);
void raise_softirq(unsigned int nr);
/* Runs what is pending from process context, unless in interrupt context. */
void do_softirq(void);
void __do_softirq(void);
unsigned long local_softirq_pending(void);
void local_bh_disable(void);
void local_bh_enable(void);
void _local_bh_enable(void);
void __local_bh_enable_ip(unsigned long ip, unsigned int cnt);
void softirq_init(void);
void spawn_ksoftirqd(void);
}
DECLARE_PER_CPU(struct task_struct *, ksoftirqd);
/* Passes of the processing loop and the time it may take in one call. */
#define MAX_SOFTIRQ_RESTART 10
#define MAX_SOFTIRQ_TIME_NS 2000000
/* Per processor: how often each vector ran (shown in /proc/softirqs). */
DECLARE_PER_CPU(unsigned int[NR_SOFTIRQS], softirq_stat);

/* Tasklets: small callbacks queued per processor, each queued at most once
 * and never running on two processors at a time. */
enum {
	TASKLET_STATE_SCHED,	/* queued, not yet started */
	TASKLET_STATE_RUN,	/* running */
};

struct tasklet_struct {
	struct tasklet_struct *next;
	unsigned long state;
	atomic_t count;
	bool use_callback;
	union {
		void (*func)(unsigned long data);
		void (*callback)(struct tasklet_struct *t);
	};
	unsigned long data;
};

extern "C" {
void tasklet_init(struct tasklet_struct *t, void (*func)(unsigned long), unsigned long data);
void tasklet_setup(struct tasklet_struct *t, void (*callback)(struct tasklet_struct *));
void __tasklet_schedule(struct tasklet_struct *t);
void __tasklet_hi_schedule(struct tasklet_struct *t);
void tasklet_kill(struct tasklet_struct *t);
void tasklet_unlock(struct tasklet_struct *t);
void tasklet_unlock_wait(struct tasklet_struct *t);
void tasklet_unlock_spin_wait(struct tasklet_struct *t);
}

static inline void tasklet_schedule(struct tasklet_struct *t)
{
	if (!(__atomic_fetch_or(&t->state, 1UL << TASKLET_STATE_SCHED, __ATOMIC_SEQ_CST) & (1UL << TASKLET_STATE_SCHED)))
		__tasklet_schedule(t);
}
static inline void tasklet_hi_schedule(struct tasklet_struct *t)
{
	if (!(__atomic_fetch_or(&t->state, 1UL << TASKLET_STATE_SCHED, __ATOMIC_SEQ_CST) & (1UL << TASKLET_STATE_SCHED)))
		__tasklet_hi_schedule(t);
}
static inline void tasklet_disable_nosync(struct tasklet_struct *t) { atomic_inc(&t->count); }
static inline void tasklet_disable(struct tasklet_struct *t)
{
	tasklet_disable_nosync(t);
	tasklet_unlock_wait(t);
}
static inline void tasklet_enable(struct tasklet_struct *t) { atomic_add(-1, &t->count); }
