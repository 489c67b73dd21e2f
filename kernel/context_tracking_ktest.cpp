// SPDX-License-Identifier: GPL-2.0
/*
 * User/kernel transitions of tracked processors, driven from ring 3. The
 * suite switches tracking on for every online processor and leaves it on:
 * run it in a boot of its own.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/preempt.h>
#include <tarvo/irqflags.h>
#include <tarvo/cpumask.h>
#include <tarvo/context_tracking.h>
#include <asm/ptrace.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define CT_R3_SAMPLE (RING3_SYS_NR_BUILTIN + 10)
#define CT_ROUNDS 16

struct ct_sample {
	int state;
	long nesting, nmi_nesting;
	int twice_enter, twice_second, exit_back;	/* the double-entry case */
	int inactive_enter, inactive_exit;	/* the same on an untracked processor */
};
static struct ct_sample samples[CT_ROUNDS];
static int nr_samples;

/* A user transition from this task's kernel side, as its return would make
 * it: twice in a row, then back; then with tracking off here. */
static void user_transitions_here(struct ct_sample *sm)
{
	struct context_tracking *ct = this_cpu_ptr(&context_tracking);
	unsigned long flags;
	local_irq_save(flags);
	__ct_user_enter(CONTEXT_USER);
	sm->twice_enter = atomic_read(&ct->state);
	__ct_user_enter(CONTEXT_USER);
	sm->twice_second = atomic_read(&ct->state);
	__ct_user_exit(CONTEXT_USER);
	sm->exit_back = atomic_read(&ct->state);

	ct->active = false;
	__ct_user_enter(CONTEXT_USER);
	sm->inactive_enter = atomic_read(&ct->state);
	__ct_user_exit(CONTEXT_USER);
	sm->inactive_exit = atomic_read(&ct->state);
	ct->active = true;
	local_irq_restore(flags);
}

static long ct_sample_call(struct pt_regs *regs)
{
	struct context_tracking *ct = this_cpu_ptr(&context_tracking);
	if (nr_samples == CT_ROUNDS)
		return -ENOSPC;
	struct ct_sample *sm = &samples[nr_samples++];
	sm->state = atomic_read(&ct->state);
	sm->nesting = ct->dynticks_nesting;
	sm->nmi_nesting = ct->dynticks_nmi_nesting;
	if (regs->di)
		user_transitions_here(sm);
	return 0;
}

/* arg: rounds; the last one also runs the transition cases. */
RING3_FN static void r3_ct_rounds(unsigned long n)
{
	for (unsigned long i = 0; i < n; i++)
		r3_syscall1(RING3_SYS_BASE + CT_R3_SAMPLE, i + 1 == n);
	asm volatile("int3");
	r3_exit(1);
}

static bool ct_setup(struct ktest *t)
{
	static bool registered;
	if (!registered) {
		registered = ring3_register_call(CT_R3_SAMPLE, ct_sample_call) == 0;
		int cpu;
		for_each_online_cpu(cpu)
			ct_cpu_track_user(cpu);
	}
	KTEST_EXPECT(t, registered);
	KTEST_EXPECT(t, context_tracking_enabled());
	return registered;
}

/*
 * Every round trip through user mode is one user entry (+6) and one exit
 * (+2) on the state word, whatever took the task into the kernel (the call
 * itself, a tick): in the kernel the context is "kernel", RCU watches, and
 * the nesting counts are those of plain kernel code.
 */
static void user_round_trips_move_the_state_word(struct ktest *t)
{
	if (!ct_setup(t))
		return;
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	nr_samples = 0;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_ct_rounds, CT_ROUNDS, &r), 0);
	ring3_space_destroy(s);
	KTEST_EXPECT_EQ(t, r.signo, SIGTRAP);
	KTEST_EXPECT_EQ(t, nr_samples, CT_ROUNDS);
	for (int i = 0; i < nr_samples; i++) {
		KTEST_EXPECT_EQ(t, samples[i].state & CT_STATE_MASK, CONTEXT_KERNEL);
		KTEST_EXPECT(t, samples[i].state & RCU_DYNTICKS_IDX);
		KTEST_EXPECT_EQ(t, samples[i].nesting, 1L);
		KTEST_EXPECT_EQ(t, samples[i].nmi_nesting, DYNTICK_IRQ_NONIDLE);
		if (i) {
			int moved = samples[i].state - samples[i - 1].state;
			if (moved < 8 || moved % 8)
				ktest_fail(t, __FILE__, __LINE__, "round %d moved the state word by %d", i, moved);
		}
	}

	/* Entering user mode twice changes the word once; RCU stops watching
	 * and starts again on the way back. Untracked, the context alone is
	 * recorded and RCU keeps watching. */
	const struct ct_sample *last = &samples[nr_samples - 1];
	KTEST_EXPECT_EQ(t, last->twice_enter, last->state + RCU_DYNTICKS_IDX + CONTEXT_USER);
	KTEST_EXPECT_EQ(t, last->twice_enter & (RCU_DYNTICKS_IDX | CT_STATE_MASK), CONTEXT_USER);
	KTEST_EXPECT_EQ(t, last->twice_second, last->twice_enter);
	KTEST_EXPECT_EQ(t, last->exit_back, last->state + 2 * RCU_DYNTICKS_IDX);
	KTEST_EXPECT_EQ(t, last->inactive_enter, last->exit_back + CONTEXT_USER);
	KTEST_EXPECT_EQ(t, last->inactive_exit, last->exit_back);
}

/* In interrupt context the task's context does not change. */
static void user_transitions_are_ignored_in_interrupts(struct ktest *t)
{
	if (!ct_setup(t))
		return;
	struct context_tracking *ct;
	unsigned long flags;
	local_irq_save(flags);
	ct = this_cpu_ptr(&context_tracking);
	int before = atomic_read(&ct->state);
	__preempt_count_add(HARDIRQ_OFFSET);
	ct_user_enter(CONTEXT_USER);
	ct_user_exit(CONTEXT_USER);
	__preempt_count_sub(HARDIRQ_OFFSET);
	KTEST_EXPECT_EQ(t, atomic_read(&ct->state), before);
	local_irq_restore(flags);
}

KTEST_SUITE(context_tracking,
	KTEST_CASE(user_round_trips_move_the_state_word),
	KTEST_CASE(user_transitions_are_ignored_in_interrupts));
