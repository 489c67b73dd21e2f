// SPDX-License-Identifier: GPL-2.0
/*
 * Pressure stall information.
 *
 * Every change of a task's state reaches psi_task_change or
 * psi_task_switch with the task's run queue locked. Each CPU keeps, per
 * group, counts of its I/O-waiting, memory-stalled and runnable tasks and
 * the time spent in each stall state ("some": at least one non-idle task
 * stalled; "full": all of them). An averaging pass, every two seconds
 * while anything happens, folds the per-CPU times into totals weighted by
 * each CPU's non-idle time and into 10 s, 60 s and 300 s averages.
 */
#define pr_fmt(fmt) "psi: " fmt
#include "sched.h"
#include "psi_calc.h"
#include <tarvo/psi.h>
#include <tarvo/seq_file.h>
#include <tarvo/kthread.h>
#include <tarvo/kstrtox.h>
#include <tarvo/init.h>
#include <tarvo/jiffies.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/rcupdate.h>
#include <tarvo/capability.h>
#include <tarvo/kmsg.h>
#include <tarvo/err.h>
#include <tarvo/uaccess.h>
#include <tarvo/mutex.h>

/* A pass that saw activity on another CPU, or more than itself on this one. */
/* The averaging period: 2 s and one tick, so that passes drift across ticks. */
#define PSI_FREQ (2 * HZ + 1)
#define PSI_STATE_RESCHEDULE (1 << (NR_PSI_STATES + 1))

static int psi_bug;
bool psi_enable = true;
static bool psi_disabled = true;	/* until psi_init runs */
static bool psi_cgroups_enabled = true;
static u64 psi_period;

static DEFINE_PER_CPU(struct psi_group_cpu, system_group_pcpu);
struct psi_group psi_system;

/*
 * The averaging pass runs in a kernel thread of its own: a timer, armed
 * from the scheduler with the run queue locked, wakes it when a pass is due.
 */
static struct task_struct *psi_avgs_task;
static bool psi_avgs_kick;
static bool psi_avgs_ready;

bool psi_disabled_now(void)
{
	return READ_ONCE(psi_disabled);
}

static int __init setup_psi(char *str)
{
	bool enable;
	if (!kstrtobool(str, &enable))
		psi_enable = enable;
	return 1;
}
__setup("psi=", setup_psi);

static inline struct psi_group_cpu *group_cpu(struct psi_group *group, int cpu)
{
	return per_cpu_ptr(group->pcpu, cpu);
}

/* Idle tasks are not accounted (the boot processor's has pid 0, the others' do not). */
static inline bool psi_untracked(const struct task_struct *task)
{
	return !task->pid || is_idle_task(task);
}

static inline struct psi_group *task_psi_group(struct task_struct *task)
{
	return &psi_system;
}

static void psi_avgs_timer_fn(struct timer_list *t);
static void poll_timer_fn(struct timer_list *t);

static void group_init(struct psi_group *group)
{
	unsigned int cpu;

	group->enabled = true;
	for_each_possible_cpu(cpu)
		group_cpu(group, cpu)->seq = 0;
	group->avg_last_update = sched_clock();
	group->avg_next_update = group->avg_last_update + psi_period;
	mutex_init(&group->avgs_lock);
	INIT_LIST_HEAD(&group->avg_triggers);
	memset(group->avg_nr_triggers, 0, sizeof(group->avg_nr_triggers));
	timer_setup(&group->avgs_timer, psi_avgs_timer_fn, TIMER_IRQSAFE);
	group->avgs_pending = false;

	atomic_set(&group->rtpoll_scheduled, 0);
	mutex_init(&group->rtpoll_trigger_lock);
	INIT_LIST_HEAD(&group->rtpoll_triggers);
	group->rtpoll_min_period = U32_MAX;
	group->rtpoll_next_update = ULLONG_MAX;
	init_waitqueue_head(&group->rtpoll_wait);
	timer_setup(&group->rtpoll_timer, poll_timer_fn, 0);
	group->rtpoll_task = nullptr;
}

