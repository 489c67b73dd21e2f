/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Tree RCU state: the global grace-period state, the rcu_node tree (the
 * leaves cover rcu_fanout_leaf CPUs each, interior nodes up to 64 children;
 * nodes lie breadth-first in rcu_state.node, root first), and each CPU's
 * rcu_data with its callback list.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/completion.h>
#include <tarvo/percpu.h>
#include <tarvo/rcu_segcblist.h>
#include <tarvo/sched.h>
#include <tarvo/wait.h>
#include <tarvo/atomic.h>
#include <tarvo/rcupdate.h>
#include <tarvo/timer.h>
#include <tarvo/irq_work.h>

#define RCU_GP_FLAG_INIT 0x1
#define RCU_GP_FLAG_FQS 0x2

#define RCU_FANOUT 64
#define RCU_FANOUT_LEAF 16
#define RCU_MAX_LVLS 3
/* Enough nodes for any leaf fanout from 2 up: one leaf per two CPUs and their parents. */
#define NUM_RCU_NODES (NR_CPUS / 2 + NR_CPUS / (2 * RCU_FANOUT) + 3)

#define RCU_GP_IDLE 0
#define RCU_GP_WAIT_GPS 1
#define RCU_GP_DONE_GPS 2
#define RCU_GP_ONOFF 3
#define RCU_GP_INIT 4
#define RCU_GP_WAIT_FQS 5
#define RCU_GP_DOING_FQS 6
#define RCU_GP_CLEANUP 7
#define RCU_GP_CLEANED 8

struct rcu_node {
	raw_spinlock_t lock;
	unsigned long gp_seq;
	unsigned long gp_seq_needed;
	unsigned long completedqs;
	unsigned long qsmask;
	unsigned long rcu_gp_init_mask;	/* CPUs offline when the grace period began */
	unsigned long qsmaskinit;	/* children or CPUs the next grace period waits on */
	unsigned long qsmaskinitnext;	/* online CPUs, applied at the next start */
	unsigned long grpmask;
	int grplo, grphi, grpnum, level;
	bool wait_blkd_tasks;	/* every CPU left while readers were still queued here */
	struct rcu_node *parent;
	struct list_head blkd_tasks;
	int gp_blocked;	/* tasks on blkd_tasks that block the current grace period */
	/* Expedited grace periods (tree_exp.cpp). */
	unsigned long expmask;
	unsigned long expmaskinit;
	unsigned long expmaskinitnext;
	int exp_blocked;	/* tasks on blkd_tasks that block the expedited grace period */
	raw_spinlock_t exp_lock;
	unsigned long exp_seq_rq;
	struct wait_queue_head exp_wq[4];
	raw_spinlock_t exp_poll_lock;
	unsigned long exp_seq_poll_rq;
	/* No-callback CPUs: rcuog kthreads wait here for a grace period. */
	struct wait_queue_head nocb_gp_wq[2];
};

