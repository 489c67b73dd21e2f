// SPDX-License-Identifier: GPL-2.0
/*
 * The boot-time memory allocator: sorted, merged lists of memory and
 * reserved ranges; an allocation is a reservation of a free stretch found
 * from the top down.
 */
#include <tarvo/kernel.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/mm.h>
#include <tarvo/slab.h>
#include <tarvo/nodemask.h>
#include <asm/page.h>
#include "mm/page_alloc_internal.h"

static struct memblock_region memory_regions[INIT_MEMBLOCK_REGIONS];
static struct memblock_region reserved_regions[INIT_MEMBLOCK_REGIONS];

struct memblock memblock = {
	false,
	MEMBLOCK_ALLOC_ANYWHERE,
	{ 0, INIT_MEMBLOCK_REGIONS, 0, memory_regions, "memory" },
	{ 0, INIT_MEMBLOCK_REGIONS, 0, reserved_regions, "reserved" },
};

static phys_addr_t clamp_size(phys_addr_t base, phys_addr_t *size)
{
	return *size = min(*size, (phys_addr_t)ULLONG_MAX - base);
}

static void memblock_remove_region(struct memblock_type *type, unsigned long r)
{
	type->total_size -= type->regions[r].size;
	memmove(&type->regions[r], &type->regions[r + 1], (type->cnt - (r + 1)) * sizeof(type->regions[r]));
	type->cnt--;
}

static void memblock_merge_regions(struct memblock_type *type)
{
	unsigned long i = 0;
	while (i + 1 < type->cnt) {
		struct memblock_region *this_r = &type->regions[i], *next = &type->regions[i + 1];
		if (this_r->base + this_r->size != next->base || this_r->flags != next->flags || this_r->nid != next->nid) {
			i++;
			continue;
		}
		this_r->size += next->size;
		memmove(next, next + 1, (type->cnt - (i + 2)) * sizeof(*next));
		type->cnt--;
	}
}

static void memblock_insert_region(struct memblock_type *type, unsigned long idx, phys_addr_t base, phys_addr_t size,
				   int nid, unsigned long flags)
{
	BUG_ON(type->cnt >= type->max);
	struct memblock_region *rgn = &type->regions[idx];
	memmove(rgn + 1, rgn, (type->cnt - idx) * sizeof(*rgn));
	rgn->base = base;
	rgn->size = size;
	rgn->flags = flags;
	rgn->nid = nid;
	type->cnt++;
	type->total_size += size;
}

int memblock_can_resize;
static bool memblock_memory_in_slab, memblock_reserved_in_slab;
int memblock_debug;

static int __init early_memblock(char *p)
{
	if (p && strstr(p, "debug"))
		memblock_debug = 1;
	return 0;
}
early_param("memblock", early_memblock);

void memblock_allow_resize(void) { memblock_can_resize = 1; }

static phys_addr_t memblock_find_in_range(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end,
					  int nid);

/*
 * Twice the records for type, from the slab allocator once it is up, else
 * from free boot memory outside [new_area_start, +new_area_size), the range
 * being added. 0, or -1 when resizing is not allowed yet or no space is left.
 */
