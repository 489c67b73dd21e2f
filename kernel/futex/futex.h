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
#include <tarvo/list.h>
#include <tarvo/rtmutex.h>
#include <tarvo/hrtimer.h>
#include <uapi/tarvo/futex.h>
#include <tarvo/futex.h>

/* The robust list of a 32-bit program: the same list with 32-bit pointers. */
struct compat_robust_list {
	u32 next;
};
struct compat_robust_list_head {
	struct compat_robust_list list;
	s32 futex_offset;
	u32 list_op_pending;
};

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

/* One per PI futex that has kernel waiters: the rt mutex they block on,
 * owned by proxy by the futex owner. */
struct futex_pi_state {
	struct list_head list;		/* in the owner's pi_state_list */
	struct rt_mutex_base pi_mutex;
	struct task_struct *owner;
	atomic_t refcount;
	union futex_key key;
};

struct futex_q {
	struct plist_node list;
	struct task_struct *task;
	spinlock_t *lock_ptr;
	union futex_key key;
	struct futex_pi_state *pi_state;
	struct rt_mutex_waiter *rt_waiter;
	union futex_key *requeue_pi_key;
	u32 bitset;
	atomic_t requeue_state;
};

/* Requeue-to-PI states of a waiter (futex_q::requeue_state). */
enum {
	Q_REQUEUE_PI_NONE = 0,
	Q_REQUEUE_PI_IGNORE,
	Q_REQUEUE_PI_IN_PROGRESS,
	Q_REQUEUE_PI_WAIT,
	Q_REQUEUE_PI_DONE,
	Q_REQUEUE_PI_LOCKED,
};

/* futex_state of a task: PI lockers that find an exiting owner wait for it. */
#define FUTEX_STATE_OK 0
#define FUTEX_STATE_EXITING 1
#define FUTEX_STATE_DEAD 2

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
		  u32 *cmpval, int requeue_pi);
int futex_wait_requeue_pi(u32 __user *uaddr, unsigned int flags, u32 val, void *abs_time, u32 bitset,
			  u32 __user *uaddr2);

/* Priority-inheritance futexes (pi.cpp). */
int refill_pi_state_cache(void);
void get_pi_state(struct futex_pi_state *pi_state);
void put_pi_state(struct futex_pi_state *pi_state);
int futex_lock_pi_atomic(u32 __user *uaddr, struct futex_hash_bucket *hb, union futex_key *key,
			 struct futex_pi_state **ps, struct task_struct *task, struct task_struct **exiting,
			 int set_waiters);
int fixup_pi_owner(u32 __user *uaddr, struct futex_q *q, int locked);
void wait_for_owner_exiting(int ret, struct task_struct *exiting);
void futex_unqueue_pi(struct futex_q *q);
int futex_lock_pi(u32 __user *uaddr, unsigned int flags, void *time, int trylock);
int futex_unlock_pi(u32 __user *uaddr, unsigned int flags);
int fault_in_user_writeable(u32 __user *uaddr);
int futex_wait_setup(u32 __user *uaddr, u32 val, unsigned int flags, struct futex_q *q,
		     struct futex_hash_bucket **hb);
void futex_wait_queue(struct futex_hash_bucket *hb, struct futex_q *q, struct hrtimer_sleeper *timeout);
/* Arms nothing yet: sets up an absolute sleeper on the futex's clock, or returns none without a time. */
struct hrtimer_sleeper *futex_setup_timer(ktime_t *time, struct hrtimer_sleeper *timeout, int flags, u64 range_ns);
void futex_destroy_timer(struct hrtimer_sleeper *timeout);

/* Vector wait (waitv.cpp). */

#define FUTEX2_SIZE_U32 0x02
#define FUTEX2_PRIVATE FUTEX_PRIVATE_FLAG
struct futex_waitv {
	u64 val;
	u64 uaddr;
	u32 flags;
	u32 __reserved;
};
struct futex_vector {
	struct futex_waitv w;
	struct futex_q q;
};
int futex_wait_multiple(struct futex_vector *vs, unsigned int count, void *to);

/* Task exit and exec (exit.cpp). */
void exit_pi_state_list(struct task_struct *curr);
/* The wake side on a key, for callers that already have one. */
int futex_wake_key(union futex_key *key, int nr_wake, u32 bitset);