void psi_init(void)
{
	if (!psi_enable) {
		psi_disabled = true;
		psi_cgroups_enabled = false;
		return;
	}
	psi_period = (u64)PSI_FREQ * TICK_NSEC;
	psi_system.pcpu = &system_group_pcpu;
	group_init(&psi_system);
	WRITE_ONCE(psi_disabled, false);
}

/* Per-CPU records: written with the run queue locked, read by sequence. */

static inline void psi_write_begin(struct psi_group_cpu *groupc)
{
	WRITE_ONCE(groupc->seq, groupc->seq + 1);
	smp_wmb();
}

static inline void psi_write_end(struct psi_group_cpu *groupc)
{
	smp_wmb();
	WRITE_ONCE(groupc->seq, groupc->seq + 1);
}

static void get_recent_times(struct psi_group *group, int cpu, enum psi_aggregators aggregator, u32 *times,
			     u32 *pchanged_states, bool from_avgs)
{
	struct psi_group_cpu *groupc = group_cpu(group, cpu);
	int current_cpu = raw_smp_processor_id();
	unsigned int tasks[NR_PSI_TASK_COUNTS] = {};
	u64 now, state_start;
	u32 state_mask, seq;

	/* A consistent snapshot of the times and the state they run in. */
	do {
		seq = READ_ONCE(groupc->seq);
		smp_rmb();
		if (seq & 1) {
			cpu_relax();
			continue;
		}
		now = sched_clock_cpu(cpu);
		memcpy(times, groupc->times, sizeof(groupc->times));
		state_mask = groupc->state_mask;
		state_start = groupc->state_start;
		if (cpu == current_cpu)
			memcpy(tasks, groupc->tasks, sizeof(groupc->tasks));
		smp_rmb();
	} while ((seq & 1) || READ_ONCE(groupc->seq) != seq);

	*pchanged_states = 0;
	for (int s = 0; s < NR_PSI_STATES; s++) {
		/* The state still running counts up to now. */
		if (state_mask & (1U << s))
			times[s] += (u32)(now - state_start);
		u32 delta = times[s] - groupc->times_prev[aggregator][s];
		groupc->times_prev[aggregator][s] = times[s];
		times[s] = delta;
		if (delta)
			*pchanged_states |= 1U << s;
	}

	/*
	 * The averaging pass must not keep itself alive: on its own CPU it
	 * is always running, so only more than itself counts there.
	 */
	if (from_avgs) {
		bool reschedule;
		if (cpu == current_cpu)
			reschedule = tasks[NR_RUNNING] + tasks[NR_IOWAIT] + tasks[NR_MEMSTALL] > 1;
		else
			reschedule = *pchanged_states & (1U << PSI_NONIDLE);
		if (reschedule)
			*pchanged_states |= PSI_STATE_RESCHEDULE;
	}
}

static void collect_percpu_times(struct psi_group *group, enum psi_aggregators aggregator, u32 *pchanged_states,
				 bool from_avgs = false)
{
	u64 deltas[NR_PSI_STATES - 1] = {};
	unsigned long nonidle_total = 0;
	u32 changed_states = 0;
	unsigned int cpu;

	/*
	 * Each CPU's stall time is weighted by its non-idle time, so that
	 * idle CPUs do not dilute the pressure of busy ones.
	 */
	for_each_possible_cpu(cpu) {
		u32 times[NR_PSI_STATES];
		u32 cpu_changed_states;

		get_recent_times(group, cpu, aggregator, times, &cpu_changed_states, from_avgs);
		changed_states |= cpu_changed_states;
		u32 nonidle = nsecs_to_jiffies(times[PSI_NONIDLE]);
		nonidle_total += nonidle;
		for (int s = 0; s < PSI_NONIDLE; s++)
			deltas[s] += (u64)times[s] * nonidle;
	}
	for (int s = 0; s < NR_PSI_STATES - 1; s++)
		group->total[aggregator][s] += deltas[s] / max(nonidle_total, 1UL);
	if (pchanged_states)
		*pchanged_states = changed_states;
}

static u64 update_averages(struct psi_group *group, u64 now)
{
	struct psi_avgs a = { group->avg_total, group->total[PSI_AVGS], group->avg, &group->avg_last_update,
			      group->avg_next_update };
	return psi_update_averages(&a, now, psi_period);
}