static int memblock_double_array(struct memblock_type *type, phys_addr_t new_area_start, phys_addr_t new_area_size)
{
	struct memblock_region *new_array, *old_array = type->regions;
	phys_addr_t old_size = type->max * sizeof(struct memblock_region), new_size = old_size << 1, addr = 0;
	phys_addr_t old_alloc_size = round_up(old_size, PAGE_SIZE), new_alloc_size = round_up(new_size, PAGE_SIZE);
	bool *in_slab = type == &memblock.memory ? &memblock_memory_in_slab : &memblock_reserved_in_slab;
	const bool use_slab = mem_init_done;
	if (!memblock_can_resize)
		return -1;
	if (type == &memblock.memory)
		new_area_start = new_area_size = 0;
	if (use_slab) {
		new_array = (struct memblock_region *)kmalloc(new_size, GFP_KERNEL);
		addr = new_array ? __pa(new_array) : 0;
	} else {
		addr = memblock_find_in_range(new_alloc_size, PAGE_SIZE, new_area_start + new_area_size,
					      memblock.current_limit, NUMA_NO_NODE);
		if (!addr && new_area_size)
			addr = memblock_find_in_range(new_alloc_size, PAGE_SIZE, 0,
						      min(new_area_start, memblock.current_limit), NUMA_NO_NODE);
		new_array = addr ? (struct memblock_region *)__va(addr) : nullptr;
	}
	if (!addr) {
		pr_err("memblock: Failed to double %s array from %ld to %ld entries !\n", type->name, (long)type->max,
		       (long)type->max * 2);
		return -1;
	}
	if (memblock_debug)
		pr_info("memblock: %s is doubled to %ld at [%#llx-%#llx]", type->name, (long)type->max * 2,
			(unsigned long long)addr, (unsigned long long)(addr + new_size - 1));
	memcpy(new_array, type->regions, old_size);
	memset(new_array + type->max, 0, old_size);
	type->regions = new_array;
	type->max <<= 1;
	if (old_array != memory_regions && old_array != reserved_regions) {
		if (*in_slab)
			kfree(old_array);
		else
			memblock_free(old_array, old_alloc_size);
	}
	/* The new array reserves itself: the list it is in has room by now. */
	if (!use_slab)
		BUG_ON(memblock_reserve(addr, new_alloc_size));
	*in_slab = use_slab;
	return 0;
}

/*
 * Add [base, base+size) with node nid and flags, merging with what overlaps
 * or touches; parts already covered keep their records. When the array
 * might not hold the worst case, the pieces are counted first and the array
 * doubled as needed before any is inserted.
 */
static int memblock_add_range(struct memblock_type *type, phys_addr_t base, phys_addr_t size, int nid,
			      unsigned long flags)
{
	const phys_addr_t obase = base, end = base + clamp_size(base, &size);
	bool insert = type->cnt * 2 + 1 < type->max;
	int nr_new;
	unsigned long idx;
	if (!size)
		return 0;
repeat:
	nr_new = 0;
	base = obase;
	for (idx = 0; idx < type->cnt; idx++) {
		struct memblock_region *rgn = &type->regions[idx];
		phys_addr_t rbase = rgn->base, rend = rbase + rgn->size;
		if (rbase >= end)
			break;
		if (rend <= base)
			continue;
		/* Overlap: the part below this region is a piece of its own. */
		if (rbase > base) {
			nr_new++;
			if (insert) {
				memblock_insert_region(type, idx, base, rbase - base, nid, flags);
				idx++;
			}
		}
		base = min(rend, end);
	}
	if (base < end) {
		nr_new++;
		if (insert)
			memblock_insert_region(type, idx, base, end - base, nid, flags);
	}
	if (!nr_new)
		return 0;
	if (!insert) {
		while (type->cnt + nr_new > type->max)
			if (memblock_double_array(type, obase, size) < 0)
				return -ENOMEM;
		insert = true;
		goto repeat;
	}
	memblock_merge_regions(type);
	return 0;
}

/* Split regions so that [base, base+size) is covered by whole regions. */
static int memblock_isolate_range(struct memblock_type *type, phys_addr_t base, phys_addr_t size,
				  unsigned long *start_rgn, unsigned long *end_rgn)
{
	phys_addr_t end = base + clamp_size(base, &size);
	*start_rgn = *end_rgn = 0;
	if (!size)
		return 0;
	while (type->cnt + 2 > type->max)
		if (memblock_double_array(type, base, size) < 0)
			return -ENOMEM;
	for (unsigned long idx = 0; idx < type->cnt; idx++) {
		struct memblock_region *rgn = &type->regions[idx];
		phys_addr_t rbase = rgn->base, rend = rbase + rgn->size;
		if (rbase >= end)
			break;
		if (rend <= base)
			continue;
		if (rbase < base) {
			int nid = rgn->nid;
			unsigned long flags = rgn->flags;
			rgn->base = base;
			rgn->size -= base - rbase;
			type->total_size -= base - rbase;
			memblock_insert_region(type, idx, rbase, base - rbase, nid, flags);
		} else if (rend > end) {
			int nid = rgn->nid;
			unsigned long flags = rgn->flags;
			rgn->base = end;
			rgn->size -= end - rbase;
			type->total_size -= end - rbase;
			memblock_insert_region(type, idx, rbase, end - rbase, nid, flags);
			idx--;
		} else {
			if (!*end_rgn)
				*start_rgn = idx;
			*end_rgn = idx + 1;
		}
	}
	return 0;
}

