// SPDX-License-Identifier: GPL-2.0
/*
 * Expedited grace periods. Instead of waiting for CPUs to pass quiescent
 * states on their own, the driver examines every CPU that might be inside
 * a read-side section: idle and offline CPUs count at once, the rest get an
 * interrupt whose handler reports a quiescent state or arranges for the
 * reader's outermost unlock to report one. Tasks switched out inside a
 * read-side section when the grace period starts hold it up until they
 * leave their sections. The expedited grace periods have their own
 * sequence counter and their own bits in the rcu_node.
 */
#define pr_fmt(fmt) "rcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_wait.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/irqflags.h>
#include <tarvo/jiffies.h>
#include <tarvo/bug.h>
#include "rcu.h"
#include "tree.h"

static inline struct rcu_data *this_rdp(void) { return &rcu_data_percpu[smp_processor_id()]; }

static void rcu_exp_gp_seq_start(void)
{
	rcu_seq_start(&rcu_state.expedited_sequence);
	WARN_ON_ONCE(rcu_seq_state(rcu_state.expedited_sequence) != 1);
}

static void rcu_exp_gp_seq_end(void)
{
	WARN_ON_ONCE(!rcu_seq_state(rcu_state.expedited_sequence));
	rcu_seq_end(&rcu_state.expedited_sequence);
	smp_mb();
}

static unsigned long rcu_exp_gp_seq_snap(void)
{
	smp_mb();
	unsigned long s = rcu_seq_snap(&rcu_state.expedited_sequence);
	return s;
}

static bool rcu_exp_gp_seq_done(unsigned long s)
{
	return rcu_seq_done(&rcu_state.expedited_sequence, s);
}

/* Root lock held: the expedited grace period may end. */
static bool sync_rcu_exp_done(struct rcu_node *rnp)
{
	return !rnp->exp_blocked && !READ_ONCE(rnp->expmask);
}

static bool sync_rcu_exp_done_unlocked(struct rcu_node *rnp)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	bool ret = sync_rcu_exp_done(rnp);
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	return ret;
}

/*
 * Node locked, interrupts off; releases the lock. While a node has nothing
 * left to wait for, clear its bit in its parent; the root's waiter is woken
 * once the root has nothing left. Returns whether to wake it.
 */
static bool __rcu_report_exp_rnp_locked(struct rcu_node *rnp)
{
	for (;;) {
		if (!sync_rcu_exp_done(rnp)) {
			raw_spin_unlock(&rnp->lock);
			return false;
		}
		if (!rnp->parent) {
			raw_spin_unlock(&rnp->lock);
			return true;
		}
		unsigned long mask = rnp->grpmask;

		raw_spin_unlock(&rnp->lock);
		rnp = rnp->parent;
		raw_spin_lock(&rnp->lock);
		if (!(rnp->expmask & mask)) {
			raw_spin_unlock(&rnp->lock);
			return false;
		}
		WRITE_ONCE(rnp->expmask, rnp->expmask & ~mask);
	}
}

static void __rcu_report_exp_rnp(struct rcu_node *rnp, bool wake, unsigned long flags)
{
	bool done = __rcu_report_exp_rnp_locked(rnp);

	local_irq_restore(flags);
	if (done && wake) {
		smp_mb();
		wake_up(&rcu_state.expedited_wq);
	}
}

/* A node may have nothing left to wait for: carry that upwards. */
void rcu_report_exp_rnp(struct rcu_node *rnp)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	__rcu_report_exp_rnp(rnp, true, flags);
}

static void rcu_report_exp_cpu_mult(struct rcu_node *rnp, unsigned long mask, bool wake)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	if (!(rnp->expmask & mask)) {
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		return;
	}
	WRITE_ONCE(rnp->expmask, rnp->expmask & ~mask);
	__rcu_report_exp_rnp(rnp, wake, flags);
}

void rcu_report_exp_rdp(struct rcu_data *rdp)
{
	WRITE_ONCE(rdp->cpu_no_qs_exp, false);
	rcu_report_exp_cpu_mult(rdp->mynode, rdp->grpmask, true);
}

/* Node lock held: a reader is switched out on a CPU that still owes a quiescent state. */
void rcu_exp_note_blocked(struct rcu_node *rnp, struct rcu_data *rdp, struct task_struct *t)
{
	if ((rnp->expmask & rdp->grpmask) && !t->rcu_blocks_exp) {
		t->rcu_blocks_exp = true;
		rnp->exp_blocked++;
	}
}

