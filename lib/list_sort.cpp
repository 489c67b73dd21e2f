// SPDX-License-Identifier: GPL-2.0
/*
 * A stable bottom-up merge sort of a list that allocates nothing. Sorted
 * runs wait on a "pending" stack held in the elements' prev fields; two runs
 * of 2^k elements are merged only once a third run of 2^k has started, so
 * merges stay within 2:1 in size without knowing the length beforehand, and
 * at most about log2(n) runs are pending.
 */
#include <tarvo/list_sort.h>
#include <tarvo/list.h>
#include <tarvo/compiler.h>

/* Merges two NULL-terminated runs; a is the older, so it wins ties. */
static struct list_head *merge(void *priv, list_cmp_func_t cmp, struct list_head *a, struct list_head *b)
{
	struct list_head *head = nullptr, **tail = &head;

	for (;;) {
		if (cmp(priv, a, b) <= 0) {
			*tail = a;
			tail = &a->next;
			a = a->next;
			if (!a) {
				*tail = b;
				break;
			}
		} else {
			*tail = b;
			tail = &b->next;
			b = b->next;
			if (!b) {
				*tail = a;
				break;
			}
		}
	}
	return head;
}

/* The last merge, which also rebuilds the prev links and closes the list
 * back onto head. */
static void merge_final(void *priv, list_cmp_func_t cmp, struct list_head *head, struct list_head *a,
			struct list_head *b)
{
	struct list_head *tail = head;
	u8 count = 0;

	for (;;) {
		if (cmp(priv, a, b) <= 0) {
			tail->next = a;
			a->prev = tail;
			tail = a;
			a = a->next;
			if (!a)
				break;
		} else {
			tail->next = b;
			b->prev = tail;
			tail = b;
			b = b->next;
			if (!b) {
				b = a;
				break;
			}
		}
	}

	/* Link in the rest of the longer run. */
	tail->next = b;
	do {
		/*
		 * A long, already-ordered tail makes no comparisons at all;
		 * call cmp now and then anyway so that a caller which yields
		 * the processor from its compare function still gets to.
		 */
		if (unlikely(!++count))
			cmp(priv, b, b);
		b->prev = tail;
		tail = b;
		b = b->next;
	} while (b);

	tail->next = head;
	head->prev = tail;
}

extern "C" void list_sort(void *priv, struct list_head *head, list_cmp_func_t cmp)
{
	struct list_head *list = head->next, *pending = nullptr;
	size_t count = 0; /* elements moved to pending */

	if (list == head->prev) /* zero or one element */
		return;

	/* Cut the list into a NULL-terminated chain. */
	head->prev->next = nullptr;

	do {
		size_t bits;
		struct list_head **tail = &pending;

		/* Step down one run for each trailing 1 bit of count. */
		for (bits = count; bits & 1; bits >>= 1)
			tail = &(*tail)->prev;
		/* Merge when count isn't 2^k - 1. */
		if (likely(bits)) {
			struct list_head *a = *tail, *b = a->prev;

			a = merge(priv, cmp, b, a);
			/* Keep the link to the older rest of the stack. */
			a->prev = b->prev;
			*tail = a;
		}

		/* Push one element as a new run of length 1. */
		list->prev = pending;
		pending = list;
		list = list->next;
		pending->next = nullptr;
		count++;
	} while (list);

	/* Merge what is pending, newest into oldest. */
	list = pending;
	pending = pending->prev;
	for (;;) {
		struct list_head *next = pending->prev;

		if (!next)
			break;
		list = merge(priv, cmp, pending, list);
		pending = next;
	}
	merge_final(priv, cmp, head, pending, list);
}
