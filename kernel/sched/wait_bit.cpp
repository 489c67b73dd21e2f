// SPDX-License-Identifier: GPL-2.0
/*
 * Bit and variable waits over one shared table of 256 wait queues.
 */
#include "sched.h"
#include <tarvo/wait_bit.h>
#include <tarvo/jiffies.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>

#define WAIT_TABLE_BITS 8
#define WAIT_TABLE_SIZE (1 << WAIT_TABLE_BITS)

static struct wait_queue_head bit_wait_table[WAIT_TABLE_SIZE];

static inline u32 wait_hash(u64 v) { return (u32)((v * 0x61C8864680B583EBull) >> (64 - WAIT_TABLE_BITS)); }

extern "C" void wait_bit_init(void)
{
	for (int i = 0; i < WAIT_TABLE_SIZE; i++)
		init_waitqueue_head(&bit_wait_table[i]);
}

extern "C" struct wait_queue_head *bit_waitqueue(void *word, int bit)
{
	return &bit_wait_table[wait_hash(((u64)(unsigned long)word << 6) | (u64)bit)];
}

extern "C" struct wait_queue_head *__var_waitqueue(void *p)
{
	return &bit_wait_table[wait_hash((u64)(unsigned long)p)];
}

/* A wake-up for this word and bit, given only once the bit is clear. */
extern "C" int wake_bit_function(struct wait_queue_entry *wq_entry, unsigned mode, int sync, void *arg)
{
	struct wait_bit_key *key = (struct wait_bit_key *)arg;
	struct wait_bit_queue_entry *wbq_entry = container_of(wq_entry, struct wait_bit_queue_entry, wq_entry);

	if (wbq_entry->key.flags != key->flags || wbq_entry->key.bit_nr != key->bit_nr ||
	    test_bit(key->bit_nr, (unsigned long *)key->flags))
		return 0;
	return autoremove_wake_function(wq_entry, mode, sync, key);
}

extern "C" int var_wake_function(struct wait_queue_entry *wq_entry, unsigned mode, int sync, void *arg)
{
	struct wait_bit_key *key = (struct wait_bit_key *)arg;
	struct wait_bit_queue_entry *wbq_entry = container_of(wq_entry, struct wait_bit_queue_entry, wq_entry);

	if (wbq_entry->key.flags != key->flags || wbq_entry->key.bit_nr != key->bit_nr)
		return 0;
	return autoremove_wake_function(wq_entry, mode, sync, key);
}

extern "C" int __wait_on_bit(struct wait_queue_head *wq_head, struct wait_bit_queue_entry *wbq_entry,
			     wait_bit_action_f *action, unsigned mode)
{
	int ret = 0;

	do {
		prepare_to_wait(wq_head, &wbq_entry->wq_entry, (int)mode);
		if (test_bit(wbq_entry->key.bit_nr, (unsigned long *)wbq_entry->key.flags))
			ret = (*action)(&wbq_entry->key, (int)mode);
	} while (test_bit(wbq_entry->key.bit_nr, (unsigned long *)wbq_entry->key.flags) && !ret);
	finish_wait(wq_head, &wbq_entry->wq_entry);
	return ret;
}

/*
 * Waits exclusively until the bit can be set by us. A failed action still
 * ends with the bit ours when it was found clear on the way out.
 */
extern "C" int __wait_on_bit_lock(struct wait_queue_head *wq_head, struct wait_bit_queue_entry *wbq_entry,
				  wait_bit_action_f *action, unsigned mode)
{
	unsigned long *word = (unsigned long *)wbq_entry->key.flags;
	int ret = 0;

	for (;;) {
		prepare_to_wait_exclusive(wq_head, &wbq_entry->wq_entry, (int)mode);
		if (test_bit(wbq_entry->key.bit_nr, word)) {
			ret = action(&wbq_entry->key, (int)mode);
			if (ret)
				finish_wait(wq_head, &wbq_entry->wq_entry);
		}
		if (!test_and_set_bit(wbq_entry->key.bit_nr, word)) {
			if (!ret)
				finish_wait(wq_head, &wbq_entry->wq_entry);
			return 0;
		}
		if (ret)
			return ret;
	}
}

