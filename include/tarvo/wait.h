/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Wait queues: entries carry a wake function that the waker calls;
 * exclusive entries are woken a given number at a time. A sleeper follows
 * the protocol prepare (queue and set the task state), check the
 * condition, schedule, finish. The default wake function wakes the
 * entry's task and takes the entry off the queue. Host builds of the
 * libraries have no tasks: there an entry is only marked woken.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>

struct wait_queue_entry;
typedef int (*wait_queue_func_t)(struct wait_queue_entry *wq_entry, unsigned mode, int flags, void *key);

#define WQ_FLAG_EXCLUSIVE 0x01
#define WQ_FLAG_WOKEN 0x02
#define WQ_FLAG_BOOKMARK 0x04
#define WQ_FLAG_CUSTOM 0x08
#define WQ_FLAG_DONE 0x10
#define WQ_FLAG_PRIORITY 0x20

struct wait_queue_entry {
	unsigned int flags;
	void *private_;
	wait_queue_func_t func;
	struct list_head entry;
};

struct wait_queue_head {
	spinlock_t lock;
	struct list_head head;
};
typedef struct wait_queue_head wait_queue_head_t;

#define __WAIT_QUEUE_HEAD_INITIALIZER(name) { __SPIN_LOCK_UNLOCKED(name.lock), LIST_HEAD_INIT(name.head) }
#define DECLARE_WAIT_QUEUE_HEAD(name) struct wait_queue_head name = __WAIT_QUEUE_HEAD_INITIALIZER(name)

static inline void init_waitqueue_head(struct wait_queue_head *wq_head)
{
	spin_lock_init(&wq_head->lock);
	INIT_LIST_HEAD(&wq_head->head);
}

#ifndef TARVO_HOSTED
struct task_struct;
extern "C" int default_wake_function(struct wait_queue_entry *wq_entry, unsigned mode, int flags, void *key);
extern "C" void wait_set_current_state(unsigned int state);
extern "C" struct task_struct *wait_current_task(void);
#else
static inline int default_wake_function(struct wait_queue_entry *, unsigned, int, void *) { return 1; }
static inline void wait_set_current_state(unsigned int) { }
static inline struct task_struct *wait_current_task(void) { return nullptr; }
#endif

/* Wakes the entry's task and, when it woke, takes the entry off its queue. */
static inline int autoremove_wake_function(struct wait_queue_entry *wq_entry, unsigned mode, int sync, void *key)
{
	int ret = wq_entry->private_ ? default_wake_function(wq_entry, mode, sync, key) : 1;
	if (ret) {
		wq_entry->flags |= WQ_FLAG_WOKEN;
		list_del_init(&wq_entry->entry);
	}
	return ret;
}

static inline void init_wait_entry(struct wait_queue_entry *wq_entry, int flags)
{
	wq_entry->flags = flags;
	wq_entry->private_ = wait_current_task();
	wq_entry->func = autoremove_wake_function;
	INIT_LIST_HEAD(&wq_entry->entry);
}

static inline void init_waitqueue_entry(struct wait_queue_entry *wq_entry, struct task_struct *p)
{
	wq_entry->flags = 0;
	wq_entry->private_ = p;
	wq_entry->func = default_wake_function;
	INIT_LIST_HEAD(&wq_entry->entry);
}

#define DEFINE_WAIT_FUNC(name, function) \
	struct wait_queue_entry name = { 0, wait_current_task(), function, LIST_HEAD_INIT((name).entry) }
#define DEFINE_WAIT(name) DEFINE_WAIT_FUNC(name, autoremove_wake_function)

static inline bool waitqueue_active(struct wait_queue_head *wq_head)
{
	return !list_empty(&wq_head->head);
}

static inline void add_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
	unsigned long flags;

	wq_entry->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	list_add(&wq_entry->entry, &wq_head->head);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

static inline void remove_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
	unsigned long flags;

	spin_lock_irqsave(&wq_head->lock, flags);
	list_del_init(&wq_entry->entry);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

static inline void add_wait_queue_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
	unsigned long flags;

	wq_entry->flags |= WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	list_add_tail(&wq_entry->entry, &wq_head->head);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

/*
 * Queues an exclusive waiter at the tail, unless it is queued already, and
 * sets the task state; true when it was the first waiter of an empty queue.
 */
