// SPDX-License-Identifier: GPL-2.0
/*
 * Tree RCU. A grace period starts when callbacks need one; it ends once
 * every CPU online at its start has passed a quiescent state (a context
 * switch, idle, user mode) and every task that was switched out inside a
 * read-side section begun before the start has left it. The grace-period
 * kthread drives each grace period; callbacks whose grace period ended run
 * from the RCU softirq.
 */
#define pr_fmt(fmt) "rcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/init.h>
#include <tarvo/moduleparam.h>
#include <tarvo/softirq.h>
#include <tarvo/irqflags.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_wait.h>
#include <tarvo/bug.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/smpboot.h>
#include <tarvo/percpu.h>
#include <tarvo/timer.h>
#include "rcu.h"
#include "tree.h"

struct rcu_state rcu_state = {
	.node = { { .lock = __RAW_SPIN_LOCK_UNLOCKED(rcu_state.node[0].lock) } },
	.level = { &rcu_state.node[0] },
	.gp_seq = (0UL - 300UL) << RCU_SEQ_CTR_SHIFT,
	.barrier_mutex = __MUTEX_INITIALIZER(rcu_state.barrier_mutex),
	.ofl_lock = __RAW_SPIN_LOCK_UNLOCKED(rcu_state.ofl_lock),
	.name = "rcu_preempt",
	.abbr = 'p',
	.exp_mutex = __MUTEX_INITIALIZER(rcu_state.exp_mutex),
	.exp_wake_mutex = __MUTEX_INITIALIZER(rcu_state.exp_wake_mutex),
};
struct rcu_data rcu_data_percpu[NR_CPUS];

/* Tree shape: one node until rcu_init sizes it. */
int rcu_num_lvls = 1;
int num_rcu_lvl[RCU_MAX_LVLS] = { 1 };
int rcu_num_nodes = 1;

const char *const gp_state_names[9] = {
	"RCU_GP_IDLE", "RCU_GP_WAIT_GPS", "RCU_GP_DONE_GPS", "RCU_GP_ONOFF", "RCU_GP_INIT",
	"RCU_GP_WAIT_FQS", "RCU_GP_DOING_FQS", "RCU_GP_CLEANUP", "RCU_GP_CLEANED",
};

/* 0: one task, every wait is a grace period; 1: tasks run, the kthread may not yet. */
int rcu_scheduler_active;
bool rcu_scheduler_fully_active;

#define RCUTREE_PARAM(name, type, perm) __module_param_call("rcutree.", name, &param_ops_##type, &name, perm, -1, 0)

static long blimit = 10;
long qhimark = 10000;
static long qlowmark = 100;
static long qovld = -1;
static long qovld_calc = -1;
static int rcu_fanout_leaf = RCU_FANOUT_LEAF;
static bool rcu_fanout_exact;
static unsigned long jiffies_till_first_fqs = ~0UL;
static unsigned long jiffies_till_next_fqs = ~0UL;
static unsigned long jiffies_till_sched_qs = ~0UL;
bool rcu_kick_kthreads;
int kthread_prio;
bool use_softirq = true;
static bool dump_tree;
static int gp_preinit_delay, gp_init_delay, gp_cleanup_delay;
RCUTREE_PARAM(blimit, long, 0444);
RCUTREE_PARAM(qhimark, long, 0444);
RCUTREE_PARAM(qlowmark, long, 0444);
RCUTREE_PARAM(qovld, long, 0444);
RCUTREE_PARAM(rcu_fanout_leaf, int, 0444);
RCUTREE_PARAM(rcu_fanout_exact, bool, 0444);
RCUTREE_PARAM(jiffies_till_first_fqs, ulong, 0644);
RCUTREE_PARAM(jiffies_till_next_fqs, ulong, 0644);
RCUTREE_PARAM(jiffies_till_sched_qs, ulong, 0444);
RCUTREE_PARAM(rcu_kick_kthreads, bool, 0644);
RCUTREE_PARAM(kthread_prio, int, 0444);
RCUTREE_PARAM(use_softirq, bool, 0444);
RCUTREE_PARAM(dump_tree, bool, 0444);
RCUTREE_PARAM(gp_preinit_delay, int, 0444);
RCUTREE_PARAM(gp_init_delay, int, 0444);
RCUTREE_PARAM(gp_cleanup_delay, int, 0444);

static inline struct rcu_data *this_rdp(void) { return &rcu_data_percpu[smp_processor_id()]; }

static bool rcu_core_needs_advance(struct rcu_data *rdp);
static bool rcu_preempt_need_deferred_qs(struct task_struct *t);
static void rcu_preempt_deferred_qs(struct task_struct *t);

extern "C" bool rcu_gp_in_progress(void)
{
	return rcu_seq_state(rcu_seq_current(&rcu_state.gp_seq));
}

void rcu_gp_kthread_wake(void)
{
	struct task_struct *t = READ_ONCE(rcu_state.gp_kthread);

	if (t)
		wake_up_process(t);
}

DEFINE_PER_CPU(struct task_struct *, rcu_cpu_kthread_task);

/*
 * Without the softirq, this CPU's rcuc thread runs the core: flag the work
 * and wake it, unless it is the caller, or it is yielding the processor
 * after a long run of work and only the idle task would be displaced.
 */
static void invoke_rcu_core_kthread(void)
{
	unsigned long flags;

	local_irq_save(flags);
	struct rcu_data *rdp = this_rdp();
	WRITE_ONCE(rdp->rcu_cpu_has_work, 1);
	struct task_struct *t = this_cpu_read(rcu_cpu_kthread_task);
	if (t && t != current &&
	    (READ_ONCE(rdp->rcu_cpu_kthread_status) != RCU_KTHREAD_YIELDING || is_idle_task(current)))
		wake_up_process(t);
	local_irq_restore(flags);
}

/* Gets the core to run on this CPU soon, from any context. */
void rcu_raise_core(void)
{
	if (use_softirq)
		raise_softirq(RCU_SOFTIRQ);
	else
		invoke_rcu_core_kthread();
}

/* Callbacks are ready, or a quiescent state needs reporting: get the core to run. */
static void invoke_rcu_core(void)
{
	if (!cpu_online(smp_processor_id()))
		return;
	rcu_raise_core();
	/* Raised from task context: serve it now, as the softirq thread would. */
	if (use_softirq && !(preempt_count() & 0x00ffff00) && !irqs_disabled())
		do_softirq();
}

/*
 * Records a request for the grace period that ends at gp_seq_req, walking
 * from rnp_start (locked, interrupts off) towards the root and stopping at
 * the first node that already provides for it. Returns true when the
 * grace-period kthread must be woken to start it.
 */
static bool rcu_start_this_gp(struct rcu_node *rnp_start, struct rcu_data *rdp, unsigned long gp_seq_req)
{
	struct rcu_node *rnp;
	bool ret = false;

	for (rnp = rnp_start; ; rnp = rnp->parent) {
		if (rnp != rnp_start)
			raw_spin_lock(&rnp->lock);
		if (ULONG_CMP_GE(rnp->gp_seq_needed, gp_seq_req) || rcu_seq_started(&rnp->gp_seq, gp_seq_req) ||
		    (rnp != rnp_start && rcu_seq_state(rcu_seq_current(&rnp->gp_seq))))
			goto unlock_out;
		WRITE_ONCE(rnp->gp_seq_needed, gp_seq_req);
		/* In progress here: its clean-up sees the mark and starts the next one. */
		if (rcu_seq_state(rcu_seq_current(&rnp->gp_seq)))
			goto unlock_out;
		if (!rnp->parent)
			break;
		if (rnp != rnp_start)
			raw_spin_unlock(&rnp->lock);
	}
	if (rcu_gp_in_progress())
		goto unlock_out;
	WRITE_ONCE(rcu_state.gp_flags, rcu_state.gp_flags | RCU_GP_FLAG_INIT);
	WRITE_ONCE(rcu_state.gp_req_activity, jiffies);
	ret = READ_ONCE(rcu_state.gp_kthread) != nullptr;
unlock_out:
	if (ULONG_CMP_LT(gp_seq_req, rnp->gp_seq_needed)) {
		WRITE_ONCE(rnp_start->gp_seq_needed, rnp->gp_seq_needed);
		WRITE_ONCE(rdp->gp_seq_needed, rnp->gp_seq_needed);
	}
	if (rnp != rnp_start)
		raw_spin_unlock(&rnp->lock);
	return ret;
}

