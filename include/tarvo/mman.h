/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Commit accounting: whether new private memory may be promised. */
#include <tarvo/types.h>
#include <tarvo/percpu_counter.h>

#define OVERCOMMIT_GUESS 0
#define OVERCOMMIT_ALWAYS 1
#define OVERCOMMIT_NEVER 2

extern int sysctl_overcommit_memory;
extern int sysctl_overcommit_ratio;
extern unsigned long sysctl_overcommit_kbytes;
extern unsigned long sysctl_user_reserve_kbytes;
extern unsigned long sysctl_admin_reserve_kbytes;
extern struct percpu_counter vm_committed_as;
extern s32 vm_committed_as_batch;

struct mm_struct;

extern "C" {
int __vm_enough_memory(struct mm_struct *mm, long pages, int cap_sys_admin);
unsigned long vm_commit_limit(void);
unsigned long vm_memory_committed(void);
void vm_unacct_memory(long pages);
void mm_compute_batch(int overcommit_policy);
int overcommit_policy_store(int policy);
int overcommit_ratio_store(int ratio);
int overcommit_kbytes_store(unsigned long kbytes);
}

/* The arithmetic, apart from the counters. */
unsigned long commit_limit_pages(unsigned long ram_pages, unsigned long hugetlb_pages, unsigned long swap_pages,
				 int ratio, unsigned long kbytes);
long commit_allowed_pages(unsigned long limit, bool cap_sys_admin, bool has_mm, unsigned long mm_total_vm,
			  unsigned long admin_reserve_kbytes, unsigned long user_reserve_kbytes);
s32 committed_as_batch(int policy, unsigned int nr_cpus, unsigned long ram_pages);
