// SPDX-License-Identifier: GPL-2.0
/*
 * The boot memory allocator's range logic, run on a scratch copy of its
 * tables after start-up (the real ones are put back afterwards).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>

struct region_want {
	phys_addr_t base, size;
};

static struct memblock_region saved_memory[INIT_MEMBLOCK_REGIONS], saved_reserved[INIT_MEMBLOCK_REGIONS];
static struct memblock saved;

static void scratch_begin(void)
{
	saved = memblock;
	memcpy(saved_memory, memblock.memory.regions, sizeof(saved_memory));
	memcpy(saved_reserved, memblock.reserved.regions, sizeof(saved_reserved));
	memblock.memory.cnt = memblock.reserved.cnt = 0;
	memblock.memory.total_size = memblock.reserved.total_size = 0;
	memblock.current_limit = MEMBLOCK_ALLOC_ANYWHERE;
}

static void scratch_end(void)
{
	memcpy(memblock.memory.regions, saved_memory, sizeof(saved_memory));
	memcpy(memblock.reserved.regions, saved_reserved, sizeof(saved_reserved));
	memblock = saved;
}

static void expect_regions(struct ktest *t, const struct memblock_type *type, const struct region_want *want,
			   unsigned long n)
{
	KTEST_EXPECT_EQ(t, type->cnt, n);
	phys_addr_t total = 0;
	for (unsigned long i = 0; i < n && i < type->cnt; i++) {
		KTEST_EXPECT_EQ(t, type->regions[i].base, want[i].base);
		KTEST_EXPECT_EQ(t, type->regions[i].size, want[i].size);
		total += want[i].size;
	}
	KTEST_EXPECT_EQ(t, type->total_size, total);
}

static void overlapping_and_touching_ranges_merge(struct ktest *t)
{
	scratch_begin();
	memblock_add(0x5000, 0x1000);
	memblock_add(0x1000, 0x2000);
	memblock_add(0x2000, 0x3000);	/* overlaps the second, touches the first */
	memblock_add(0x9000, 0x1000);
	memblock_add(0x1000, 0x1000);	/* wholly inside */
	static const struct region_want want[] = { { 0x1000, 0x5000 }, { 0x9000, 0x1000 } };
	expect_regions(t, &memblock.memory, want, ARRAY_SIZE(want));
	scratch_end();
}

static void removing_the_middle_splits_a_region(struct ktest *t)
{
	scratch_begin();
	memblock_add(0x10000, 0x10000);
	memblock_remove(0x14000, 0x2000);
	memblock_remove(0x1f000, 0x5000);	/* runs past the end */
	memblock_remove(0x8000, 0x9000);	/* starts before the start */
	static const struct region_want want[] = { { 0x11000, 0x3000 }, { 0x16000, 0x9000 } };
	expect_regions(t, &memblock.memory, want, ARRAY_SIZE(want));
	scratch_end();
}

static void allocations_come_from_the_top_and_avoid_reservations(struct ktest *t)
{
	scratch_begin();
	memblock_add(0x100000, 0x100000);
	memblock_reserve(0x1f0000, 0x10000);
	phys_addr_t a = memblock_phys_alloc_range(0x4000, 0x4000, 0, MEMBLOCK_ALLOC_ANYWHERE);
	KTEST_EXPECT_EQ(t, a, 0x1ec000);
	phys_addr_t b = memblock_phys_alloc_range(0x1000, 0x1000, 0, MEMBLOCK_ALLOC_ANYWHERE);
	KTEST_EXPECT_EQ(t, b, 0x1eb000);
	/* Too large for what is free: nothing, and nothing reserved. */
	unsigned long before = memblock.reserved.cnt;
	KTEST_EXPECT_EQ(t, memblock_phys_alloc_range(0x100000, 0x1000, 0, MEMBLOCK_ALLOC_ANYWHERE), 0);
	KTEST_EXPECT_EQ(t, memblock.reserved.cnt, before);
	/* A window below the reservations. */
	phys_addr_t c = memblock_phys_alloc_range(0x2000, 0x1000, 0, 0x180000);
	KTEST_EXPECT_EQ(t, c, 0x17e000);
	KTEST_EXPECT(t, memblock_is_reserved(0x17e800));
	KTEST_EXPECT(t, !memblock_is_reserved(0x17d000));
	memblock_phys_free(0x1ec000, 0x4000);
	KTEST_EXPECT(t, !memblock_is_reserved(0x1ed000));
	scratch_end();
}

static void a_full_table_doubles_only_once_allowed(struct ktest *t)
{
	scratch_begin();
	const int can_resize = memblock_can_resize;
	int err = 0;
	memblock_can_resize = 0;
	for (unsigned long i = 0; i <= INIT_MEMBLOCK_REGIONS && !err; i++)
		err = memblock_add(i * 0x2000, 0x1000);
	KTEST_EXPECT_EQ(t, err, -ENOMEM);
	KTEST_EXPECT_EQ(t, memblock.memory.cnt, INIT_MEMBLOCK_REGIONS);

	/* Allowed to grow, the table doubles (from the slab allocator now) and
	 * keeps every record in order, the node given on adding included. */
	memblock_can_resize = 1;
	KTEST_EXPECT_EQ(t, memblock_add_node(INIT_MEMBLOCK_REGIONS * 0x2000, 0x1000, 3, MEMBLOCK_HOTPLUG), 0);
	KTEST_EXPECT_EQ(t, memblock.memory.max, 2UL * INIT_MEMBLOCK_REGIONS);
	KTEST_EXPECT_EQ(t, memblock.memory.cnt, INIT_MEMBLOCK_REGIONS + 1UL);
	bool ordered = true;
	for (unsigned long i = 0; i < memblock.memory.cnt; i++)
		ordered &= memblock.memory.regions[i].base == i * 0x2000;
	KTEST_EXPECT(t, ordered);
	struct memblock_region *last = &memblock.memory.regions[INIT_MEMBLOCK_REGIONS];
	KTEST_EXPECT(t, last->nid == 3 && last->flags == MEMBLOCK_HOTPLUG);
	kfree(memblock.memory.regions);
	memblock_can_resize = can_resize;
	scratch_end();
}

KTEST_SUITE(memblock,
	KTEST_CASE(overlapping_and_touching_ranges_merge),
	KTEST_CASE(removing_the_middle_splits_a_region),
	KTEST_CASE(allocations_come_from_the_top_and_avoid_reservations),
	KTEST_CASE(a_full_table_doubles_only_once_allowed));
