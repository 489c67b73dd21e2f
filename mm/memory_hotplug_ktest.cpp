// SPDX-License-Identifier: GPL-2.0
/*
 * Memory hot plug on the memory a "mem=" limit hid at start-up (the boot
 * test runs -m 512M with mem=256M): the first hidden block is added, onlined,
 * filled with movable pages, offlined (they migrate out) and removed, and
 * every counter comes back to where it was.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/mm.h>
#include <tarvo/migrate.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/ioport.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include "settled_pages_ktest.h"
#include <asm/page.h>

namespace {

constexpr u64 hidden_start = 256ULL << 20;
constexpr unsigned long nr_slots = 256;

struct page *slots[nr_slots];
unsigned long moved;

u64 *slot_word(struct page *page) { return (u64 *)page_address(page); }
bool hp_isolate(struct page *, isolate_mode_t) { return true; }
int hp_migrate(struct page *dst, struct page *src, enum migrate_mode)
{
	memcpy(page_address(dst), page_address(src), PAGE_SIZE);
	slots[*slot_word(dst)] = dst;
	moved++;
	return 0;
}
void hp_putback(struct page *) {}
const struct movable_operations hp_ops = { hp_isolate, hp_migrate, hp_putback };

/* Movable pages taken from [start_pfn, end_pfn); the rest handed back. */
unsigned long fill_range(unsigned long start_pfn, unsigned long end_pfn)
{
	struct page *other[64];
	unsigned long n = 0, nr_other = 0;
	moved = 0;
	while (n < nr_slots && nr_other < ARRAY_SIZE(other)) {
		struct page *page = alloc_pages(GFP_HIGHUSER_MOVABLE | __GFP_NOWARN, 0);
		if (!page)
			break;
		unsigned long pfn = page_to_pfn(page);
		if (pfn < start_pfn || pfn >= end_pfn) {
			other[nr_other++] = page;
			continue;
		}
		u64 *w = slot_word(page);
		w[0] = n;
		w[1] = ~n;
		__SetPageMovable(page, &hp_ops);
		slots[n++] = page;
	}
	while (nr_other)
		__free_pages(other[--nr_other], 0);
	return n;
}

bool outside_and_intact(unsigned long n, unsigned long start_pfn, unsigned long end_pfn)
{
	for (unsigned long i = 0; i < n; i++) {
		unsigned long pfn = page_to_pfn(slots[i]);
		u64 *w = slot_word(slots[i]);
		if ((pfn >= start_pfn && pfn < end_pfn) || w[0] != i || w[1] != ~i)
			return false;
	}
	return true;
}

void release_slots(unsigned long n)
{
	for (unsigned long i = 0; i < n; i++) {
		put_page(slots[i]);
		slots[i] = nullptr;
	}
}

/* The cases need the boot test's machine; elsewhere (the plain suite run) they pass at once. */
bool memory_is_hidden(void)
{
	if (max_mem_size == hidden_start)
		return true;
	pr_info("memory_hotplug: needs mem=256M on a larger machine, nothing to do\n");
	return false;
}

struct memory_block *hidden_block(void) { return find_memory_block(pfn_to_section_nr(PFN_DOWN(hidden_start))); }

int online_block(struct memory_block *mem, int type)
{
	lock_device_hotplug();
	int ret = memory_block_online_type(mem, type);
	unlock_device_hotplug();
	return ret;
}

int offline_block(struct memory_block *mem)
{
	lock_device_hotplug();
	int ret = memory_block_offline_dev(mem);
	unlock_device_hotplug();
	return ret;
}

void count_cb(struct page *page, unsigned int order)
{
	generic_online_page(page, order);
}

} // namespace