static int memblock_remove_range(struct memblock_type *type, phys_addr_t base, phys_addr_t size)
{
	unsigned long start_rgn, end_rgn;
	int ret = memblock_isolate_range(type, base, size, &start_rgn, &end_rgn);
	if (ret)
		return ret;
	for (long i = (long)end_rgn - 1; i >= (long)start_rgn; i--)
		memblock_remove_region(type, i);
	return 0;
}

int memblock_add(phys_addr_t base, phys_addr_t size)
{
	return memblock_add_range(&memblock.memory, base, size, MAX_NUMNODES, 0);
}

int memblock_add_node(phys_addr_t base, phys_addr_t size, int nid, unsigned long flags)
{
	return memblock_add_range(&memblock.memory, base, size, nid, flags);
}

int memblock_remove(phys_addr_t base, phys_addr_t size)
{
	return memblock_remove_range(&memblock.memory, base, size);
}

int memblock_reserve(phys_addr_t base, phys_addr_t size)
{
	return memblock_add_range(&memblock.reserved, base, size, MAX_NUMNODES, 0);
}

int memblock_phys_free(phys_addr_t base, phys_addr_t size)
{
	return memblock_remove_range(&memblock.reserved, base, size);
}

void memblock_free(void *ptr, size_t size)
{
	if (ptr)
		memblock_phys_free(__pa(ptr), size);
}

/* Cuts every memory region to whole units of align; regions left empty go. */
void memblock_trim_memory(phys_addr_t align)
{
	struct memblock_type *type = &memblock.memory;
	for (unsigned long i = 0; i < type->cnt;) {
		struct memblock_region *r = &type->regions[i];
		phys_addr_t start = round_up(r->base, align);
		phys_addr_t end = round_down(r->base + r->size, align);
		if (start >= end) {
			memblock_remove_region(type, i);
			continue;
		}
		type->total_size -= r->size - (end - start);
		r->base = start;
		r->size = end - start;
		i++;
	}
}

void memblock_set_current_limit(phys_addr_t limit)
{
	memblock.current_limit = limit;
}

bool memblock_is_reserved(phys_addr_t addr)
{
	for (unsigned long i = 0; i < memblock.reserved.cnt; i++) {
		struct memblock_region *r = &memblock.reserved.regions[i];
		if (addr >= r->base && addr < r->base + r->size)
			return true;
	}
	return false;
}

/* Highest free, aligned stretch of @size inside [start, end), on node nid unless NUMA_NO_NODE. */
static phys_addr_t memblock_find_in_range(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end,
					  int nid)
{
	if (end == MEMBLOCK_ALLOC_ACCESSIBLE || end == MEMBLOCK_ALLOC_ANYWHERE)
		end = memblock.current_limit;
	start = max(start, (phys_addr_t)PAGE_SIZE);
	for (long mi = (long)memblock.memory.cnt - 1; mi >= 0; mi--) {
		struct memblock_region *m = &memblock.memory.regions[mi];
		if (nid != NUMA_NO_NODE && m->nid != nid)
			continue;
		phys_addr_t mstart = max(m->base, start), mend = min(m->base + m->size, end);
		/* Walk the gaps between reservations inside this memory range,
		 * from the top. */
		phys_addr_t hi = mend;
		for (long ri = (long)memblock.reserved.cnt; ri >= 0; ri--) {
			phys_addr_t lo = ri > 0 ? memblock.reserved.regions[ri - 1].base +
							memblock.reserved.regions[ri - 1].size
						: 0;
			phys_addr_t rtop = ri < (long)memblock.reserved.cnt ? memblock.reserved.regions[ri].base
									    : (phys_addr_t)ULLONG_MAX;
			phys_addr_t gstart = max(lo, mstart), gend = min(rtop, hi);
			if (gend > gstart && gend - gstart >= size) {
				phys_addr_t cand = round_down(gend - size, align);
				if (cand >= gstart)
					return cand;
			}
			if (lo <= mstart)
				break;
		}
	}
	return 0;
}

