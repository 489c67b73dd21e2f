/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Pressure stall information: how much of the time tasks wait for the
 * processor, for memory or for I/O, as cumulative totals and 10 s, 60 s
 * and 300 s running averages, and triggers that wake pollers when a stall
 * threshold is crossed within a time window.
 */
#include <tarvo/psi_types.h>

struct task_struct;
struct seq_file;
struct file;
struct poll_table_struct;

extern struct psi_group psi_system;
extern bool psi_enable;

extern "C" {
void psi_init(void);
bool psi_disabled_now(void);
void psi_task_change(struct task_struct *task, int clear, int set);
void psi_task_switch(struct task_struct *prev, struct task_struct *next, bool sleep);
void psi_memstall_enter(unsigned long *flags);
void psi_memstall_leave(unsigned long *flags);
int psi_show(struct seq_file *m, struct psi_group *group, enum psi_res res);
struct psi_trigger *psi_trigger_create(struct psi_group *group, char *buf, enum psi_res res, struct file *file,
				       struct kernfs_open_file *of);
void psi_trigger_destroy(struct psi_trigger *t);
unsigned int psi_trigger_poll(struct psi_trigger **trigger_ptr, struct file *file, struct poll_table_struct *wait);
}