static void init_wait_bit_entry(struct wait_bit_queue_entry *wbq_entry, void *word, int bit,
				wait_queue_func_t func)
{
	wbq_entry->key.flags = word;
	wbq_entry->key.bit_nr = bit;
	wbq_entry->key.timeout = 0;
	init_wait_entry(&wbq_entry->wq_entry, 0);
	wbq_entry->wq_entry.func = func;
}

extern "C" int out_of_line_wait_on_bit(void *word, int bit, wait_bit_action_f *action, unsigned mode)
{
	struct wait_bit_queue_entry wbq_entry;
	init_wait_bit_entry(&wbq_entry, word, bit, wake_bit_function);
	return __wait_on_bit(bit_waitqueue(word, bit), &wbq_entry, action, mode);
}

extern "C" int out_of_line_wait_on_bit_timeout(void *word, int bit, wait_bit_action_f *action, unsigned mode,
					       unsigned long timeout)
{
	struct wait_bit_queue_entry wbq_entry;
	init_wait_bit_entry(&wbq_entry, word, bit, wake_bit_function);
	wbq_entry.key.timeout = jiffies + timeout;
	return __wait_on_bit(bit_waitqueue(word, bit), &wbq_entry, action, mode);
}

extern "C" int out_of_line_wait_on_bit_lock(void *word, int bit, wait_bit_action_f *action, unsigned mode)
{
	struct wait_bit_queue_entry wbq_entry;
	init_wait_bit_entry(&wbq_entry, word, bit, wake_bit_function);
	return __wait_on_bit_lock(bit_waitqueue(word, bit), &wbq_entry, action, mode);
}

extern "C" void __wake_up_bit(struct wait_queue_head *wq_head, void *word, int bit)
{
	struct wait_bit_key key = __WAIT_BIT_KEY_INITIALIZER(word, bit);

	if (waitqueue_active(wq_head))
		__wake_up(wq_head, TASK_NORMAL, 1, &key);
}

extern "C" void wake_up_bit(void *word, int bit)
{
	__wake_up_bit(bit_waitqueue(word, bit), word, bit);
}

extern "C" void wake_up_var(void *var)
{
	__wake_up_bit(__var_waitqueue(var), var, -1);
}

extern "C" void init_wait_var_entry(struct wait_bit_queue_entry *wbq_entry, void *var, int flags)
{
	wbq_entry->key.flags = var;
	wbq_entry->key.bit_nr = -1;
	wbq_entry->key.timeout = 0;
	init_wait_entry(&wbq_entry->wq_entry, flags);
	wbq_entry->wq_entry.func = var_wake_function;
}

/* A signal ends an interruptible wait; without a signal subsystem only the thread flags say so. */
static bool bit_wait_signal_pending(int mode)
{
	if (!(mode & TASK_INTERRUPTIBLE))
		return false;
	return test_thread_flag(TIF_SIGPENDING) || test_thread_flag(TIF_NOTIFY_SIGNAL);
}

extern "C" int bit_wait(struct wait_bit_key *key, int mode)
{
	schedule();
	return bit_wait_signal_pending(mode) ? -EINTR : 0;
}

extern "C" int bit_wait_io(struct wait_bit_key *key, int mode)
{
	io_schedule();
	return bit_wait_signal_pending(mode) ? -EINTR : 0;
}

/* Sleeps until the key's deadline; -EAGAIN at once when it has passed. */
static int bit_wait_until(struct wait_bit_key *key, int mode, long (*sleep)(long))
{
	unsigned long now = READ_ONCE(jiffies);

	if ((long)(now - key->timeout) >= 0)
		return -EAGAIN;
	sleep((long)(key->timeout - now));
	return bit_wait_signal_pending(mode) ? -EINTR : 0;
}

extern "C" int bit_wait_timeout(struct wait_bit_key *key, int mode)
{
	return bit_wait_until(key, mode, schedule_timeout);
}

extern "C" int bit_wait_io_timeout(struct wait_bit_key *key, int mode)
{
	return bit_wait_until(key, mode, io_schedule_timeout);
}
