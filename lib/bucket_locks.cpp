// SPDX-License-Identifier: GPL-2.0
/*
 * Bucket lock arrays, sized from the number of possible processors: more
 * processors contend more, but beyond 64 more locks stop paying off.
 */
#include <tarvo/bucket_locks.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>

extern "C" int __alloc_bucket_spinlocks(spinlock_t **locks, unsigned int *locks_mask, size_t max_size,
				       unsigned int cpu_mult, gfp_t gfp, const char *name,
				       struct lock_class_key *key)
{
	spinlock_t *tlocks;
	size_t size;

	if (cpu_mult) {
		size_t nr_pcpus = min_t(unsigned int, num_possible_cpus(), 64U);
		size = min_t(size_t, nr_pcpus * cpu_mult, max_size);
	} else {
		size = max_size;
	}
	/*
	 * No locks would leave a mask of all ones, and every bucket would then
	 * pick a lock beyond the array.
	 */
	if (!size || size > UINT_MAX)
		return -EINVAL;

	tlocks = (spinlock_t *)kmalloc_array(size, sizeof(spinlock_t), gfp);
	if (!tlocks)
		return -ENOMEM;
	for (size_t i = 0; i < size; i++)
		spin_lock_init(&tlocks[i]);

	*locks = tlocks;
	*locks_mask = size - 1;
	return 0;
}

extern "C" void free_bucket_spinlocks(spinlock_t *locks)
{
	kvfree(locks);
}