struct rcu_data {
	unsigned long gp_seq;
	unsigned long gp_seq_needed;
	bool cpu_no_qs;
	bool core_needs_qs;
	bool online;
	bool idle;
	unsigned long grpmask;
	struct rcu_node *mynode;
	struct rcu_segcblist cblist;
	long blimit;
	struct rcu_head barrier_head;
	unsigned long n_cbs_invoked;
	unsigned long last_qs_jiffies;
	unsigned long ticks_this_gp;
	int cpu;
	/* Expedited grace periods. */
	bool cpu_no_qs_exp;
	bool idle_from_irq;	/* an interrupt arrived while idle */
	int irq_nesting_idle;
	atomic_t dynticks;	/* odd while idle (an extended quiescent state) */
	int exp_dynticks_snap;
	/* No-callback CPUs (tree_nocb.cpp). */
	raw_spinlock_t nocb_lock;
	struct wait_queue_head nocb_cb_wq;
	bool nocb_cb_sleep;
	struct task_struct *nocb_cb_kthread;
	struct task_struct *nocb_gp_kthread;
	struct rcu_data *nocb_gp_rdp;
	struct list_head nocb_head_rdp;
	struct list_head nocb_entry_rdp;
	struct wait_queue_head nocb_gp_wq;
	bool nocb_gp_sleep;
	unsigned long nocb_gp_seq;
	unsigned long nocb_gp_loops;
	unsigned long n_nocb_invoked;
	/* Bypass: under a call_rcu flood callbacks gather here and reach cblist in bulk. */
	raw_spinlock_t nocb_bypass_lock;
	struct rcu_cblist nocb_bypass;	/* counted in cblist's length already */
	unsigned long nocb_bypass_first;	/* jiffies of its first callback or last flush */
	unsigned long nocb_nobypass_last;	/* jiffy of the last direct-enqueue count */
	int nocb_nobypass_count;	/* direct enqueues counted in that jiffy */
	unsigned long nocb_gp_adv_time;	/* last advance from the enqueue path */
	bool nocb_gp_bypass;	/* some member had a bypass at the last scan */
	/* The rcuc thread, when callbacks are not invoked from the softirq. */
	unsigned int rcu_cpu_kthread_status;
	char rcu_cpu_has_work;
	unsigned long rcuc_activity;
	/* A deferred quiescent state waiting for interrupts to be enabled. */
	struct irq_work defer_qs_iw;
	bool defer_qs_iw_pending;
};

/* rcuc thread states. */
#define RCU_KTHREAD_STOPPED 0
#define RCU_KTHREAD_RUNNING 1
#define RCU_KTHREAD_WAITING 2
#define RCU_KTHREAD_OFFCPU 3
#define RCU_KTHREAD_YIELDING 4

struct rcu_state {
	struct rcu_node node[NUM_RCU_NODES];
	struct rcu_node *level[RCU_MAX_LVLS + 1];	/* first node of each level */
	unsigned long gp_seq;
	unsigned long gp_max;
	struct task_struct *gp_kthread;
	short gp_flags;
	short gp_state;
	unsigned long gp_start;
	unsigned long gp_activity;	/* the kthread last made progress */
	unsigned long gp_req_activity;	/* a grace period was last asked for */
	unsigned long gp_wake_time, gp_wake_seq;
	unsigned long gp_end;
	unsigned long n_force_qs;
	unsigned long jiffies_stall;	/* when the next stall warning is due */
	int nr_fqs_jiffies_stall;	/* forcing passes before the stall deadline is re-armed */
	unsigned long jiffies_force_qs;	/* when the kthread's next forcing pass is due */
	unsigned long jiffies_kick_kthreads;
	unsigned long n_force_qs_gpstart;
	unsigned long gp_count;
	struct mutex barrier_mutex;
	atomic_t barrier_cpu_count;
	struct completion barrier_completion;
	unsigned long barrier_sequence;
	raw_spinlock_t ofl_lock;
	const char *name;
	char abbr;
	/* Expedited grace periods. */
	unsigned long expedited_sequence;
	struct mutex exp_mutex;
	struct mutex exp_wake_mutex;
	struct wait_queue_head expedited_wq;
	int ncpus, ncpus_snap;
	unsigned long gp_seq_polled_exp_snap;
	unsigned long n_exp_ipis;
	int n_online_cpus_init;
	struct wait_queue_head exp_poll_wq;
	/* Polled cookies: grace periods of either kind. */
	unsigned long gp_seq_polled;
	unsigned long gp_seq_polled_snap;
	unsigned long gp_seq_polled_needed;
	bool nocb_is_setup;
};

extern struct rcu_state rcu_state;
extern struct rcu_data rcu_data_percpu[NR_CPUS];
extern "C" bool rcu_gp_in_progress(void);

extern int rcu_scheduler_active;
extern bool rcu_scheduler_fully_active;
static inline struct rcu_node *rcu_get_root(void) { return &rcu_state.node[0]; }

