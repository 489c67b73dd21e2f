/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A spin lock and a count in one 64-bit word. While the lock is free the
 * count is changed with one compare-and-exchange of the whole word; while
 * someone holds the lock, only the holder changes the count.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/spinlock.h>

struct lockref {
	union {
		u64 lock_count;
		struct {
			spinlock_t lock;
			int count;
		};
	};
} __aligned(8);

static_assert(sizeof(spinlock_t) == 4, "the lock must fit the low half of the word");
static_assert(sizeof(struct lockref) == 8);

/* The count of an object that is being torn down. */
#define LOCKREF_DEAD (-128)

extern "C" {
void lockref_get(struct lockref *lockref);
int lockref_put_return(struct lockref *lockref);
int lockref_get_not_zero(struct lockref *lockref);
int lockref_put_not_zero(struct lockref *lockref);
int lockref_put_or_lock(struct lockref *lockref);
void lockref_mark_dead(struct lockref *lockref);
int lockref_get_not_dead(struct lockref *lockref);
}

static inline bool __lockref_is_dead(const struct lockref *l) { return ((int)l->count < 0); }
