/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _TARVO_PROFILE_H
#define _TARVO_PROFILE_H

#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define CPU_PROFILING	1
#define SCHED_PROFILING	2
#define KVM_PROFILING	4

extern int prof_on;

int profile_init(void);
int create_proc_profile(void);
void profile_tick(int type);
void profile_hits(int type, void *ip, unsigned int nr_hits);
int profile_setup(char *str);
int setup_profiling_timer(unsigned int multiplier);

static inline void profile_hit(int type, void *ip)
{
	if (unlikely(prof_on == type))
		profile_hits(type, ip, 1);
}

/* The /proc/profile file's operations (the file itself comes with /proc). */
ssize_t read_profile(char __user *buf, size_t count, loff_t *ppos);
ssize_t write_profile(const char __user *buf, size_t count, loff_t *ppos);
size_t profile_file_size(void);

#endif
