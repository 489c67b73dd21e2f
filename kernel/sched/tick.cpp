// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's side of the tick: the high-resolution tick that ends a
 * slice at its exact end, the remote tick that a housekeeping processor
 * runs once a second for a processor whose own tick is stopped while it
 * runs one task, whether the tick may stop at all, and the warning for a
 * reschedule that the running task keeps ignoring.
 */
#include "sched.h"
#include <tarvo/atomic.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/timer.h>
#include <tarvo/tick.h>
#include <tarvo/workqueue.h>
#include <tarvo/sched/isolation.h>

/* The high-resolution tick. */

#define HRTICK_MIN_NS 10000ULL

static enum hrtimer_restart hrtick(struct hrtimer *timer)
{
	struct rq *rq = container_of(timer, struct rq, hrtick_timer);
	struct rq_flags rf;

	WARN_ON_ONCE(cpu_of(rq) != smp_processor_id());
	rq_lock(rq, &rf);
	update_rq_clock(rq);
	rq->curr->sched_class->task_tick(rq, rq->curr, 1);
	rq_unlock(rq, &rf);
	return HRTIMER_NORESTART;
}

/* On the queue's own processor, queue locked: arm at the time already chosen. */
static void hrtick_arm(struct rq *rq)
{
	hrtimer_start(&rq->hrtick_timer, ns_to_ktime(rq->hrtick_time), HRTIMER_MODE_ABS_PINNED_HARD);
}

/* A cross-processor request to arm another queue's tick. */
static void __hrtick_start(void *arg)
{
	struct rq *rq = (struct rq *)arg;
	struct rq_flags rf;

	rq_lock(rq, &rf);
	hrtick_arm(rq);
	rq_unlock(rq, &rf);
}

void hrtick_start(struct rq *rq, u64 delay)
{
	u64 delta = max(delay, HRTICK_MIN_NS);

	rq->hrtick_time = (u64)ktime_to_ns(hrtimer_cb_get_time(&rq->hrtick_timer)) + delta;
	if (rq == this_rq())
		hrtick_arm(rq);
	else
		smp_call_function_single_async(cpu_of(rq), &rq->hrtick_csd);
}

/* Whether a class may end slices on the high-resolution tick of this queue. */
bool hrtick_enabled(struct rq *rq)
{
	return cpu_active(cpu_of(rq)) && per_cpu(hrtimer_bases, cpu_of(rq)).hres_active;
}

void hrtick_clear(struct rq *rq)
{
	if (hrtimer_active(&rq->hrtick_timer))
		hrtimer_cancel(&rq->hrtick_timer);
}

