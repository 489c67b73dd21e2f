// SPDX-License-Identifier: GPL-2.0
/*
 * No-callback CPUs. The callbacks of an offloaded CPU are not advanced and
 * invoked by its own RCU core but by kernel threads: one "rcuog" thread per
 * group of CPUs advances the group's lists, asks for grace periods and
 * waits for them on the rcu_node; one "rcuo" thread per CPU invokes the
 * ready callbacks. While a list is offloaded every access holds the CPU's
 * nocb_lock.
 */
#define pr_fmt(fmt) "rcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/rcupdate.h>
#include <tarvo/cpumask.h>
#include <tarvo/bitmap.h>
#include <tarvo/kthread.h>
#include <tarvo/smp.h>
#include <tarvo/softirq.h>
#include <tarvo/irqflags.h>
#include <tarvo/jiffies.h>
#include <tarvo/bug.h>
#include "rcu.h"
#include "tree.h"

static struct cpumask rcu_nocb_mask;
/* Direct enqueues allowed per jiffy before call_rcu turns to the bypass. */
static int nocb_nobypass_lim_per_jiffy = 64;
static bool rcu_nocb_poll;
static int rcu_nocb_gp_stride = -1;
__module_param_call("rcutree.", rcu_nocb_gp_stride, &param_ops_int, &rcu_nocb_gp_stride, 0444, -1, 0);

/* Serialises the group lists against switching a CPU at run time. */
static raw_spinlock_t nocb_gp_lock[NR_CPUS];
static struct mutex nocb_cb_mutex[NR_CPUS];
static struct timer_list nocb_timer[NR_CPUS];
/* Deferred wake-up of a group's rcuog thread: by the timer only (bypass), or also from idle. */
#define RCU_NOCB_WAKE_NOT 0
#define RCU_NOCB_WAKE_BYPASS 1
#define RCU_NOCB_WAKE 2
static int nocb_defer_wakeup[NR_CPUS];

static int __init rcu_nocb_setup(char *str)
{
	rcu_state.nocb_is_setup = true;
	if (*str == '=') {
		if (bitmap_parselist(str + 1, cpumask_bits(&rcu_nocb_mask), NR_CPUS) < 0) {
			pr_warn("rcu_nocbs= bad CPU range, all CPUs set\n");
			cpumask_setall(&rcu_nocb_mask);
		}
	}
	return 1;
}
__setup("rcu_nocbs", rcu_nocb_setup);

static int __init parse_rcu_nocb_poll(char *arg)
{
	rcu_nocb_poll = true;
	return 0;
}
early_param("rcu_nocb_poll", parse_rcu_nocb_poll);

void rcu_nocb_lock_irqsave(struct rcu_data *rdp, unsigned long *flags)
{
	local_irq_save(*flags);
	if (rcu_rdp_is_offloaded(rdp))
		raw_spin_lock(&rdp->nocb_lock);
}

void rcu_nocb_unlock_irqrestore(struct rcu_data *rdp, unsigned long flags)
{
	if (rcu_rdp_is_offloaded(rdp))
		raw_spin_unlock(&rdp->nocb_lock);
	local_irq_restore(flags);
}

static void wake_nocb_gp(struct rcu_data *rdp_gp)
{
	WRITE_ONCE(rdp_gp->nocb_gp_sleep, false);
	smp_mb();
	wake_up(&rdp_gp->nocb_gp_wq);
}

static void do_nocb_deferred_wakeup_timer(struct timer_list *t)
{
	int cpu = (int)(t - nocb_timer);

	if (READ_ONCE(nocb_defer_wakeup[cpu])) {
		WRITE_ONCE(nocb_defer_wakeup[cpu], RCU_NOCB_WAKE_NOT);
		wake_nocb_gp(&rcu_data_percpu[cpu]);
	}
}