static void psi_avgs_queue(struct psi_group *group, unsigned long delay)
{
	if (!READ_ONCE(psi_avgs_ready))
		return;
	if (__atomic_exchange_n(&group->avgs_pending, true, __ATOMIC_ACQ_REL))
		return;
	mod_timer(&group->avgs_timer, jiffies + delay);
}

static u64 update_triggers(struct psi_group *group, u64 now, bool *update_total, enum psi_aggregators aggregator);

static void psi_avgs_work(struct psi_group *group)
{
	u32 changed_states;
	bool update_total = false;

	mutex_lock(&group->avgs_lock);
	u64 now = sched_clock();
	collect_percpu_times(group, PSI_AVGS, &changed_states, true);
	/*
	 * Missed periods are caught up in one step by the averaging, so a
	 * pass that finds the CPUs idle stops here until the next change.
	 */
	if (now >= group->avg_next_update) {
		update_triggers(group, now, &update_total, PSI_AVGS);
		group->avg_next_update = update_averages(group, now);
	}
	if (changed_states & PSI_STATE_RESCHEDULE)
		psi_avgs_queue(group, nsecs_to_jiffies(group->avg_next_update - now) + 1);
	mutex_unlock(&group->avgs_lock);
}

static void psi_avgs_timer_fn(struct timer_list *t)
{
	__atomic_store_n(&psi_avgs_kick, true, __ATOMIC_RELEASE);
	if (psi_avgs_task)
		wake_up_process(psi_avgs_task);
}

static int psi_avgs_thread(void *data)
{
	struct psi_group *group = (struct psi_group *)data;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (!__atomic_exchange_n(&psi_avgs_kick, false, __ATOMIC_ACQ_REL)) {
			schedule();
			continue;
		}
		__set_current_state(TASK_RUNNING);
		__atomic_store_n(&group->avgs_pending, false, __ATOMIC_RELEASE);
		psi_avgs_work(group);
	}
	return 0;
}

static int __init psi_avgs_init(void)
{
	if (psi_disabled)
		return 0;
	struct task_struct *t = kthread_create(psi_avgs_thread, &psi_system, "psi_avgs");
	if (IS_ERR(t))
		return PTR_ERR(t);
	psi_avgs_task = t;
	wake_up_process(t);
	WRITE_ONCE(psi_avgs_ready, true);
	psi_avgs_queue(&psi_system, PSI_FREQ);
	return 0;
}
late_initcall(psi_avgs_init);

/* Scheduler hooks. */

static void psi_schedule_rtpoll_work(struct psi_group *group, unsigned long delay, bool force);

static void psi_group_change(struct psi_group *group, int cpu, unsigned int clear, unsigned int set,
			     u64 now, bool wake_clock)
{
	struct psi_group_cpu *groupc = group_cpu(group, cpu);
	u32 state_mask;

	psi_write_begin(groupc);

	/* The on-CPU bit is not a count: it is carried in the mask. */
	if (clear & TSK_ONCPU) {
		state_mask = 0;
		clear &= ~TSK_ONCPU;
	} else if (set & TSK_ONCPU) {
		state_mask = PSI_ONCPU;
		set &= ~TSK_ONCPU;
	} else {
		state_mask = groupc->state_mask & PSI_ONCPU;
	}

	for (unsigned int m = clear; m; m &= m - 1) {
		unsigned int t = __builtin_ctz(m);
		if (groupc->tasks[t]) {
			groupc->tasks[t]--;
		} else if (!psi_bug) {
			printk_deferred(KERN_ERR "psi: task underflow! cpu=%d t=%d tasks=[%u %u %u %u] clear=%x set=%x\n",
					cpu, t, groupc->tasks[0], groupc->tasks[1], groupc->tasks[2], groupc->tasks[3],
					clear, set);
			psi_bug = 1;
		}
	}
	for (unsigned int m = set; m; m &= m - 1)
		groupc->tasks[__builtin_ctz(m)]++;

	if (!group->enabled) {
		/* Paused: keep the clock moving so that nothing runs backwards on restart. */
		if (groupc->state_mask & (1U << PSI_NONIDLE))
			psi_record_times(groupc, now);
		groupc->state_mask = state_mask;
		psi_write_end(groupc);
		return;
	}

	state_mask |= psi_state_mask(groupc->tasks, state_mask & PSI_ONCPU,
				     (state_mask & PSI_ONCPU) && cpu_curr(cpu)->in_memstall);
	psi_record_times(groupc, now);
	groupc->state_mask = state_mask;
	psi_write_end(groupc);

	if (state_mask & group->rtpoll_states)
		psi_schedule_rtpoll_work(group, 1, false);
	if (wake_clock && !READ_ONCE(group->avgs_pending))
		psi_avgs_queue(group, PSI_FREQ);
}

