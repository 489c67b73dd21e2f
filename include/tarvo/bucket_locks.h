/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Arrays of spin locks shared by the buckets of a hash table (lock
 * striping): bucket hash & mask picks the lock.
 */
#include <tarvo/types.h>
#include <tarvo/spinlock.h>

struct lock_class_key;

extern "C" {
[[nodiscard]] int __alloc_bucket_spinlocks(spinlock_t **locks, unsigned int *lock_mask, size_t max_size,
					   unsigned int cpu_mult, gfp_t gfp, const char *name,
					   struct lock_class_key *key);
void free_bucket_spinlocks(spinlock_t *locks);
}

#define alloc_bucket_spinlocks(locks, lock_mask, max_size, cpu_mult, gfp) \
	__alloc_bucket_spinlocks(locks, lock_mask, max_size, cpu_mult, gfp, #locks, nullptr)