extern "C" void rcu_nocb_flush_deferred_wakeup(void)
{
	struct rcu_data *rdp_gp = rcu_data_percpu[smp_processor_id()].nocb_gp_rdp;

	if (rdp_gp && READ_ONCE(nocb_defer_wakeup[rdp_gp->cpu]) >= RCU_NOCB_WAKE) {
		WRITE_ONCE(nocb_defer_wakeup[rdp_gp->cpu], RCU_NOCB_WAKE_NOT);
		wake_nocb_gp(rdp_gp);
	}
}

/*
 * After call_rcu queued on an offloaded list (nocb_lock held, released here):
 * a list that had nothing pending needs its rcuog thread. With interrupts
 * disabled by the caller the wake-up is deferred to a timer, since the
 * caller may hold scheduler locks.
 */
void rcu_nocb_enqueued(struct rcu_data *rdp, bool was_alldone, unsigned long flags)
{
	struct rcu_data *rdp_gp = rdp->nocb_gp_rdp;

	raw_spin_unlock(&rdp->nocb_lock);
	local_irq_restore(flags);
	if (!was_alldone || rcu_nocb_poll || !rdp_gp || !READ_ONCE(rdp_gp->nocb_gp_kthread))
		return;
	if (flags & X86_EFLAGS_IF) {
		wake_nocb_gp(rdp_gp);
	} else if (READ_ONCE(nocb_defer_wakeup[rdp_gp->cpu]) < RCU_NOCB_WAKE) {
		WRITE_ONCE(nocb_defer_wakeup[rdp_gp->cpu], RCU_NOCB_WAKE);
		mod_timer(&nocb_timer[rdp_gp->cpu], jiffies + 1);
	}
}

/* The enqueuing CPU normally owns the bypass lock alone; others only contend briefly. */
static void rcu_nocb_bypass_lock(struct rcu_data *rdp)
{
	if (raw_spin_trylock(&rdp->nocb_bypass_lock))
		return;
	WARN_ON_ONCE(smp_processor_id() != rdp->cpu);
	raw_spin_lock(&rdp->nocb_bypass_lock);
}

/* nocb_bypass_lock held: moves the bypass, then rhp if given, into cblist's unassigned segment. */
static bool __rcu_nocb_flush_bypass(struct rcu_data *rdp, struct rcu_head *rhp, unsigned long j)
{
	struct rcu_cblist rcl;

	if (rhp && !READ_ONCE(rdp->nocb_bypass.len)) {
		raw_spin_unlock(&rdp->nocb_bypass_lock);
		return false;
	}
	if (rhp)
		rcu_segcblist_inc_len(&rdp->cblist);
	rcu_cblist_flush_enqueue(&rcl, &rdp->nocb_bypass, nullptr);
	if (rhp) {
		rhp->next = nullptr;
		*rcl.tail = rhp;
		rcl.tail = &rhp->next;
		rcl.len++;
	}
	rcu_segcblist_insert_pend_cbs(&rdp->cblist, &rcl);
	WRITE_ONCE(rdp->nocb_bypass_first, j);
	raw_spin_unlock(&rdp->nocb_bypass_lock);
	return true;
}

/*
 * nocb_lock held: the bypass joins cblist, followed by rhp if given. With rhp
 * and an empty bypass nothing moves and the result is false: the caller
 * queues rhp itself.
 */
bool rcu_nocb_flush_bypass(struct rcu_data *rdp, struct rcu_head *rhp, unsigned long j)
{
	if (!rcu_rdp_is_offloaded(rdp))
		return true;
	rcu_nocb_bypass_lock(rdp);
	return __rcu_nocb_flush_bypass(rdp, rhp, j);
}

/* The rcuog thread's flush: skipped while the enqueuing CPU holds the bypass. */
static bool rcu_nocb_try_flush_bypass(struct rcu_data *rdp, unsigned long j)
{
	if (!rcu_rdp_is_offloaded(rdp))
		return true;
	if (!raw_spin_trylock(&rdp->nocb_bypass_lock))
		return false;
	return __rcu_nocb_flush_bypass(rdp, nullptr, j);
}

