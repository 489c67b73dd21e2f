/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The timer list report, as sequence-file operations until /proc exists. */
#include <tarvo/types.h>

struct seq_file;

struct timer_list_iter {
	int cpu;
	bool second_pass;
	u64 now;
};

void *timer_list_start(struct seq_file *file, loff_t *offset);
void *timer_list_next(struct seq_file *file, void *v, loff_t *offset);
void timer_list_stop(struct seq_file *seq, void *v);
int timer_list_show(struct seq_file *m, void *v);
void sysrq_timer_list_show(void);