/*
 * Gives newly queued callbacks the first grace period that can serve them,
 * and asks for that grace period. rnp->lock held. Returns true when the
 * grace-period kthread must be woken.
 */
bool rcu_accelerate_cbs(struct rcu_node *rnp, struct rcu_data *rdp)
{
	if (!rcu_segcblist_pend_cbs(&rdp->cblist))
		return false;
	unsigned long s = rcu_seq_snap(&rcu_state.gp_seq);
	if (!rcu_segcblist_accelerate(&rdp->cblist, s))
		return false;
	return rcu_start_this_gp(rnp, rdp, s);
}

/* rnp->lock held: the grace period may end once no CPU and no blocked reader holds it. */
static bool rcu_gp_can_end(struct rcu_node *rnp)
{
	return !READ_ONCE(rnp->qsmask) && !READ_ONCE(rnp->gp_blocked);
}

/* Root lock held, interrupts off: every quiescent state is in; released here. */
static bool rcu_report_qs_rsp(struct rcu_node *rnp)
{
	WARN_ON_ONCE(!rcu_gp_in_progress());
	WRITE_ONCE(rcu_state.gp_flags, rcu_state.gp_flags | RCU_GP_FLAG_FQS);
	raw_spin_unlock(&rnp->lock);
	return true;
}

/*
 * Clears mask in rnp for grace period gps and carries the report upwards
 * while whole nodes become quiescent. rnp locked, interrupts off; every
 * lock taken is released here, interrupts stay off. Returns true when the
 * grace period may end and the kthread must be woken.
 */
static bool rcu_report_qs_rnp_locked(unsigned long mask, struct rcu_node *rnp, unsigned long gps)
{
	for (;;) {
		if ((mask && !(rnp->qsmask & mask)) || rnp->gp_seq != gps) {
			raw_spin_unlock(&rnp->lock);
			return false;
		}
		WARN_ON_ONCE(!rcu_is_leaf_node(rnp) && rnp->gp_blocked);
		WRITE_ONCE(rnp->qsmask, rnp->qsmask & ~mask);
		if (rnp->qsmask || rnp->gp_blocked) {
			raw_spin_unlock(&rnp->lock);
			return false;
		}
		rnp->completedqs = rnp->gp_seq;
		mask = rnp->grpmask;
		if (!rnp->parent)
			return rcu_report_qs_rsp(rnp);
		struct rcu_node *child = rnp;
		raw_spin_unlock(&rnp->lock);
		rnp = rnp->parent;
		raw_spin_lock(&rnp->lock);
		WARN_ON_ONCE(READ_ONCE(child->qsmask));
	}
}

void rcu_report_qs_rnp(unsigned long mask, struct rcu_node *rnp, unsigned long gps, unsigned long flags)
{
	bool wake = rcu_report_qs_rnp_locked(mask, rnp, gps);

	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
}

/*
 * A leaf (locked, interrupts off) lost its last blocking reader: once no CPU
 * holds it either, report it to its parent. Releases the lock.
 */
static bool rcu_report_unblock_qs_rnp(struct rcu_node *rnp)
{
	if (!rcu_gp_in_progress() || rnp->qsmask || rnp->gp_blocked) {
		raw_spin_unlock(&rnp->lock);
		return false;
	}
	rnp->completedqs = rnp->gp_seq;
	if (!rnp->parent)
		return rcu_report_qs_rsp(rnp);
	unsigned long gps = rnp->gp_seq, mask = rnp->grpmask;
	raw_spin_unlock(&rnp->lock);
	rnp = rnp->parent;
	raw_spin_lock(&rnp->lock);
	return rcu_report_qs_rnp_locked(mask, rnp, gps);
}

static void rcu_report_qs_rdp(struct rcu_data *rdp)
{
	struct rcu_node *rnp = rdp->mynode;
	unsigned long flags;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	if (rdp->gp_seq == rnp->gp_seq && (rnp->qsmask & rdp->grpmask) && rcu_gp_in_progress()) {
		rdp->core_needs_qs = false;
		rcu_report_qs_rnp(rdp->grpmask, rnp, rnp->gp_seq, flags);
		return;
	}
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
}

/* A quiescent state of this CPU. */
static void rcu_qs(void)
{
	struct rcu_data *rdp = this_rdp();

	if (READ_ONCE(rdp->cpu_no_qs)) {
		WRITE_ONCE(rdp->cpu_no_qs, false);
		rcu_report_qs_rdp(rdp);
	}
}

/*
 * Called by the scheduler before it switches away from the current task,
 * with interrupts off. A task inside a read-side section is queued on its
 * node; if the CPU still owes the current grace period a quiescent state,
 * the task now holds up that grace period instead.
 */
extern "C" void rcu_note_context_switch(bool preempt)
{
	struct task_struct *t = current;
	struct rcu_data *rdp = this_rdp();
	struct rcu_node *rnp = rdp->mynode;

	rcu_tasks_qs(t, preempt);
	if (!rnp)
		return;
	if (t->rcu_read_lock_nesting > 0 && !(t->rcu_read_unlock_special & RCU_SPECIAL_BLOCKED)) {
		raw_spin_lock(&rnp->lock);
		t->rcu_read_unlock_special |= RCU_SPECIAL_BLOCKED;
		t->rcu_blocked_node = rnp;
		list_add_tail(&t->rcu_node_entry, &rnp->blkd_tasks);
		if (rcu_gp_in_progress() && (rnp->qsmask & rdp->grpmask)) {
			t->rcu_blocks_gp = true;
			rnp->gp_blocked++;
		}
		rcu_exp_note_blocked(rnp, rdp, t);
		raw_spin_unlock(&rnp->lock);
	} else if (t->rcu_read_lock_nesting == 0 && rcu_preempt_need_deferred_qs(t)) {
		/* Left its section where the report had to wait: report it now. */
		rcu_preempt_deferred_qs(t);
	}
	rcu_qs();
	/*
	 * A context switch is a quiescent state for an expedited grace period
	 * too; a reader switched out here now holds it up from the node.
	 */
	if (READ_ONCE(rdp->cpu_no_qs_exp))
		rcu_report_exp_rdp(rdp);
}

/* Something is owed from task t's last read-side section and it is outside any now. */
static bool rcu_preempt_need_deferred_qs(struct task_struct *t)
{
	return (READ_ONCE(this_rdp()->cpu_no_qs_exp) || READ_ONCE(t->rcu_read_unlock_special)) &&
	       t->rcu_read_lock_nesting == 0;
}

/*
 * Reports what task t owes from its last read-side section: its CPU's
 * quiescent states, and its leaving the node it was queued on when it was
 * switched out inside the section. Interrupts off; restores flags.
 */
static void rcu_preempt_deferred_qs_irqrestore(struct task_struct *t, unsigned long flags)
{
	struct rcu_data *rdp = this_rdp();
	bool wake = false;

	u8 special = t->rcu_read_unlock_special;
	if (!special && !READ_ONCE(rdp->cpu_no_qs_exp)) {
		local_irq_restore(flags);
		return;
	}
	WRITE_ONCE(t->rcu_read_unlock_special, 0);
	if (special & RCU_SPECIAL_NEED_QS)
		rcu_qs();
	if (READ_ONCE(rdp->cpu_no_qs_exp))
		rcu_report_exp_rdp(rdp);
	if (special & RCU_SPECIAL_BLOCKED) {
		struct rcu_node *rnp = t->rcu_blocked_node;
		bool gp_unblocked = false;

		raw_spin_lock(&rnp->lock);
		smp_mb();
		list_del_init(&t->rcu_node_entry);
		t->rcu_blocked_node = nullptr;
		if (t->rcu_blocks_gp) {
			t->rcu_blocks_gp = false;
			gp_unblocked = !--rnp->gp_blocked;
		}
		bool exp_unblocked = rcu_exp_unblock(rnp, t);
		if (gp_unblocked)
			wake = rcu_report_unblock_qs_rnp(rnp);
		else
			raw_spin_unlock(&rnp->lock);
		if (exp_unblocked)
			rcu_report_exp_rnp(rnp);
	}
	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
}

