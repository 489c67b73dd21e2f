// SPDX-License-Identifier: GPL-2.0
/*
 * Sleepable RCU. Domains run small: callbacks queue on the boot CPU's
 * record, and one grace-period thread advances every domain that has
 * requests, re-checking reader counters until they balance.
 */
#define pr_fmt(fmt) "srcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/srcu.h>
#include <tarvo/atomic.h>
#include <tarvo/slab.h>
#include <tarvo/sched.h>
#include <tarvo/init.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include "rcu.h"

static LIST_HEAD(srcu_gp_list);
static DEFINE_SPINLOCK(srcu_gp_list_lock);
static struct task_struct *srcu_gp_task;

static inline struct srcu_data *sda_of(struct srcu_struct *ssp, int cpu) { return &ssp->sda[cpu]; }

extern "C" int init_srcu_struct(struct srcu_struct *ssp)
{
	ssp->srcu_size_state = SRCU_SIZE_SMALL;
	mutex_init(&ssp->srcu_cb_mutex);
	mutex_init(&ssp->srcu_gp_mutex);
	mutex_init(&ssp->srcu_barrier_mutex);
	spin_lock_init(&ssp->lock);
	ssp->srcu_idx = 0;
	ssp->srcu_gp_seq = 0;
	ssp->srcu_barrier_seq = 0;
	atomic_set(&ssp->srcu_barrier_cpu_cnt, 0);
	INIT_LIST_HEAD(&ssp->gp_entry);
	ssp->gp_queued = false;
	ssp->sda_is_static = false;
	ssp->sda = (struct srcu_data *)kcalloc(nr_cpu_ids, sizeof(struct srcu_data), GFP_KERNEL);
	if (!ssp->sda)
		return -ENOMEM;
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct srcu_data *sdp = sda_of(ssp, cpu);

		spin_lock_init(&sdp->lock);
		rcu_segcblist_init(&sdp->srcu_cblist);
		sdp->srcu_gp_seq_needed = ssp->srcu_gp_seq;
		sdp->cpu = cpu;
		sdp->ssp = ssp;
	}
	__atomic_store_n(&ssp->srcu_gp_seq_needed, 0, __ATOMIC_RELEASE);
	return 0;
}

extern "C" void cleanup_srcu_struct(struct srcu_struct *ssp)
{
	if (!ssp->sda)
		return;
	srcu_barrier(ssp);
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		if (WARN_ON(rcu_segcblist_n_cbs(&sda_of(ssp, cpu)->srcu_cblist)))
			return;	/* callbacks still queued: leak rather than free under them */
	if (WARN_ON(rcu_seq_state(READ_ONCE(ssp->srcu_gp_seq))) || WARN_ON(ssp->gp_queued))
		return;
	if (!ssp->sda_is_static) {
		kfree(ssp->sda);
		ssp->sda = nullptr;
	}
}

extern "C" int __srcu_read_lock(struct srcu_struct *ssp)
{
	int idx = READ_ONCE(ssp->srcu_idx) & 1;

	preempt_disable();
	sda_of(ssp, smp_processor_id())->srcu_lock_count[idx]++;
	preempt_enable();
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return idx;
}

extern "C" void __srcu_read_unlock(struct srcu_struct *ssp, int idx)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	preempt_disable();
	sda_of(ssp, smp_processor_id())->srcu_unlock_count[idx]++;
	preempt_enable();
}

/* Readers of idx are gone when the exits counted equal the entries counted. */
static bool srcu_readers_active_idx_check(struct srcu_struct *ssp, int idx)
{
	unsigned long unlocks = 0, locks = 0;

	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		unlocks += READ_ONCE(sda_of(ssp, cpu)->srcu_unlock_count[idx]);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		locks += READ_ONCE(sda_of(ssp, cpu)->srcu_lock_count[idx]);
	return locks == unlocks;
}

