// SPDX-License-Identifier: GPL-2.0
/*
 * Link checks made by every list insertion and deletion. A failed check is
 * reported at error level and the context stopped: carrying on with a
 * damaged list only spreads the damage, and a use-after-free that shows
 * itself here is far easier to find than the crash it would become.
 */
#include <tarvo/list.h>
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>

#define CHECK_DATA_CORRUPTION(condition, fmt...) ({ \
	bool corruption__ = unlikely(condition); \
	if (corruption__) \
		pr_err(fmt); \
	corruption__; })

extern "C" {

bool __list_add_valid_or_report(struct list_head *n, struct list_head *prev, struct list_head *next)
{
	if (CHECK_DATA_CORRUPTION(prev == nullptr, "list_add corruption. prev is NULL.\n") ||
	    CHECK_DATA_CORRUPTION(next == nullptr, "list_add corruption. next is NULL.\n") ||
	    CHECK_DATA_CORRUPTION(next->prev != prev,
				  "list_add corruption. next->prev should be prev (%px), but was %px. (next=%px).\n",
				  prev, next->prev, next) ||
	    CHECK_DATA_CORRUPTION(prev->next != next,
				  "list_add corruption. prev->next should be next (%px), but was %px. (prev=%px).\n",
				  next, prev->next, prev) ||
	    CHECK_DATA_CORRUPTION(n == prev || n == next, "list_add double add: new=%px, prev=%px, next=%px.\n",
				  n, prev, next))
		return false;
	return true;
}

bool __list_del_entry_valid_or_report(struct list_head *entry)
{
	struct list_head *prev = entry->prev, *next = entry->next;

	if (CHECK_DATA_CORRUPTION(next == nullptr, "list_del corruption, %px->next is NULL\n", entry) ||
	    CHECK_DATA_CORRUPTION(prev == nullptr, "list_del corruption, %px->prev is NULL\n", entry) ||
	    CHECK_DATA_CORRUPTION(next == LIST_POISON1, "list_del corruption, %px->next is LIST_POISON1 (%px)\n",
				  entry, LIST_POISON1) ||
	    CHECK_DATA_CORRUPTION(prev == LIST_POISON2, "list_del corruption, %px->prev is LIST_POISON2 (%px)\n",
				  entry, LIST_POISON2) ||
	    CHECK_DATA_CORRUPTION(prev->next != entry,
				  "list_del corruption. prev->next should be %px, but was %px. (prev=%px)\n", entry,
				  prev->next, prev) ||
	    CHECK_DATA_CORRUPTION(next->prev != entry,
				  "list_del corruption. next->prev should be %px, but was %px. (next=%px)\n", entry,
				  next->prev, next))
		return false;
	return true;
}

/* Detected corruption is fatal: these return only when the links are sound. */
bool __list_add_valid(struct list_head *n, struct list_head *prev, struct list_head *next)
{
	if (likely(__list_add_valid_or_report(n, prev, next)))
		return true;
	BUG();
}

bool __list_del_entry_valid(struct list_head *entry)
{
	if (likely(__list_del_entry_valid_or_report(entry)))
		return true;
	BUG();
}

} // extern "C"
