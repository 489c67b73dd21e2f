/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Lock words. A queued spin lock is one 32-bit word: the owner byte, the
 * pending byte (one waiter spinning without a queue node) and the tail of the
 * queue of waiters (CPU number plus one, and which of that CPU's four nested
 * queue nodes). A reader-writer lock is a count word and a spin lock that
 * queues its waiters in arrival order.
 */
#include <tarvo/types.h>

struct qspinlock {
	union {
		u32 val;
		struct {
			u8 locked;
			u8 pending;
		};
		struct {
			u16 locked_pending;
			u16 tail;
		};
	};
};

#define _Q_LOCKED_VAL 1U
#define _Q_SLOW_VAL 3U
#define _Q_LOCKED_MASK 0xffU
#define _Q_PENDING_OFFSET 8
#define _Q_PENDING_VAL (1U << _Q_PENDING_OFFSET)
#define _Q_PENDING_MASK 0xff00U
#define _Q_LOCKED_PENDING_MASK (_Q_LOCKED_MASK | _Q_PENDING_MASK)
#define _Q_TAIL_IDX_OFFSET 16
#define _Q_TAIL_IDX_MASK (3U << _Q_TAIL_IDX_OFFSET)
#define _Q_TAIL_CPU_OFFSET 18
#define _Q_TAIL_MASK 0xffff0000U
#define _Q_MAX_NODES 4

typedef struct raw_spinlock {
	struct qspinlock raw_lock;
} raw_spinlock_t;

/* One lock type for both names: nothing here turns spinning locks into sleeping ones. */
typedef raw_spinlock_t spinlock_t;

#define __RAW_SPIN_LOCK_UNLOCKED(name) { { { 0 } } }
#define __SPIN_LOCK_UNLOCKED(name) __RAW_SPIN_LOCK_UNLOCKED(name)
#define DEFINE_RAW_SPINLOCK(x) raw_spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)
#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)

/* cnts: writer byte (0xff held), bit 8 a writer waits, readers in units of 0x200. */
struct qrwlock {
	union {
		u32 cnts;
		struct {
			u8 wlocked;
			u8 __lstate[3];
		};
	};
	struct qspinlock wait_lock;
};

#define _QW_WAITING 0x100U
#define _QW_LOCKED 0x0ffU
#define _QW_WMASK 0x1ffU
#define _QR_SHIFT 9
#define _QR_BIAS (1U << _QR_SHIFT)

typedef struct rwlock {
	struct qrwlock raw_lock;
} rwlock_t;

#define __RW_LOCK_UNLOCKED(name) { { { 0 }, { { 0 } } } }
#define DEFINE_RWLOCK(x) rwlock_t x = __RW_LOCK_UNLOCKED(x)