static void psi_flags_change(struct task_struct *task, int clear, int set)
{
	if (((task->psi_flags & set) || (task->psi_flags & clear) ^ clear) && !psi_bug) {
		printk_deferred(KERN_ERR "psi: inconsistent task state! task=%d:%s cpu=%d psi_flags=%x clear=%x set=%x\n",
				task->pid, task->comm, task_cpu(task), task->psi_flags, clear, set);
		psi_bug = 1;
	}
	task->psi_flags &= ~clear;
	task->psi_flags |= set;
}

void psi_task_change(struct task_struct *task, int clear, int set)
{
	if (psi_untracked(task))
		return;
	psi_flags_change(task, clear, set);
	int cpu = task_cpu(task);
	u64 now = sched_clock_cpu(cpu);
	for (struct psi_group *group = task_psi_group(task); group; group = group->parent)
		psi_group_change(group, cpu, clear, set, now, true);
}

void psi_task_switch(struct task_struct *prev, struct task_struct *next, bool sleep)
{
	struct psi_group *group, *common = nullptr;
	int cpu = task_cpu(prev);
	u64 now = sched_clock_cpu(cpu);

	if (!psi_untracked(next)) {
		psi_flags_change(next, 0, TSK_ONCPU);
		/* Groups shared with prev already have a task on this CPU. */
		for (group = task_psi_group(next); group; group = group->parent) {
			if (group_cpu(group, cpu)->state_mask & PSI_ONCPU) {
				common = group;
				break;
			}
			psi_group_change(group, cpu, 0, TSK_ONCPU, now, true);
		}
	}

	if (!psi_untracked(prev)) {
		int clear = TSK_ONCPU, set = 0;
		bool wake_clock = true;

		if (sleep) {
			clear |= TSK_RUNNING;
			if (prev->in_memstall)
				clear |= TSK_MEMSTALL_RUNNING;
			if (prev->in_iowait)
				set |= TSK_IOWAIT;
			/* The averaging pass going to sleep must not wake itself. */
			if (prev == psi_avgs_task)
				wake_clock = false;
		}
		psi_flags_change(prev, clear, set);

		for (group = task_psi_group(prev); group && group != common; group = group->parent)
			psi_group_change(group, cpu, clear, set, now, wake_clock);

		/* Above the common groups only a change of prev's own state shows. */
		if ((prev->psi_flags ^ next->psi_flags) & ~TSK_ONCPU) {
			clear &= ~TSK_ONCPU;
			for (; group; group = group->parent)
				psi_group_change(group, cpu, clear, set, now, wake_clock);
		}
	}
}

void psi_enqueue(struct task_struct *p, int flags)
{
	int clear = 0, set = TSK_RUNNING;

	if (psi_disabled_now() || (flags & ENQUEUE_RESTORE))
		return;
	if (p->in_memstall)
		set |= TSK_MEMSTALL_RUNNING;
	if ((flags & (ENQUEUE_WAKEUP | ENQUEUE_MIGRATED)) == ENQUEUE_WAKEUP) {
		if (p->in_iowait)
			clear |= TSK_IOWAIT;
	} else if (p->in_memstall) {
		set |= TSK_MEMSTALL;
	}
	psi_task_change(p, clear, set);
}

void psi_dequeue(struct task_struct *p, int flags)
{
	/* A sleep is a dequeue followed by a switch, which does the accounting. */
	if (psi_disabled_now() || (flags & (DEQUEUE_SLEEP | DEQUEUE_SAVE)))
		return;
	psi_task_change(p, p->psi_flags, 0);
}