/* Reports a deferred quiescent state of t, if there is one, from wherever it is safe to. */
static void rcu_preempt_deferred_qs(struct task_struct *t)
{
	unsigned long flags;

	if (!rcu_preempt_need_deferred_qs(t))
		return;
	local_irq_save(flags);
	rcu_preempt_deferred_qs_irqrestore(t, flags);
}

/* Only gets the scheduler to look again once interrupts are back on. */
static void rcu_preempt_deferred_qs_handler(struct irq_work *iwp)
{
	struct rcu_data *rdp = container_of(iwp, struct rcu_data, defer_qs_iw);

	WRITE_ONCE(rdp->defer_qs_iw_pending, false);
}

/*
 * The outermost rcu_read_unlock of a task with something to report. With
 * preemption, bottom halves or interrupts off the caller may hold locks
 * that the report needs (a run queue's, for the grace-period kthread's
 * wake-up), so the report waits for the softirq, the next reschedule or,
 * when an expedited grace period waits and interrupts are off, interrupt
 * work that brings the scheduler back as soon as they are enabled.
 */
extern "C" void rcu_read_unlock_special(struct task_struct *t)
{
	unsigned long flags;

	if (in_nmi())
		return;
	local_irq_save(flags);
	bool irqs_were_disabled = !(flags & X86_EFLAGS_IF);
	if ((preempt_count() & (PREEMPT_MASK | SOFTIRQ_MASK)) || irqs_were_disabled) {
		struct rcu_data *rdp = this_rdp();
		struct rcu_node *rnp = rdp->mynode;
		bool expboost = (t->rcu_blocked_node && t->rcu_blocks_exp) ||
				(rnp && (READ_ONCE(rnp->expmask) & rdp->grpmask));

		if (use_softirq && (in_hardirq() || (expboost && !irqs_were_disabled))) {
			raise_softirq_irqoff(RCU_SOFTIRQ);
		} else {
			set_tsk_need_resched(current);
			if (irqs_were_disabled && expboost && !rdp->defer_qs_iw_pending && cpu_online(rdp->cpu)) {
				init_irq_work(&rdp->defer_qs_iw, rcu_preempt_deferred_qs_handler);
				rdp->defer_qs_iw_pending = true;
				irq_work_queue_on(&rdp->defer_qs_iw, rdp->cpu);
			}
		}
		local_irq_restore(flags);
		return;
	}
	rcu_preempt_deferred_qs_irqrestore(t, flags);
}

/* Task exit: a task never leaves a grace period blocked behind it. */
extern "C" void exit_rcu(void)
{
	struct task_struct *t = current;

	if (t->rcu_blocked_node) {
		t->rcu_read_lock_nesting = 1;
		barrier();
		WRITE_ONCE(t->rcu_read_unlock_special, t->rcu_read_unlock_special | RCU_SPECIAL_BLOCKED);
	} else if (t->rcu_read_lock_nesting) {
		t->rcu_read_lock_nesting = 1;
	} else {
		return;
	}
	__rcu_read_unlock();
	rcu_preempt_deferred_qs(t);
}

/* From the scheduler tick: user mode, or task context outside any section, is quiescent. */
extern "C" void rcu_sched_clock_irq(int user)
{
	struct task_struct *t = current;
	struct rcu_data *rdp = this_rdp();

	if (!rdp->mynode)
		return;
	rdp->ticks_this_gp++;
	check_cpu_stall(rdp);
	/* Interrupted with nothing but the tick's own hard-interrupt level held. */
	bool outside = (preempt_count() & ~0x000f0000) == 0;
	if (user || rdp->idle || (outside && t->rcu_read_lock_nesting == 0)) {
		rcu_qs();
		if (READ_ONCE(rdp->cpu_no_qs_exp))
			rcu_report_exp_rdp(rdp);
	}
	else if (t->rcu_read_lock_nesting > 0 && READ_ONCE(rdp->cpu_no_qs))
		WRITE_ONCE(t->rcu_read_unlock_special, t->rcu_read_unlock_special | RCU_SPECIAL_NEED_QS);
	/* A report deferred at an unlock: now, or at the next reschedule. */
	if (rcu_preempt_need_deferred_qs(t)) {
		if (outside)
			rcu_preempt_deferred_qs(t);
		else
			set_tsk_need_resched(t);
	}
	if (rcu_segcblist_ready_cbs(&rdp->cblist) || rcu_core_needs_advance(rdp))
		rcu_raise_core();
}

/* A CPU with callbacks of its own keeps its tick while idle: it advances them. */
extern "C" bool rcu_needs_cpu(void)
{
	struct rcu_data *rdp = this_rdp();

	return !rcu_segcblist_empty(&rdp->cblist) && !rcu_rdp_is_offloaded(rdp);
}

/*
 * Idle is an extended quiescent state for as long as it lasts: the CPU's
 * dynticks counter is odd meanwhile. An interrupt taken from idle makes RCU
 * watch the CPU again until it returns.
 */
static void rcu_dynticks_inc(struct rcu_data *rdp)
{
	smp_mb();
	atomic_inc(&rdp->dynticks);
	smp_mb();
}

extern "C" void rcu_irq_enter(void)
{
	struct rcu_data *rdp = this_rdp();

	if (rdp->irq_nesting_idle || READ_ONCE(rdp->idle)) {
		if (!rdp->irq_nesting_idle++) {
			WRITE_ONCE(rdp->idle, false);
			rcu_dynticks_inc(rdp);
		}
	}
}

extern "C" void rcu_irq_exit(void)
{
	struct rcu_data *rdp = this_rdp();

	if (rdp->irq_nesting_idle && !--rdp->irq_nesting_idle) {
		rcu_dynticks_inc(rdp);
		WRITE_ONCE(rdp->idle, true);
	}
}

extern "C" void rcu_idle_enter(void)
{
	struct rcu_data *rdp = this_rdp();

	if (READ_ONCE(rdp->cpu_no_qs_exp))
		rcu_report_exp_rdp(rdp);
	rcu_dynticks_inc(rdp);
	WRITE_ONCE(rdp->idle, true);
	/* Pairs with the grace-period start: either this CPU sees that it
	 * owes a quiescent state, or the start sees it idle. */
	smp_mb();
	rcu_qs();
}

extern "C" void rcu_idle_exit(void)
{
	struct rcu_data *rdp = this_rdp();

	WRITE_ONCE(rdp->idle, false);
	rcu_dynticks_inc(rdp);
}

/*
 * Each CPU advances its own callback list when it notices that grace
 * periods have ended: nobody else touches a list that is not offloaded.
 */
static bool rcu_core_needs_advance(struct rcu_data *rdp)
{
	return rdp->mynode && READ_ONCE(rdp->gp_seq) != READ_ONCE(rdp->mynode->gp_seq) &&
	       !rcu_rdp_is_offloaded(rdp);
}

static void note_gp_changes(struct rcu_data *rdp)
{
	struct rcu_node *rnp = rdp->mynode;
	unsigned long flags;
	bool wake = false;

	local_irq_save(flags);
	if (!rnp || rcu_rdp_is_offloaded(rdp)) {
		local_irq_restore(flags);
		return;
	}
	raw_spin_lock(&rnp->lock);
	if (rdp->gp_seq != rnp->gp_seq) {
		rcu_segcblist_advance(&rdp->cblist, rnp->gp_seq);
		wake = rcu_accelerate_cbs(rnp, rdp);
		rdp->gp_seq = rnp->gp_seq;
	}
	raw_spin_unlock(&rnp->lock);
	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
}