/* The core: free memory on nid (any node as well unless exact_nid), reserved; 0 if none. */
phys_addr_t memblock_alloc_range_nid(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end,
				     int nid, bool exact_nid)
{
	if (!align)
		align = 8;
	phys_addr_t found = memblock_find_in_range(size, align, start, end, nid);
	if (!found && nid != NUMA_NO_NODE && !exact_nid)
		found = memblock_find_in_range(size, align, start, end, NUMA_NO_NODE);
	if (found && !memblock_reserve(found, size))
		return found;
	return 0;
}

phys_addr_t memblock_phys_alloc_range(phys_addr_t size, phys_addr_t align, phys_addr_t start, phys_addr_t end)
{
	return memblock_alloc_range_nid(size, align, start, end, NUMA_NO_NODE, false);
}

phys_addr_t memblock_phys_alloc_try_nid(phys_addr_t size, phys_addr_t align, int nid)
{
	return memblock_alloc_range_nid(size, align, 0, MEMBLOCK_ALLOC_ACCESSIBLE, nid, false);
}

static void *memblock_alloc_internal(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
				     phys_addr_t max_addr, int nid, bool exact_nid)
{
	/* Too late for boot memory: the slab allocator serves the caller. */
	if (WARN_ON_ONCE(mem_init_done))
		return kzalloc_node(size, GFP_NOWAIT, nid);
	if (max_addr > memblock.current_limit)
		max_addr = memblock.current_limit;
	phys_addr_t alloc = memblock_alloc_range_nid(size, align, min_addr, max_addr, nid, exact_nid);
	if (!alloc && min_addr)
		alloc = memblock_alloc_range_nid(size, align, 0, max_addr, nid, exact_nid);
	return alloc ? __va(alloc) : nullptr;
}

void *memblock_alloc_try_nid_raw(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr, phys_addr_t max_addr,
				 int nid)
{
	return memblock_alloc_internal(size, align, min_addr, max_addr, nid, false);
}

void *memblock_alloc_exact_nid_raw(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr, phys_addr_t max_addr,
				   int nid)
{
	return memblock_alloc_internal(size, align, min_addr, max_addr, nid, true);
}

void *memblock_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr, phys_addr_t max_addr, int nid)
{
	void *ptr = memblock_alloc_internal(size, align, min_addr, max_addr, nid, false);
	if (ptr)
		memset(ptr, 0, size);
	return ptr;
}

phys_addr_t memblock_start_of_DRAM(void)
{
	return memblock.memory.cnt ? memblock.memory.regions[0].base : 0;
}

phys_addr_t memblock_end_of_DRAM(void)
{
	if (!memblock.memory.cnt)
		return 0;
	struct memblock_region *r = &memblock.memory.regions[memblock.memory.cnt - 1];
	return r->base + r->size;
}

phys_addr_t memblock_phys_mem_size(void)
{
	return memblock.memory.total_size;
}

/* Give [base, base+size) of memory to node nid. */
int memblock_set_node(phys_addr_t base, phys_addr_t size, struct memblock_type *type, int nid)
{
	unsigned long start_rgn, end_rgn;
	int ret = memblock_isolate_range(type, base, size, &start_rgn, &end_rgn);
	if (ret)
		return ret;
	for (unsigned long i = start_rgn; i < end_rgn; i++)
		type->regions[i].nid = nid;
	memblock_merge_regions(type);
	return 0;
}

static int memblock_setclr_flag(phys_addr_t base, phys_addr_t size, int set, unsigned long flag)
{
	struct memblock_type *type = &memblock.memory;
	unsigned long start_rgn, end_rgn;
	int ret = memblock_isolate_range(type, base, size, &start_rgn, &end_rgn);
	if (ret)
		return ret;
	for (unsigned long i = start_rgn; i < end_rgn; i++) {
		if (set)
			type->regions[i].flags |= flag;
		else
			type->regions[i].flags &= ~flag;
	}
	memblock_merge_regions(type);
	return 0;
}

int memblock_mark_hotplug(phys_addr_t base, phys_addr_t size) { return memblock_setclr_flag(base, size, 1, MEMBLOCK_HOTPLUG); }
int memblock_mark_mirror(phys_addr_t base, phys_addr_t size) { return memblock_setclr_flag(base, size, 1, MEMBLOCK_MIRROR); }