/* A sleeping task woken onto another CPU leaves its sleep states behind. */
void psi_ttwu_dequeue(struct task_struct *p)
{
	if (psi_disabled_now() || !p->psi_flags)
		return;
	struct rq_flags rf;
	struct rq *rq = __task_rq_lock(p, &rf);
	psi_task_change(p, p->psi_flags, 0);
	__task_rq_unlock(rq, &rf);
}

void psi_sched_switch(struct task_struct *prev, struct task_struct *next, bool sleep)
{
	if (!psi_disabled_now())
		psi_task_switch(prev, next, sleep);
}

/* Memory stall sections. */

void psi_memstall_enter(unsigned long *flags)
{
	struct rq_flags rf;

	if (psi_disabled_now())
		return;
	*flags = current->in_memstall;
	if (*flags)
		return;
	local_irq_disable();
	struct rq *rq = this_rq();
	rq_lock(rq, &rf);
	current->in_memstall = 1;
	psi_task_change(current, 0, TSK_MEMSTALL | TSK_MEMSTALL_RUNNING);
	rq_unlock(rq, &rf);
	local_irq_enable();
}

void psi_memstall_leave(unsigned long *flags)
{
	struct rq_flags rf;

	if (psi_disabled_now() || *flags)
		return;
	local_irq_disable();
	struct rq *rq = this_rq();
	rq_lock(rq, &rf);
	current->in_memstall = 0;
	psi_task_change(current, TSK_MEMSTALL | TSK_MEMSTALL_RUNNING, 0);
	rq_unlock(rq, &rf);
	local_irq_enable();
}

/* Reading. */

int psi_show(struct seq_file *m, struct psi_group *group, enum psi_res res)
{
	if (psi_disabled_now())
		return -EOPNOTSUPP;

	mutex_lock(&group->avgs_lock);
	u64 now = sched_clock();
	collect_percpu_times(group, PSI_AVGS, nullptr);
	if (now >= group->avg_next_update)
		group->avg_next_update = update_averages(group, now);
	mutex_unlock(&group->avgs_lock);

	for (int full = 0; full < 2; full++) {
		unsigned long avg[3] = {};
		u64 total = 0;

		/* Processor "full" is not defined for the whole system. */
		if (!(group == &psi_system && res == PSI_CPU && full)) {
			for (int w = 0; w < 3; w++)
				avg[w] = group->avg[res * 2 + full][w];
			total = group->total[PSI_AVGS][res * 2 + full] / NSEC_PER_USEC;
		}
		seq_printf(m, "%s avg10=%lu.%02lu avg60=%lu.%02lu avg300=%lu.%02lu total=%llu\n",
			   full ? "full" : "some", PSI_LOAD_INT(avg[0]), PSI_LOAD_FRAC(avg[0]), PSI_LOAD_INT(avg[1]),
			   PSI_LOAD_FRAC(avg[1]), PSI_LOAD_INT(avg[2]), PSI_LOAD_FRAC(avg[2]),
			   (unsigned long long)total);
	}
	return 0;
}

/* Triggers. */

static void psi_trigger_notify(struct psi_trigger *t)
{
	/* Triggers opened through a cgroup's file notify through it; only /proc-style ones exist yet. */
	wake_up_interruptible(&t->event_wait);
}

static u64 update_triggers(struct psi_group *group, u64 now, bool *update_total, enum psi_aggregators aggregator)
{
	struct list_head *triggers = aggregator == PSI_AVGS ? &group->avg_triggers : &group->rtpoll_triggers;
	u64 *aggregator_total = aggregator == PSI_AVGS ? group->avg_total : group->rtpoll_total;
	u64 *total = group->total[aggregator];
	struct psi_trigger *t;

	list_for_each_entry(t, triggers, node) {
		bool new_stall = aggregator_total[t->state] != total[t->state];

		/* Nothing new and nothing waiting to be signalled. */
		if (!new_stall && !t->pending_event)
			continue;
		if (new_stall) {
			*update_total = true;
			u64 growth = psi_window_update(&t->win, now, total[t->state]);
			if (!t->pending_event) {
				if (growth < t->threshold)
					continue;
				t->pending_event = true;
			}
		}
		/* At most one event per window; a crossing inside it stays pending. */
		if (now < t->last_event_time + t->win.size)
			continue;
		if (__atomic_exchange_n(&t->event, 1, __ATOMIC_SEQ_CST) == 0)
			psi_trigger_notify(t);
		t->last_event_time = now;
		t->pending_event = false;
	}
	return now + group->rtpoll_min_period;
}