static void hidden_block_is_added_onlined_offlined_and_removed(struct ktest *t)
{
	if (!memory_is_hidden())
		return;
	const u64 size = memory_block_size_bytes();
	const unsigned long start_pfn = PFN_DOWN(hidden_start), nr = (unsigned long)(size >> PAGE_SHIFT);
	KTEST_EXPECT_EQ(t, size, 128UL << 20);
	const unsigned long before = settled_free_and_slab_pages(), ram_before = totalram_pages();
	struct zone *normal = &NODE_DATA(0)->node_zones[ZONE_NORMAL];
	KTEST_EXPECT(t, !populated_zone(normal));

	/* During start-up, ranges above the limit are refused; misaligned ones always. */
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, 0), -E2BIG);
	const u64 limit = max_mem_size;
	max_mem_size = ~0ULL;
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size / 2, 0), -EINVAL);
	/* Memory map on memory needs the module parameter. */
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, MHP_MEMMAP_ON_MEMORY), -EINVAL);

	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, 0), 0);
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, 0), -EEXIST);
	struct memory_block *mem = hidden_block();
	KTEST_EXPECT(t, mem && mem->state == MEM_BLOCK_OFFLINE && mem->nid == 0);
	KTEST_EXPECT(t, pfn_valid(start_pfn) && pfn_valid(start_pfn + nr - 1));
	KTEST_EXPECT(t, !pfn_to_online_page(start_pfn));
	if (!mem)
		goto out;

	/* Onlining adds exactly the block to the new zone's and the system's counts. */
	KTEST_EXPECT_EQ(t, online_block(mem, MMOP_ONLINE_KERNEL), 0);
	KTEST_EXPECT_EQ(t, online_block(mem, MMOP_ONLINE_KERNEL), 1);
	KTEST_EXPECT(t, mem->zone == normal);
	KTEST_EXPECT_EQ(t, normal->present_pages, nr);
	KTEST_EXPECT_EQ(t, zone_managed_pages(normal), nr);
	KTEST_EXPECT_EQ(t, normal->zone_start_pfn, start_pfn);
	KTEST_EXPECT_EQ(t, normal->nr_isolate_pageblock, 0UL);
	KTEST_EXPECT_EQ(t, totalram_pages(), ram_before + nr);
	settled_free_pages();
	KTEST_EXPECT_EQ(t, zone_page_state(normal, NR_FREE_PAGES), nr);

	{
		/* An online block cannot be removed; offlining migrates its pages out. */
		unsigned long n = fill_range(start_pfn, start_pfn + nr);
		KTEST_EXPECT_EQ(t, n, nr_slots);
		KTEST_EXPECT_EQ(t, remove_memory(hidden_start, size), -EBUSY);
		KTEST_EXPECT_EQ(t, offline_block(mem), 0);
		KTEST_EXPECT_EQ(t, moved, n);
		KTEST_EXPECT(t, outside_and_intact(n, start_pfn, start_pfn + nr));
		KTEST_EXPECT_EQ(t, mem->state, MEM_BLOCK_OFFLINE);
		KTEST_EXPECT(t, !populated_zone(normal) && zone_is_empty(normal));
		KTEST_EXPECT_EQ(t, zone_managed_pages(normal), 0UL);
		KTEST_EXPECT(t, !pfn_to_online_page(start_pfn));
		release_slots(n);
	}
	KTEST_EXPECT_EQ(t, totalram_pages(), ram_before);

	/* Removing frees the memory map and the mapping: all comes back. */
	KTEST_EXPECT_EQ(t, remove_memory(hidden_start, size), 0);
	KTEST_EXPECT(t, !hidden_block());
	KTEST_EXPECT(t, !pfn_valid(start_pfn));
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
out:
	max_mem_size = limit;
}