/*
 * call_rcu on an offloaded CPU, interrupts off. A trickle of callbacks goes
 * straight to cblist (false: nocb_lock is then held and *was_alldone says
 * whether cblist had nothing pending). Past nocb_nobypass_lim_per_jiffy
 * enqueues in one jiffy they gather in the bypass instead, which moves to
 * cblist in bulk when a new jiffy starts or it reaches qhimark (true: the
 * callback is queued and every lock released).
 */
bool rcu_nocb_try_bypass(struct rcu_data *rdp, struct rcu_head *rhp, bool *was_alldone, unsigned long flags)
{
	unsigned long j = jiffies;
	long ncbs = READ_ONCE(rdp->nocb_bypass.len);
	int lim = nocb_nobypass_lim_per_jiffy;
	int c;

	if (!rcu_scheduler_fully_active) {
		raw_spin_lock(&rdp->nocb_lock);
		WARN_ON_ONCE(ncbs);
		*was_alldone = !rcu_segcblist_pend_cbs(&rdp->cblist);
		return false;
	}
	if (j == rdp->nocb_nobypass_last) {
		c = rdp->nocb_nobypass_count + 1;
	} else {
		WRITE_ONCE(rdp->nocb_nobypass_last, j);
		c = rdp->nocb_nobypass_count - lim;
		if (c > lim)
			c = lim;
		else if (c < 0)
			c = 0;
	}
	WRITE_ONCE(rdp->nocb_nobypass_count, c);

	/* A trickle: straight to cblist, behind whatever the bypass held. */
	if (c < lim) {
		raw_spin_lock(&rdp->nocb_lock);
		*was_alldone = !rcu_segcblist_pend_cbs(&rdp->cblist);
		WARN_ON_ONCE(!rcu_nocb_flush_bypass(rdp, nullptr, j));
		WARN_ON_ONCE(READ_ONCE(rdp->nocb_bypass.len));
		return false;
	}

	/* A new jiffy or a long bypass: everything moves to cblist at once. */
	if ((ncbs && j != READ_ONCE(rdp->nocb_bypass_first)) || ncbs >= qhimark) {
		unsigned long cur_gp_seq;

		raw_spin_lock(&rdp->nocb_lock);
		*was_alldone = !rcu_segcblist_pend_cbs(&rdp->cblist);
		if (!rcu_nocb_flush_bypass(rdp, rhp, j)) {
			WARN_ON_ONCE(READ_ONCE(rdp->nocb_bypass.len));
			return false;
		}
		if (j != rdp->nocb_gp_adv_time && rcu_segcblist_nextgp(&rdp->cblist, &cur_gp_seq) &&
		    rcu_seq_done(&rdp->mynode->gp_seq, cur_gp_seq) && raw_spin_trylock(&rdp->mynode->lock)) {
			rcu_segcblist_advance(&rdp->cblist, rdp->mynode->gp_seq);
			raw_spin_unlock(&rdp->mynode->lock);
			rdp->nocb_gp_adv_time = j;
		}
		/* Its rcuog thread may sleep with nothing pending: let it see the batch. */
		rcu_nocb_enqueued(rdp, *was_alldone, flags);
		return true;
	}

	/* Into the bypass. */
	rcu_nocb_bypass_lock(rdp);
	ncbs = rdp->nocb_bypass.len;
	rcu_segcblist_inc_len(&rdp->cblist);
	rcu_cblist_enqueue(&rdp->nocb_bypass, rhp);
	if (!ncbs)
		WRITE_ONCE(rdp->nocb_bypass_first, j);
	raw_spin_unlock(&rdp->nocb_bypass_lock);
	smp_mb();
	if (ncbs) {
		local_irq_restore(flags);
		return true;
	}
	/* The first one: its rcuog thread must learn there is a bypass to watch. */
	raw_spin_lock(&rdp->nocb_lock);
	*was_alldone = !rcu_segcblist_pend_cbs(&rdp->cblist);
	rcu_nocb_enqueued(rdp, *was_alldone, flags);
	return true;
}

