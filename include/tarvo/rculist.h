/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Lists that readers walk under the RCU read lock while writers, serialised
 * among themselves, add and remove entries. An entry is published only
 * once its own links are set; a removed entry keeps its forward link so a
 * reader standing on it can step on, and may be freed only after a grace
 * period.
 */
#pragma once
#include <tarvo/list.h>
#include <tarvo/compiler.h>
#include <tarvo/rcupdate.h>
#include <tarvo/atomic.h>

static inline void __list_add_rcu(struct list_head *n, struct list_head *prev, struct list_head *next)
{
	n->next = next;
	n->prev = prev;
	smp_store_release(&prev->next, n);
	next->prev = n;
}

static inline void list_add_rcu(struct list_head *n, struct list_head *head)
{
	__list_add_rcu(n, head, head->next);
}

static inline void list_add_tail_rcu(struct list_head *n, struct list_head *head)
{
	__list_add_rcu(n, head->prev, head);
}

static inline void list_del_rcu(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	WRITE_ONCE(entry->prev->next, entry->next);
	entry->prev = (struct list_head *)LIST_POISON2;
}

#define list_for_each_entry_rcu(pos, head, member) \
	for (pos = list_entry(READ_ONCE((head)->next), __typeof__(*pos), member); &pos->member != (head); \
	     pos = list_entry(READ_ONCE(pos->member.next), __typeof__(*pos), member))
