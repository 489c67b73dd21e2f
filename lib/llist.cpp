// SPDX-License-Identifier: GPL-2.0
/* Lock-less list operations built on compare-and-exchange. */
#include <tarvo/llist.h>

extern "C" {

/* Adds the pre-linked chain new_first..new_last; true if the list was empty. */
bool llist_add_batch(struct llist_node *new_first, struct llist_node *new_last, struct llist_head *head)
{
	struct llist_node *first = READ_ONCE(head->first);

	do {
		new_last->next = first;
	} while (!__atomic_compare_exchange_n(&head->first, &first, new_first, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_RELAXED));

	return !first;
}

/* Removes the first node; callers of this function must not race each other. */
struct llist_node *llist_del_first(struct llist_head *head)
{
	struct llist_node *entry = __atomic_load_n(&head->first, __ATOMIC_ACQUIRE), *next;

	do {
		if (entry == nullptr)
			return nullptr;
		next = READ_ONCE(entry->next);
	} while (!__atomic_compare_exchange_n(&head->first, &entry, next, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_ACQUIRE));

	return entry;
}

struct llist_node *llist_reverse_order(struct llist_node *head)
{
	struct llist_node *new_head = nullptr;

	while (head) {
		struct llist_node *tmp = head;
		head = head->next;
		tmp->next = new_head;
		new_head = tmp;
	}

	return new_head;
}

} // extern "C"