/* A grace period ended: the rcuog threads waiting for it go on. */
void rcu_nocb_gp_cleanup(struct rcu_node *rnp)
{
	if (rcu_state.nocb_is_setup)
		wake_up_all(&rnp->nocb_gp_wq[rcu_seq_ctr(rnp->gp_seq) & 0x1]);
}

/* One pass of a group's rcuog thread: advance every member, wake its rcuo. */
static void nocb_gp_wait(struct rcu_data *my_rdp)
{
	struct rcu_node *rnp = my_rdp->mynode;
	unsigned long wait_gp_seq = 0, flags;
	bool needwait_gp = false, wake_gp = false;
	struct rcu_data *rdp;

	bool bypass = false;
	unsigned long j = jiffies;

	raw_spin_lock_irqsave(&nocb_gp_lock[my_rdp->cpu], flags);
	list_for_each_entry(rdp, &my_rdp->nocb_head_rdp, nocb_entry_rdp) {
		unsigned long cur_gp_seq;

		raw_spin_lock(&rdp->nocb_lock);
		long bypass_ncbs = READ_ONCE(rdp->nocb_bypass.len);
		if (bypass_ncbs && (time_after(j, READ_ONCE(rdp->nocb_bypass_first) + 1) || bypass_ncbs > 2 * qhimark)) {
			/* Old or long: it joins the list now. */
			(void)rcu_nocb_try_flush_bypass(rdp, j);
			bypass_ncbs = READ_ONCE(rdp->nocb_bypass.len);
		} else if (!bypass_ncbs && rcu_segcblist_empty(&rdp->cblist)) {
			raw_spin_unlock(&rdp->nocb_lock);
			continue;
		}
		if (bypass_ncbs)
			bypass = true;
		struct rcu_node *rdp_rnp = rdp->mynode;
		if (rcu_segcblist_pend_cbs(&rdp->cblist) || (rcu_segcblist_nextgp(&rdp->cblist, &cur_gp_seq) &&
							     rcu_seq_done(&rdp_rnp->gp_seq, cur_gp_seq))) {
			raw_spin_lock(&rdp_rnp->lock);
			rcu_segcblist_advance(&rdp->cblist, rdp_rnp->gp_seq);
			wake_gp |= rcu_accelerate_cbs(rdp_rnp, rdp);
			raw_spin_unlock(&rdp_rnp->lock);
		}
		if (rcu_segcblist_nextgp(&rdp->cblist, &cur_gp_seq)) {
			if (!needwait_gp || ULONG_CMP_LT(cur_gp_seq, wait_gp_seq))
				wait_gp_seq = cur_gp_seq;
			needwait_gp = true;
		}
		if (rcu_segcblist_ready_cbs(&rdp->cblist)) {
			bool sleeping = rdp->nocb_cb_sleep;

			WRITE_ONCE(rdp->nocb_cb_sleep, false);
			smp_mb();
			if (sleeping)
				wake_up(&rdp->nocb_cb_wq);
		}
		raw_spin_unlock(&rdp->nocb_lock);
	}
	WRITE_ONCE(my_rdp->nocb_gp_seq, needwait_gp ? wait_gp_seq : 0);
	WRITE_ONCE(my_rdp->nocb_gp_bypass, bypass);
	/* A bypass left behind is looked at again within two jiffies. */
	if (bypass && !rcu_nocb_poll) {
		WRITE_ONCE(nocb_defer_wakeup[my_rdp->cpu], RCU_NOCB_WAKE_BYPASS);
		mod_timer(&nocb_timer[my_rdp->cpu], jiffies + 2);
	}
	raw_spin_unlock_irqrestore(&nocb_gp_lock[my_rdp->cpu], flags);
	if (wake_gp)
		rcu_gp_kthread_wake();

	if (rcu_nocb_poll) {
		schedule_timeout_idle(1);
	} else if (!needwait_gp) {
		wait_event_idle(my_rdp->nocb_gp_wq, !READ_ONCE(my_rdp->nocb_gp_sleep));
	} else {
		wait_event_idle(rnp->nocb_gp_wq[rcu_seq_ctr(wait_gp_seq) & 0x1],
				rcu_seq_done(&rnp->gp_seq, wait_gp_seq) || !READ_ONCE(my_rdp->nocb_gp_sleep));
	}
	if (!rcu_nocb_poll) {
		raw_spin_lock_irqsave(&nocb_gp_lock[my_rdp->cpu], flags);
		if (READ_ONCE(nocb_defer_wakeup[my_rdp->cpu])) {
			WRITE_ONCE(nocb_defer_wakeup[my_rdp->cpu], RCU_NOCB_WAKE_NOT);
			del_timer(&nocb_timer[my_rdp->cpu]);
		}
		raw_spin_unlock_irqrestore(&nocb_gp_lock[my_rdp->cpu], flags);
	}
	WRITE_ONCE(my_rdp->nocb_gp_sleep, true);
	smp_mb();
	WRITE_ONCE(my_rdp->nocb_gp_seq, (unsigned long)-1);
}

