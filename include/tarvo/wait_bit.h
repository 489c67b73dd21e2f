/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Waiting for a bit in a word, or a variable, to change. All such waits
 * share one hashed table of 256 wait queues; waiters filter wake-ups by
 * key, so a collision costs a spurious call of the wake function, never a
 * lost or a wrong wake-up. Wakers must order the change of the bit or the
 * variable before wake_up_bit()/wake_up_var() with a full barrier: the
 * wake-up skips a queue that looks empty without taking its lock.
 */
#include <tarvo/wait.h>
#include <tarvo/bitops.h>

struct wait_bit_key {
	void *flags;
	int bit_nr;
	unsigned long timeout;
};

struct wait_bit_queue_entry {
	struct wait_bit_key key;
	struct wait_queue_entry wq_entry;
};

#define __WAIT_BIT_KEY_INITIALIZER(word, bit) { (void *)(word), (bit), 0 }

typedef int wait_bit_action_f(struct wait_bit_key *key, int mode);

extern "C" {
void wait_bit_init(void);
struct wait_queue_head *bit_waitqueue(void *word, int bit);
struct wait_queue_head *__var_waitqueue(void *p);
int wake_bit_function(struct wait_queue_entry *wq_entry, unsigned mode, int sync, void *key);
int var_wake_function(struct wait_queue_entry *wq_entry, unsigned mode, int sync, void *key);
int __wait_on_bit(struct wait_queue_head *wq_head, struct wait_bit_queue_entry *wbq_entry,
		  wait_bit_action_f *action, unsigned mode);
int __wait_on_bit_lock(struct wait_queue_head *wq_head, struct wait_bit_queue_entry *wbq_entry,
		       wait_bit_action_f *action, unsigned mode);
int out_of_line_wait_on_bit(void *word, int bit, wait_bit_action_f *action, unsigned mode);
int out_of_line_wait_on_bit_timeout(void *word, int bit, wait_bit_action_f *action, unsigned mode,
				    unsigned long timeout);
int out_of_line_wait_on_bit_lock(void *word, int bit, wait_bit_action_f *action, unsigned mode);
void __wake_up_bit(struct wait_queue_head *wq_head, void *word, int bit);
void wake_up_bit(void *word, int bit);
void wake_up_var(void *var);
void init_wait_var_entry(struct wait_bit_queue_entry *wbq_entry, void *var, int flags);
int bit_wait(struct wait_bit_key *key, int mode);
int bit_wait_io(struct wait_bit_key *key, int mode);
int bit_wait_timeout(struct wait_bit_key *key, int mode);
int bit_wait_io_timeout(struct wait_bit_key *key, int mode);
}

/* Sleeps uninterruptibly until bit is clear in *word; 0, or the action's error. */
static inline int wait_on_bit(unsigned long *word, int bit, unsigned mode)
{
	if (!test_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit(word, bit, bit_wait, mode);
}

static inline int wait_on_bit_io(unsigned long *word, int bit, unsigned mode)
{
	if (!test_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit(word, bit, bit_wait_io, mode);
}

static inline int wait_on_bit_timeout(unsigned long *word, int bit, unsigned mode, unsigned long timeout)
{
	if (!test_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit_timeout(word, bit, bit_wait_timeout, mode, timeout);
}

/* Takes the bit: waits while another holder has it set. */
static inline int wait_on_bit_lock(unsigned long *word, int bit, unsigned mode)
{
	if (!test_and_set_bit(bit, word))
		return 0;
	return out_of_line_wait_on_bit_lock(word, bit, bit_wait, mode);
}

/* Clears a bit taken with wait_on_bit_lock and wakes one waiter. */
static inline void clear_and_wake_up_bit(int bit, unsigned long *word)
{
	clear_bit(bit, word);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	wake_up_bit(word, bit);
}

#ifndef TARVO_HOSTED
extern "C" long schedule_timeout(long timeout);

/* Sleeps in state until condition holds, woken by wake_up_var(var). */
#define ___wait_var_event(var, condition, state) ({ \
	struct wait_queue_head *__wq_head = __var_waitqueue((void *)(var)); \
	struct wait_bit_queue_entry __wbq_entry; \
	init_wait_var_entry(&__wbq_entry, (void *)(var), 0); \
	for (;;) { \
		prepare_to_wait_event_var(__wq_head, &__wbq_entry.wq_entry, (state)); \
		if (condition) \
			break; \
		schedule(); \
	} \
	finish_wait(__wq_head, &__wbq_entry.wq_entry); \
})

static inline void prepare_to_wait_event_var(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry,
					     int state)
{
	unsigned long flags;

	spin_lock_irqsave(&wq_head->lock, flags);
	if (list_empty(&wq_entry->entry))
		list_add_tail(&wq_entry->entry, &wq_head->head);
	wait_set_current_state(state);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

#define wait_var_event(var, condition) \
	do { if (!(condition)) ___wait_var_event(var, condition, 2); } while (0)

/* As wait_var_event, giving up after timeout jiffies: the jiffies left (at least 1), or 0. */
#define wait_var_event_timeout(var, condition, timeout) ({ \
	long __ret = (timeout); \
	if (!(condition)) { \
		struct wait_queue_head *__wq_head = __var_waitqueue((void *)(var)); \
		struct wait_bit_queue_entry __wbq_entry; \
		init_wait_var_entry(&__wbq_entry, (void *)(var), 0); \
		for (;;) { \
			prepare_to_wait_event_var(__wq_head, &__wbq_entry.wq_entry, 2); \
			if (condition) { \
				if (!__ret) \
					__ret = 1; \
				break; \
			} \
			if (!__ret) \
				break; \
			__ret = schedule_timeout(__ret); \
		} \
		finish_wait(__wq_head, &__wbq_entry.wq_entry); \
	} \
	__ret; \
})
#endif