/* Runs the callbacks whose grace period has ended. */
void rcu_do_batch(struct rcu_data *rdp)
{
	struct rcu_cblist rcl;
	struct rcu_head *rhp;
	unsigned long flags;
	long count = 0;

	rcu_nocb_lock_irqsave(rdp, &flags);
	rcu_cblist_init(&rcl);
	rcu_segcblist_extract_done_cbs(&rdp->cblist, &rcl);
	rcu_nocb_unlock_irqrestore(rdp, flags);

	bool in_thread = !in_serving_softirq();
	while ((rhp = rcu_cblist_dequeue(&rcl))) {
		rhp->func(rhp);
		count++;
		/* An rcuc thread lets the rest of the system in between callbacks. */
		if (in_thread && !use_softirq && current == this_cpu_read(rcu_cpu_kthread_task)) {
			local_bh_enable();
			cond_resched();
			local_bh_disable();
		}
	}

	rcu_nocb_lock_irqsave(rdp, &flags);
	rcu_segcblist_add_len(&rdp->cblist, -count);
	rdp->n_cbs_invoked += count;
	bool more = rcu_segcblist_ready_cbs(&rdp->cblist) && !rcu_rdp_is_offloaded(rdp);
	rcu_nocb_unlock_irqrestore(rdp, flags);
	if (more)
		rcu_raise_core();
}

static void rcu_core(void)
{
	struct rcu_data *rdp = this_rdp();

	if (!(preempt_count() & PREEMPT_MASK))
		rcu_preempt_deferred_qs(current);
	else if (rcu_preempt_need_deferred_qs(current))
		set_tsk_need_resched(current);
	if (rcu_rdp_is_offloaded(rdp))
		return;	/* its kthreads serve it */
	note_gp_changes(rdp);
	if (rcu_segcblist_ready_cbs(&rdp->cblist))
		rcu_do_batch(rdp);
}

/* Another CPU's grace period ended: this one looks at its own callbacks. */
static void rcu_kick_core(void *unused)
{
	rcu_raise_core();
}

static void rcu_core_si(void)
{
	rcu_core();
}

/* The rcuc threads, one per CPU, used instead of the softirq. */
static int rcu_cpu_kthread_should_run(unsigned int cpu)
{
	return READ_ONCE(rcu_data_percpu[cpu].rcu_cpu_has_work);
}

static void rcu_cpu_kthread_setup(unsigned int cpu)
{
	WRITE_ONCE(rcu_data_percpu[cpu].rcuc_activity, jiffies);
}

static void rcu_cpu_kthread_park(unsigned int cpu)
{
	WRITE_ONCE(rcu_data_percpu[cpu].rcu_cpu_kthread_status, RCU_KTHREAD_OFFCPU);
}

/* Up to ten passes while work keeps arriving, then two jiffies off the processor. */
static void rcu_cpu_kthread(unsigned int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];

	for (int spincnt = 0; spincnt < 10; spincnt++) {
		WRITE_ONCE(rdp->rcuc_activity, jiffies);
		local_bh_disable();
		WRITE_ONCE(rdp->rcu_cpu_kthread_status, RCU_KTHREAD_RUNNING);
		local_irq_disable();
		char work = rdp->rcu_cpu_has_work;
		WRITE_ONCE(rdp->rcu_cpu_has_work, 0);
		local_irq_enable();
		if (work)
			rcu_core();
		local_bh_enable();
		if (!READ_ONCE(rdp->rcu_cpu_has_work)) {
			WRITE_ONCE(rdp->rcu_cpu_kthread_status, RCU_KTHREAD_WAITING);
			return;
		}
	}
	WRITE_ONCE(rdp->rcu_cpu_kthread_status, RCU_KTHREAD_YIELDING);
	schedule_timeout_idle(2);
	WRITE_ONCE(rdp->rcu_cpu_kthread_status, RCU_KTHREAD_WAITING);
	WRITE_ONCE(rdp->rcuc_activity, jiffies);
}

static struct smp_hotplug_thread rcu_cpu_thread_spec = {
	.store = &rcu_cpu_kthread_task,
	.thread_should_run = rcu_cpu_kthread_should_run,
	.thread_fn = rcu_cpu_kthread,
	.setup = rcu_cpu_kthread_setup,
	.park = rcu_cpu_kthread_park,
	.thread_comm = "rcuc/%u",
};

extern "C" void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	struct rcu_data *rdp;
	unsigned long flags;
	bool wake = false;

	head->func = func;
	head->next = nullptr;
	local_irq_save(flags);
	rdp = this_rdp();
	if (unlikely(!rcu_segcblist_is_enabled(&rdp->cblist)))
		rcu_segcblist_init(&rdp->cblist);	/* before rcu_init: the list starts here */
	if (rcu_rdp_is_offloaded(rdp)) {
		/* Its kthreads advance and invoke it: queue under the list's lock, or in the bypass. */
		bool was_alldone;

		if (rcu_nocb_try_bypass(rdp, head, &was_alldone, flags))
			return;
		rcu_segcblist_enqueue(&rdp->cblist, head);
		rcu_nocb_enqueued(rdp, was_alldone, flags);
		return;
	}
	rcu_segcblist_enqueue(&rdp->cblist, head);
	if (rcu_scheduler_fully_active && rdp->mynode) {
		raw_spin_lock(&rdp->mynode->lock);
		wake = rcu_accelerate_cbs(rdp->mynode, rdp);
		raw_spin_unlock(&rdp->mynode->lock);
	}
	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
}

/* Grace-period kthread. */

template <typename F>
static void rcu_gp_wait(F cond)
{
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (cond())
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
}

/*
 * A leaf gained its first online CPU: set its bit in each ancestor's
 * qsmaskinit until an ancestor already had one. Leaf locked.
 */
static void rcu_init_new_rnp(struct rcu_node *rnp_leaf)
{
	struct rcu_node *rnp = rnp_leaf;

	while (rnp->parent) {
		unsigned long mask = rnp->grpmask;

		rnp = rnp->parent;
		raw_spin_lock(&rnp->lock);
		unsigned long oldmask = rnp->qsmaskinit;
		rnp->qsmaskinit |= mask;
		raw_spin_unlock(&rnp->lock);
		if (oldmask)
			return;
	}
}

/* A leaf lost its last online CPU and has no queued readers: clear it upwards. Leaf locked. */
static void rcu_cleanup_dead_rnp(struct rcu_node *rnp_leaf)
{
	struct rcu_node *rnp = rnp_leaf;

	while (rnp->parent) {
		unsigned long mask = rnp->grpmask;

		rnp = rnp->parent;
		raw_spin_lock(&rnp->lock);
		rnp->qsmaskinit &= ~mask;
		bool more = !rnp->qsmaskinit;
		raw_spin_unlock(&rnp->lock);
		if (!more)
			return;
	}
}

/* Applies the CPU arrivals and departures since the last grace period to the tree. */
static void rcu_gp_apply_onoff(void)
{
	struct rcu_node *rnp;

	rcu_for_each_leaf_node(rnp) {
		local_irq_disable();
		raw_spin_lock(&rcu_state.ofl_lock);
		raw_spin_lock(&rnp->lock);
		if (rnp->qsmaskinit == rnp->qsmaskinitnext && !rnp->wait_blkd_tasks) {
			raw_spin_unlock(&rnp->lock);
			raw_spin_unlock(&rcu_state.ofl_lock);
			local_irq_enable();
			continue;
		}
		unsigned long oldmask = rnp->qsmaskinit;
		rnp->qsmaskinit = rnp->qsmaskinitnext;
		if (!oldmask != !rnp->qsmaskinit) {
			if (!oldmask) {
				if (!rnp->wait_blkd_tasks)
					rcu_init_new_rnp(rnp);
			} else if (!list_empty(&rnp->blkd_tasks)) {
				rnp->wait_blkd_tasks = true;
			} else {
				rcu_cleanup_dead_rnp(rnp);
			}
		}
		if (rnp->wait_blkd_tasks && (list_empty(&rnp->blkd_tasks) || rnp->qsmaskinit)) {
			rnp->wait_blkd_tasks = false;
			if (!rnp->qsmaskinit)
				rcu_cleanup_dead_rnp(rnp);
		}
		raw_spin_unlock(&rnp->lock);
		raw_spin_unlock(&rcu_state.ofl_lock);
		local_irq_enable();
	}
}

/*
 * Starts a grace period: the sequence number first, then every node
 * breadth-first, so a leaf sees the new grace period only after its
 * ancestors wait for it. Returns false on a spurious wake-up.
 */