static int rcu_nocb_gp_kthread(void *arg)
{
	struct rcu_data *rdp = (struct rcu_data *)arg;

	for (;;) {
		WRITE_ONCE(rdp->nocb_gp_loops, rdp->nocb_gp_loops + 1);
		nocb_gp_wait(rdp);
		cond_resched();
	}
	return 0;
}

/* One pass of a CPU's rcuo thread: invoke what is ready. */
static void nocb_cb_wait(struct rcu_data *rdp)
{
	unsigned long flags;

	wait_event_idle(rdp->nocb_cb_wq, !READ_ONCE(rdp->nocb_cb_sleep));
	mutex_lock(&nocb_cb_mutex[rdp->cpu]);
	if (rcu_rdp_is_offloaded(rdp)) {
		local_bh_disable();
		rcu_do_batch(rdp);
		local_bh_enable();
	}
	rcu_nocb_lock_irqsave(rdp, &flags);
	WRITE_ONCE(rdp->nocb_cb_sleep, !rcu_rdp_is_offloaded(rdp) || !rcu_segcblist_ready_cbs(&rdp->cblist));
	rcu_nocb_unlock_irqrestore(rdp, flags);
	mutex_unlock(&nocb_cb_mutex[rdp->cpu]);
}

static int rcu_nocb_cb_kthread(void *arg)
{
	struct rcu_data *rdp = (struct rcu_data *)arg;

	for (;;) {
		nocb_cb_wait(rdp);
		cond_resched();
	}
	return 0;
}

static void rcu_spawn_cpu_nocb_kthread(int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	struct rcu_data *rdp_gp = rdp->nocb_gp_rdp;
	struct task_struct *t;

	if (!rcu_scheduler_fully_active || !rcu_state.nocb_is_setup || rdp->nocb_cb_kthread || !rdp_gp)
		return;
	if (!rdp_gp->nocb_gp_kthread) {
		t = kthread_run(rcu_nocb_gp_kthread, rdp_gp, "rcuog/%d", rdp_gp->cpu);
		if (IS_ERR(t)) {
			WARN_ONCE(1, "%s: Could not start rcuo GP kthread, OOM is now expected behavior\n",
				  "rcu_spawn_cpu_nocb_kthread");
			return;
		}
		if (kthread_prio) {
			struct sched_param sp = { .sched_priority = kthread_prio };

			sched_setscheduler_nocheck(t, SCHED_FIFO, &sp);
		}
		WRITE_ONCE(rdp_gp->nocb_gp_kthread, t);
	}
	t = kthread_run(rcu_nocb_cb_kthread, rdp, "rcuo%c/%d", rcu_state.abbr, cpu);
	if (IS_ERR(t)) {
		WARN_ONCE(1, "%s: Could not start rcuo CB kthread, OOM is now expected behavior\n",
			  "rcu_spawn_cpu_nocb_kthread");
		return;
	}
	WRITE_ONCE(rdp->nocb_cb_kthread, t);
	WRITE_ONCE(rdp->nocb_gp_kthread, rdp_gp->nocb_gp_kthread);
}

