// SPDX-License-Identifier: GPL-2.0
/*
 * Compaction deferral and the proactive marks: after a zone failed to
 * compact, the next 2^shift attempts at that order or above are skipped, the
 * shift growing with every failure up to six.
 */
#include <tarvo/kernel.h>
#include <tarvo/compaction.h>

int sysctl_compaction_proactiveness = 20;
int sysctl_extfrag_threshold = 500;
int sysctl_compact_unevictable_allowed = 1;

void defer_compaction(struct zone *zone, int order)
{
	zone->compact_considered = 0;
	zone->compact_defer_shift++;
	if (order < zone->compact_order_failed)
		zone->compact_order_failed = order;
	if (zone->compact_defer_shift > COMPACT_MAX_DEFER_SHIFT)
		zone->compact_defer_shift = COMPACT_MAX_DEFER_SHIFT;
}

bool compaction_deferred(struct zone *zone, int order)
{
	unsigned long defer_limit = 1UL << zone->compact_defer_shift;
	if (order < zone->compact_order_failed)
		return false;
	if (++zone->compact_considered >= defer_limit) {
		zone->compact_considered = (unsigned int)defer_limit;
		return false;
	}
	return true;
}

void compaction_defer_reset(struct zone *zone, int order, bool alloc_success)
{
	if (alloc_success) {
		zone->compact_considered = 0;
		zone->compact_defer_shift = 0;
	}
	if (order >= zone->compact_order_failed)
		zone->compact_order_failed = order + 1;
}

bool compaction_restarting(struct zone *zone, int order)
{
	if (order < zone->compact_order_failed)
		return false;
	return zone->compact_defer_shift == COMPACT_MAX_DEFER_SHIFT &&
	       zone->compact_considered >= 1UL << zone->compact_defer_shift;
}

/* Node fragmentation score marks for a proactiveness setting. */
unsigned int fragmentation_score_wmark(int proactiveness, bool low)
{
	unsigned int wmark_low = (unsigned int)max(100 - proactiveness, 5);
	return low ? wmark_low : min(wmark_low + 10, 100u);
}

/* Entries the fast migration search may look at after so many failures. */
unsigned int fast_search_limit(unsigned int fast_search_fail)
{
	return (unsigned int)(static_cast<unsigned long>(COMPACT_CLUSTER_MAX) >> min(fast_search_fail, 63u)) + 1;
}
