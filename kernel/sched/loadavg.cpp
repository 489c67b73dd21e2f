// SPDX-License-Identifier: GPL-2.0
/*
 * The global load average: every LOAD_FREQ the count of runnable plus
 * uninterruptible tasks is folded into three exponentially decayed
 * averages (1, 5 and 15 minutes) in 11-bit fixed point.
 *
 * Each processor folds the change of its own count on its tick. One that
 * stops its tick folds into one of two side counters instead, picked by
 * the low bit of calc_load_idx: a fold made once the window has closed
 * lands in the other counter, which the next window's update reads. The
 * timekeeping processor updates the averages 10 ticks after the window
 * closed, and catches up in bulk after a long tickless stretch.
 */
#include "sched.h"
#include "psi_calc.h"
#include <tarvo/jiffies.h>

#define FSHIFT PSI_FSHIFT
#define FIXED_1 PSI_FIXED_1
#define LOAD_FREQ (5 * HZ + 1)
#define EXP_1 1884
#define EXP_5 2014
#define EXP_15 2037

long calc_load_tasks;
unsigned long calc_load_update;
unsigned long avenrun[3];

long calc_load_nohz[2];
int calc_load_idx;

extern "C" void get_avenrun(unsigned long *loads, unsigned long offset, int shift)
{
	loads[0] = (avenrun[0] + offset) << shift;
	loads[1] = (avenrun[1] + offset) << shift;
	loads[2] = (avenrun[2] + offset) << shift;
}

long calc_load_fold_active(struct rq *this_rq, long adjust)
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

/* Called from the tick with the queue locked: fold this queue once per window. */
void calc_global_load_tick(struct rq *this_rq)
{
	if (time_before(jiffies, this_rq->calc_load_update))
		return;
	long delta = calc_load_fold_active(this_rq, 0);
	if (delta)
		__atomic_add_fetch(&calc_load_tasks, delta, __ATOMIC_RELAXED);
	this_rq->calc_load_update += LOAD_FREQ;
}

/* A processor taken down: its queue holds only the hot-plug thread, which does not count. */
void calc_load_migrate(struct rq *rq)
{
	long delta = calc_load_fold_active(rq, 1);
	if (delta)
		__atomic_add_fetch(&calc_load_tasks, delta, __ATOMIC_RELAXED);
}

/* The side counter a fold made now belongs to: the next one once the window has closed. */
static int calc_load_write_idx(void)
{
	int idx = READ_ONCE(calc_load_idx);

	/* The new window's start is published before the index flips. */
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	if (!time_before(jiffies, READ_ONCE(calc_load_update)))
		idx++;
	return idx & 1;
}

static void calc_load_nohz_fold(struct rq *rq)
{
	long delta = calc_load_fold_active(rq, 0);
	if (delta)
		__atomic_add_fetch(&calc_load_nohz[calc_load_write_idx()], delta, __ATOMIC_RELAXED);
}

/* This processor stops its tick: fold what it has now, it will not fold again until it restarts. */
extern "C" void calc_load_nohz_start(void)
{
	calc_load_nohz_fold(this_rq());
}

/* The same for a tickless processor whose tick another one runs remotely. */
void calc_load_nohz_remote(struct rq *rq)
{
	calc_load_nohz_fold(rq);
}

/* This processor restarts its tick: its next fold is in the current window, unless it already folded there. */
extern "C" void calc_load_nohz_stop(void)
{
	struct rq *this_rq = this_rq();

	this_rq->calc_load_update = READ_ONCE(calc_load_update);
	if (time_before(jiffies, this_rq->calc_load_update))
		return;
	if (time_before(jiffies, this_rq->calc_load_update + 10))
		this_rq->calc_load_update += LOAD_FREQ;
}

static long calc_load_nohz_read(void)
{
	int idx = READ_ONCE(calc_load_idx) & 1;
	if (!__atomic_load_n(&calc_load_nohz[idx], __ATOMIC_RELAXED))
		return 0;
	return __atomic_exchange_n(&calc_load_nohz[idx], 0, __ATOMIC_RELAXED);
}

/* Windows missed while every processor was tickless, all with the active count of now. */
static void calc_global_nohz(void)
{
	unsigned long sample_window = READ_ONCE(calc_load_update);

	if (!time_before(jiffies, sample_window + 10)) {
		long n = 1 + (long)(jiffies - sample_window - 10) / LOAD_FREQ;
		long active = __atomic_load_n(&calc_load_tasks, __ATOMIC_RELAXED);
		active = active > 0 ? active * FIXED_1 : 0;
		avenrun[0] = calc_load_n(avenrun[0], EXP_1, active, (unsigned int)n);
		avenrun[1] = calc_load_n(avenrun[1], EXP_5, active, (unsigned int)n);
		avenrun[2] = calc_load_n(avenrun[2], EXP_15, active, (unsigned int)n);
		WRITE_ONCE(calc_load_update, sample_window + n * LOAD_FREQ);
	}
	/* The new window first, then the counter that folds into it. */
	__atomic_thread_fence(__ATOMIC_RELEASE);
	WRITE_ONCE(calc_load_idx, calc_load_idx + 1);
}

/* Run by the timekeeping processor's tick. */
extern "C" void calc_global_load(void)
{
	unsigned long sample_window = READ_ONCE(calc_load_update);

	if (time_before(jiffies, sample_window + 10))
		return;
	long delta = calc_load_nohz_read();
	if (delta)
		__atomic_add_fetch(&calc_load_tasks, delta, __ATOMIC_RELAXED);
	long active = __atomic_load_n(&calc_load_tasks, __ATOMIC_RELAXED);
	active = active > 0 ? active * FIXED_1 : 0;
	avenrun[0] = calc_load(avenrun[0], EXP_1, active);
	avenrun[1] = calc_load(avenrun[1], EXP_5, active);
	avenrun[2] = calc_load(avenrun[2], EXP_15, active);
	WRITE_ONCE(calc_load_update, sample_window + LOAD_FREQ);
	calc_global_nohz();
}