static void page_held_offline_keeps_the_block_online(struct ktest *t)
{
	if (!memory_is_hidden())
		return;
	const u64 size = memory_block_size_bytes();
	const unsigned long start_pfn = PFN_DOWN(hidden_start), nr = (unsigned long)(size >> PAGE_SHIFT);
	const unsigned long before = settled_free_and_slab_pages();
	const u64 limit = max_mem_size;
	max_mem_size = ~0ULL;
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, 0), 0);
	struct memory_block *mem = hidden_block();
	KTEST_EXPECT(t, mem != nullptr);
	if (!mem) {
		max_mem_size = limit;
		return;
	}
	/* Movable: no other kernel allocation can land in the block meanwhile. */
	KTEST_EXPECT_EQ(t, online_block(mem, MMOP_ONLINE_MOVABLE), 0);

	/* A page its owner marked offline but still holds cannot move: the block stays online. */
	unsigned long n = fill_range(start_pfn, start_pfn + nr);
	KTEST_EXPECT(t, n > 1);
	struct page *held = n ? slots[--n] : nullptr;
	if (held) {
		held->mapping = nullptr;
		__SetPageOffline(held);
		KTEST_EXPECT_EQ(t, offline_block(mem), -EBUSY);
		KTEST_EXPECT_EQ(t, mem->state, MEM_BLOCK_ONLINE);
		KTEST_EXPECT_EQ(t, mem->zone->nr_isolate_pageblock, 0UL);
		bool movable = true;
		for (unsigned long pfn = start_pfn; pfn < start_pfn + nr; pfn += pageblock_nr_pages)
			movable &= get_pageblock_migratetype(pfn_to_page(pfn)) == MIGRATE_MOVABLE;
		KTEST_EXPECT(t, movable);
		__ClearPageOffline(held);
		__free_pages(held, 0);
	}

	/* The online-page callback is replaced only from the default. */
	KTEST_EXPECT_EQ(t, set_online_page_callback(count_cb), 0);
	KTEST_EXPECT_EQ(t, set_online_page_callback(count_cb), -EINVAL);
	KTEST_EXPECT_EQ(t, restore_online_page_callback(generic_online_page), -EINVAL);
	KTEST_EXPECT_EQ(t, restore_online_page_callback(count_cb), 0);

	KTEST_EXPECT_EQ(t, offline_and_remove_memory(hidden_start, size), 0);
	KTEST_EXPECT(t, outside_and_intact(n, start_pfn, start_pfn + nr));
	release_slots(n);
	KTEST_EXPECT(t, !hidden_block());
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	max_mem_size = limit;
}

static void default_online_type_onlines_added_memory_movable(struct ktest *t)
{
	if (!memory_is_hidden())
		return;
	const u64 size = memory_block_size_bytes();
	const unsigned long start_pfn = PFN_DOWN(hidden_start), nr = (unsigned long)(size >> PAGE_SHIFT);
	const unsigned long before = settled_free_and_slab_pages();
	struct zone *movable = &NODE_DATA(0)->node_zones[ZONE_MOVABLE];
	/* The zone the default policy picks: kernel unless movable-node mode. */
	KTEST_EXPECT(t, zone_for_pfn_range(MMOP_ONLINE, 0, nullptr, start_pfn, nr) ==
			&NODE_DATA(0)->node_zones[ZONE_NORMAL]);
	KTEST_EXPECT(t, zone_for_pfn_range(MMOP_ONLINE_MOVABLE, 0, nullptr, start_pfn, nr) == movable);
	KTEST_EXPECT_EQ(t, mhp_online_type_from_str("online_movable"), MMOP_ONLINE_MOVABLE);
	KTEST_EXPECT_EQ(t, mhp_online_type_from_str("online_somewhere"), -EINVAL);

	const u64 limit = max_mem_size;
	const int type = mhp_default_online_type;
	max_mem_size = ~0ULL;
	mhp_default_online_type = MMOP_ONLINE_MOVABLE;
	KTEST_EXPECT_EQ(t, add_memory(0, hidden_start, size, 0), 0);
	mhp_default_online_type = type;
	struct memory_block *mem = hidden_block();
	KTEST_EXPECT(t, mem && mem->state == MEM_BLOCK_ONLINE && mem->zone == movable);
	KTEST_EXPECT_EQ(t, movable->present_pages, nr);
	settled_free_pages();
	KTEST_EXPECT_EQ(t, zone_page_state(movable, NR_FREE_PAGES), nr);
	/* Kernel allocations stay out of the movable zone. */
	struct page *page = alloc_pages(GFP_KERNEL, 0);
	KTEST_EXPECT(t, page && page_zone(page) != movable);
	if (page)
		__free_pages(page, 0);

	unsigned long n = fill_range(start_pfn, start_pfn + nr);
	KTEST_EXPECT(t, n > 0);
	KTEST_EXPECT_EQ(t, offline_and_remove_memory(hidden_start, size), 0);
	KTEST_EXPECT(t, outside_and_intact(n, start_pfn, start_pfn + nr));
	release_slots(n);
	KTEST_EXPECT(t, !populated_zone(movable));
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
	max_mem_size = limit;
}