void rcu_spawn_nocb_kthreads(void)
{
	if (!rcu_state.nocb_is_setup)
		return;
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		rcu_spawn_cpu_nocb_kthread(cpu);
	/* Callbacks queued before the threads existed. */
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		if (rcu_data_percpu[cpu].nocb_gp_rdp == &rcu_data_percpu[cpu])
			wake_nocb_gp(&rcu_data_percpu[cpu]);
}

static unsigned int int_sqrt_small(unsigned int x)
{
	unsigned int r = 0;

	while ((r + 1) * (r + 1) <= x)
		r++;
	return r;
}

/* Groups of about sqrt(nr_cpu_ids) CPUs, each led by its first CPU. */
static void rcu_organize_nocb_kthreads(void)
{
	int ls = rcu_nocb_gp_stride;
	int nl = 0;
	struct rcu_data *rdp_gp = nullptr;

	if (ls == -1) {
		ls = (int)(nr_cpu_ids / int_sqrt_small(nr_cpu_ids));
		rcu_nocb_gp_stride = ls;
	}
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];

		if (cpu >= nl) {
			nl = ((cpu + 1 + ls - 1) / ls) * ls;
			rdp_gp = rdp;
			INIT_LIST_HEAD(&rdp->nocb_head_rdp);
		}
		rdp->nocb_gp_rdp = rdp_gp;
		if (cpumask_test_cpu(cpu, &rcu_nocb_mask))
			list_add_tail(&rdp->nocb_entry_rdp, &rdp_gp->nocb_head_rdp);
	}
}

extern "C" void rcu_init_nohz(void)
{
	if (!rcu_state.nocb_is_setup)
		return;
	bool bad = false;
	for (int cpu = nr_cpu_ids; cpu < NR_CPUS; cpu++)
		if (cpumask_test_cpu(cpu, &rcu_nocb_mask)) {
			cpumask_clear_cpu(cpu, &rcu_nocb_mask);
			bad = true;
		}
	if (bad)
		pr_info("\tNote: kernel parameter 'rcu_nocbs=', 'nohz_full', or 'isolcpus=' contains nonexistent CPUs.\n");
	if (cpumask_empty(&rcu_nocb_mask))
		pr_info("\tOffload RCU callbacks from CPUs: (none).\n");
	else
		pr_info("\tOffload RCU callbacks from CPUs: %*pbl.\n", cpumask_pr_args(&rcu_nocb_mask));
	if (rcu_nocb_poll)
		pr_info("\tPoll for callbacks from no-CBs CPUs.\n");

	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];

		raw_spin_lock_init(&rdp->nocb_lock);
		raw_spin_lock_init(&rdp->nocb_bypass_lock);
		rcu_cblist_init(&rdp->nocb_bypass);
		raw_spin_lock_init(&nocb_gp_lock[cpu]);
		mutex_init(&nocb_cb_mutex[cpu]);
		timer_setup(&nocb_timer[cpu], do_nocb_deferred_wakeup_timer, 0);
		init_waitqueue_head(&rdp->nocb_cb_wq);
		init_waitqueue_head(&rdp->nocb_gp_wq);
		rdp->nocb_cb_sleep = true;
		rdp->nocb_gp_sleep = true;
		if (!cpumask_test_cpu(cpu, &rcu_nocb_mask))
			continue;
		if (!rcu_segcblist_is_enabled(&rdp->cblist))
			rcu_segcblist_init(&rdp->cblist);
		rcu_segcblist_offload(&rdp->cblist, true);
		rcu_segcblist_set_flags(&rdp->cblist, SCBL_KTHREAD_CB | SCBL_KTHREAD_GP);
		rcu_segcblist_clear_flags(&rdp->cblist, SCBL_SOFTIRQ);
	}
	rcu_organize_nocb_kthreads();
}

/* Switching a CPU at run time: runs on that CPU, interrupts off. */
struct nocb_toggle {
	struct rcu_data *rdp;
	bool offload;
};