void hrtick_rq_init(struct rq *rq)
{
	INIT_CSD(&rq->hrtick_csd, __hrtick_start, rq);
	hrtimer_init(&rq->hrtick_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	rq->hrtick_timer.function = hrtick;
}

/* Whether the tick may stop on a processor running what rq holds. */
bool sched_can_stop_tick(struct rq *rq)
{
	/* Deadline tasks need the tick for their runtime. */
	if (rq->dl.dl_nr_running)
		return false;
	/* Round-robin tasks share by the tick, unless one is alone. */
	if (rq->rt.rr_nr_running)
		return rq->rt.rr_nr_running == 1;
	/* FIFO tasks run until they give way. */
	if (rq->rt.rt_nr_running - rq->rt.rr_nr_running)
		return true;
	/* Fair tasks preempt each other on the tick. */
	return rq->nr_running <= 1;
}

/*
 * The remote tick. The work item of a processor whose tick may stop runs
 * every second on a housekeeping processor. Its state goes from offline (0)
 * to running (2) when the processor starts, to going offline (1) when it
 * dies, and back to 0 when the item sees that and stops re-queueing itself;
 * a processor that comes back before that finds the item still running.
 */
enum { TICK_SCHED_REMOTE_OFFLINE, TICK_SCHED_REMOTE_OFFLINING, TICK_SCHED_REMOTE_RUNNING };

struct tick_work {
	int cpu;
	atomic_t state;
	/* The delayed work: a timer that runs the item at its expiry. */
	struct timer_list timer;
	struct work_struct work;
	unsigned long runs;	/* items run, for the tests */
	unsigned long ticks;	/* of which found the tick stopped */
};

static struct tick_work tick_work_cpu[NR_CPUS];
static bool tick_work_ready;

static void tick_work_fire(struct timer_list *t)
{
	struct tick_work *tw = container_of(t, struct tick_work, timer);
	schedule_work(&tw->work);
}

/* Queued again a second from now, on a housekeeping processor. */
static void tick_work_queue(struct tick_work *tw)
{
	tw->timer.expires = jiffies + HZ;
	add_timer_on(&tw->timer, housekeeping_any_cpu(HK_TYPE_TIMER));
}

static void sched_tick_remote(struct work_struct *work)
{
	struct tick_work *tw = container_of(work, struct tick_work, work);
	int cpu = tw->cpu;
	struct rq *rq = cpu_rq(cpu);
	struct rq_flags rf;

	tw->runs++;
	if (tick_nohz_tick_stopped_cpu(cpu)) {
		rq_lock_irqsave(rq, &rf);
		struct task_struct *curr = rq->curr;
		if (cpu_online(cpu)) {
			update_rq_clock(rq);
			if (!is_idle_task(curr)) {
				/* The task ran without any tick for a long time: the stop went wrong. */
				u64 delta = rq_clock_task(rq) - curr->se.exec_start;
				WARN_ON_ONCE(delta > (u64)NSEC_PER_SEC * 3);
			}
			curr->sched_class->task_tick(rq, curr, 0);
			calc_load_nohz_remote(rq);
			tw->ticks++;
		}
		rq_unlock_irqrestore(rq, &rf);
	}
	/* Decrement unless running: running re-queues, going offline ends. */
	int os = atomic_read(&tw->state);
	while (os != TICK_SCHED_REMOTE_RUNNING && !atomic_try_cmpxchg(&tw->state, &os, os - 1))
		;
	WARN_ON_ONCE(os == TICK_SCHED_REMOTE_OFFLINE);
	if (os == TICK_SCHED_REMOTE_RUNNING)
		tick_work_queue(tw);
}

void sched_tick_start(int cpu)
{
	if (housekeeping_cpu(cpu, HK_TYPE_TICK))
		return;
	if (WARN_ON_ONCE(!tick_work_ready))
		return;
	struct tick_work *tw = &tick_work_cpu[cpu];
	int os = atomic_xchg(&tw->state, TICK_SCHED_REMOTE_RUNNING);
	WARN_ON_ONCE(os == TICK_SCHED_REMOTE_RUNNING);
	if (os == TICK_SCHED_REMOTE_OFFLINE) {
		tw->cpu = cpu;
		timer_setup(&tw->timer, tick_work_fire, 0);
		INIT_WORK(&tw->work, sched_tick_remote);
		tick_work_queue(tw);
	}
}

void sched_tick_stop(int cpu)
{
	if (housekeeping_cpu(cpu, HK_TYPE_TICK))
		return;
	if (WARN_ON_ONCE(!tick_work_ready))
		return;
	/* The item is not cancelled: it sees the new state on its next run. */
	int os = atomic_xchg(&tick_work_cpu[cpu].state, TICK_SCHED_REMOTE_OFFLINING);
	WARN_ON_ONCE(os != TICK_SCHED_REMOTE_RUNNING);
}

int sched_tick_offload_init(void)
{
	tick_work_ready = true;
	return 0;
}

/* For the tests: the items run so far for cpu, and how many found its tick stopped. */
void sched_tick_remote_counts(int cpu, unsigned long *runs, unsigned long *ticks)
{
	*runs = READ_ONCE(tick_work_cpu[cpu].runs);
	*ticks = READ_ONCE(tick_work_cpu[cpu].ticks);
}

int sched_tick_remote_state(int cpu)
{
	return atomic_read(&tick_work_cpu[cpu].state);
}

/* A reschedule the running task keeps ignoring. */

int sysctl_resched_latency_warn_ms = 100;
int sysctl_resched_latency_warn_once = 1;
static bool resched_latency_warned;

/* Queue locked: the time the pending reschedule has waited past the limit, or 0. */
u64 cpu_resched_latency(struct rq *rq)
{
	int latency_warn_ms = READ_ONCE(sysctl_resched_latency_warn_ms);

	if (sysctl_resched_latency_warn_once && resched_latency_warned)
		return 0;
	if (!test_tsk_need_resched(rq->curr) || !latency_warn_ms)
		return 0;
	if (system_state == SYSTEM_BOOTING)
		return 0;
	u64 now = rq_clock(rq);
	if (!rq->last_seen_need_resched_ns) {
		rq->last_seen_need_resched_ns = now;
		rq->ticks_without_resched = 0;
		return 0;
	}
	rq->ticks_without_resched++;
	u64 latency = now - rq->last_seen_need_resched_ns;
	if (latency <= (u64)latency_warn_ms * NSEC_PER_MSEC)
		return 0;
	resched_latency_warned = true;
	return latency;
}

void resched_latency_warn(int cpu, u64 latency)
{
	static unsigned long last;

	/* At most once an hour. */
	if (last && time_before(jiffies, last + 3600UL * HZ))
		return;
	last = jiffies ?: 1;
	WARN(1, "sched: CPU %d need_resched set for > %llu ns (%d ticks) without schedule\n", cpu, latency,
	     cpu_rq(cpu)->ticks_without_resched);
}

static int __init setup_resched_latency_warn_ms(char *str)
{
	long val;

	if (kstrtol(str, 0, &val)) {
		pr_warn("Unable to set resched_latency_warn_ms\n");
		return 1;
	}
	sysctl_resched_latency_warn_ms = (int)val;
	return 1;
}
__setup("resched_latency_warn_ms=", setup_resched_latency_warn_ms);
