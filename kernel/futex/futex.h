/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Futex internals: keys that name a futex word, the global table of hash
 * buckets, and the queue entry of a waiting task.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/plist.h>
#include <tarvo/spinlock.h>
#include <tarvo/atomic.h>
#include <uapi/tarvo/futex.h>

#define FLAGS_SHARED 0x01
#define FLAGS_CLOCKRT 0x02
#define FLAGS_HAS_TIMEOUT 0x04

#define FUT_OFF_INODE 1
#define FUT_OFF_MMSHARED 2

union futex_key {
	struct {
		u64 i_seq;
		unsigned long pgoff;
		unsigned int offset;
	} shared;
	struct {
		union {
			void *mm;
			u64 __tmp;
		};
		unsigned long address;
		unsigned int offset;
	} private_;
	struct {
		u64 ptr;
		unsigned long word;
		unsigned int offset;
	} both;
};

#define FUTEX_KEY_INIT (union futex_key){ .both = { .ptr = 0ULL } }

enum futex_access { FUTEX_READ, FUTEX_WRITE };

struct futex_hash_bucket {
	atomic_t waiters;
	spinlock_t lock;
	struct plist_head chain;
} __aligned(64);

struct task_struct;

struct futex_q {
	struct plist_node list;
	struct task_struct *task;
	spinlock_t *lock_ptr;
	union futex_key key;
	void *pi_state;
	void *rt_waiter;
	union futex_key *requeue_pi_key;
	u32 bitset;
	atomic_t requeue_state;
};

extern const struct futex_q futex_q_init;

static inline bool futex_match(const union futex_key *a, const union futex_key *b)
{
	return a && b && a->both.word == b->both.word && a->both.ptr == b->both.ptr &&
	       a->both.offset == b->both.offset;
}

/* Key of a futex word: -EINVAL for a misaligned address, -EFAULT above user space. */
int get_futex_key(u32 __user *uaddr, unsigned int flags, union futex_key *key, enum futex_access rw);
u32 futex_key_hash(const union futex_key *key);
struct futex_hash_bucket *futex_hash(union futex_key *key);
struct futex_hash_bucket *futex_q_lock(struct futex_q *q);
void futex_q_unlock(struct futex_hash_bucket *hb);
void __futex_queue(struct futex_q *q, struct futex_hash_bucket *hb);
static inline void futex_queue(struct futex_q *q, struct futex_hash_bucket *hb)
{
	__futex_queue(q, hb);
	spin_unlock(&hb->lock);
}
void __futex_unqueue(struct futex_q *q);
int futex_unqueue(struct futex_q *q);
struct futex_q *futex_top_waiter(struct futex_hash_bucket *hb, union futex_key *key);
int futex_get_value_locked(u32 *dest, u32 __user *from);
int futex_cmpxchg_value_locked(u32 *curval, u32 __user *uaddr, u32 uval, u32 newval);
void futex_hash_init(unsigned int nr_cpus);
extern unsigned long futex_hashsize;

static inline void double_lock_hb(struct futex_hash_bucket *hb1, struct futex_hash_bucket *hb2)
{
	if (hb1 > hb2) {
		struct futex_hash_bucket *t = hb1;
		hb1 = hb2;
		hb2 = t;
	}
	spin_lock(&hb1->lock);
	if (hb1 != hb2)
		spin_lock_nested(&hb2->lock, 1);
}

static inline void double_unlock_hb(struct futex_hash_bucket *hb1, struct futex_hash_bucket *hb2)
{
	spin_unlock(&hb1->lock);
	if (hb1 != hb2)
		spin_unlock(&hb2->lock);
}

/* Wake-op: decode and apply to an old value (the arithmetic, apart from the user access). */
int futex_op_decode(u32 encoded_op, int *op, int *cmp, int *oparg, int *cmparg, bool *shifted_out_of_range);
int futex_op_apply(int op, int oparg, u32 oldval, u32 *newval);
int futex_op_compare(int cmp, int cmparg, u32 oldval);

int futex_wait(u32 __user *uaddr, unsigned int flags, u32 val, void *abs_time, u32 bitset);
int futex_wake(u32 __user *uaddr, unsigned int flags, int nr_wake, u32 bitset);
int futex_wake_op(u32 __user *uaddr1, unsigned int flags, u32 __user *uaddr2, int nr_wake, int nr_wake2, int op);
int futex_requeue(u32 __user *uaddr1, unsigned int flags, u32 __user *uaddr2, int nr_wake, int nr_requeue,
		  u32 *cmpval);
/* The wake side on a key, for callers that already have one. */
int futex_wake_key(union futex_key *key, int nr_wake, u32 bitset);
long do_futex(u32 __user *uaddr, int op, u32 val, void *timeout, u32 __user *uaddr2, u32 val2, u32 val3);
