/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Batched wake-ups: tasks are collected on a list while the caller holds
 * its locks, and woken afterwards with wake_up_q(). A task sits on at most
 * one list at a time: its node is claimed with a compare-and-swap from
 * null to the tail marker, and the list ends in that marker, not in null.
 */
#include <tarvo/sched.h>

#define WAKE_Q_TAIL ((struct task_struct::wake_q_node *)0x01)

struct wake_q_head {
	struct task_struct::wake_q_node *first;
	struct task_struct::wake_q_node **lastp;
};

#define WAKE_Q_HEAD_INITIALIZER(name) { WAKE_Q_TAIL, &(name).first }
#define DEFINE_WAKE_Q(name) struct wake_q_head name = WAKE_Q_HEAD_INITIALIZER(name)

static inline void wake_q_init(struct wake_q_head *head)
{
	head->first = WAKE_Q_TAIL;
	head->lastp = &head->first;
}

static inline bool wake_q_empty(struct wake_q_head *head) { return head->first == WAKE_Q_TAIL; }

/* Task references: held by wake lists between the claim and the wake-up. */
static inline struct task_struct *get_task_struct(struct task_struct *t)
{
	__atomic_add_fetch(&t->usage, 1, __ATOMIC_RELAXED);
	return t;
}
static inline void put_task_struct(struct task_struct *t) { __atomic_sub_fetch(&t->usage, 1, __ATOMIC_RELEASE); }

extern "C" {
void wake_q_add(struct wake_q_head *head, struct task_struct *task);
void wake_q_add_safe(struct wake_q_head *head, struct task_struct *task);
void wake_up_q(struct wake_q_head *head);
}