static bool rcu_gp_init(void)
{
	struct rcu_node *rnp = rcu_get_root();
	struct task_struct *t;
	unsigned long flags;

	WRITE_ONCE(rcu_state.gp_activity, jiffies);
	raw_spin_lock_irq(&rnp->lock);
	if (!READ_ONCE(rcu_state.gp_flags)) {
		raw_spin_unlock_irq(&rnp->lock);
		return false;
	}
	WRITE_ONCE(rcu_state.gp_flags, 0);
	if (WARN_ON_ONCE(rcu_gp_in_progress())) {
		raw_spin_unlock_irq(&rnp->lock);
		return false;
	}
	record_gp_stall_check_time();
	rcu_state.n_force_qs_gpstart = rcu_state.n_force_qs;
	rcu_seq_start(&rcu_state.gp_seq);
	rcu_poll_gp_seq_start(&rcu_state.gp_seq_polled_snap);
	rcu_state.gp_count++;
	raw_spin_unlock_irq(&rnp->lock);

	WRITE_ONCE(rcu_state.gp_state, RCU_GP_ONOFF);
	rcu_gp_apply_onoff();

	WRITE_ONCE(rcu_state.gp_state, RCU_GP_INIT);
	rcu_for_each_node_breadth_first(rnp) {
		bool wake = false;

		raw_spin_lock_irqsave(&rnp->lock, flags);
		/* Readers switched out before the start hold it up as well. */
		WARN_ON_ONCE(rnp->gp_blocked);
		rnp->gp_blocked = 0;
		list_for_each_entry(t, &rnp->blkd_tasks, rcu_node_entry) {
			t->rcu_blocks_gp = true;
			rnp->gp_blocked++;
		}
		WRITE_ONCE(rnp->qsmask, rnp->qsmaskinit);
		WRITE_ONCE(rnp->gp_seq, rcu_state.gp_seq);
		if (!rcu_is_leaf_node(rnp)) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			WRITE_ONCE(rcu_state.gp_activity, jiffies);
			continue;
		}
		/* Offline and idle CPUs are already quiescent; the rest owe one. */
		unsigned long mask = rnp->qsmask & ~rnp->qsmaskinitnext;
		rnp->rcu_gp_init_mask = mask;
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			struct rcu_data *rdp = &rcu_data_percpu[cpu];

			rdp->gp_seq = rnp->gp_seq;
			rdp->ticks_this_gp = 0;
			if (!(rnp->qsmask & ~mask & rdp->grpmask))
				continue;
			if (READ_ONCE(rdp->idle) && cpu != smp_processor_id()) {
				mask |= rdp->grpmask;
				continue;
			}
			WRITE_ONCE(rdp->cpu_no_qs, true);
			rdp->core_needs_qs = true;
		}
		if (mask || rnp->wait_blkd_tasks || !rnp->qsmask)
			wake = rcu_report_qs_rnp_locked(mask, rnp, rnp->gp_seq);
		else
			raw_spin_unlock(&rnp->lock);
		local_irq_restore(flags);
		(void)wake;	/* this kthread looks at the root next */
		WRITE_ONCE(rcu_state.gp_activity, jiffies);
	}
	return true;
}

/*
 * Ends the grace period: every node breadth-first takes the new number, then
 * the global counter. Returns whether another grace period was asked for.
 */
static void rcu_gp_cleanup(void)
{
	struct rcu_node *rnp = rcu_get_root();
	struct cpumask kick;
	unsigned long new_gp_seq;
	bool needgp = false;

	cpumask_clear(&kick);
	WRITE_ONCE(rcu_state.gp_activity, jiffies);
	raw_spin_lock_irq(&rnp->lock);
	rcu_state.gp_end = jiffies;
	if (rcu_state.gp_end - rcu_state.gp_start > rcu_state.gp_max)
		rcu_state.gp_max = rcu_state.gp_end - rcu_state.gp_start;
	rcu_poll_gp_seq_end(&rcu_state.gp_seq_polled_snap);
	raw_spin_unlock_irq(&rnp->lock);

	new_gp_seq = rcu_state.gp_seq;
	rcu_seq_end(&new_gp_seq);
	rcu_for_each_node_breadth_first(rnp) {
		raw_spin_lock_irq(&rnp->lock);
		WARN_ON_ONCE(rnp->gp_blocked);
		WARN_ON_ONCE(rnp->qsmask);
		WRITE_ONCE(rnp->gp_seq, new_gp_seq);
		if (!rnp->parent)
			smp_mb();
		rnp->completedqs = rnp->gp_seq;
		if (rcu_is_leaf_node(rnp)) {
			int self = smp_processor_id();

			for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
				struct rcu_data *rdp = &rcu_data_percpu[cpu];

				if (rcu_segcblist_n_cbs(&rdp->cblist) && !rcu_rdp_is_offloaded(rdp))
					cpumask_set_cpu(cpu, &kick);
				if (cpu == self && !rcu_rdp_is_offloaded(rdp)) {
					/* The kthread's own CPU needs no interrupt. */
					rcu_segcblist_advance(&rdp->cblist, rnp->gp_seq);
					needgp |= rcu_accelerate_cbs(rnp, rdp);
					rdp->gp_seq = rnp->gp_seq;
				}
			}
		}
		/* A request recorded here during the grace period starts the next. */
		if (ULONG_CMP_LT(rnp->gp_seq, rnp->gp_seq_needed))
			needgp = true;
		else
			WRITE_ONCE(rnp->gp_seq_needed, rnp->gp_seq);
		raw_spin_unlock_irq(&rnp->lock);
		rcu_nocb_gp_cleanup(rnp);
		WRITE_ONCE(rcu_state.gp_activity, jiffies);
	}

	rnp = rcu_get_root();
	raw_spin_lock_irq(&rnp->lock);
	rcu_seq_end(&rcu_state.gp_seq);
	WRITE_ONCE(rcu_state.gp_state, RCU_GP_IDLE);
	if (ULONG_CMP_LT(rnp->gp_seq, rnp->gp_seq_needed) ||
	    ULONG_CMP_LT(rcu_state.gp_seq_polled, rcu_state.gp_seq_polled_needed))
		needgp = true;
	if (needgp) {
		WRITE_ONCE(rcu_state.gp_flags, RCU_GP_FLAG_INIT);
		WRITE_ONCE(rcu_state.gp_req_activity, jiffies);
	} else {
		WRITE_ONCE(rcu_state.gp_flags, rcu_state.gp_flags & RCU_GP_FLAG_INIT);
	}
	raw_spin_unlock_irq(&rnp->lock);
	/* Every other CPU with callbacks advances its own list. */
	int self = raw_smp_processor_id();
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		if (!cpumask_test_cpu(cpu, &kick))
			continue;
		if (cpu == self)
			invoke_rcu_core();
		else if (cpu_online(cpu))
			smp_call_function_single(cpu, rcu_kick_core, nullptr, 0);
	}
}

/*
 * A forcing pass: a CPU that the grace period still waits for but that is
 * idle now (its dynticks counter odd) holds no reader, so it is reported
 * here. This covers a CPU that went idle just as the grace period began
 * and missed the request.
 */
static void rcu_gp_fqs(void)
{
	struct rcu_node *rnp;

	rcu_for_each_leaf_node(rnp) {
		unsigned long flags, mask = 0;

		cond_resched();
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (!rnp->qsmask) {
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			continue;
		}
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			struct rcu_data *rdp = &rcu_data_percpu[cpu];

			if (!(rnp->qsmask & rdp->grpmask))
				continue;
			smp_mb();
			if (rcu_dynticks_in_eqs(rcu_dynticks_snap(rdp)))
				mask |= rdp->grpmask;
		}
		if (mask)
			rcu_report_qs_rnp(mask, rnp, rnp->gp_seq, flags);
		else
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
}

unsigned long rcu_jiffies_till_next_fqs(void)
{
	return READ_ONCE(jiffies_till_next_fqs);
}

static unsigned long jiffies_till_fqs_wait(void)
{
	unsigned long j = READ_ONCE(jiffies_till_next_fqs);

	return j ? j : 1;
}