static void rdp_offload_toggle(void *arg)
{
	struct nocb_toggle *tg = (struct nocb_toggle *)arg;
	struct rcu_data *rdp = tg->rdp;
	struct rcu_data *rdp_gp = rdp->nocb_gp_rdp;
	unsigned long flags;

	raw_spin_lock_irqsave(&nocb_gp_lock[rdp_gp->cpu], flags);
	if (tg->offload) {
		raw_spin_lock(&rdp->nocb_lock);
		rcu_segcblist_offload(&rdp->cblist, true);
		rcu_segcblist_set_flags(&rdp->cblist, SCBL_KTHREAD_CB | SCBL_KTHREAD_GP);
		rcu_segcblist_clear_flags(&rdp->cblist, SCBL_SOFTIRQ);
		list_add_tail(&rdp->nocb_entry_rdp, &rdp_gp->nocb_head_rdp);
		raw_spin_unlock(&rdp->nocb_lock);
	} else {
		raw_spin_lock(&rdp->nocb_lock);
		/* The bypass empties into the list that the CPU takes back. */
		WARN_ON_ONCE(!rcu_nocb_flush_bypass(rdp, nullptr, jiffies));
		rcu_segcblist_set_flags(&rdp->cblist, SCBL_SOFTIRQ);
		rcu_segcblist_offload(&rdp->cblist, false);
		rcu_segcblist_clear_flags(&rdp->cblist, SCBL_KTHREAD_CB | SCBL_KTHREAD_GP);
		list_del_init(&rdp->nocb_entry_rdp);
		raw_spin_unlock(&rdp->nocb_lock);
		rcu_segcblist_clear_flags(&rdp->cblist, SCBL_LOCKING);
		/* The list's own CPU takes it over from the grace period it has seen. */
		rdp->gp_seq = rdp->mynode->gp_seq - 4;
		rcu_raise_core();
	}
	raw_spin_unlock_irqrestore(&nocb_gp_lock[rdp_gp->cpu], flags);
}

static int rcu_nocb_toggle(int cpu, bool offload)
{
	struct rcu_data *rdp;
	int ret = 0;

	if (cpu < 0 || cpu >= (int)nr_cpu_ids)
		return -EINVAL;
	rdp = &rcu_data_percpu[cpu];
	mutex_lock(&rcu_state.barrier_mutex);
	if (rcu_rdp_is_offloaded(rdp) == offload) {
		mutex_unlock(&rcu_state.barrier_mutex);
		return 0;
	}
	if (!cpu_online(cpu)) {
		pr_info("NOCB: Cannot CB-%soffload offline CPU %d\n", offload ? "" : "de", cpu);
		mutex_unlock(&rcu_state.barrier_mutex);
		return -EINVAL;
	}
	if (!rdp->nocb_gp_rdp || !rdp->nocb_gp_rdp->nocb_gp_kthread) {
		WARN_ON_ONCE(rdp->nocb_gp_rdp);
		mutex_unlock(&rcu_state.barrier_mutex);
		return -EINVAL;
	}
	if (offload) {
		rcu_spawn_cpu_nocb_kthread(cpu);
		pr_info("Offloading %d\n", cpu);
	} else {
		pr_info("De-offloading %d\n", cpu);
	}
	struct nocb_toggle tg = { rdp, offload };
	/* No invocation may be under way while the list changes hands. */
	mutex_lock(&nocb_cb_mutex[cpu]);
	ret = smp_call_function_single(cpu, rdp_offload_toggle, &tg, 1);
	mutex_unlock(&nocb_cb_mutex[cpu]);
	if (!ret) {
		if (offload)
			cpumask_set_cpu(cpu, &rcu_nocb_mask);
		else
			cpumask_clear_cpu(cpu, &rcu_nocb_mask);
		wake_nocb_gp(rdp->nocb_gp_rdp);
	}
	mutex_unlock(&rcu_state.barrier_mutex);
	return ret;
}

extern "C" int rcu_nocb_cpu_offload(int cpu)
{
	return rcu_nocb_toggle(cpu, true);
}

extern "C" int rcu_nocb_cpu_deoffload(int cpu)
{
	return rcu_nocb_toggle(cpu, false);
}
