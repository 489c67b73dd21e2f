// SPDX-License-Identifier: GPL-2.0
/*
 * Free-area shuffling: with "page_alloc.shuffle" on, the largest free blocks
 * of each zone are swapped with randomly chosen ones at the end of start-up
 * and when memory is onlined, and a freed block of the largest order goes to
 * the head or the tail of its list by a random bit, so that the addresses
 * handed out are harder to predict.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/mmzone.h>
#include <tarvo/moduleparam.h>
#include <tarvo/random.h>
#include <tarvo/sched.h>
#include <tarvo/kstrtox.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/errno.h>
#include "page_alloc_internal.h"

#define SHUFFLE_ORDER (MAX_ORDER - 1)
#define SHUFFLE_RETRY 10

static bool shuffle_param;

/* Random bits for the free path, 64 per fetch. Shared without a lock: two
 * zones' callers may take the same bit. */
static u64 rand_bits;
static u8 rand_bits_left;

bool shuffle_pick_tail(void)
{
	if (!rand_bits_left) {
		rand_bits = get_random_u64();
		rand_bits_left = 64;
	}
	bool ret = rand_bits & 1;
	rand_bits >>= 1;
	rand_bits_left--;
	return ret;
}

static int shuffle_param_set(const char *val, const struct kernel_param *kp)
{
	bool enable;
	if (kstrtobool(val, &enable))
		return -EINVAL;
	*(bool *)kp->arg = enable;
	if (enable) {
		page_alloc_shuffle_pick_tail = shuffle_pick_tail;
		WRITE_ONCE(page_alloc_shuffle_key, true);
	}
	return 0;
}

static const struct kernel_param_ops shuffle_param_ops = {
	.set = shuffle_param_set,
	.get = param_get_bool,
};

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "page_alloc."
module_param_cb(shuffle, &shuffle_param_ops, &shuffle_param, 0400);

/* The page of pfn when it heads a free block of exactly the given order in zone. */
struct page *shuffle_valid_page(struct zone *zone, unsigned long pfn, int order)
{
	struct page *page = pfn_to_online_page(pfn);
	if (!page || page_zone(page) != zone || !PageBuddy(page) || buddy_order_of(page) != (unsigned int)order)
		return nullptr;
	return page;
}

extern "C" void __shuffle_zone(struct zone *z)
{
	const int order = SHUFFLE_ORDER;
	const unsigned long order_pages = 1UL << order;
	unsigned long start_pfn = z->zone_start_pfn, end_pfn = zone_end_pfn(z), flags;
	if (!z->spanned_pages)
		return;
	spin_lock_irqsave(&z->lock, flags);
	start_pfn = ALIGN(start_pfn, order_pages);
	for (unsigned long i = start_pfn; i < end_pfn; i += order_pages) {
		struct page *page_i = shuffle_valid_page(z, i, order), *page_j = nullptr;
		unsigned long j = 0;
		if (!page_i)
			continue;
		for (int retry = 0; retry < SHUFFLE_RETRY; retry++) {
			j = z->zone_start_pfn + ALIGN_DOWN(get_random_u64() % z->spanned_pages, order_pages);
			page_j = shuffle_valid_page(z, j, order);
			if (page_j && page_j != page_i)
				break;
		}
		if (!page_j || page_j == page_i) {
			pr_debug("%s: failed to swap %#lx\n", __func__, i);
			continue;
		}
		if (get_pageblock_migratetype(page_i) != get_pageblock_migratetype(page_j)) {
			pr_debug("%s: migratetype mismatch %#lx\n", __func__, i);
			continue;
		}
		list_swap(&page_i->buddy_list, &page_j->buddy_list);
		pr_debug("%s: swap: %#lx -> %#lx\n", __func__, i, j);
		/* Let others at the zone now and then. */
		if (!(i % (100 * order_pages))) {
			spin_unlock_irqrestore(&z->lock, flags);
			cond_resched();
			spin_lock_irqsave(&z->lock, flags);
		}
	}
	spin_unlock_irqrestore(&z->lock, flags);
}

extern "C" void shuffle_zone(struct zone *z)
{
	if (READ_ONCE(page_alloc_shuffle_key))
		__shuffle_zone(z);
}

extern "C" void shuffle_free_memory(pg_data_t *pgdat)
{
	if (!READ_ONCE(page_alloc_shuffle_key))
		return;
	for (struct zone *z = pgdat->node_zones; z < pgdat->node_zones + MAX_NR_ZONES; z++)
		__shuffle_zone(z);
}