static void psi_schedule_rtpoll_work(struct psi_group *group, unsigned long delay, bool force)
{
	/* Only one wake-up at a time; the worker clears the mark when it stops. */
	if (atomic_xchg(&group->rtpoll_scheduled, 1) && !force)
		return;
	rcu_read_lock();
	struct task_struct *task = rcu_dereference(group->rtpoll_task);
	if (likely(task))
		mod_timer(&group->rtpoll_timer, jiffies + delay);
	else
		atomic_set(&group->rtpoll_scheduled, 0);
	rcu_read_unlock();
}

static void poll_timer_fn(struct timer_list *t)
{
	struct psi_group *group = from_timer(group, t, rtpoll_timer);
	atomic_set(&group->rtpoll_wakeup, 1);
	wake_up_interruptible(&group->rtpoll_wait);
}

static void init_rtpoll_triggers(struct psi_group *group, u64 now)
{
	struct psi_trigger *t;
	list_for_each_entry(t, &group->rtpoll_triggers, node)
		psi_window_reset(&t->win, now, group->total[PSI_POLL][t->state], 0);
	memcpy(group->rtpoll_total, group->total[PSI_POLL], sizeof(group->rtpoll_total));
	group->rtpoll_next_update = now + group->rtpoll_min_period;
}

static void psi_rtpoll_work(struct psi_group *group)
{
	bool force_reschedule = false, update_total = false;
	u32 changed_states;

	mutex_lock(&group->rtpoll_trigger_lock);
	u64 now = sched_clock();
	if (now > group->rtpoll_until) {
		/* Polling ends: a state change from here on must schedule us again. */
		atomic_set(&group->rtpoll_scheduled, 0);
		smp_mb();
	} else {
		force_reschedule = true;
	}

	collect_percpu_times(group, PSI_POLL, &changed_states);
	if (changed_states & group->rtpoll_states) {
		/* A burst of activity starts a polling period. */
		if (now > group->rtpoll_until)
			init_rtpoll_triggers(group, now);
		/* Keep polling for ten updates after the last change. */
		group->rtpoll_until = now + group->rtpoll_min_period * UPDATES_PER_WINDOW;
	}
	if (now > group->rtpoll_until) {
		group->rtpoll_next_update = ULLONG_MAX;
		goto out;
	}
	if (now >= group->rtpoll_next_update) {
		group->rtpoll_next_update = update_triggers(group, now, &update_total, PSI_POLL);
		if (update_total)
			memcpy(group->rtpoll_total, group->total[PSI_POLL], sizeof(group->rtpoll_total));
	}
	psi_schedule_rtpoll_work(group, nsecs_to_jiffies(group->rtpoll_next_update - now) + 1, force_reschedule);
out:
	mutex_unlock(&group->rtpoll_trigger_lock);
}

static int psi_rtpoll_worker(void *data)
{
	struct psi_group *group = (struct psi_group *)data;

	sched_set_fifo_low(current);
	for (;;) {
		___wait_event(group->rtpoll_wait,
			      atomic_cmpxchg(&group->rtpoll_wakeup, 1, 0) || kthread_should_stop(),
			      TASK_INTERRUPTIBLE, 0);
		if (kthread_should_stop())
			break;
		psi_rtpoll_work(group);
	}
	return 0;
}

struct psi_trigger *psi_trigger_create(struct psi_group *group, char *buf, enum psi_res res, struct file *file,
				       struct kernfs_open_file *of)
{
	enum psi_states state;
	u32 threshold_us, window_us;

	if (psi_disabled_now())
		return (struct psi_trigger *)ERR_PTR(-EOPNOTSUPP);
	/* Polling triggers run a real-time thread: they need the privilege. */
	bool privileged = capable(CAP_SYS_RESOURCE);
	int ret = psi_trigger_parse(buf, res, privileged, &state, &threshold_us, &window_us);
	if (ret)
		return (struct psi_trigger *)ERR_PTR(ret);