/*
 * Node lock held, interrupts off: a task leaves its read-side section.
 * Returns true when the node may have nothing left to wait for; the caller
 * then reports it with rcu_report_exp_rnp once it dropped the lock.
 */
bool rcu_exp_unblock(struct rcu_node *rnp, struct task_struct *t)
{
	if (!t->rcu_blocks_exp)
		return false;
	t->rcu_blocks_exp = false;
	rnp->exp_blocked--;
	return sync_rcu_exp_done(rnp);
}

/* A CPU going offline owes nothing. */
void rcu_exp_cpu_offline(struct rcu_data *rdp)
{
	struct rcu_node *rnp = rdp->mynode;
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	rnp->expmaskinitnext &= ~rdp->grpmask;
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	rcu_report_exp_rdp(rdp);
}

/* Returns true if someone else's grace period covers `s`; else holds exp_mutex with one started. */
static bool exp_funnel_lock(unsigned long s)
{
	struct rcu_node *rnp = rcu_get_root();

	if (ULONG_CMP_LT(READ_ONCE(rnp->exp_seq_rq), s) && mutex_trylock(&rcu_state.exp_mutex))
		goto fastpath;
	if (rcu_exp_gp_seq_done(s))
		return true;
	raw_spin_lock(&rnp->exp_lock);
	if (ULONG_CMP_GE(rnp->exp_seq_rq, s)) {
		/* Someone else drives a grace period that covers ours. */
		raw_spin_unlock(&rnp->exp_lock);
		wait_event(rnp->exp_wq[rcu_seq_ctr(s) & 0x3], rcu_exp_gp_seq_done(s));
		return true;
	}
	WRITE_ONCE(rnp->exp_seq_rq, s);
	raw_spin_unlock(&rnp->exp_lock);
	mutex_lock(&rcu_state.exp_mutex);
fastpath:
	if (rcu_exp_gp_seq_done(s)) {
		mutex_unlock(&rcu_state.exp_mutex);
		return true;
	}
	rcu_exp_gp_seq_start();
	unsigned long flags;
	raw_spin_lock_irqsave(&rnp->lock, flags);
	rcu_poll_gp_seq_start(&rcu_state.gp_seq_polled_exp_snap);
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	return false;
}

/*
 * The interrupt on a CPU that might be inside a read-side section. Outside
 * any section, with neither preemption nor bottom halves disabled (or taken
 * from idle), the CPU is quiescent now. Otherwise the next scheduling point,
 * or the outermost unlock, reports.
 */
static void rcu_exp_handler(void *unused)
{
	struct rcu_data *rdp = this_rdp();
	struct rcu_node *rnp = rdp->mynode;
	struct task_struct *t = current;
	int nesting = t->rcu_read_lock_nesting;

	if (!(READ_ONCE(rnp->expmask) & rdp->grpmask))
		return;
	if (!nesting) {
		/* The call arrives in hard-interrupt context: look below that. */
		if (!(preempt_count() & 0xffff) || rdp->irq_nesting_idle || (t->flags & PF_IDLE)) {
			rcu_report_exp_rdp(rdp);
			return;
		}
		WRITE_ONCE(rdp->cpu_no_qs_exp, true);
		set_tsk_need_resched(t);
		return;
	}
	if (nesting > 0) {
		raw_spin_lock(&rnp->lock);
		if (rnp->expmask & rdp->grpmask) {
			WRITE_ONCE(rdp->cpu_no_qs_exp, true);
			WRITE_ONCE(t->rcu_read_unlock_special, t->rcu_read_unlock_special | RCU_SPECIAL_EXP_HINT);
		}
		raw_spin_unlock(&rnp->lock);
		return;
	}
	WARN_ON_ONCE(1);
}

static void __sync_rcu_exp_select_node_cpus(struct rcu_node *rnp)
{
	unsigned long flags, mask_ofl_test = 0, mask_ofl_ipi = 0;
	struct task_struct *t;
	int self;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	self = smp_processor_id();
	for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];
		unsigned long mask = rdp->grpmask;

		if (!(rnp->expmask & mask))
			continue;
		int snap = rcu_dynticks_snap(rdp);
		if (cpu == self || !(rnp->qsmaskinitnext & mask) || rcu_dynticks_in_eqs(snap))
			mask_ofl_test |= mask;
		else
			rdp->exp_dynticks_snap = snap;
	}
	mask_ofl_ipi = rnp->expmask & ~mask_ofl_test;
	/* Every task already switched out inside a section holds it up. */
	list_for_each_entry(t, &rnp->blkd_tasks, rcu_node_entry) {
		if (!t->rcu_blocks_exp) {
			t->rcu_blocks_exp = true;
			rnp->exp_blocked++;
		}
	}
	raw_spin_unlock_irqrestore(&rnp->lock, flags);

	for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];
		unsigned long mask = rdp->grpmask;

		if (!(mask_ofl_ipi & mask))
			continue;
