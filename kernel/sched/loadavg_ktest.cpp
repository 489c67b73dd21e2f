// SPDX-License-Identifier: GPL-2.0
/*
 * The load average's windows: folds of tickless processors go to the side
 * counter of the window they belong to, the global update catches up after
 * a long tickless stretch, and a processor taken down leaves only its
 * uninterruptible sleepers behind. Each case runs with interrupts off and
 * puts the averaging state back as it found it; a fake run queue stands in
 * for the processors whose counts are folded.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/jiffies.h>
#include <tarvo/string.h>

#define LOAD_FREQ (5 * HZ + 1)

/* The averaging state, saved around a case with interrupts off. */
struct loadavg_state {
	unsigned long flags;
	unsigned long avenrun[3], update, this_update;
	long tasks, nohz[2];
	int idx;
	int cpu;
};

static struct rq fake;

static void enter(struct loadavg_state *s)
{
	local_irq_save(s->flags);
	memcpy(s->avenrun, avenrun, sizeof(avenrun));
	s->update = calc_load_update;
	s->tasks = calc_load_tasks;
	s->nohz[0] = calc_load_nohz[0];
	s->nohz[1] = calc_load_nohz[1];
	s->idx = calc_load_idx;
	s->cpu = smp_processor_id();
	s->this_update = this_rq()->calc_load_update;
	calc_load_nohz[0] = calc_load_nohz[1] = 0;
	memset(&fake, 0, sizeof(fake));
}

static void leave(struct loadavg_state *s)
{
	memcpy(avenrun, s->avenrun, sizeof(avenrun));
	calc_load_update = s->update;
	calc_load_tasks = s->tasks;
	calc_load_nohz[0] = s->nohz[0];
	calc_load_nohz[1] = s->nohz[1];
	calc_load_idx = s->idx;
	cpu_rq(s->cpu)->calc_load_update = s->this_update;
	local_irq_restore(s->flags);
}

static void tickless_folds_land_in_their_window(struct ktest *t)
{
	struct loadavg_state s;
	enter(&s);
	int idx = calc_load_idx & 1;

	/* Window still open: this window's counter. */
	calc_load_update = jiffies + 100;
	fake.nr_running = 2;
	fake.nr_uninterruptible = 1;
	calc_load_nohz_remote(&fake);
	long open_cur = calc_load_nohz[idx], open_next = calc_load_nohz[!idx];
	/* Window closed, not yet updated: the fold belongs to the next one. */
	calc_load_update = jiffies;
	fake.nr_running = 0;
	calc_load_nohz_remote(&fake);
	long closed_cur = calc_load_nohz[idx], closed_next = calc_load_nohz[!idx];
	long active = fake.calc_load_active;
	leave(&s);

	KTEST_EXPECT_EQ(t, open_cur, 3L);
	KTEST_EXPECT_EQ(t, open_next, 0L);
	KTEST_EXPECT_EQ(t, closed_cur, 3L);
	KTEST_EXPECT_EQ(t, closed_next, -2L);
	KTEST_EXPECT_EQ(t, active, 1L);
}

static void global_update_catches_up_after_a_tickless_stretch(struct ktest *t)
{
	struct loadavg_state s;
	enter(&s);
	int idx = calc_load_idx;

	/* One count folded on the tick, one aside; three whole windows missed besides the due one. */
	avenrun[0] = avenrun[1] = avenrun[2] = 0;
	calc_load_tasks = 1;
	calc_load_nohz[idx & 1] = 1;
	unsigned long now = jiffies;
	calc_load_update = now - 10 - 3 * LOAD_FREQ;
	calc_global_load();
	unsigned long load1 = avenrun[0], tasks = calc_load_tasks, next = calc_load_update;
	long aside = calc_load_nohz[idx & 1];
	int new_idx = calc_load_idx;
	/* Not yet due again: nothing changes. */
	calc_global_load();
	unsigned long again = avenrun[0];
	leave(&s);

	/* Two active: 2 × (1 − 0.92^4) ≈ 0.57, in 11-bit fixed point with the rounding of each step. */
	KTEST_EXPECT_EQ(t, load1, 1164UL);
	KTEST_EXPECT_EQ(t, again, 1164UL);
	KTEST_EXPECT_EQ(t, tasks, 2UL);
	KTEST_EXPECT_EQ(t, aside, 0L);
	KTEST_EXPECT_EQ(t, new_idx, idx + 1);
	KTEST_EXPECT_EQ(t, next, now - 10 + LOAD_FREQ);
}

static void a_negative_count_is_no_load(struct ktest *t)
{
	struct loadavg_state s;
	enter(&s);

	avenrun[0] = 2048;
	avenrun[1] = avenrun[2] = 0;
	calc_load_tasks = -3;
	calc_load_update = jiffies - 10;
	calc_global_load();
	unsigned long load1 = avenrun[0], load5 = avenrun[1];
	leave(&s);

	KTEST_EXPECT_EQ(t, load1, 1884UL);	/* one plain decay step */
	KTEST_EXPECT_EQ(t, load5, 0UL);
}

static void tick_restart_keeps_one_fold_per_window(struct ktest *t)
{
	struct loadavg_state s;
	enter(&s);
	unsigned long now = jiffies;
	struct rq *rq = this_rq();

	/* Restarted before the window closes: the next fold is at its end. */
	calc_load_update = now + 50;
	calc_load_nohz_stop();
	unsigned long open = rq->calc_load_update;
	/* Restarted within the 10 ticks' grace: its tickless fold counted for this window. */
	calc_load_update = now - 5;
	calc_load_nohz_stop();
	unsigned long grace = rq->calc_load_update;
	/* Restarted later: it folds on its next tick. */
	calc_load_update = now - 20;
	calc_load_nohz_stop();
	unsigned long late = rq->calc_load_update;
	leave(&s);

	KTEST_EXPECT_EQ(t, open, now + 50);
	KTEST_EXPECT_EQ(t, grace, now - 5 + LOAD_FREQ);
	KTEST_EXPECT_EQ(t, late, now - 20);
}

static void a_processor_taken_down_leaves_its_sleepers(struct ktest *t)
{
	struct loadavg_state s;
	enter(&s);

	/* Three counted; down to the hot-plug thread and two uninterruptible sleepers. */
	calc_load_tasks = 3;
	fake.calc_load_active = 3;
	fake.nr_running = 1;
	fake.nr_uninterruptible = 2;
	calc_load_migrate(&fake);
	long tasks = calc_load_tasks, active = fake.calc_load_active;
	leave(&s);

	KTEST_EXPECT_EQ(t, tasks, 2L);
	KTEST_EXPECT_EQ(t, active, 2L);
}

KTEST_SUITE(loadavg,
	    KTEST_CASE(tickless_folds_land_in_their_window),
	    KTEST_CASE(global_update_catches_up_after_a_tickless_stretch),
	    KTEST_CASE(a_negative_count_is_no_load),
	    KTEST_CASE(tick_restart_keeps_one_fold_per_window),
	    KTEST_CASE(a_processor_taken_down_leaves_its_sleepers));