static int rcu_gp_kthread(void *unused)
{
	struct rcu_node *rnp = rcu_get_root();

	for (;;) {
		WRITE_ONCE(rcu_state.gp_state, RCU_GP_WAIT_GPS);
		rcu_gp_wait([] { return READ_ONCE(rcu_state.gp_flags) & RCU_GP_FLAG_INIT; });
		WRITE_ONCE(rcu_state.gp_state, RCU_GP_DONE_GPS);
		if (!rcu_gp_init()) {
			cond_resched();
			WRITE_ONCE(rcu_state.gp_activity, jiffies);
			continue;
		}
		/*
		 * Wait for every quiescent state, waking on schedule to report
		 * idle CPUs and to show that this kthread still gets the processor.
		 */
		for (;;) {
			WRITE_ONCE(rcu_state.gp_state, RCU_GP_WAIT_FQS);
			set_current_state(TASK_INTERRUPTIBLE);
			if (rcu_gp_can_end(rnp)) {
				__set_current_state(TASK_RUNNING);
				break;
			}
			WRITE_ONCE(rcu_state.jiffies_force_qs, jiffies + jiffies_till_fqs_wait());
			schedule_timeout(jiffies_till_fqs_wait());
			__set_current_state(TASK_RUNNING);
			WRITE_ONCE(rcu_state.gp_state, RCU_GP_DOING_FQS);
			WRITE_ONCE(rcu_state.gp_activity, jiffies);
			rcu_state.n_force_qs++;
			rcu_stall_fqs_pass();
			rcu_gp_fqs();
			if (READ_ONCE(rcu_state.gp_flags) & RCU_GP_FLAG_FQS) {
				raw_spin_lock_irq(&rnp->lock);
				WRITE_ONCE(rcu_state.gp_flags, rcu_state.gp_flags & ~RCU_GP_FLAG_FQS);
				raw_spin_unlock_irq(&rnp->lock);
			}
		}
		WRITE_ONCE(rcu_state.gp_state, RCU_GP_CLEANUP);
		rcu_gp_cleanup();
		WRITE_ONCE(rcu_state.gp_state, RCU_GP_CLEANED);
	}
	return 0;
}

/* Synchronous and polled waits. */


/* With one task there are no readers to wait for. */
static bool rcu_blocking_is_gp(void)
{
	return !rcu_scheduler_active || !READ_ONCE(rcu_state.gp_kthread);
}

extern "C" void synchronize_rcu(void)
{
	struct rcu_synchronize rs;

	if (rcu_blocking_is_gp()) {
		/* Every wait is a grace period: keep the polled cookies moving. */
		unsigned long flags;

		raw_spin_lock_irqsave(&rcu_get_root()->lock, flags);
		if (!rcu_seq_state(rcu_state.gp_seq_polled)) {
			rcu_seq_start(&rcu_state.gp_seq_polled);
			rcu_seq_end(&rcu_state.gp_seq_polled);
		}
		raw_spin_unlock_irqrestore(&rcu_get_root()->lock, flags);
		return;
	}
	if (rcu_gp_is_expedited()) {
		synchronize_rcu_expedited();
		return;
	}
	init_completion(&rs.completion);
	call_rcu(&rs.head, wakeme_after_rcu);
	wait_for_completion(&rs.completion);
}

/*
 * The polled cookies count grace periods of either kind: a normal or an
 * expedited grace period that starts while none is counted starts one,
 * and whichever of them started it ends it, unless another was counted
 * meanwhile. Root node lock held.
 */
void rcu_poll_gp_seq_start(unsigned long *snap)
{
	if (!rcu_seq_state(rcu_state.gp_seq_polled))
		rcu_seq_start(&rcu_state.gp_seq_polled);
	*snap = rcu_state.gp_seq_polled;
}

void rcu_poll_gp_seq_end(unsigned long *snap)
{
	if (*snap && *snap == rcu_state.gp_seq_polled)
		rcu_seq_end(&rcu_state.gp_seq_polled);
	*snap = 0;
}

extern "C" unsigned long get_state_synchronize_rcu(void)
{
	return rcu_seq_snap(&rcu_state.gp_seq_polled);
}

extern "C" unsigned long get_completed_synchronize_rcu(void)
{
	return 1;	/* RCU_GET_STATE_COMPLETED */
}

extern "C" unsigned long start_poll_synchronize_rcu(void)
{
	struct rcu_node *rnp = rcu_get_root();
	unsigned long flags, s = get_state_synchronize_rcu();
	bool wake = false;

	raw_spin_lock_irqsave(&rnp->lock, flags);
	if (ULONG_CMP_LT(rcu_state.gp_seq_polled_needed, s))
		rcu_state.gp_seq_polled_needed = s;
	if (!rcu_gp_in_progress() && !(rcu_state.gp_flags & RCU_GP_FLAG_INIT) && rcu_state.gp_kthread) {
		WRITE_ONCE(rcu_state.gp_flags, rcu_state.gp_flags | RCU_GP_FLAG_INIT);
		wake = true;
	}
	raw_spin_unlock_irqrestore(&rnp->lock, flags);
	if (wake)
		rcu_gp_kthread_wake();
	return s;
}

extern "C" bool poll_state_synchronize_rcu(unsigned long oldstate)
{
	if (oldstate == 1 || rcu_seq_done(&rcu_state.gp_seq_polled, oldstate)) {
		smp_mb();
		return true;
	}
	return false;
}

extern "C" void cond_synchronize_rcu(unsigned long oldstate)
{
	if (!poll_state_synchronize_rcu(oldstate))
		synchronize_rcu();
}

/* Barrier: a callback queued behind every callback of every CPU. */

static void rcu_barrier_callback(struct rcu_head *rhp)
{
	if (atomic_dec_and_test(&rcu_state.barrier_cpu_count))
		complete(&rcu_state.barrier_completion);
}

static void rcu_barrier_entrain(struct rcu_data *rdp)
{
	unsigned long flags;
	bool wake = false;

	rcu_nocb_lock_irqsave(rdp, &flags);
	/* Callbacks waiting in the bypass go ahead of the barrier's. */
	WARN_ON_ONCE(!rcu_nocb_flush_bypass(rdp, nullptr, jiffies));
	rdp->barrier_head.func = rcu_barrier_callback;
	atomic_inc(&rcu_state.barrier_cpu_count);
	if (rcu_segcblist_entrain(&rdp->cblist, &rdp->barrier_head)) {
		raw_spin_lock(&rdp->mynode->lock);
		wake = rcu_accelerate_cbs(rdp->mynode, rdp);
		raw_spin_unlock(&rdp->mynode->lock);
	} else {
		atomic_dec(&rcu_state.barrier_cpu_count);
	}
	rcu_nocb_unlock_irqrestore(rdp, flags);
	if (wake)
		rcu_gp_kthread_wake();
}

static void rcu_barrier_entrain_ipi(void *arg)
{
	rcu_barrier_entrain((struct rcu_data *)arg);
}

extern "C" void rcu_barrier(void)
{
	if (!rcu_scheduler_fully_active) {
		/* Nothing runs callbacks yet, and nobody can hold a reader: run them now. */
		for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
			struct rcu_data *rdp = &rcu_data_percpu[cpu];

			if (!rcu_segcblist_is_enabled(&rdp->cblist))
				continue;
			rcu_segcblist_advance(&rdp->cblist, rcu_seq_snap(&rcu_state.gp_seq));
			rcu_segcblist_accelerate(&rdp->cblist, 0);
			rcu_do_batch(rdp);
		}
		return;
	}
	mutex_lock(&rcu_state.barrier_mutex);
	rcu_seq_start(&rcu_state.barrier_sequence);
	init_completion(&rcu_state.barrier_completion);
	atomic_set(&rcu_state.barrier_cpu_count, 1);
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];

		if (!rdp->online)
			continue;
		/* A list that is not offloaded belongs to its CPU: entrain there. */
		if (rcu_rdp_is_offloaded(rdp) || !cpu_online(cpu) ||
		    smp_call_function_single(cpu, rcu_barrier_entrain_ipi, rdp, 1))
			rcu_barrier_entrain(rdp);
	}
	if (atomic_dec_and_test(&rcu_state.barrier_cpu_count))
		complete(&rcu_state.barrier_completion);
	wait_for_completion(&rcu_state.barrier_completion);
	rcu_seq_end(&rcu_state.barrier_sequence);
	mutex_unlock(&rcu_state.barrier_mutex);
}

/* Boot. */