	struct psi_trigger *t = (struct psi_trigger *)kzalloc(sizeof(*t), GFP_KERNEL);
	if (!t)
		return (struct psi_trigger *)ERR_PTR(-ENOMEM);
	t->group = group;
	t->state = state;
	t->threshold = (u64)threshold_us * NSEC_PER_USEC;
	t->win.size = (u64)window_us * NSEC_PER_USEC;
	psi_window_reset(&t->win, sched_clock(), group->total[PSI_POLL][t->state], 0);
	t->event = 0;
	t->last_event_time = 0;
	t->of = of;
	if (!of)
		init_waitqueue_head(&t->event_wait);
	t->pending_event = false;
	t->aggregator = privileged ? PSI_POLL : PSI_AVGS;
	INIT_LIST_HEAD(&t->node);

	if (privileged) {
		mutex_lock(&group->rtpoll_trigger_lock);
		if (!rcu_dereference(group->rtpoll_task)) {
			struct task_struct *task = kthread_create(psi_rtpoll_worker, group, "psimon");
			if (IS_ERR(task)) {
				kfree(t);
				mutex_unlock(&group->rtpoll_trigger_lock);
				return (struct psi_trigger *)task;
			}
			atomic_set(&group->rtpoll_wakeup, 0);
			wake_up_process(task);
			rcu_assign_pointer(group->rtpoll_task, task);
		}
		list_add(&t->node, &group->rtpoll_triggers);
		group->rtpoll_min_period = min(group->rtpoll_min_period, t->win.size / UPDATES_PER_WINDOW);
		group->rtpoll_nr_triggers[t->state]++;
		group->rtpoll_states |= 1U << t->state;
		mutex_unlock(&group->rtpoll_trigger_lock);
	} else {
		mutex_lock(&group->avgs_lock);
		list_add(&t->node, &group->avg_triggers);
		group->avg_nr_triggers[t->state]++;
		mutex_unlock(&group->avgs_lock);
	}
	return t;
}

void psi_trigger_destroy(struct psi_trigger *t)
{
	struct task_struct *task_to_destroy = nullptr;

	if (!t)
		return;
	struct psi_group *group = t->group;
	/* Wake pollers so that they stop waiting on this trigger. */
	if (!t->of)
		wake_up_interruptible(&t->event_wait);

	if (t->aggregator == PSI_AVGS) {
		mutex_lock(&group->avgs_lock);
		if (!list_empty(&t->node)) {
			list_del(&t->node);
			group->avg_nr_triggers[t->state]--;
		}
		mutex_unlock(&group->avgs_lock);
	} else {
		mutex_lock(&group->rtpoll_trigger_lock);
		if (!list_empty(&t->node)) {
			struct psi_trigger *tmp;
			u64 period = ULLONG_MAX;

			list_del(&t->node);
			group->rtpoll_nr_triggers[t->state]--;
			if (!group->rtpoll_nr_triggers[t->state])
				group->rtpoll_states &= ~(1U << t->state);
			list_for_each_entry(tmp, &group->rtpoll_triggers, node)
				period = min(period, tmp->win.size / UPDATES_PER_WINDOW);
			group->rtpoll_min_period = period;
			/* The last polling trigger takes the thread with it. */
			if (group->rtpoll_states == 0) {
				group->rtpoll_until = 0;
				task_to_destroy = group->rtpoll_task;
				rcu_assign_pointer(group->rtpoll_task, (struct task_struct *)nullptr);
				timer_delete(&group->rtpoll_timer);
			}
		}
		mutex_unlock(&group->rtpoll_trigger_lock);
	}

	/*
	 * The scheduler may still be arming the timer with the old thread
	 * pointer: wait for it. The thread takes the trigger lock itself, so
	 * it is stopped outside it.
	 */
	synchronize_rcu();
	if (task_to_destroy) {
		kthread_stop(task_to_destroy);
		timer_delete_sync(&group->rtpoll_timer);
		atomic_set(&group->rtpoll_scheduled, 0);
	}
	kfree(t);
}