static void srcu_queue_gp(struct srcu_struct *ssp)
{
	unsigned long flags;

	spin_lock_irqsave(&srcu_gp_list_lock, flags);
	if (!ssp->gp_queued) {
		ssp->gp_queued = true;
		list_add_tail(&ssp->gp_entry, &srcu_gp_list);
	}
	spin_unlock_irqrestore(&srcu_gp_list_lock, flags);
	if (srcu_gp_task)
		wake_up_process(srcu_gp_task);
}

/* Domain lock held. */
static void srcu_gp_start(struct srcu_struct *ssp)
{
	struct srcu_data *sdp = sda_of(ssp, 0);

	spin_lock(&sdp->lock);
	rcu_segcblist_advance(&sdp->srcu_cblist, rcu_seq_current(&ssp->srcu_gp_seq));
	rcu_segcblist_accelerate(&sdp->srcu_cblist, rcu_seq_snap(&ssp->srcu_gp_seq));
	spin_unlock(&sdp->lock);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	rcu_seq_start(&ssp->srcu_gp_seq);
	WARN_ON_ONCE(rcu_seq_state(ssp->srcu_gp_seq) != 1);
}

static unsigned long srcu_gp_start_if_needed(struct srcu_struct *ssp, struct rcu_head *rhp)
{
	struct srcu_data *sdp = sda_of(ssp, 0);
	unsigned long flags, s;
	bool needgp = false;

	int idx = __srcu_read_lock(ssp);
	spin_lock_irqsave(&sdp->lock, flags);
	if (rhp)
		rcu_segcblist_enqueue(&sdp->srcu_cblist, rhp);
	s = rcu_seq_snap(&ssp->srcu_gp_seq);
	rcu_segcblist_advance(&sdp->srcu_cblist, rcu_seq_current(&ssp->srcu_gp_seq));
	rcu_segcblist_accelerate(&sdp->srcu_cblist, s);
	if (ULONG_CMP_LT(sdp->srcu_gp_seq_needed, s)) {
		sdp->srcu_gp_seq_needed = s;
		needgp = true;
	}
	spin_unlock_irqrestore(&sdp->lock, flags);

	if (needgp) {
		spin_lock_irqsave(&ssp->lock, flags);
		if (ULONG_CMP_LT(ssp->srcu_gp_seq_needed, s))
			__atomic_store_n(&ssp->srcu_gp_seq_needed, s, __ATOMIC_RELEASE);
		if (!rcu_seq_done(&ssp->srcu_gp_seq, s) && !rcu_seq_state(ssp->srcu_gp_seq))
			srcu_gp_start(ssp);
		spin_unlock_irqrestore(&ssp->lock, flags);
		srcu_queue_gp(ssp);
	}
	__srcu_read_unlock(ssp, idx);
	return s;
}

static void srcu_invoke_callbacks(struct srcu_struct *ssp)
{
	struct srcu_data *sdp = sda_of(ssp, 0);
	struct rcu_cblist ready;
	struct rcu_head *rhp;
	unsigned long flags;
	long n = 0;

	rcu_cblist_init(&ready);
	spin_lock_irqsave(&sdp->lock, flags);
	rcu_segcblist_advance(&sdp->srcu_cblist, rcu_seq_current(&ssp->srcu_gp_seq));
	if (sdp->srcu_cblist_invoking || !rcu_segcblist_ready_cbs(&sdp->srcu_cblist)) {
		spin_unlock_irqrestore(&sdp->lock, flags);
		return;
	}
	sdp->srcu_cblist_invoking = true;
	rcu_segcblist_extract_done_cbs(&sdp->srcu_cblist, &ready);
	spin_unlock_irqrestore(&sdp->lock, flags);

	while ((rhp = rcu_cblist_dequeue(&ready))) {
		rhp->func(rhp);
		n++;
	}
	spin_lock_irqsave(&sdp->lock, flags);
	rcu_segcblist_add_len(&sdp->srcu_cblist, -n);
	sdp->srcu_cblist_invoking = false;
	spin_unlock_irqrestore(&sdp->lock, flags);
}

