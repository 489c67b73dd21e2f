// SPDX-License-Identifier: GPL-2.0
/*
 * Softirqs, tasklets and irq_work: processing at hard-interrupt exit, the
 * restart budget and the hand-over to ksoftirqd, tasklet order and
 * single queueing, irq_work claiming and order, and the NMI chains.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/softirq.h>
#include <tarvo/hardirq.h>
#include <tarvo/irq_work.h>
#include <tarvo/irqflags.h>
#include <tarvo/preempt.h>
#include <tarvo/sched.h>
#include <tarvo/string.h>
#include <tarvo/cpu.h>
#include <tarvo/cpumask.h>
#include <asm/nmi.h>
#include <asm/hw_irq.h>

/* BLOCK is unused until the block layer registers it: borrow it. */
static int block_runs, block_reraise;
static int seen_count;

static void block_action(void)
{
	block_runs++;
	seen_count = preempt_count();
	if (block_reraise > 0) {
		block_reraise--;
		raise_softirq(BLOCK_SOFTIRQ);
	}
}

/* A hard interrupt, as the entry code brackets one. */
static void fake_hardirq(void (*fn)(void))
{
	unsigned long flags;
	local_irq_save(flags);
	irq_enter_rcu();
	fn();
	irq_exit_rcu();
	local_irq_restore(flags);
}

static void raise_block(void) { __raise_softirq_irqoff(BLOCK_SOFTIRQ); }

/* Softirq state is per processor: a case that reads it stays on one. */
struct stay_on_cpu {
	cpumask_t saved;
	explicit stay_on_cpu(unsigned int cpu)
	{
		cpumask_copy(&saved, &current->cpus_mask);
		set_cpus_allowed_ptr(current, cpumask_of(cpu));
	}
	~stay_on_cpu() { set_cpus_allowed_ptr(current, &saved); }
};

static struct task_struct *my_ksoftirqd(void) { return per_cpu(ksoftirqd, smp_processor_id()); }

/* Work is left to a runnable ksoftirqd: let it run and go to sleep. */
static void settle_ksoftirqd(void)
{
	for (int i = 0; i < 20 && my_ksoftirqd() && my_ksoftirqd()->__state == TASK_RUNNING; i++)
		schedule();
}

static void softirq_raised_in_hardirq_runs_at_irq_exit(struct ktest *t)
{
	stay_on_cpu pin(0);
	open_softirq(BLOCK_SOFTIRQ, block_action);
	settle_ksoftirqd();
	block_runs = 0;
	block_reraise = 0;
	fake_hardirq(raise_block);
	KTEST_EXPECT_EQ(t, block_runs, 1);
	KTEST_EXPECT_EQ(t, seen_count & SOFTIRQ_MASK, SOFTIRQ_OFFSET);
	KTEST_EXPECT_EQ(t, seen_count & HARDIRQ_MASK, 0);
	/* Only this softirq: a tick may have raised the timer's meanwhile. */
	KTEST_EXPECT_EQ(t, local_softirq_pending() & (1U << BLOCK_SOFTIRQ), 0);
}

/* An action that raises itself again: ten passes, then ksoftirqd. */
static void softirq_flood_moves_to_ksoftirqd_after_ten_passes(struct ktest *t)
{
	stay_on_cpu pin(0);
	KTEST_EXPECT(t, my_ksoftirqd());
	open_softirq(BLOCK_SOFTIRQ, block_action);
	settle_ksoftirqd();
	block_runs = 0;
	block_reraise = 1000;
	fake_hardirq(raise_block);
	/* Ten passes at the most; fewer when the 2 ms budget ran out first (a slow host). */
	int at_exit = block_runs;
	KTEST_EXPECT(t, at_exit >= 1 && at_exit <= MAX_SOFTIRQ_RESTART);
	KTEST_EXPECT(t, local_softirq_pending() & (1 << BLOCK_SOFTIRQ));
	block_reraise = 0;
	/* The thread picks the rest up once it gets the processor. */
	for (int i = 0; i < 10 && local_softirq_pending(); i++)
		schedule();
	KTEST_EXPECT_EQ(t, local_softirq_pending(), 0);
	KTEST_EXPECT_EQ(t, block_runs, at_exit + 1);
	/* Let it go back to sleep: the next tests want it idle. */
	for (int i = 0; i < 10 && my_ksoftirqd()->__state == TASK_RUNNING; i++)
		schedule();
	KTEST_EXPECT(t, my_ksoftirqd()->__state != TASK_RUNNING);
}

