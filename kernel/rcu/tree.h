/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Tree RCU state: the global grace-period state, the rcu_node tree (one
 * level while there are at most 16 CPUs: the root is the only leaf), and
 * each CPU's rcu_data with its callback list.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/completion.h>
#include <tarvo/percpu.h>
#include <tarvo/rcu_segcblist.h>
#include <tarvo/sched.h>

#define RCU_GP_FLAG_INIT 0x1
#define RCU_GP_FLAG_FQS 0x2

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
	unsigned long qsmaskinit;
	unsigned long grpmask;
	int grplo, grphi, grpnum, level;
	struct rcu_node *parent;
	struct list_head blkd_tasks;
	int gp_blocked;	/* tasks on blkd_tasks that block the current grace period */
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
};

struct rcu_state {
	struct rcu_node node[1];
	unsigned long gp_seq;
	unsigned long gp_max;
	struct task_struct *gp_kthread;
	short gp_flags;
	short gp_state;
	unsigned long gp_start;
	unsigned long jiffies_stall;	/* when the next stall warning is due */
	unsigned long gp_count;
	struct mutex barrier_mutex;
	atomic_t barrier_cpu_count;
	struct completion barrier_completion;
	unsigned long barrier_sequence;
	raw_spinlock_t ofl_lock;
	const char *name;
	char abbr;
};

extern struct rcu_state rcu_state;
extern struct rcu_data rcu_data_percpu[NR_CPUS];
extern "C" bool rcu_gp_in_progress(void);

/* Stall warnings (tree_stall.cpp). */
extern int rcu_cpu_stall_timeout;
extern int rcu_cpu_stall_suppress;
extern unsigned long rcu_stall_reports;
extern "C" int rcu_jiffies_till_stall_check(void);
void record_gp_stall_check_time(void);
void check_cpu_stall(struct rcu_data *rdp);
