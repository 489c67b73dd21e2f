// SPDX-License-Identifier: GPL-2.0
/*
 * The global load average: every LOAD_FREQ the count of runnable plus
 * uninterruptible tasks is folded into three exponentially decayed
 * averages (1, 5 and 15 minutes) in 11-bit fixed point.
 */
#include "sched.h"

#define FSHIFT 11
#define FIXED_1 (1 << FSHIFT)
#define LOAD_FREQ (5 * HZ + 1)
#define EXP_1 1884
#define EXP_5 2014
#define EXP_15 2037

static long calc_load_tasks;
static unsigned long calc_load_update_global = LOAD_FREQ;
unsigned long avenrun[3];

extern "C" void get_avenrun(unsigned long *loads, unsigned long offset, int shift)
{
	loads[0] = (avenrun[0] + offset) << shift;
	loads[1] = (avenrun[1] + offset) << shift;
	loads[2] = (avenrun[2] + offset) << shift;
}

static long calc_load_fold_active(struct rq *this_rq, long adjust)
{
	long nr_active = this_rq->nr_running - adjust;
	nr_active += (long)this_rq->nr_uninterruptible;
	long delta = 0;
	if (nr_active != this_rq->calc_load_active) {
		delta = nr_active - this_rq->calc_load_active;
		this_rq->calc_load_active = nr_active;
	}
	return delta;
}

static unsigned long calc_load(unsigned long load, unsigned long exp, unsigned long active)
{
	unsigned long newload = load * exp + active * (FIXED_1 - exp);
	if (active >= load)
		newload += FIXED_1 - 1;
	return newload / FIXED_1;
}

/* Called from the tick with the queue locked: fold this queue, and update the averages when due. */
void calc_global_load_tick(struct rq *this_rq)
{
	unsigned long now = sched_jiffies();
	if ((long)(now - this_rq->calc_load_update) < 0)
		return;
	long delta = calc_load_fold_active(this_rq, 0);
	if (delta)
		__atomic_add_fetch(&calc_load_tasks, delta, __ATOMIC_RELAXED);
	this_rq->calc_load_update += LOAD_FREQ;
	calc_global_load();
}

extern "C" void calc_global_load(void)
{
	unsigned long now = sched_jiffies();
	if ((long)(now - calc_load_update_global - 10) < 0)
		return;
	long active = __atomic_load_n(&calc_load_tasks, __ATOMIC_RELAXED);
	active = active > 0 ? active * FIXED_1 : 0;
	avenrun[0] = calc_load(avenrun[0], EXP_1, active);
	avenrun[1] = calc_load(avenrun[1], EXP_5, active);
	avenrun[2] = calc_load(avenrun[2], EXP_15, active);
	calc_load_update_global += LOAD_FREQ;
}

/*
 * A processor whose tick stops folds its share at once, and on restart
 * joins the current window instead of counting the ones it slept through.
 */
extern "C" void calc_load_nohz_start(void)
{
	long delta = calc_load_fold_active(this_rq(), 0);
	if (delta)
		__atomic_add_fetch(&calc_load_tasks, delta, __ATOMIC_RELAXED);
}

extern "C" void calc_load_nohz_stop(void)
{
	struct rq *this_rq = this_rq();
	this_rq->calc_load_update = READ_ONCE(calc_load_update_global);
	if ((long)(sched_jiffies() - this_rq->calc_load_update) < 0)
		return;
	this_rq->calc_load_update += LOAD_FREQ;
}