void rcupdate_announce_bootup_oddness(void);

static void rcu_bootup_announce_oddness(void)
{
	if (rcu_fanout_exact)
		pr_info("\tHierarchical RCU autobalancing is disabled.\n");
	if (rcu_fanout_leaf != RCU_FANOUT_LEAF)
		pr_info("\tBoot-time adjustment of leaf fanout to %d.\n", rcu_fanout_leaf);
	if (nr_cpu_ids != NR_CPUS)
		pr_info("\tRCU restricting CPUs from NR_CPUS=%d to nr_cpu_ids=%u.\n", NR_CPUS, nr_cpu_ids);
	if (blimit != 10)
		pr_info("\tBoot-time adjustment of callback invocation limit to %ld.\n", blimit);
	if (qhimark != 10000)
		pr_info("\tBoot-time adjustment of callback high-water mark to %ld.\n", qhimark);
	if (qlowmark != 100)
		pr_info("\tBoot-time adjustment of callback low-water mark to %ld.\n", qlowmark);
	if (qovld != -1)
		pr_info("\tBoot-time adjustment of callback overload level to %ld.\n", qovld);
	if (jiffies_till_first_fqs != ~0UL)
		pr_info("\tBoot-time adjustment of first FQS scan delay to %ld jiffies.\n", jiffies_till_first_fqs);
	if (jiffies_till_next_fqs != ~0UL)
		pr_info("\tBoot-time adjustment of subsequent FQS scan delay to %ld jiffies.\n", jiffies_till_next_fqs);
	if (jiffies_till_sched_qs != ~0UL)
		pr_info("\tBoot-time adjustment of scheduler-enlistment delay to %ld jiffies.\n", jiffies_till_sched_qs);
	if (rcu_kick_kthreads)
		pr_info("\tKick kthreads if too-long grace period.\n");
	if (gp_preinit_delay)
		pr_info("\tRCU debug GP pre-init slowdown %d jiffies.\n", gp_preinit_delay);
	if (gp_init_delay)
		pr_info("\tRCU debug GP init slowdown %d jiffies.\n", gp_init_delay);
	if (gp_cleanup_delay)
		pr_info("\tRCU debug GP cleanup slowdown %d jiffies.\n", gp_cleanup_delay);
	if (!use_softirq)
		pr_info("\tRCU_SOFTIRQ processing moved to rcuc kthreads.\n");
	rcupdate_announce_bootup_oddness();
}

static unsigned long jiffies_to_sched_qs;
RCUTREE_PARAM(jiffies_to_sched_qs, ulong, 0444);

static void adjust_jiffies_till_sched_qs(void)
{
	unsigned long j;

	if (jiffies_till_sched_qs != ~0UL) {
		WRITE_ONCE(jiffies_to_sched_qs, jiffies_till_sched_qs);
		return;
	}
	j = READ_ONCE(jiffies_till_first_fqs) + 2 * READ_ONCE(jiffies_till_next_fqs);
	if (j < HZ / 10 + nr_cpu_ids / 256)
		j = HZ / 10 + nr_cpu_ids / 256;
	WRITE_ONCE(jiffies_to_sched_qs, j);
	pr_info("RCU calculated value of scheduler-enlistment delay is %ld jiffies.\n", j);
}

/* The compile-time shape: a leaf per 16 CPUs under one root. */
static void rcu_default_geometry(void)
{
	rcu_fanout_leaf = RCU_FANOUT_LEAF;
	rcu_num_lvls = NR_CPUS <= RCU_FANOUT_LEAF ? 1 : 2;
	num_rcu_lvl[0] = 1;
	num_rcu_lvl[1] = (NR_CPUS + RCU_FANOUT_LEAF - 1) / RCU_FANOUT_LEAF;
	rcu_num_nodes = rcu_num_lvls == 1 ? 1 : 1 + num_rcu_lvl[1];
}

/*
 * Sizes the tree: leaves of rcu_fanout_leaf CPUs, interior nodes of up to
 * 64 children, at most three levels.
 */
static void rcu_init_geometry(void)
{
	static bool initialized;
	static unsigned int old_nr_cpu_ids;
	int rcu_capacity[RCU_MAX_LVLS + 1];

	if (initialized) {
		WARN_ON_ONCE(old_nr_cpu_ids != nr_cpu_ids);
		return;
	}
	old_nr_cpu_ids = nr_cpu_ids;
	initialized = true;

	unsigned long d = 1 + nr_cpu_ids / 256;
	if (jiffies_till_first_fqs == ~0UL)
		jiffies_till_first_fqs = d;
	if (jiffies_till_next_fqs == ~0UL)
		jiffies_till_next_fqs = d;
	adjust_jiffies_till_sched_qs();

	if (rcu_fanout_leaf == RCU_FANOUT_LEAF && nr_cpu_ids == NR_CPUS) {
		rcu_default_geometry();
		return;
	}
	pr_info("Adjusting geometry for rcu_fanout_leaf=%d, nr_cpu_ids=%u\n", rcu_fanout_leaf, nr_cpu_ids);
	if (rcu_fanout_leaf < 2 || rcu_fanout_leaf > 64) {
		WARN_ON(1);
		rcu_default_geometry();
		return;
	}
	rcu_capacity[0] = rcu_fanout_leaf;
	for (int i = 1; i < RCU_MAX_LVLS; i++)
		rcu_capacity[i] = rcu_capacity[i - 1] * RCU_FANOUT;
	if ((int)nr_cpu_ids > rcu_capacity[RCU_MAX_LVLS - 1]) {
		WARN_ON(1);
		rcu_default_geometry();
		return;
	}
	for (rcu_num_lvls = 0; rcu_capacity[rcu_num_lvls] < (int)nr_cpu_ids; rcu_num_lvls++)
		;
	rcu_num_lvls++;
	rcu_num_nodes = 0;
	for (int i = 0; i < rcu_num_lvls; i++) {
		int cap = rcu_capacity[(rcu_num_lvls - 1) - i];

		num_rcu_lvl[i] = ((int)nr_cpu_ids + cap - 1) / cap;
		rcu_num_nodes += num_rcu_lvl[i];
	}
}

static void rcu_dump_rcu_node_tree(void)
{
	int level = 0;
	struct rcu_node *rnp;

	pr_info("rcu_node tree layout dump\n");
	pr_info(" ");
	rcu_for_each_node_breadth_first(rnp) {
		if (rnp->level != level) {
			pr_cont("\n");
			pr_info(" ");
			level = rnp->level;
		}
		pr_cont("%d:%d ^%d  ", rnp->grplo, rnp->grphi, rnp->grpnum);
	}
	pr_cont("\n");
}

/* Lays the nodes out breadth-first and gives every possible CPU its leaf. */
static void rcu_init_one(void)
{
	int levelspread[RCU_MAX_LVLS];
	struct rcu_node *rnp;

	if (rcu_num_lvls < 1 || rcu_num_lvls > RCU_MAX_LVLS)
		panic("rcu_init_one: rcu_num_lvls out of range");
	for (int i = 1; i < rcu_num_lvls; i++)
		rcu_state.level[i] = rcu_state.level[i - 1] + num_rcu_lvl[i - 1];
	/* Children per node on each level. */
	if (rcu_fanout_exact) {
		levelspread[rcu_num_lvls - 1] = rcu_fanout_leaf;
		for (int i = rcu_num_lvls - 2; i >= 0; i--)
			levelspread[i] = RCU_FANOUT;
	} else {
		int ccur, cprv = (int)nr_cpu_ids;

		for (int i = rcu_num_lvls - 1; i >= 0; i--) {
			ccur = num_rcu_lvl[i];
			levelspread[i] = (cprv + ccur - 1) / ccur;
			cprv = ccur;
		}
	}
	for (int i = rcu_num_lvls - 1; i >= 0; i--) {
		int cpustride = 1;

		for (int j = i; j < rcu_num_lvls; j++)
			cpustride *= levelspread[j];
		rnp = rcu_state.level[i];
		for (int j = 0; j < num_rcu_lvl[i]; j++, rnp++) {
			raw_spin_lock_init(&rnp->lock);
			rnp->gp_seq = rnp->gp_seq_needed = rnp->completedqs = rcu_state.gp_seq;
			rnp->qsmask = rnp->qsmaskinit = rnp->qsmaskinitnext = 0;
			rnp->grplo = j * cpustride;
			rnp->grphi = (j + 1) * cpustride - 1;
			if (rnp->grphi >= (int)nr_cpu_ids)
				rnp->grphi = (int)nr_cpu_ids - 1;
			if (i == 0) {
				rnp->grpnum = 0;
				rnp->grpmask = 0;
				rnp->parent = nullptr;
			} else {
				rnp->grpnum = j % levelspread[i - 1];
				rnp->grpmask = 1UL << rnp->grpnum;
				rnp->parent = rcu_state.level[i - 1] + j / levelspread[i - 1];
			}
			rnp->level = i;
			INIT_LIST_HEAD(&rnp->blkd_tasks);
		}
	}
	rnp = rcu_first_leaf_node();
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct rcu_data *rdp = &rcu_data_percpu[cpu];

		while (cpu > rnp->grphi)
			rnp++;
		rdp->mynode = rnp;
		rdp->grpmask = 1UL << (cpu - rnp->grplo);
		rdp->gp_seq = rdp->gp_seq_needed = rcu_state.gp_seq;
		rdp->cpu = cpu;
		rdp->blimit = blimit;
		if (!rcu_segcblist_is_enabled(&rdp->cblist))
			rcu_segcblist_init(&rdp->cblist);
	}
}