retry_ipi:
		if (rcu_dynticks_snap(rdp) != rdp->exp_dynticks_snap) {
			mask_ofl_test |= mask;
			continue;
		}
		preempt_disable();
		if (cpu == smp_processor_id()) {
			preempt_enable();
			mask_ofl_test |= mask;
			continue;
		}
		int ret = smp_call_function_single(cpu, rcu_exp_handler, nullptr, 0);
		preempt_enable();
		if (!ret) {
			rcu_state.n_exp_ipis++;
			continue;
		}
		/* Failed: the CPU is going offline. */
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if ((rnp->qsmaskinitnext & mask) && (rnp->expmask & mask)) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			schedule_timeout_idle(1);
			goto retry_ipi;
		}
		if (rnp->expmask & mask)
			mask_ofl_test |= mask;
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
	if (mask_ofl_test)
		rcu_report_exp_cpu_mult(rnp, mask_ofl_test, false);
}

/* CPUs seen online for the first time since the last expedited grace period join the tree's masks. */
static void sync_exp_reset_tree_hotplug(void)
{
	int ncpus = __atomic_load_n(&rcu_state.ncpus, __ATOMIC_ACQUIRE);
	struct rcu_node *rnp;
	unsigned long flags;

	if (ncpus == rcu_state.ncpus_snap)
		return;
	rcu_state.ncpus_snap = ncpus;
	rcu_for_each_leaf_node(rnp) {
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (rnp->expmaskinit == rnp->expmaskinitnext) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			continue;
		}
		unsigned long oldmask = rnp->expmaskinit;
		rnp->expmaskinit = rnp->expmaskinitnext;
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		if (oldmask)
			continue;
		/* First CPU of this leaf: set its bit upwards until an ancestor had one. */
		unsigned long mask = rnp->grpmask;
		for (struct rcu_node *up = rnp->parent; up; up = up->parent) {
			raw_spin_lock_irqsave(&up->lock, flags);
			bool had = up->expmaskinit;
			up->expmaskinit |= mask;
			raw_spin_unlock_irqrestore(&up->lock, flags);
			if (had)
				break;
			mask = up->grpmask;
		}
	}
}