/*
 * Advances one domain's grace period as far as its readers allow. Returns
 * true when the domain needs no more work now.
 */
static bool process_srcu(struct srcu_struct *ssp)
{
	unsigned long flags;
	bool idle = false;

	mutex_lock(&ssp->srcu_gp_mutex);
	spin_lock_irqsave(&ssp->lock, flags);
	if (!rcu_seq_state(ssp->srcu_gp_seq)) {
		if (!ULONG_CMP_LT(ssp->srcu_gp_seq, ssp->srcu_gp_seq_needed))
			idle = true;
		else
			srcu_gp_start(ssp);
	}
	spin_unlock_irqrestore(&ssp->lock, flags);
	if (idle) {
		mutex_unlock(&ssp->srcu_gp_mutex);
		/* A barrier may have joined callbacks whose grace period has
		 * already ended: they need no new one, only running. */
		mutex_lock(&ssp->srcu_cb_mutex);
		srcu_invoke_callbacks(ssp);
		mutex_unlock(&ssp->srcu_cb_mutex);
		return true;
	}

	if (rcu_seq_state(READ_ONCE(ssp->srcu_gp_seq)) == 1) {
		int idx = (READ_ONCE(ssp->srcu_idx) & 1) ^ 1;

		if (!srcu_readers_active_idx_check(ssp, idx))
			goto retry;
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		WRITE_ONCE(ssp->srcu_idx, ssp->srcu_idx + 1);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		spin_lock_irqsave(&ssp->lock, flags);
		WRITE_ONCE(ssp->srcu_gp_seq, ssp->srcu_gp_seq + 1);	/* second scan */
		spin_unlock_irqrestore(&ssp->lock, flags);
	}
	if (rcu_seq_state(READ_ONCE(ssp->srcu_gp_seq)) == 2) {
		int idx = (READ_ONCE(ssp->srcu_idx) & 1) ^ 1;

		if (!srcu_readers_active_idx_check(ssp, idx))
			goto retry;
		mutex_lock(&ssp->srcu_cb_mutex);
		spin_lock_irqsave(&ssp->lock, flags);
		rcu_seq_end(&ssp->srcu_gp_seq);
		bool more = ULONG_CMP_LT(ssp->srcu_gp_seq, ssp->srcu_gp_seq_needed);
		if (more)
			srcu_gp_start(ssp);
		spin_unlock_irqrestore(&ssp->lock, flags);
		mutex_unlock(&ssp->srcu_gp_mutex);
		srcu_invoke_callbacks(ssp);
		mutex_unlock(&ssp->srcu_cb_mutex);
		return !more;
	}
retry:
	mutex_unlock(&ssp->srcu_gp_mutex);
	return false;
}

/* Serves the domains with requests; while readers hold one up, lets them run and looks again. */
static int srcu_gp_kthread(void *unused)
{
	for (;;) {
		unsigned long flags;
		bool busy = false;

		set_current_state(TASK_INTERRUPTIBLE);
		spin_lock_irqsave(&srcu_gp_list_lock, flags);
		busy = !list_empty(&srcu_gp_list);
		spin_unlock_irqrestore(&srcu_gp_list_lock, flags);
		if (!busy) {
			schedule();
			continue;
		}
		__set_current_state(TASK_RUNNING);

		struct srcu_struct *ssp, *tmp;
		LIST_HEAD(work);
		spin_lock_irqsave(&srcu_gp_list_lock, flags);
		list_splice_init(&srcu_gp_list, &work);
		spin_unlock_irqrestore(&srcu_gp_list_lock, flags);
		list_for_each_entry_safe(ssp, tmp, &work, gp_entry) {
			/*
			 * Off every list and unmarked before it is looked at:
			 * a request that comes in while it is processed
			 * queues it again instead of being lost.
			 */
			spin_lock_irqsave(&srcu_gp_list_lock, flags);
			list_del_init(&ssp->gp_entry);
			ssp->gp_queued = false;
			spin_unlock_irqrestore(&srcu_gp_list_lock, flags);
			if (!process_srcu(ssp))
				srcu_queue_gp(ssp);
		}
		schedule();
	}
	return 0;
}

