/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Pressure stall records: per-CPU task counts and state times of a group,
 * the group's totals and running averages, and user triggers.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/mutex.h>
#include <tarvo/timer.h>
#include <tarvo/wait.h>
#include <tarvo/atomic.h>

/* Task flags (task_struct::psi_flags). */
#define TSK_IOWAIT (1 << NR_IOWAIT)
#define TSK_MEMSTALL (1 << NR_MEMSTALL)
#define TSK_RUNNING (1 << NR_RUNNING)
#define TSK_MEMSTALL_RUNNING (1 << NR_MEMSTALL_RUNNING)
#define TSK_ONCPU (1 << NR_PSI_TASK_COUNTS)
#define PSI_TF_IOWAIT TSK_IOWAIT
#define PSI_TF_MEMSTALL TSK_MEMSTALL
#define PSI_TF_RUNNING TSK_RUNNING
#define PSI_TF_MEMSTALL_RUNNING TSK_MEMSTALL_RUNNING
#define PSI_TF_ONCPU TSK_ONCPU

enum psi_task_count {
	NR_IOWAIT,
	NR_MEMSTALL,
	NR_RUNNING,
	NR_MEMSTALL_RUNNING,
	NR_PSI_TASK_COUNTS = 4,
};

enum psi_res {
	PSI_IO,
	PSI_MEM,
	PSI_CPU,
	NR_PSI_RESOURCES = 3,
};

enum psi_states {
	PSI_IO_SOME,
	PSI_IO_FULL,
	PSI_MEM_SOME,
	PSI_MEM_FULL,
	PSI_CPU_SOME,
	PSI_CPU_FULL,
	PSI_NONIDLE,
	NR_PSI_STATES = 7,
};

/* The on-CPU bit of a CPU's state mask: a task of the group runs there. */
#define PSI_ONCPU (1 << NR_PSI_STATES)

enum psi_aggregators {
	PSI_AVGS = 0,
	PSI_POLL,
	NR_PSI_AGGREGATORS,
};

struct psi_group_cpu {
	u32 seq;			/* odd while being written */
	unsigned int tasks[NR_PSI_TASK_COUNTS];
	u32 state_mask;
	u32 times[NR_PSI_STATES];	/* ns per state, wrapping */
	u64 state_start;		/* when the current mask began */
	u32 times_prev[NR_PSI_AGGREGATORS][NR_PSI_STATES];
};

struct psi_window {
	u64 size;
	u64 start_time;
	u64 start_value;
	u64 prev_growth;
};

struct psi_group;
struct kernfs_open_file;

struct psi_trigger {
	enum psi_states state;
	u64 threshold;			/* ns */
	struct list_head node;
	struct psi_group *group;
	struct wait_queue_head event_wait;
	struct kernfs_open_file *of;
	int event;			/* 1: an event waits for pollers */
	struct psi_window win;
	u64 last_event_time;
	bool pending_event;
	enum psi_aggregators aggregator;
};

struct psi_group {
	struct psi_group *parent;
	bool enabled;

	/* Averaging. */
	struct mutex avgs_lock;
	struct psi_group_cpu *pcpu;	/* per-CPU */
	u64 avg_total[NR_PSI_STATES - 1];
	u64 avg_last_update;
	u64 avg_next_update;
	/* The averaging pass: a timer hands it to the averaging thread. */
	struct timer_list avgs_timer;
	bool avgs_pending;
	struct list_head avg_triggers;
	u32 avg_nr_triggers[NR_PSI_STATES - 1];
	u64 total[NR_PSI_AGGREGATORS][NR_PSI_STATES - 1];
	unsigned long avg[NR_PSI_STATES - 1][3];

	/* Real-time polling. */
	struct task_struct *rtpoll_task;
	struct timer_list rtpoll_timer;
	struct wait_queue_head rtpoll_wait;
	atomic_t rtpoll_wakeup;
	atomic_t rtpoll_scheduled;
	struct mutex rtpoll_trigger_lock;
	struct list_head rtpoll_triggers;
	u32 rtpoll_nr_triggers[NR_PSI_STATES - 1];
	u32 rtpoll_states;
	u64 rtpoll_min_period;
	u64 rtpoll_total[NR_PSI_STATES - 1];
	u64 rtpoll_next_update;
	u64 rtpoll_until;
};