/* A CPU starts taking part in grace periods from the next one that begins. */
extern "C" void rcu_cpu_starting(unsigned int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	struct rcu_node *rnp = rdp->mynode;
	unsigned long flags;

	if (!rnp || rdp->online)
		return;
	local_irq_save(flags);
	raw_spin_lock(&rcu_state.ofl_lock);
	raw_spin_lock(&rnp->lock);
	WRITE_ONCE(rnp->qsmaskinitnext, rnp->qsmaskinitnext | rdp->grpmask);
	if (!(rnp->expmaskinitnext & rdp->grpmask))
		__atomic_store_n(&rcu_state.ncpus, rcu_state.ncpus + 1, __ATOMIC_RELEASE);
	rnp->expmaskinitnext |= rdp->grpmask;
	rdp->gp_seq = rnp->gp_seq;
	rdp->gp_seq_needed = rnp->gp_seq;
	rdp->idle = false;
	rdp->irq_nesting_idle = 0;
	if (atomic_read(&rdp->dynticks) & 1)
		atomic_inc(&rdp->dynticks);
	rdp->online = true;
	if (WARN_ON_ONCE(rnp->qsmask & rdp->grpmask)) {
		/* An incoming CPU never holds up the grace period in progress. */
		bool wake = rcu_report_qs_rnp_locked(rdp->grpmask, rnp, rnp->gp_seq);

		raw_spin_unlock(&rcu_state.ofl_lock);
		local_irq_restore(flags);
		if (wake)
			rcu_gp_kthread_wake();
		return;
	}
	raw_spin_unlock(&rnp->lock);
	raw_spin_unlock(&rcu_state.ofl_lock);
	local_irq_restore(flags);
}

/* Hot-plug steps: the starting step runs on the new CPU with interrupts off. */
extern "C" int rcutree_starting_cpu(unsigned int cpu)
{
	rcu_cpu_starting(cpu);
	return 0;
}

/*
 * The dying CPU leaves the grace periods: it reports what the current one
 * waits for from it, then leaves the online mask. The masks above the leaf
 * follow at the next grace-period start.
 */
extern "C" int rcutree_dying_cpu(unsigned int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	struct rcu_node *rnp = rdp->mynode;
	unsigned long flags;
	bool wake = false;

	if (!rnp)
		return 0;
	rcu_exp_cpu_offline(rdp);
	local_irq_save(flags);
	raw_spin_lock(&rcu_state.ofl_lock);
	raw_spin_lock(&rnp->lock);
	if (rnp->qsmask & rdp->grpmask) {
		wake = rcu_report_qs_rnp_locked(rdp->grpmask, rnp, rnp->gp_seq);
		raw_spin_lock(&rnp->lock);
	}
	WRITE_ONCE(rnp->qsmaskinitnext, rnp->qsmaskinitnext & ~rdp->grpmask);
	WRITE_ONCE(rdp->cpu_no_qs, false);
	rdp->core_needs_qs = false;
	rdp->online = false;
	raw_spin_unlock(&rnp->lock);
	raw_spin_unlock(&rcu_state.ofl_lock);
	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
	return 0;
}

/* After the CPU is dead: its callbacks move to the CPU that took it down. */
extern "C" int rcutree_dead_cpu(unsigned int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	unsigned long flags;
	bool wake;

	if (!rdp->mynode || rcu_rdp_is_offloaded(rdp) || rcu_segcblist_empty(&rdp->cblist))
		return 0;
	local_irq_save(flags);
	struct rcu_data *my_rdp = this_rdp();
	if (rcu_rdp_is_offloaded(my_rdp)) {
		local_irq_restore(flags);
		return 0;	/* left for the offload threads of a later take-over */
	}
	raw_spin_lock(&my_rdp->mynode->lock);
	rcu_segcblist_merge(&my_rdp->cblist, &rdp->cblist);
	rcu_segcblist_init(&rdp->cblist);
	wake = rcu_accelerate_cbs(my_rdp->mynode, my_rdp);
	raw_spin_unlock(&my_rdp->mynode->lock);
	local_irq_restore(flags);
	if (wake)
		rcu_gp_kthread_wake();
	invoke_rcu_core();
	return 0;
}

extern "C" void rcu_init(void)
{
	pr_info("Preemptible hierarchical RCU implementation.\n");
	rcu_bootup_announce_oddness();
	if (kthread_prio < 0 || kthread_prio > 99) {
		int old = kthread_prio;

		kthread_prio = kthread_prio < 0 ? 0 : 99;
		pr_alert("%s: Limited prio to %d from %d\n", "sanitize_kthread_prio", kthread_prio, old);
	}
	rcu_init_geometry();
	rcu_init_one();
	if (dump_tree)
		rcu_dump_rcu_node_tree();
	rcu_exp_init();
	kfree_rcu_batch_init();
	if (use_softirq)
		open_softirq(RCU_SOFTIRQ, rcu_core_si);
	rcu_cpu_starting(smp_processor_id());
	qovld_calc = qovld < 0 ? 2 * qhimark : qovld;
}

extern "C" int rcu_get_gp_kthreads_prio(void)
{
	return kthread_prio;
}

extern "C" void rcu_scheduler_starting(void)
{
	rcu_scheduler_active = 1;
}

static int rcu_spawn_gp_kthread(void)
{
	rcu_scheduler_fully_active = true;
	pid_t pid = kernel_thread(rcu_gp_kthread, nullptr, rcu_state.name, 0);
	if (pid < 0) {
		pr_warn("%s: Could not start grace-period kthread, OOM is now expected behavior\n", __func__);
		return 0;
	}
	struct task_struct *gpk = find_task_by_pid_ns(pid, nullptr);
	if (kthread_prio) {
		struct sched_param sp = { .sched_priority = kthread_prio };

		sched_setscheduler_nocheck(gpk, SCHED_FIFO, &sp);
	}
	WRITE_ONCE(rcu_state.gp_kthread, gpk);
	rcu_spawn_nocb_kthreads();
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		WRITE_ONCE(rcu_data_percpu[cpu].rcu_cpu_has_work, 0);
	if (!use_softirq && smpboot_register_percpu_thread(&rcu_cpu_thread_spec))
		WARN_ONCE(1, "%s: Could not start rcuc kthread, OOM is now expected behavior\n", __func__);
	rcu_spawn_exp_poll_kthread();

	/* Callbacks queued during boot get their grace period now. */
	struct rcu_data *rdp = this_rdp();
	unsigned long flags;
	bool wake;

	raw_spin_lock_irqsave(&rdp->mynode->lock, flags);
	wake = rcu_accelerate_cbs(rdp->mynode, rdp);
	raw_spin_unlock_irqrestore(&rdp->mynode->lock, flags);
	if (wake)
		rcu_gp_kthread_wake();
	return 0;
}
early_initcall(rcu_spawn_gp_kthread);