static void bottom_halves_disabled_defer_to_enable(struct ktest *t)
{
	stay_on_cpu pin(0);
	open_softirq(BLOCK_SOFTIRQ, block_action);
	block_runs = 0;
	local_bh_disable();
	KTEST_EXPECT(t, in_softirq());
	fake_hardirq(raise_block);
	KTEST_EXPECT_EQ(t, block_runs, 0);
	local_bh_enable();
	KTEST_EXPECT_EQ(t, block_runs, 1);
	KTEST_EXPECT_EQ(t, preempt_count(), 0);
}

static void bad_action(void)
{
	preempt_disable();	/* and never enabled again */
}

static void action_leaking_preempt_count_is_repaired(struct ktest *t)
{
	stay_on_cpu pin(0);
	open_softirq(BLOCK_SOFTIRQ, bad_action);
	fake_hardirq(raise_block);
	KTEST_EXPECT_EQ(t, preempt_count(), 0);
	open_softirq(BLOCK_SOFTIRQ, nullptr);
}

static char order[16];
static int norder;
static void note(unsigned long c) { order[norder++] = (char)c; }

static struct tasklet_struct ta, tb, tc;

static void schedule_three(void)
{
	tasklet_schedule(&ta);
	tasklet_schedule(&tb);
	tasklet_schedule(&ta);	/* already queued: runs once */
	tasklet_hi_schedule(&tc);
}

static void tasklets_run_once_in_order_high_first(struct ktest *t)
{
	stay_on_cpu pin(0);
	norder = 0;
	tasklet_init(&ta, note, 'a');
	tasklet_init(&tb, note, 'b');
	tasklet_init(&tc, note, 'c');
	fake_hardirq(schedule_three);
	order[norder] = 0;
	KTEST_EXPECT(t, !strcmp(order, "cab"));
}

static void disabled_tasklet_waits_for_enable(struct ktest *t)
{
	stay_on_cpu pin(0);
	norder = 0;
	tasklet_init(&ta, note, 'a');
	tasklet_disable(&ta);
	fake_hardirq([] { tasklet_schedule(&ta); });
	KTEST_EXPECT_EQ(t, norder, 0);
	KTEST_EXPECT(t, local_softirq_pending() & (1 << TASKLET_SOFTIRQ));
	tasklet_enable(&ta);
	fake_hardirq([] {});
	KTEST_EXPECT_EQ(t, norder, 1);
	tasklet_kill(&ta);
	KTEST_EXPECT_EQ(t, ta.state, 0);
}

/* Tasklets of a processor going offline run behind the ones queued here. */
static void dead_processors_tasklets_move_behind_ours(struct ktest *t)
{
	if (num_online_cpus() < 2)
		return;
	norder = 0;
	tasklet_init(&ta, note, 'a');
	tasklet_init(&tb, note, 'b');
	tasklet_init(&tc, note, 'c');
	tasklet_disable(&ta);
	tasklet_disable(&tb);
	tasklet_disable(&tc);
	{
		stay_on_cpu pin(1);
		fake_hardirq([] { tasklet_schedule(&tb); tasklet_schedule(&tc); });
	}
	stay_on_cpu pin(0);
	fake_hardirq([] { tasklet_schedule(&ta); });
	KTEST_EXPECT_EQ(t, remove_cpu(1), 0);
	tasklet_enable(&ta);
	tasklet_enable(&tb);
	tasklet_enable(&tc);
	fake_hardirq([] {});
	order[norder] = 0;
	KTEST_EXPECT(t, !strcmp(order, "abc"));
	KTEST_EXPECT_EQ(t, add_cpu(1), 0);
	tasklet_kill(&ta);
	tasklet_kill(&tb);
	tasklet_kill(&tc);
}

static struct irq_work w1, w2;
static void work_note(struct irq_work *w) { note(w == &w1 ? '1' : '2'); }

/* The irq-work vector taken as the self-interrupt would deliver it. */
static void irq_work_vector(void)
{
	asm volatile("int $0xf6" ::: "memory");
}