static int srcu_spawn_gp_kthread(void)
{
	pid_t pid = kernel_thread(srcu_gp_kthread, nullptr, "srcu_gp", 0);

	if (pid >= 0)
		srcu_gp_task = find_task_by_pid_ns(pid, nullptr);
	return 0;
}
early_initcall(srcu_spawn_gp_kthread);

extern "C" void call_srcu(struct srcu_struct *ssp, struct rcu_head *rhp, void (*func)(struct rcu_head *head))
{
	rhp->func = func;
	srcu_gp_start_if_needed(ssp, rhp);
}

struct srcu_sync {
	struct rcu_head head;
	struct completion done;
};

static void srcu_wakeme(struct rcu_head *head)
{
	complete(&container_of(head, struct srcu_sync, head)->done);
}

extern "C" void synchronize_srcu(struct srcu_struct *ssp)
{
	struct srcu_sync s;

	init_completion(&s.done);
	call_srcu(ssp, &s.head, srcu_wakeme);
	wait_for_completion(&s.done);
}

extern "C" void synchronize_srcu_expedited(struct srcu_struct *ssp)
{
	synchronize_srcu(ssp);
}

static void srcu_barrier_cb(struct rcu_head *rhp)
{
	struct srcu_data *sdp = container_of(rhp, struct srcu_data, srcu_barrier_head);
	struct srcu_struct *ssp = sdp->ssp;

	if (atomic_dec_and_test(&ssp->srcu_barrier_cpu_cnt))
		complete(&ssp->srcu_barrier_completion);
}

extern "C" void srcu_barrier(struct srcu_struct *ssp)
{
	struct srcu_data *sdp = sda_of(ssp, 0);
	unsigned long flags;
	bool queued;

	mutex_lock(&ssp->srcu_barrier_mutex);
	rcu_seq_start(&ssp->srcu_barrier_seq);
	init_completion(&ssp->srcu_barrier_completion);
	atomic_set(&ssp->srcu_barrier_cpu_cnt, 1);
	atomic_inc(&ssp->srcu_barrier_cpu_cnt);
	sdp->srcu_barrier_head.func = srcu_barrier_cb;
	spin_lock_irqsave(&sdp->lock, flags);
	queued = rcu_segcblist_entrain(&sdp->srcu_cblist, &sdp->srcu_barrier_head);
	spin_unlock_irqrestore(&sdp->lock, flags);
	if (!queued)
		atomic_dec(&ssp->srcu_barrier_cpu_cnt);
	else
		srcu_queue_gp(ssp);
	if (atomic_dec_and_test(&ssp->srcu_barrier_cpu_cnt))
		complete(&ssp->srcu_barrier_completion);
	wait_for_completion(&ssp->srcu_barrier_completion);
	rcu_seq_end(&ssp->srcu_barrier_seq);
	mutex_unlock(&ssp->srcu_barrier_mutex);
}

extern "C" unsigned long get_state_synchronize_srcu(struct srcu_struct *ssp)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return rcu_seq_snap(&ssp->srcu_gp_seq);
}

extern "C" unsigned long start_poll_synchronize_srcu(struct srcu_struct *ssp)
{
	return srcu_gp_start_if_needed(ssp, nullptr);
}

extern "C" bool poll_state_synchronize_srcu(struct srcu_struct *ssp, unsigned long cookie)
{
	if (!rcu_seq_done(&ssp->srcu_gp_seq, cookie))
		return false;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return true;
}

extern "C" unsigned long srcu_batches_completed(struct srcu_struct *ssp)
{
	return READ_ONCE(ssp->srcu_idx);
}
