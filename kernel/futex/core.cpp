// SPDX-License-Identifier: GPL-2.0
/*
 * Futex keys, hash buckets and queue entries. A waiter raises its bucket's
 * waiter count before taking the bucket lock and reads the futex word under
 * that lock; a waker that changed the word first either sees the count or
 * takes the lock after the waiter queued, so no wake-up is lost.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/init.h>
#include <tarvo/percpu.h>
#include <tarvo/uaccess.h>
#include <tarvo/bug.h>
#include <asm/futex.h>
#include "futex.h"

const struct futex_q futex_q_init = {
	.key = FUTEX_KEY_INIT,
	.bitset = FUTEX_BITSET_MATCH_ANY,
	.requeue_state = ATOMIC_INIT(0),
};

static struct futex_hash_bucket *futex_queues;
unsigned long futex_hashsize;

void futex_hash_init(unsigned int nr_cpus)
{
	unsigned long size = 1;

	while (size < 256UL * nr_cpus)
		size <<= 1;
	futex_queues = (struct futex_hash_bucket *)kcalloc(size, sizeof(*futex_queues), GFP_KERNEL);
	BUG_ON(!futex_queues);
	for (unsigned long i = 0; i < size; i++) {
		atomic_set(&futex_queues[i].waiters, 0);
		plist_head_init(&futex_queues[i].chain);
		spin_lock_init(&futex_queues[i].lock);
	}
	futex_hashsize = size;
}

static int futex_init(void)
{
	futex_hash_init(nr_cpu_ids);
	return 0;
}
core_initcall(futex_init);

struct futex_hash_bucket *futex_hash(union futex_key *key)
{
	return &futex_queues[futex_key_hash(key) & (futex_hashsize - 1)];
}

/*
 * The address space a private key names. Tasks of one thread group share
 * one space; until address spaces exist the group id stands for it.
 */
/*
 * The address space a private futex belongs to. Until address spaces
 * exist, a task running on page tables of its own is keyed by them (tasks
 * sharing them share futexes); any other by its thread group.
 */
static void *futex_key_mm(void)
{
	if (current->thread.cr3)
		return (void *)current->thread.cr3;
	return (void *)(unsigned long)(current->tgid + 1);
}

int get_futex_key(u32 __user *uaddr, unsigned int flags, union futex_key *key, enum futex_access rw)
{
	unsigned long address = (unsigned long)uaddr;

	key->both.offset = address % 4096;
	if (unlikely(address % sizeof(u32)))
		return -EINVAL;
	address -= key->both.offset;
	if (unlikely(!access_ok(uaddr, sizeof(u32))))
		return -EFAULT;

	key->private_.mm = futex_key_mm();
	key->private_.address = address;
	/*
	 * Memory shared between address spaces is keyed by its page, which
	 * needs address spaces and the page cache; until they exist every
	 * space is private, and a shared futex is keyed as shared anonymous
	 * memory of the caller's space.
	 */
	if (flags & FLAGS_SHARED)
		key->both.offset |= FUT_OFF_MMSHARED;
	return 0;
}

struct futex_hash_bucket *futex_q_lock(struct futex_q *q)
{
	struct futex_hash_bucket *hb = futex_hash(&q->key);

	/* Counted before the lock: a waker that reads the count cannot miss us. */
	atomic_inc(&hb->waiters);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	q->lock_ptr = &hb->lock;
	spin_lock(&hb->lock);
	return hb;
}

void futex_q_unlock(struct futex_hash_bucket *hb)
{
	spin_unlock(&hb->lock);
	atomic_dec(&hb->waiters);
}

void __futex_queue(struct futex_q *q, struct futex_hash_bucket *hb)
{
	int prio = current->prio < 100 ? current->prio : 100;

	plist_node_init(&q->list, prio);
	plist_add(&q->list, &hb->chain);
	q->task = current;
}

void __futex_unqueue(struct futex_q *q)
{
	struct futex_hash_bucket *hb;

	if (WARN_ON_ONCE(plist_node_empty(&q->list)))
		return;
	hb = container_of(q->lock_ptr, struct futex_hash_bucket, lock);
	plist_del(&q->list, &hb->chain);
	atomic_dec(&hb->waiters);
}

int futex_unqueue(struct futex_q *q)
{
	spinlock_t *lock_ptr;
	int ret = 0;

retry:
	lock_ptr = __atomic_load_n(&q->lock_ptr, __ATOMIC_ACQUIRE);
	if (lock_ptr) {
		spin_lock(lock_ptr);
		/* Requeued to another bucket meanwhile: follow it. */
		if (unlikely(lock_ptr != q->lock_ptr)) {
			spin_unlock(lock_ptr);
			goto retry;
		}
		__futex_unqueue(q);
		BUG_ON(q->pi_state);
		spin_unlock(lock_ptr);
		ret = 1;
	}
	return ret;
}

struct futex_q *futex_top_waiter(struct futex_hash_bucket *hb, union futex_key *key)
{
	struct futex_q *q;

	plist_for_each_entry(q, &hb->chain, list)
		if (futex_match(&q->key, key))
			return q;
	return nullptr;
}

int futex_get_value_locked(u32 *dest, u32 __user *from)
{
	return futex_atomic_load(dest, from);
}

int futex_cmpxchg_value_locked(u32 *curval, u32 __user *uaddr, u32 uval, u32 newval)
{
	return futex_atomic_cmpxchg_inatomic(curval, uaddr, uval, newval);
}