int memblock_search_pfn_nid(unsigned long pfn, unsigned long *start_pfn, unsigned long *end_pfn)
{
	phys_addr_t addr = PFN_PHYS(pfn);
	struct memblock_region *r;
	for_each_mem_region(r) {
		if (addr >= r->base && addr < r->base + r->size) {
			*start_pfn = PFN_DOWN(r->base);
			*end_pfn = PFN_DOWN(r->base + r->size);
			return r->nid;
		}
	}
	return -1;
}

bool memblock_is_memory(phys_addr_t addr)
{
	struct memblock_region *r;
	for_each_mem_region(r)
		if (addr >= r->base && addr < r->base + r->size)
			return true;
	return false;
}

/* ---- release of boot memory to the page allocator ---- */
#include <tarvo/mm.h>

/*
 * The first run of whole free frames of boot memory (memory less the
 * reservations) on node nid, or on any node for NUMA_NO_NODE, that ends
 * above pfn; its start is raised to pfn. False when there is none.
 */
bool memblock_next_free_pfn_range(int nid, unsigned long pfn, unsigned long *spfn, unsigned long *epfn)
{
	for (unsigned long mi = 0; mi < memblock.memory.cnt; mi++) {
		struct memblock_region *m = &memblock.memory.regions[mi];
		if (nid != NUMA_NO_NODE && m->nid != nid)
			continue;
		phys_addr_t pos = m->base, mend = m->base + m->size;
		if (PFN_DOWN(mend) <= pfn)
			continue;
		for (unsigned long ri = 0; ri <= memblock.reserved.cnt && pos < mend; ri++) {
			phys_addr_t rbase = ri < memblock.reserved.cnt ? memblock.reserved.regions[ri].base : mend;
			phys_addr_t rend = ri < memblock.reserved.cnt ? rbase + memblock.reserved.regions[ri].size : mend;
			if (rend <= pos)
				continue;
			phys_addr_t gap_end = min(rbase, mend);
			if (gap_end > pos) {
				unsigned long s = PFN_UP(pos), e = PFN_DOWN(gap_end);
				if (s < e && e > pfn) {
					*spfn = max(s, pfn);
					*epfn = e;
					return true;
				}
			}
			pos = max(pos, rend);
		}
	}
	return false;
}

static void __free_pages_memory(unsigned long start, unsigned long end)
{
	while (start < end) {
		int order = min(MAX_ORDER - 1, __builtin_ctzl(start ? start : 1UL << 62));
		while (start + (1UL << order) > end)
			order--;
		memblock_free_pages(pfn_to_page(start), start, (unsigned int)order);
		start += 1UL << order;
	}
}

/* Every free frame counts towards the total, also those a node's thread frees later. */
static unsigned long free_low_memory_core_early(void)
{
	unsigned long count = 0, s, e, pfn = 0;
	struct memblock_region *r;
	/* Reserved frames first, so that deferred ones among them get their descriptors. */
	for_each_reserved_mem_region(r)
		reserve_bootmem_region(r->base, r->base + r->size);
	while (memblock_next_free_pfn_range(NUMA_NO_NODE, pfn, &s, &e)) {
		__free_pages_memory(s, e);
		count += e - s;
		pfn = e;
	}
	return count;
}

static bool reset_managed_pages_done __initdata;

void reset_node_managed_pages(pg_data_t *pgdat)
{
	for (struct zone *z = pgdat->node_zones; z < pgdat->node_zones + MAX_NR_ZONES; z++)
		atomic64_set(&z->managed_pages, 0);
}

/* The zones were sized with estimates; from here the count is what is
 * actually freed into them. */
void __init reset_all_zones_managed_pages(void)
{
	int nid;

	if (reset_managed_pages_done)
		return;
	for_each_online_node(nid)
		reset_node_managed_pages(NODE_DATA(nid));
	reset_managed_pages_done = true;
}

void __init memblock_free_all(void)
{
	reset_all_zones_managed_pages();
	unsigned long pages = free_low_memory_core_early();
	atomic64_add((long)pages, &_totalram_pages);
}
