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

/*
 * The files under "pressure/": their show, write, poll and release
 * operations, for the /proc core to bind. Each open file holds at most one
 * trigger; the files exist only while pressure accounting is on.
 */
struct psi_open_file;
struct psi_file_entry {
	const char *name;	/* "pressure/io", "pressure/memory", "pressure/cpu" */
	enum psi_res res;
	unsigned short mode;	/* 0666: opening needs no privilege, trigger creation checks it */
};
extern const struct psi_file_entry psi_file_entries[3];

extern "C" {
struct psi_open_file *psi_file_open(enum psi_res res);
int psi_file_show(struct seq_file *m, struct psi_open_file *f);
long psi_file_write(struct psi_open_file *f, const char __user *ubuf, size_t n);
/* The same for writers that already hold a terminated kernel copy; 0 or a negative errno. */
long psi_file_write_kbuf(struct psi_open_file *f, char *buf);
unsigned int psi_file_poll(struct psi_open_file *f, struct poll_table_struct *wait);
void psi_file_release(struct psi_open_file *f);
/* The /proc core registers the entries here once it exists; 0 when pressure accounting is off. */
int psi_proc_init(int (*create)(const struct psi_file_entry *entry));
}