static void sync_rcu_exp_select_cpus(void)
{
	struct rcu_node *rnp;
	unsigned long flags;

	sync_exp_reset_tree_hotplug();
	rcu_for_each_node_breadth_first(rnp) {
		raw_spin_lock_irqsave(&rnp->lock, flags);
		WARN_ON_ONCE(rnp->expmask);
		WRITE_ONCE(rnp->expmask, rnp->expmaskinit);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
	rcu_for_each_leaf_node(rnp)
		__sync_rcu_exp_select_node_cpus(rnp);
}

static bool synchronize_rcu_expedited_wait_once(long tlimit)
{
	struct rcu_node *rnp = rcu_get_root();
	struct wait_queue_entry wait;
	long left = tlimit;

	init_wait_entry(&wait, WQ_FLAG_EXCLUSIVE);
	for (;;) {
		prepare_to_wait_exclusive(&rcu_state.expedited_wq, &wait, TASK_UNINTERRUPTIBLE);
		if (sync_rcu_exp_done_unlocked(rnp) || left <= 0)
			break;
		left = schedule_timeout(left);
	}
	finish_wait(&rcu_state.expedited_wq, &wait);
	return sync_rcu_exp_done_unlocked(rnp);
}

static void synchronize_rcu_expedited_stall(unsigned long jiffies_start)
{
	struct rcu_node *rnp = rcu_get_root();
	struct task_struct *t;
	unsigned long flags;
	int ndetected = 0;

	pr_err("INFO: %s detected expedited stalls on CPUs/tasks: {", rcu_state.name);
	struct rcu_node *leaf;
	rcu_for_each_leaf_node(leaf) {
		raw_spin_lock_irqsave(&leaf->lock, flags);
		list_for_each_entry(t, &leaf->blkd_tasks, rcu_node_entry) {
			if (!t->rcu_blocks_exp)
				continue;
			pr_cont(" P%d", t->pid);
			ndetected++;
		}
		for (int cpu = leaf->grplo; cpu <= leaf->grphi; cpu++) {
			struct rcu_data *rdp = &rcu_data_percpu[cpu];
			unsigned long mask = rdp->grpmask;

			if (!(READ_ONCE(leaf->expmask) & mask))
				continue;
			ndetected++;
			pr_cont(" %d-%c%c%c%c", cpu, "O."[!!cpu_online(cpu)], "o."[!!(leaf->expmaskinit & mask)],
				"N."[!!(leaf->expmaskinitnext & mask)], "D."[!!rdp->cpu_no_qs_exp]);
		}
		raw_spin_unlock_irqrestore(&leaf->lock, flags);
	}
	pr_cont(" } %lu jiffies s: %lu root: %#lx/%c\n", jiffies - jiffies_start, rcu_state.expedited_sequence,
		READ_ONCE(rnp->expmask), "T."[!(rcu_is_leaf_node(rnp) && rnp->exp_blocked)]);
	if (ndetected)
		pr_err("blocking rcu_node structures (internal RCU debug):\n");
}

static void synchronize_rcu_expedited_wait(void)
{
	unsigned long jiffies_start = jiffies;
	unsigned long jiffies_stall = rcu_exp_jiffies_till_stall_check();

	for (;;) {
		if (synchronize_rcu_expedited_wait_once((long)jiffies_stall))
			return;
		if (rcu_stall_is_suppressed())
			continue;
		synchronize_rcu_expedited_stall(jiffies_start);
		jiffies_stall = 3 * rcu_exp_jiffies_till_stall_check() + 3;
		panic_on_rcu_stall();
	}
}

static void rcu_exp_wait_wake(unsigned long s)
{
	struct rcu_node *rnp = rcu_get_root();
	unsigned long flags;

	synchronize_rcu_expedited_wait();
	mutex_lock(&rcu_state.exp_wake_mutex);
	raw_spin_lock_irqsave(&rnp->lock, flags);
	rcu_poll_gp_seq_end(&rcu_state.gp_seq_polled_exp_snap);
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	rcu_exp_gp_seq_end();
	if (ULONG_CMP_LT(READ_ONCE(rnp->exp_seq_rq), s)) {
		raw_spin_lock(&rnp->exp_lock);
		if (ULONG_CMP_LT(rnp->exp_seq_rq, s))
			WRITE_ONCE(rnp->exp_seq_rq, s);
		raw_spin_unlock(&rnp->exp_lock);
	}
	smp_mb();
	wake_up_all(&rnp->exp_wq[rcu_seq_ctr(s) & 0x3]);
	mutex_unlock(&rcu_state.exp_wake_mutex);
}

extern "C" void synchronize_rcu_expedited(void)
{
	struct rcu_node *rnp = rcu_get_root();
	unsigned long flags, s;

	if (!rcu_scheduler_active || !READ_ONCE(rcu_state.gp_kthread)) {
		/* One task, or none yet to drive grace periods: this is one. */
		raw_spin_lock_irqsave(&rnp->lock, flags);
		rcu_poll_gp_seq_start(&rcu_state.gp_seq_polled_exp_snap);
		rcu_poll_gp_seq_end(&rcu_state.gp_seq_polled_exp_snap);
		WARN_ON_ONCE(!rcu_scheduler_active && num_online_cpus() > 1);
		rcu_state.expedited_sequence += (1 << RCU_SEQ_CTR_SHIFT);
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
		return;
	}
	if (rcu_gp_is_normal()) {
		call_rcu_func_t crcu[] = { call_rcu };
		struct rcu_synchronize rs[1];

		__wait_rcu_gp(false, 1, crcu, rs);
		return;
	}
	s = rcu_exp_gp_seq_snap();
	if (exp_funnel_lock(s))
		return;
	/* The caller drives selection and waiting itself. */
	sync_rcu_exp_select_cpus();
	rcu_exp_wait_wake(s);
	wait_event(rnp->exp_wq[rcu_seq_ctr(s) & 0x3], rcu_exp_gp_seq_done(s));
	smp_mb();
	mutex_unlock(&rcu_state.exp_mutex);
}

extern "C" unsigned long start_poll_synchronize_rcu_expedited(void)
{
	unsigned long s = get_state_synchronize_rcu();

	if (!poll_state_synchronize_rcu(s) && rcu_state.n_online_cpus_init)
		rcu_exp_poll_request(s);
	return s;
}

extern "C" void start_poll_synchronize_rcu_expedited_full(struct rcu_gp_oldstate *rgosp)
{
	smp_mb();
	rgosp->rgos_norm = rcu_seq_snap(&rcu_get_root()->gp_seq);
	rgosp->rgos_exp = rcu_seq_snap(&rcu_state.expedited_sequence);
	start_poll_synchronize_rcu_expedited();
}

extern "C" bool poll_state_synchronize_rcu_full(struct rcu_gp_oldstate *rgosp)
{
	smp_mb();
	if (rgosp->rgos_norm == 1 || rcu_seq_done(&rcu_get_root()->gp_seq, rgosp->rgos_norm) ||
	    rgosp->rgos_exp == 1 || rcu_seq_done(&rcu_state.expedited_sequence, rgosp->rgos_exp)) {
		smp_mb();
		return true;
	}
	return false;
}

extern "C" void cond_synchronize_rcu_expedited(unsigned long oldstate)
{
	if (!poll_state_synchronize_rcu(oldstate))
		synchronize_rcu_expedited();
	else
		smp_mb();
}

extern "C" void cond_synchronize_rcu_expedited_full(struct rcu_gp_oldstate *rgosp)
{
	if (!poll_state_synchronize_rcu_full(rgosp))
		synchronize_rcu_expedited();
	else
		smp_mb();
}

void rcu_exp_init(void)
{
	struct rcu_node *rnp;

	rcu_state.expedited_sequence = 0;
	init_waitqueue_head(&rcu_state.expedited_wq);
	rcu_for_each_node_breadth_first(rnp) {
		raw_spin_lock_init(&rnp->exp_lock);
		raw_spin_lock_init(&rnp->exp_poll_lock);
		rnp->exp_seq_poll_rq = 1;
		for (auto &wq : rnp->exp_wq)
			init_waitqueue_head(&wq);
		for (auto &wq : rnp->nocb_gp_wq)
			init_waitqueue_head(&wq);
	}
	init_waitqueue_head(&rcu_state.exp_poll_wq);
	rcu_state.n_online_cpus_init = 1;
}

/*
 * Polled expedited requests: a kthread stands in for the work item that
 * runs expedited grace periods until the requested cookie has completed.
 */
void rcu_exp_poll_request(unsigned long s)
{
	struct rcu_node *rnp = rcu_get_root();
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->exp_poll_lock, flags);
	if (!poll_state_synchronize_rcu(s)) {
		WRITE_ONCE(rnp->exp_seq_poll_rq, s);
		raw_spin_unlock_irqrestore(&rnp->exp_poll_lock, flags);
		wake_up(&rcu_state.exp_poll_wq);
		return;
	}
	raw_spin_unlock_irqrestore(&rnp->exp_poll_lock, flags);
}