/*
 * Memory groups: memory added by group id goes to the group's node and
 * belongs to the group, which cannot go while it has blocks; the movable
 * memory of other dynamic groups counts against the movable allowance.
 */
static void memory_groups_own_their_blocks_and_weigh_on_the_ratio(struct ktest *t)
{
	if (!memory_is_hidden())
		return;
	const u64 size = memory_block_size_bytes();
	const unsigned long start_pfn = PFN_DOWN(hidden_start), nr = (unsigned long)(size >> PAGE_SHIFT);
	const unsigned long before = settled_free_and_slab_pages();

	static const struct {
		bool dynamic;
		int nid;
		unsigned long pages;
	} refused[] = { { false, 0, 0 }, { true, 0, 3 * nr }, { true, 0, nr / 2 }, { false, MAX_NUMNODES - 1, nr } };
	for (const auto &r : refused)
		KTEST_EXPECT_EQ(t, r.dynamic ? memory_group_register_dynamic(r.nid, r.pages)
					     : memory_group_register_static(r.nid, r.pages), -EINVAL);

	const int mgid = memory_group_register_static(0, nr);
	KTEST_EXPECT(t, mgid >= 0);
	struct memory_group *group = memory_group_find_by_id(mgid);
	KTEST_EXPECT(t, group && group->nid == 0 && !group->is_dynamic);

	const u64 limit = max_mem_size;
	max_mem_size = ~0ULL;
	KTEST_EXPECT_EQ(t, add_memory(mgid + 1000, hidden_start, size, MHP_NID_IS_MGID), -EINVAL);
	KTEST_EXPECT_EQ(t, add_memory(mgid, hidden_start, size, MHP_NID_IS_MGID), 0);
	struct memory_block *mem = hidden_block();
	KTEST_EXPECT(t, mem && mem->group == group && mem->nid == 0);
	KTEST_EXPECT_EQ(t, memory_group_unregister(mgid), -EBUSY);
	if (mem) {
		KTEST_EXPECT_EQ(t, online_block(mem, MMOP_ONLINE_KERNEL), 0);
		KTEST_EXPECT_EQ(t, group ? group->present_kernel_pages : 0, nr);
	}
	KTEST_EXPECT_EQ(t, offline_and_remove_memory(hidden_start, size), 0);
	KTEST_EXPECT_EQ(t, group ? group->present_kernel_pages : 1, 0UL);
	KTEST_EXPECT_EQ(t, memory_group_unregister(mgid), 0);
	KTEST_EXPECT(t, !memory_group_find_by_id(mgid));
	KTEST_EXPECT_EQ(t, memory_group_unregister(mgid), -EINVAL);
	max_mem_size = limit;

	/* Auto-movable: a block may go movable, until another group's movable memory uses up the allowance. */
	const int policy = online_policy;
	online_policy = ONLINE_POLICY_AUTO_MOVABLE;
	struct zone *movable = &NODE_DATA(0)->node_zones[ZONE_MOVABLE];
	KTEST_EXPECT(t, zone_for_pfn_range(MMOP_ONLINE, 0, nullptr, start_pfn, nr) == movable);
	const int other = memory_group_register_dynamic(0, nr);
	KTEST_EXPECT(t, other >= 0);
	struct memory_group *og = memory_group_find_by_id(other);
	if (og) {
		og->present_movable_pages = totalram_pages() * 4;
		KTEST_EXPECT(t, zone_for_pfn_range(MMOP_ONLINE, 0, nullptr, start_pfn, nr) != movable);
		/* Its own group does not count against itself. */
		KTEST_EXPECT(t, zone_for_pfn_range(MMOP_ONLINE, 0, og, start_pfn, nr) == movable);
		og->present_movable_pages = 0;
	}
	KTEST_EXPECT_EQ(t, memory_group_unregister(other), 0);
	online_policy = policy;
	KTEST_EXPECT_EQ(t, settled_free_and_slab_pages(), before);
}

KTEST_SUITE(memory_hotplug,
	KTEST_CASE(hidden_block_is_added_onlined_offlined_and_removed),
	KTEST_CASE(page_held_offline_keeps_the_block_online),
	KTEST_CASE(default_online_type_onlines_added_memory_movable),
	KTEST_CASE(memory_groups_own_their_blocks_and_weigh_on_the_ratio));