extern int rcu_num_lvls;
extern int num_rcu_lvl[RCU_MAX_LVLS];
extern int rcu_num_nodes;
static inline bool rcu_is_leaf_node(struct rcu_node *rnp) { return rnp->level == rcu_num_lvls - 1; }
#define rcu_first_leaf_node() (rcu_state.level[rcu_num_lvls - 1])
#define rcu_for_each_node_breadth_first(rnp) \
	for ((rnp) = &rcu_state.node[0]; (rnp) < &rcu_state.node[rcu_num_nodes]; (rnp)++)
#define rcu_for_each_leaf_node(rnp) \
	for ((rnp) = rcu_first_leaf_node(); (rnp) < &rcu_state.node[rcu_num_nodes]; (rnp)++)

static inline bool rcu_rdp_is_offloaded(struct rcu_data *rdp)
{
	return rcu_segcblist_test_flags(&rdp->cblist, SCBL_LOCKING);
}
/* A CPU that is idle, or has been since the snapshot, owes no quiescent state. */
static inline int rcu_dynticks_snap(struct rcu_data *rdp) { return atomic_read(&rdp->dynticks); }
static inline bool rcu_dynticks_in_eqs(int snap) { return snap & 1; }

/* Tree internals shared by the tree's files. */
void rcu_report_exp_rdp(struct rcu_data *rdp);
void rcu_exp_note_blocked(struct rcu_node *rnp, struct rcu_data *rdp, struct task_struct *t);
bool rcu_exp_unblock(struct rcu_node *rnp, struct task_struct *t);
void rcu_report_exp_rnp(struct rcu_node *rnp);
void rcu_exp_init(void);
void rcu_exp_cpu_offline(struct rcu_data *rdp);
bool rcu_accelerate_cbs(struct rcu_node *rnp, struct rcu_data *rdp);
void rcu_report_qs_rnp(unsigned long mask, struct rcu_node *rnp, unsigned long gps, unsigned long flags);
extern const char *const gp_state_names[9];
void rcu_gp_kthread_wake(void);
void rcu_raise_core(void);
extern bool use_softirq;
extern int kthread_prio;
DECLARE_PER_CPU(struct task_struct *, rcu_cpu_kthread_task);
void rcu_do_batch(struct rcu_data *rdp);
void rcu_poll_gp_seq_start(unsigned long *snap);
void rcu_poll_gp_seq_end(unsigned long *snap);

/* No-callback CPUs (tree_nocb.cpp). */
void rcu_nocb_lock_irqsave(struct rcu_data *rdp, unsigned long *flags);
void rcu_nocb_unlock_irqrestore(struct rcu_data *rdp, unsigned long flags);
void rcu_nocb_enqueued(struct rcu_data *rdp, bool was_alldone, unsigned long flags);
bool rcu_nocb_try_bypass(struct rcu_data *rdp, struct rcu_head *rhp, bool *was_alldone, unsigned long flags);
bool rcu_nocb_flush_bypass(struct rcu_data *rdp, struct rcu_head *rhp, unsigned long j);
extern long qhimark;
void rcu_nocb_gp_cleanup(struct rcu_node *rnp);
void rcu_spawn_nocb_kthreads(void);
extern "C" void rcu_init_nohz(void);

/* kvfree_rcu batching (kvfree_rcu.cpp). */
void kfree_rcu_batch_init(void);
void kfree_rcu_scheduler_running(void);

/* Stall warnings (tree_stall.cpp). */
extern int rcu_cpu_stall_timeout;
extern int rcu_cpu_stall_suppress;
extern unsigned long rcu_stall_reports;
extern "C" int rcu_jiffies_till_stall_check(void);
void record_gp_stall_check_time(void);
void check_cpu_stall(struct rcu_data *rdp);
extern "C" int rcu_exp_jiffies_till_stall_check(void);
bool rcu_stall_is_suppressed(void);
void panic_on_rcu_stall(void);
void rcu_stall_fqs_pass(void);
unsigned long rcu_jiffies_till_next_fqs(void);
extern "C" void show_rcu_tasks_gp_kthreads(void);
extern bool rcu_kick_kthreads;
extern "C" void show_rcu_gp_kthreads(void);
void rcu_exp_poll_request(unsigned long s);
void rcu_spawn_exp_poll_kthread(void);
