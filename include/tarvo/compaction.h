/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Compaction: making free memory contiguous inside a zone. */
#include <tarvo/mmzone.h>
#include <tarvo/migrate.h>

enum compact_priority {
	COMPACT_PRIO_SYNC_FULL,
	MIN_COMPACT_PRIORITY = COMPACT_PRIO_SYNC_FULL,
	COMPACT_PRIO_SYNC_LIGHT,
	MIN_COMPACT_COSTLY_PRIORITY = COMPACT_PRIO_SYNC_LIGHT,
	DEF_COMPACT_PRIORITY = COMPACT_PRIO_SYNC_LIGHT,
	COMPACT_PRIO_ASYNC,
	INIT_COMPACT_PRIORITY = COMPACT_PRIO_ASYNC
};

enum compact_result {
	COMPACT_NOT_SUITABLE_ZONE,
	COMPACT_SKIPPED,
	COMPACT_DEFERRED,
	COMPACT_NO_SUITABLE_PAGE,
	COMPACT_CONTINUE,
	COMPACT_COMPLETE,
	COMPACT_PARTIAL_SKIPPED,
	COMPACT_CONTENDED,
	COMPACT_SUCCESS,
};

enum isolate_migrate_t { ISOLATE_ABORT, ISOLATE_NONE, ISOLATE_SUCCESS };

#define COMPACT_CLUSTER_MAX 32
#define COMPACT_MAX_DEFER_SHIFT 6

/* One compaction pass, on the caller's stack. */
struct compact_control {
	struct list_head freepages;
	struct list_head migratepages;
	unsigned int nr_freepages;
	unsigned int nr_migratepages;
	unsigned long free_pfn;
	unsigned long migrate_pfn;
	unsigned long fast_start_pfn;
	struct zone *zone;
	unsigned long total_migrate_scanned;
	unsigned long total_free_scanned;
	unsigned short fast_search_fail;
	short search_order;
	gfp_t gfp_mask;
	int order;
	int migratetype;
	unsigned int alloc_flags;
	int highest_zoneidx;
	enum migrate_mode mode;
	bool ignore_skip_hint;
	bool no_set_skip_hint;
	bool ignore_block_suitable;
	bool direct_compaction;
	bool proactive_compaction;
	bool whole_zone;
	bool contended;
	bool rescan;
	bool alloc_contig;
};

struct capture_control {
	struct compact_control *cc;
	struct page *page;
};

struct alloc_context;

extern int sysctl_compaction_proactiveness;
extern int sysctl_extfrag_threshold;
extern int sysctl_compact_unevictable_allowed;

extern "C" {
enum compact_result compact_zone(struct compact_control *cc, struct capture_control *capc);
enum compact_result compaction_suitable(struct zone *zone, int order, unsigned int alloc_flags, int highest_zoneidx);
enum compact_result __compaction_suitable(struct zone *zone, int order, unsigned int alloc_flags,
					  int highest_zoneidx, unsigned long wmark_target);
enum compact_result try_to_compact_pages(gfp_t gfp_mask, unsigned int order, unsigned int alloc_flags,
					 const struct alloc_context *ac, enum compact_priority prio,
					 struct page **capture);
int isolate_migratepages_range(struct compact_control *cc, unsigned long start_pfn, unsigned long end_pfn);
unsigned long isolate_freepages_range(struct compact_control *cc, unsigned long start_pfn, unsigned long end_pfn);
void compact_node(int nid);
void reset_isolation_suitable(struct pglist_data *pgdat);
void wakeup_kcompactd(struct pglist_data *pgdat, int order, int highest_zoneidx);
void kcompactd_run(int nid);
void kcompactd_stop(int nid);
int compaction_proactiveness_store(int value);
int compact_memory_store(void);
}

/* Deferral and the proactive marks: plain arithmetic on the zone's fields. */
void defer_compaction(struct zone *zone, int order);
bool compaction_deferred(struct zone *zone, int order);
void compaction_defer_reset(struct zone *zone, int order, bool alloc_success);
bool compaction_restarting(struct zone *zone, int order);
unsigned int fragmentation_score_wmark(int proactiveness, bool low);
unsigned int fast_search_limit(unsigned int fast_search_fail);
unsigned int fragmentation_score_node(struct pglist_data *pgdat);