static void sync_rcu_do_polled_gp(void)
{
	struct rcu_node *rnp = rcu_get_root();
	unsigned long flags, s;

	raw_spin_lock_irqsave(&rnp->exp_poll_lock, flags);
	s = rnp->exp_seq_poll_rq;
	rnp->exp_seq_poll_rq = 1;
	raw_spin_unlock_irqrestore(&rnp->exp_poll_lock, flags);
	if (s == 1)
		return;
	for (int i = 0; !poll_state_synchronize_rcu(s); i++) {
		synchronize_rcu_expedited();
		if (i == 10 || i == 20)
			pr_info("%s: i = %d s = %lx gp_seq_polled = %lx\n", "sync_rcu_do_polled_gp", i, s,
				READ_ONCE(rcu_state.gp_seq_polled));
	}
	raw_spin_lock_irqsave(&rnp->exp_poll_lock, flags);
	s = rnp->exp_seq_poll_rq;
	if (poll_state_synchronize_rcu(s))
		rnp->exp_seq_poll_rq = 1;
	raw_spin_unlock_irqrestore(&rnp->exp_poll_lock, flags);
}

static int rcu_exp_poll_kthread(void *unused)
{
	struct rcu_node *rnp = rcu_get_root();

	for (;;) {
		wait_event(rcu_state.exp_poll_wq, READ_ONCE(rnp->exp_seq_poll_rq) != 1);
		sync_rcu_do_polled_gp();
	}
	return 0;
}

void rcu_spawn_exp_poll_kthread(void)
{
	kernel_thread(rcu_exp_poll_kthread, nullptr, "rcu_exp_poll", 0);
}