#ifndef EPOLLOUT
#define EPOLLOUT 0x00000004
#endif
#ifndef EPOLLWRNORM
#define EPOLLWRNORM 0x00000100
#endif
#define PSI_POLL_DEFAULT (EPOLLIN | EPOLLRDNORM | EPOLLOUT | EPOLLWRNORM)

unsigned int psi_trigger_poll(struct psi_trigger **trigger_ptr, struct file *file, struct poll_table_struct *wait)
{
	unsigned int ret = PSI_POLL_DEFAULT;

	if (psi_disabled_now())
		return ret | EPOLLERR | EPOLLPRI;
	struct psi_trigger *t = __atomic_load_n(trigger_ptr, __ATOMIC_ACQUIRE);
	if (!t)
		return ret | EPOLLERR | EPOLLPRI;
	/* The poll table is registered by the file's own poll operation. */
	if (__atomic_exchange_n(&t->event, 0, __ATOMIC_SEQ_CST))
		ret |= EPOLLPRI;
	return ret;
}

/* The pressure files. */

struct psi_open_file {
	enum psi_res res;
	struct mutex lock;
	struct psi_trigger *trigger;
};

const struct psi_file_entry psi_file_entries[3] = {
	{ "pressure/io", PSI_IO, 0666 },
	{ "pressure/memory", PSI_MEM, 0666 },
	{ "pressure/cpu", PSI_CPU, 0666 },
};

#define PSI_WRITE_MAX 32

extern "C" struct psi_open_file *psi_file_open(enum psi_res res)
{
	if ((unsigned)res >= NR_PSI_RESOURCES)
		return (struct psi_open_file *)ERR_PTR(-EINVAL);
	struct psi_open_file *f = (struct psi_open_file *)kzalloc(sizeof(*f), GFP_KERNEL);
	if (!f)
		return (struct psi_open_file *)ERR_PTR(-ENOMEM);
	f->res = res;
	mutex_init(&f->lock);
	return f;
}

extern "C" int psi_file_show(struct seq_file *m, struct psi_open_file *f)
{
	return psi_show(m, &psi_system, f->res);
}

/* One trigger per open file, written as "some|full <threshold us> <window us>". */
extern "C" long psi_file_write_kbuf(struct psi_open_file *f, char *buf)
{
	if (psi_disabled_now())
		return -EOPNOTSUPP;
	mutex_lock(&f->lock);
	if (__atomic_load_n(&f->trigger, __ATOMIC_RELAXED)) {
		mutex_unlock(&f->lock);
		return -EBUSY;
	}
	struct psi_trigger *t = psi_trigger_create(&psi_system, buf, f->res, nullptr, nullptr);
	if (IS_ERR(t)) {
		mutex_unlock(&f->lock);
		return PTR_ERR(t);
	}
	__atomic_store_n(&f->trigger, t, __ATOMIC_RELEASE);
	mutex_unlock(&f->lock);
	return 0;
}

extern "C" long psi_file_write(struct psi_open_file *f, const char __user *ubuf, size_t n)
{
	char buf[PSI_WRITE_MAX];

	if (psi_disabled_now())
		return -EOPNOTSUPP;
	if (!n)
		return -EINVAL;
	size_t len = n < sizeof(buf) ? n : sizeof(buf);
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len - 1] = '\0';
	long ret = psi_file_write_kbuf(f, buf);
	return ret ? ret : (long)n;
}

extern "C" unsigned int psi_file_poll(struct psi_open_file *f, struct poll_table_struct *wait)
{
	return psi_trigger_poll(&f->trigger, nullptr, wait);
}

extern "C" void psi_file_release(struct psi_open_file *f)
{
	mutex_lock(&f->lock);
	psi_trigger_destroy(f->trigger);
	f->trigger = nullptr;
	mutex_unlock(&f->lock);
	kfree(f);
}

extern "C" int psi_proc_init(int (*create)(const struct psi_file_entry *entry))
{
	if (psi_disabled_now())
		return 0;
	for (const struct psi_file_entry &e : psi_file_entries) {
		int ret = create(&e);
		if (ret)
			return ret;
	}
	return (int)ARRAY_SIZE(psi_file_entries);
}
