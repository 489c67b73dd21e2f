// SPDX-License-Identifier: GPL-2.0
/*
 * Commit accounting: every private writable mapping is charged to
 * vm_committed_as; the policy decides whether a new charge is allowed.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/mman.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/ratelimit.h>
#include <tarvo/printk.h>
#include <tarvo/errno.h>

int sysctl_overcommit_memory = OVERCOMMIT_GUESS;
int sysctl_overcommit_ratio = 50;
unsigned long sysctl_overcommit_kbytes;
unsigned long sysctl_user_reserve_kbytes = 1UL << 17;
unsigned long sysctl_admin_reserve_kbytes = 1UL << 13;
struct percpu_counter vm_committed_as;
s32 vm_committed_as_batch = 32;

/* No swap devices and no huge-page pools exist yet. */
static inline unsigned long total_swap_pages_now(void) { return 0; }
static inline unsigned long hugetlb_total_pages(void) { return 0; }

extern "C" unsigned long vm_commit_limit(void)
{
	return commit_limit_pages(totalram_pages(), hugetlb_total_pages(), total_swap_pages_now(),
				  sysctl_overcommit_ratio, sysctl_overcommit_kbytes);
}

extern "C" unsigned long vm_memory_committed(void)
{
	return (unsigned long)percpu_counter_sum_positive(&vm_committed_as);
}

extern "C" void vm_unacct_memory(long pages)
{
	percpu_counter_add_batch(&vm_committed_as, -pages, vm_committed_as_batch);
}

static DEFINE_RATELIMIT_STATE(enough_memory_rs, 5 * 250, 10);

extern "C" int __vm_enough_memory(struct mm_struct *mm, long pages, int cap_sys_admin)
{
	percpu_counter_add_batch(&vm_committed_as, pages, vm_committed_as_batch);

	if (sysctl_overcommit_memory == OVERCOMMIT_ALWAYS)
		return 0;
	if (sysctl_overcommit_memory == OVERCOMMIT_GUESS) {
		if ((unsigned long)pages <= totalram_pages() + total_swap_pages_now())
			return 0;
		goto error;
	}
	{
		/* There are no address spaces yet, so no task's mapped size to weigh. */
		long allowed = commit_allowed_pages(vm_commit_limit(), cap_sys_admin, mm != nullptr, 0,
						    sysctl_admin_reserve_kbytes, sysctl_user_reserve_kbytes);
		if (percpu_counter_read_positive(&vm_committed_as) < allowed)
			return 0;
	}
error:
	if (__ratelimit(&enough_memory_rs))
		pr_warn("%s: pid: %d, comm: %s, no enough memory for the allocation\n", __func__, current->pid,
			current->comm);
	vm_unacct_memory(pages);
	return -ENOMEM;
}

extern "C" void mm_compute_batch(int overcommit_policy)
{
	vm_committed_as_batch = committed_as_batch(overcommit_policy, num_present_cpus(), totalram_pages());
}

static void sync_overcommit_as(void *)
{
	percpu_counter_sync(&vm_committed_as);
}

extern "C" int overcommit_policy_store(int policy)
{
	if (policy < OVERCOMMIT_GUESS || policy > OVERCOMMIT_NEVER)
		return -EINVAL;
	mm_compute_batch(policy);
	/* The strict limit compares the folded total: fold every share first. */
	if (policy == OVERCOMMIT_NEVER)
		on_each_cpu(sync_overcommit_as, nullptr, 1);
	WRITE_ONCE(sysctl_overcommit_memory, policy);
	return 0;
}

extern "C" int overcommit_ratio_store(int ratio)
{
	sysctl_overcommit_ratio = ratio;
	sysctl_overcommit_kbytes = 0;
	return 0;
}

extern "C" int overcommit_kbytes_store(unsigned long kbytes)
{
	sysctl_overcommit_kbytes = kbytes;
	sysctl_overcommit_ratio = 0;
	return 0;
}

static int __init mm_compute_batch_init(void)
{
	if (percpu_counter_init(&vm_committed_as, 0, GFP_KERNEL))
		return -ENOMEM;
	mm_compute_batch(sysctl_overcommit_memory);
	return 0;
}
core_initcall(mm_compute_batch_init);