static inline bool prepare_to_wait_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry,
					     int state)
{
	unsigned long flags;
	bool was_empty = false;

	wq_entry->flags |= WQ_FLAG_EXCLUSIVE;
	wq_entry->flags &= ~WQ_FLAG_WOKEN;
	spin_lock_irqsave(&wq_head->lock, flags);
	if (list_empty(&wq_entry->entry)) {
		was_empty = list_empty(&wq_head->head);
		list_add_tail(&wq_entry->entry, &wq_head->head);
	}
	wait_set_current_state(state);
	spin_unlock_irqrestore(&wq_head->lock, flags);
	return was_empty;
}

/* Queues a waiter in front of the non-priority entries and sets the task state. */
static inline void prepare_to_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry, int state)
{
	unsigned long flags;

	wq_entry->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	if (list_empty(&wq_entry->entry)) {
		struct list_head *head = &wq_head->head;
		struct wait_queue_entry *e;
		list_for_each_entry(e, &wq_head->head, entry) {
			if (!(e->flags & WQ_FLAG_PRIORITY))
				break;
			head = &e->entry;
		}
		list_add(&wq_entry->entry, head);
	}
	wait_set_current_state(state);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

static inline void finish_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
	unsigned long flags;

	wait_set_current_state(0);
	if (!list_empty(&wq_entry->entry)) {
		spin_lock_irqsave(&wq_head->lock, flags);
		list_del_init(&wq_entry->entry);
		spin_unlock_irqrestore(&wq_head->lock, flags);
	}
}

/*
 * Wakes every non-exclusive waiter and up to nr_exclusive exclusive ones
 * (all of them for 0); returns how many were woken.
 */
static inline int __wake_up(struct wait_queue_head *wq_head, unsigned int mode, int nr_exclusive, void *key)
{
	struct wait_queue_entry *curr, *next;
	unsigned long flags;
	int woken = 0;

	spin_lock_irqsave(&wq_head->lock, flags);
	list_for_each_entry_safe(curr, next, &wq_head->head, entry) {
		unsigned int eflags = curr->flags;
		int ret = curr->func(curr, mode, 0, key);

		if (ret < 0)
			break;
		if (ret)
			woken++;
		if (ret && (eflags & WQ_FLAG_EXCLUSIVE) && !--nr_exclusive)
			break;
	}
	spin_unlock_irqrestore(&wq_head->lock, flags);
	return woken;
}

#ifndef TASK_NORMAL
#define TASK_NORMAL 3
#endif
#define wake_up(x) __wake_up(x, TASK_NORMAL, 1, nullptr)
#define wake_up_nr(x, nr) __wake_up(x, TASK_NORMAL, nr, nullptr)
#define wake_up_all(x) __wake_up(x, TASK_NORMAL, 0, nullptr)
#define wake_up_interruptible(x) __wake_up(x, 1, 1, nullptr)
#define wake_up_interruptible_all(x) __wake_up(x, 1, 0, nullptr)

#ifndef TARVO_HOSTED
extern "C" void schedule(void);

/* Sleeps in `state` until `condition` holds; exclusive waiters queue at the tail. */
#define ___wait_event(wq_head, condition, state, exclusive) ({ \
	struct wait_queue_entry __wq_entry; \
	init_wait_entry(&__wq_entry, (exclusive) ? WQ_FLAG_EXCLUSIVE : 0); \
	for (;;) { \
		if (exclusive) \
			prepare_to_wait_exclusive(&(wq_head), &__wq_entry, (state)); \
		else \
			prepare_to_wait(&(wq_head), &__wq_entry, (state)); \
		if (condition) \
			break; \
		schedule(); \
	} \
	finish_wait(&(wq_head), &__wq_entry); \
})
#define wait_event(wq_head, condition) do { if (!(condition)) ___wait_event(wq_head, condition, 2, 0); } while (0)
#define wait_event_exclusive(wq_head, condition) \
	do { if (!(condition)) ___wait_event(wq_head, condition, 2, 1); } while (0)
#define wait_event_idle(wq_head, condition) \
	do { if (!(condition)) ___wait_event(wq_head, condition, 0x402, 0); } while (0)
#endif