static void irq_work_claims_once_and_runs_newest_first(struct ktest *t)
{
	norder = 0;
	init_irq_work(&w1, work_note);
	init_irq_work(&w2, work_note);
	/* With interrupts off the self-interrupt waits, and so does the tick. */
	unsigned long flags;
	local_irq_save(flags);
	unsigned int cpu = smp_processor_id();
	unsigned int before = irq_stat[cpu].apic_irq_work_irqs;
	KTEST_EXPECT(t, irq_work_queue(&w1));
	KTEST_EXPECT(t, !irq_work_queue(&w1));
	KTEST_EXPECT(t, irq_work_queue(&w2));
	KTEST_EXPECT(t, irq_work_is_pending(&w1));
	KTEST_EXPECT(t, irq_work_needs_cpu() == !irq_work_apic_self_ipi);
	irq_work_vector();
	KTEST_EXPECT_EQ(t, irq_stat[cpu].apic_irq_work_irqs, before + 1);
	order[norder] = 0;
	KTEST_EXPECT(t, !strcmp(order, "21"));
	KTEST_EXPECT(t, !irq_work_is_busy(&w1) && !irq_work_is_busy(&w2));
	KTEST_EXPECT(t, !irq_work_needs_cpu());
	local_irq_restore(flags);
}

/* Work queued on a processor runs there, from that processor's own vector. */
static void irq_work_runs_on_the_queueing_processor(struct ktest *t)
{
	if (num_online_cpus() < 2 || !irq_work_apic_self_ipi)
		return;
	static struct irq_work w;
	static int ran_on;
	ran_on = -1;
	init_irq_work(&w, [](struct irq_work *) { WRITE_ONCE(ran_on, smp_processor_id()); });
	static const unsigned int cpus[] = { 1, 0 };
	for (unsigned int cpu : cpus) {
		cpumask_t old = current->cpus_mask;
		KTEST_EXPECT_EQ(t, set_cpus_allowed_ptr(current, cpumask_of(cpu)), 0);
		WRITE_ONCE(ran_on, -1);
		KTEST_EXPECT(t, irq_work_queue(&w));
		irq_work_sync(&w);
		KTEST_EXPECT_EQ(t, READ_ONCE(ran_on), (int)cpu);
		set_cpus_allowed_ptr(current, &old);
	}
}

static struct irq_work lazy;
static void lazy_work_waits_for_the_tick(struct ktest *t)
{
	norder = 0;
	lazy = (struct irq_work)IRQ_WORK_INIT_LAZY(work_note);
	unsigned long flags;
	local_irq_save(flags);
	KTEST_EXPECT(t, irq_work_queue(&lazy));
	KTEST_EXPECT(t, irq_work_needs_cpu());
	irq_work_tick();
	local_irq_restore(flags);
	KTEST_EXPECT_EQ(t, norder, 1);
}

static int local_hits;
static int local_nmi(unsigned int type, struct pt_regs *regs)
{
	local_hits++;
	return NMI_HANDLED;
}

static void nmi_local_handler_claims_an_nmi(struct ktest *t)
{
	static struct nmiaction a = { LIST_HEAD_INIT(a.list), local_nmi, 0, 0, "ktest_local" };
	KTEST_EXPECT_EQ(t, __register_nmi_handler(NMI_LOCAL, &a), 0);
	KTEST_EXPECT_EQ(t, __register_nmi_handler(NMI_LOCAL, &a), -EINVAL);
	unsigned int normal = nmi_stats.normal, unknown = nmi_stats.unknown;
	asm volatile("int $2" ::: "memory");
	KTEST_EXPECT_EQ(t, local_hits, 1);
	KTEST_EXPECT_EQ(t, nmi_stats.normal, normal + 1);
	KTEST_EXPECT_EQ(t, nmi_stats.unknown, unknown);
	unregister_nmi_handler(NMI_LOCAL, "ktest_local");
	unregister_nmi_handler(NMI_LOCAL, "ktest_local");	/* unknown now: ignored */
	KTEST_EXPECT(t, list_empty(&a.list));
	asm volatile("int $2" ::: "memory");
	KTEST_EXPECT_EQ(t, local_hits, 1);
	KTEST_EXPECT_EQ(t, nmi_stats.unknown, unknown + 1);
	KTEST_EXPECT_EQ(t, preempt_count(), 0);
}

KTEST_SUITE(softirq,
	KTEST_CASE(softirq_raised_in_hardirq_runs_at_irq_exit),
	KTEST_CASE(softirq_flood_moves_to_ksoftirqd_after_ten_passes),
	KTEST_CASE(bottom_halves_disabled_defer_to_enable),
	KTEST_CASE(action_leaking_preempt_count_is_repaired),
	KTEST_CASE(tasklets_run_once_in_order_high_first),
	KTEST_CASE(disabled_tasklet_waits_for_enable),
	KTEST_CASE(dead_processors_tasklets_move_behind_ours),
	KTEST_CASE(irq_work_claims_once_and_runs_newest_first),
	KTEST_CASE(irq_work_runs_on_the_queueing_processor),
	KTEST_CASE(lazy_work_waits_for_the_tick),
	KTEST_CASE(nmi_local_handler_claims_an_nmi));
