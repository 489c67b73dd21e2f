// SPDX-License-Identifier: GPL-2.0
/*
 * The per-CPU allocator. Memory comes in chunks; a chunk holds one unit per
 * possible CPU, all units laid out alike, so an area at offset off exists
 * at off in every unit. The first chunk is built at start-up around the
 * image's static per-CPU section; further chunks are contiguous runs of
 * pages with the same unit spacing, so one per-CPU pointer plus a CPU's
 * offset reaches that CPU's copy in any chunk.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/percpu.h>
#include <tarvo/memblock.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/bitmap.h>
#include <tarvo/cpumask.h>
#include <tarvo/err.h>
#include <tarvo/page.h>
#include <tarvo/slab.h>
#include <tarvo/sprintf.h>
#include <asm/page.h>
#include <tarvo/log2.h>
#include <asm/processor.h>
#include <asm/pgtable.h>
#include <asm/desc.h>
#include <tarvo/nodemask.h>
#include <tarvo/vmalloc.h>
#include <tarvo/mm_types.h>
#include <tarvo/workqueue.h>
#include <tarvo/preempt.h>
#include <tarvo/sched.h>
#include <tarvo/gfp.h>
#include <asm/tlbflush.h>
#include "percpu-internal.h"

extern "C" int cpu_to_node(int cpu);

#define SMP_CACHE_BYTES 64

#undef pr_fmt
#define pr_fmt(fmt) "percpu: " fmt

#define PCPU_FC_AUTO 0
#define PCPU_FC_EMBED 1
#define PCPU_FC_PAGE 2
static const char *const pcpu_fc_names[] = { "auto", "embed", "page" };
static int pcpu_chosen_fc __initdata = PCPU_FC_AUTO;

unsigned long __per_cpu_offset[NR_CPUS];
DEFINE_PER_CPU(unsigned long, this_cpu_off);
DEFINE_PER_CPU(int, cpu_number);

struct pcpu_group_info {
	int nr_units;
	unsigned long base_offset;
	unsigned int *cpu_map;
};

struct pcpu_alloc_info {
	size_t static_size;
	size_t reserved_size;
	size_t dyn_size;
	size_t unit_size;
	size_t atom_size;
	size_t alloc_size;
	size_t __ai_size;
	int nr_groups;
	struct pcpu_group_info groups[];
};

static void *pcpu_base_addr;
static int pcpu_nr_units;
static unsigned long *pcpu_unit_offsets;
static int *pcpu_unit_map;		/* unit index of each CPU */
static unsigned int pcpu_low_unit_cpu, pcpu_high_unit_cpu;
/* Each group of units is one virtual range; run-time chunks repeat them. */
static int pcpu_nr_groups;
static unsigned long *pcpu_group_offsets;
static size_t *pcpu_group_sizes;
static size_t pcpu_atom_size;
static struct pcpu_chunk *pcpu_first_chunk;
/* Isolated chunks: waiting to give pages back, or done with that. */
static int pcpu_sidelined_slot, pcpu_to_depopulate_slot;
static int pcpu_nr_populated;
static bool pcpu_async_enabled;
/* Chunks made at run time, for finding the owner of an address. */
static LIST_HEAD(pcpu_dyn_chunks);
static DEFINE_SPINLOCK(pcpu_lock);
static DEFINE_MUTEX(pcpu_alloc_mutex);

static struct pcpu_alloc_info *__init pcpu_alloc_alloc_info(int nr_groups, int nr_units)
{
	size_t base_size = ALIGN(sizeof(struct pcpu_alloc_info) + nr_groups * sizeof(struct pcpu_group_info),
				 __alignof__(unsigned int));
	size_t ai_size = PAGE_ALIGN(base_size + nr_units * sizeof(unsigned int));
	auto *ai = (struct pcpu_alloc_info *)memblock_alloc(ai_size, PAGE_SIZE);
	if (!ai)
		return nullptr;
	void *ptr = (char *)ai + base_size;
	ai->groups[0].cpu_map = (unsigned int *)ptr;
	for (int unit = 0; unit < nr_units; unit++)
		ai->groups[0].cpu_map[unit] = NR_CPUS;
	ai->nr_groups = nr_groups;
	ai->__ai_size = ai_size;
	return ai;
}

static void __init pcpu_free_alloc_info(struct pcpu_alloc_info *ai)
{
	memblock_free(ai, ai->__ai_size);
}

/*
 * The layout: without a distance function every CPU shares one group; the
 * number of units per allocation is the one with the fewest allocations
 * whose waste stays within a third of the CPUs.
 */
static struct pcpu_alloc_info *__init pcpu_build_alloc_info(size_t reserved_size, size_t dyn_size, size_t atom_size)
{
	size_t static_size = __per_cpu_end - __per_cpu_start;
	size_t size_sum = PAGE_ALIGN(static_size + reserved_size + max(dyn_size, (size_t)PERCPU_DYNAMIC_EARLY_SIZE));
	dyn_size = size_sum - static_size - reserved_size;
	size_t min_unit_size = max(size_sum, (size_t)PCPU_MIN_UNIT_SIZE);
	size_t alloc_size = ALIGN(min_unit_size, atom_size);
	int upa = (int)(alloc_size / min_unit_size);
	while (alloc_size % upa || (offset_in_page(alloc_size / upa)))
		upa--;
	int max_upa = upa;
	int nr_cpus = (int)cpumask_weight(cpu_possible_mask);
	int best_upa = 1, last_allocs = INT_MAX;
	for (upa = max_upa; upa; upa--) {
		if (alloc_size % upa || offset_in_page(alloc_size / upa))
			continue;
		int allocs = DIV_ROUND_UP(nr_cpus, upa);
		int wasted = allocs * upa - nr_cpus;
		if (wasted > nr_cpus / 3)
			continue;
		if (allocs > last_allocs)
			break;
		last_allocs = allocs;
		best_upa = upa;
	}
	upa = best_upa;
	int nr_units = roundup(nr_cpus, upa);
	struct pcpu_alloc_info *ai = pcpu_alloc_alloc_info(1, nr_units);
	if (!ai)
		return (struct pcpu_alloc_info *)ERR_PTR(-ENOMEM);
	ai->static_size = static_size;
	ai->reserved_size = reserved_size;
	ai->dyn_size = dyn_size;
	ai->unit_size = alloc_size / upa;
	ai->atom_size = atom_size;
	ai->alloc_size = alloc_size;
	struct pcpu_group_info *gi = &ai->groups[0];
	gi->base_offset = 0;
	unsigned int cpu, i = 0;
	for_each_possible_cpu(cpu)
		gi->cpu_map[i++] = cpu;
	gi->nr_units = nr_units;
	return ai;
}

static void pcpu_dump_alloc_info(const char *lvl, struct pcpu_alloc_info *ai)
{
	int upa = (int)(ai->alloc_size / ai->unit_size);
	int cpu_width = 1;
	for (unsigned int v = cpumask_weight(cpu_possible_mask); v >= 10; v /= 10)
		cpu_width++;
	char empty[9];
	int n = min(cpu_width, 8);
	memset(empty, '-', n);
	empty[n] = '\0';
	printk("%spcpu-alloc: s%zu r%zu d%zu u%zu alloc=%zu*%zu\n", lvl, ai->static_size, ai->reserved_size,
	       ai->dyn_size, ai->unit_size, ai->alloc_size / ai->atom_size, ai->atom_size);
	int line_width = upa * (cpu_width + 1) + 1 + 3;
	int apl = (int)rounddown_pow_of_two(max(60 / line_width, 1));
	char line[128];
	int len = 0, alloc = 0;
	for (int group = 0; group < ai->nr_groups; group++) {
		struct pcpu_group_info *gi = &ai->groups[group];
		for (int alloc_end = 0; alloc_end < gi->nr_units; alloc++) {
			if (!(alloc % apl) && len) {
				printk("%spcpu-alloc: %s\n", lvl, line);
				len = 0;
			}
			len += scnprintf(line + len, sizeof(line) - len, "[%0*d] ", 1, group);
			for (int u = 0; u < upa; u++, alloc_end++) {
				if (gi->cpu_map[alloc_end] != NR_CPUS)
					len += scnprintf(line + len, sizeof(line) - len, "%0*d ", cpu_width,
							 gi->cpu_map[alloc_end]);
				else
					len += scnprintf(line + len, sizeof(line) - len, "%s ", empty);
			}
		}
	}
	if (len)
		printk("%spcpu-alloc: %s\n", lvl, line);
}

static struct pcpu_chunk *pcpu_chunk_alloc_struct(int nr_pages, bool boot)
{
	size_t bits = nr_pages * PCPU_BITMAP_BLOCK_BITS;
	size_t rec = sizeof(struct pcpu_chunk) + BITS_TO_LONGS(nr_pages) * sizeof(long);
	size_t amap = BITS_TO_LONGS(bits) * sizeof(long), bmap = BITS_TO_LONGS(bits + 1) * sizeof(long);
	size_t mds = nr_pages * sizeof(struct pcpu_block_md);
	size_t total = rec + amap + bmap + mds;
	char *p = boot ? (char *)memblock_alloc(total, SMP_CACHE_BYTES) : (char *)kzalloc(total, GFP_KERNEL);
	if (!p) {
		if (boot)
			panic("%s: Failed to allocate %zu bytes\n", __func__, total);
		return nullptr;
	}
	auto *chunk = (struct pcpu_chunk *)p;
	INIT_LIST_HEAD(&chunk->list);
	chunk->alloc_map = (unsigned long *)(p + rec);
	chunk->bound_map = (unsigned long *)(p + rec + amap);
	chunk->md_blocks = (struct pcpu_block_md *)(p + rec + amap + bmap);
	chunk->nr_pages = nr_pages;
	pcpu_init_md_blocks(chunk);
	return chunk;
}

/* A chunk over [tmp_addr, tmp_addr + map_size) of unit 0, edges hidden. */
static struct pcpu_chunk *__init pcpu_alloc_first_chunk(unsigned long tmp_addr, int map_size)
{
	unsigned long aligned_addr = tmp_addr & PAGE_MASK;
	int start_offset = (int)(tmp_addr - aligned_addr);
	int region_size = (int)ALIGN(start_offset + map_size, PAGE_SIZE);
	struct pcpu_chunk *chunk = pcpu_chunk_alloc_struct(region_size >> PAGE_SHIFT, true);
	chunk->base_addr = (void *)aligned_addr;
	chunk->start_offset = start_offset;
	chunk->end_offset = region_size - chunk->start_offset - map_size;
	chunk->immutable = true;
	bitmap_fill(chunk->populated, chunk->nr_pages);
	chunk->nr_populated = chunk->nr_pages;
	chunk->nr_empty_pop_pages = chunk->nr_pages;
	chunk->free_bytes = region_size;
	if (chunk->start_offset)
		pcpu_mark_area(chunk, 0, chunk->start_offset / PCPU_MIN_ALLOC_SIZE);
	if (chunk->end_offset)
		pcpu_mark_area(chunk, pcpu_chunk_map_bits(chunk) - chunk->end_offset / PCPU_MIN_ALLOC_SIZE,
			       chunk->end_offset / PCPU_MIN_ALLOC_SIZE);
	chunk->free_bytes = map_size;
	return chunk;
}

#define PCPU_SETUP_BUG_ON(cond)                                                    \
	do {                                                                       \
		if (unlikely(cond)) {                                              \
			pr_emerg("failed to initialize, %s\n", #cond);             \
			pr_emerg("cpu_possible_mask=%*pb\n", cpumask_pr_args(cpu_possible_mask)); \
			pcpu_dump_alloc_info(KERN_EMERG, ai);                      \
			BUG();                                                     \
		}                                                                  \
	} while (0)

static void __init pcpu_setup_first_chunk(struct pcpu_alloc_info *ai, void *base_addr)
{
	size_t size_sum = ai->static_size + ai->reserved_size + ai->dyn_size;
	PCPU_SETUP_BUG_ON(ai->nr_groups <= 0);
	PCPU_SETUP_BUG_ON(!ai->static_size);
	PCPU_SETUP_BUG_ON(offset_in_page(__per_cpu_start));
	PCPU_SETUP_BUG_ON(!base_addr);
	PCPU_SETUP_BUG_ON(offset_in_page(base_addr));
	PCPU_SETUP_BUG_ON(ai->unit_size < size_sum);
	PCPU_SETUP_BUG_ON(offset_in_page(ai->unit_size));
	PCPU_SETUP_BUG_ON(ai->unit_size < PCPU_MIN_UNIT_SIZE);
	PCPU_SETUP_BUG_ON(ai->dyn_size < PERCPU_DYNAMIC_EARLY_SIZE);
	PCPU_SETUP_BUG_ON(!IS_ALIGNED(ai->reserved_size, PCPU_MIN_ALLOC_SIZE));

	pcpu_unit_offsets = (unsigned long *)memblock_alloc(nr_cpu_ids * sizeof(unsigned long), SMP_CACHE_BYTES);
	pcpu_unit_map = (int *)memblock_alloc(nr_cpu_ids * sizeof(int), SMP_CACHE_BYTES);
	pcpu_group_offsets = (unsigned long *)memblock_alloc(ai->nr_groups * sizeof(unsigned long), SMP_CACHE_BYTES);
	pcpu_group_sizes = (size_t *)memblock_alloc(ai->nr_groups * sizeof(size_t), SMP_CACHE_BYTES);
	if (!pcpu_unit_offsets || !pcpu_unit_map || !pcpu_group_offsets || !pcpu_group_sizes)
		panic("%s: Failed to allocate %zu bytes\n", __func__, nr_cpu_ids * sizeof(unsigned long));
	unsigned int unit = 0;
	bool first = true;
	for (int group = 0; group < ai->nr_groups; group++) {
		struct pcpu_group_info *gi = &ai->groups[group];
		pcpu_group_offsets[group] = gi->base_offset;
		pcpu_group_sizes[group] = gi->nr_units * ai->unit_size;
		for (int i = 0; i < gi->nr_units; i++, unit++) {
			unsigned int cpu = gi->cpu_map[i];
			if (cpu == NR_CPUS)
				continue;
			PCPU_SETUP_BUG_ON(cpu >= nr_cpu_ids);
			pcpu_unit_map[cpu] = (int)unit;
			pcpu_unit_offsets[cpu] = gi->base_offset + i * ai->unit_size;
			if (first || pcpu_unit_offsets[cpu] < pcpu_unit_offsets[pcpu_low_unit_cpu])
				pcpu_low_unit_cpu = cpu;
			if (first || pcpu_unit_offsets[cpu] > pcpu_unit_offsets[pcpu_high_unit_cpu])
				pcpu_high_unit_cpu = cpu;
			first = false;
		}
	}
	pcpu_nr_groups = ai->nr_groups;
	pcpu_atom_size = ai->atom_size;
	pcpu_nr_units = unit;
	pcpu_dump_alloc_info(KERN_DEBUG, ai);

	pcpu_unit_pages = (int)(ai->unit_size >> PAGE_SHIFT);
	pcpu_unit_size = pcpu_unit_pages << PAGE_SHIFT;
	pcpu_free_slot = 0;
	int s = pcpu_size_to_slot(pcpu_unit_size + 1);
	s = max(fls(pcpu_unit_size) - 3, 1);
	pcpu_sidelined_slot = s + 1;
	pcpu_free_slot = s + 2;
	pcpu_to_depopulate_slot = s + 3;
	pcpu_nr_slots = s + 4;
	pcpu_chunk_lists = (struct list_head *)memblock_alloc(pcpu_nr_slots * sizeof(struct list_head), SMP_CACHE_BYTES);
	if (!pcpu_chunk_lists)
		panic("%s: Failed to allocate %zu bytes\n", __func__, pcpu_nr_slots * sizeof(struct list_head));
	for (int i = 0; i < pcpu_nr_slots; i++)
		INIT_LIST_HEAD(&pcpu_chunk_lists[i]);

	size_t static_size = ALIGN(ai->static_size, PCPU_MIN_ALLOC_SIZE);
	size_t dyn_size = ai->dyn_size - (static_size - ai->static_size);
	unsigned long tmp_addr = (unsigned long)base_addr + static_size;
	if (ai->reserved_size) {
		pcpu_reserved_chunk = pcpu_alloc_first_chunk(tmp_addr, (int)ai->reserved_size);
		tmp_addr += ai->reserved_size;
	}
	pcpu_first_chunk = pcpu_alloc_first_chunk(tmp_addr, (int)dyn_size);
	pcpu_chunk_relocate(pcpu_first_chunk, -1);
	pcpu_nr_populated += (int)(size_sum >> PAGE_SHIFT);
	pcpu_base_addr = base_addr;
}

static int __init pcpu_embed_first_chunk(size_t reserved_size, size_t dyn_size, size_t atom_size)
{
	struct pcpu_alloc_info *ai = pcpu_build_alloc_info(reserved_size, dyn_size, atom_size);
	if (IS_ERR(ai))
		return (int)PTR_ERR(ai);
	size_t size_sum = ai->static_size + ai->reserved_size + ai->dyn_size;
	struct pcpu_group_info *gi = &ai->groups[0];
	int rc = 0;
	/* Boot memory from 16 MiB up keeps the low memory for devices. */
	char *base = (char *)memblock_alloc_try_nid(gi->nr_units * ai->unit_size, atom_size, 16UL << 20,
						    MEMBLOCK_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	if (!base) {
		rc = -ENOMEM;
		goto out;
	}
	for (int i = 0; i < gi->nr_units; i++) {
		char *ptr = base + i * ai->unit_size;
		if (gi->cpu_map[i] == NR_CPUS) {
			memblock_free(ptr, ai->unit_size);
			continue;
		}
		memcpy(ptr, __per_cpu_load, ai->static_size);
		if (ai->unit_size > size_sum)
			memblock_free(ptr + size_sum, ai->unit_size - size_sum);
	}
	pr_info("Embedded %zu pages/cpu s%zu r%zu d%zu u%zu\n", PFN_DOWN(size_sum), ai->static_size,
		ai->reserved_size, ai->dyn_size, ai->unit_size);
	pcpu_setup_first_chunk(ai, base);
out:
	pcpu_free_alloc_info(ai);
	return rc;
}

static int __init percpu_alloc_setup(char *str)
{
	if (!str)
		return -EINVAL;
	if (!strcmp(str, "embed"))
		pcpu_chosen_fc = PCPU_FC_EMBED;
	else if (!strcmp(str, "page"))
		pcpu_chosen_fc = PCPU_FC_PAGE;
	else
		pr_warn("unknown allocator %s specified\n", str);
	return 0;
}
early_param("percpu_alloc", percpu_alloc_setup);

/*
 * The boot processor's areas: one unit per possible CPU, the static
 * template copied into each, and every CPU's offset recorded in its own
 * unit so that this_cpu_ptr() needs one GS-relative load.
 */
extern "C" void __init setup_per_cpu_areas(void)
{
	printk(KERN_INFO "setup_percpu: NR_CPUS:%d nr_cpumask_bits:%d nr_cpu_ids:%u nr_node_ids:%u\n", NR_CPUS,
	       (int)nr_cpumask_bits, nr_cpu_ids, nr_node_ids);
	if (pcpu_chosen_fc == PCPU_FC_PAGE)
		pr_info("page first chunk unavailable, using embed\n");
	(void)pcpu_fc_names;
	int rc = pcpu_embed_first_chunk(PERCPU_MODULE_RESERVE, PERCPU_DYNAMIC_RESERVE, PAGE_SIZE);
	if (rc < 0)
		panic("cannot initialize percpu area (err=%d)", rc);
	unsigned long delta = (unsigned long)pcpu_base_addr - (unsigned long)__per_cpu_start;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		__per_cpu_offset[cpu] = delta + pcpu_unit_offsets[cpu];
		per_cpu(this_cpu_off, cpu) = __per_cpu_offset[cpu];
		per_cpu(cpu_number, cpu) = (int)cpu;
	}
	/* From here the boot processor runs on its own unit. */
	wrmsrl(MSR_GS_BASE, __per_cpu_offset[0]);
	switch_to_new_gdt(0);
}

/* ---- allocation ---- */

static void *pcpu_chunk_addr(struct pcpu_chunk *chunk, unsigned int cpu, int off)
{
	return (char *)chunk->base_addr + pcpu_unit_offsets[cpu] + off;
}

/* A per-CPU pointer names the unit-0 address shifted to the template. */
static void *__addr_to_pcpu_ptr(void *addr)
{
	return (char *)addr - (unsigned long)pcpu_base_addr + (unsigned long)__per_cpu_start;
}

static void *__pcpu_ptr_to_addr(void *ptr)
{
	return (char *)ptr + (unsigned long)pcpu_base_addr - (unsigned long)__per_cpu_start;
}

static bool pcpu_chunk_covers(struct pcpu_chunk *chunk, void *addr)
{
	return chunk && addr >= chunk->base_addr &&
	       addr < (char *)chunk->base_addr + (chunk->nr_pages << PAGE_SHIFT);
}

static struct pcpu_chunk *pcpu_chunk_addr_search(void *addr)
{
	if (pcpu_chunk_covers(pcpu_reserved_chunk, addr))
		return pcpu_reserved_chunk;
	if (pcpu_chunk_covers(pcpu_first_chunk, addr))
		return pcpu_first_chunk;
	struct pcpu_chunk *chunk;
	list_for_each_entry(chunk, &pcpu_dyn_chunks, dyn_list)
		if (pcpu_chunk_covers(chunk, addr))
			return chunk;
	return nullptr;
}

struct pcpu_chunk *pcpu_ptr_chunk(void *ptr)
{
	unsigned long flags;
	spin_lock_irqsave(&pcpu_lock, flags);
	struct pcpu_chunk *chunk = pcpu_chunk_addr_search(__pcpu_ptr_to_addr(ptr));
	spin_unlock_irqrestore(&pcpu_lock, flags);
	return chunk;
}

/* ---- run-time chunks: congruent virtual areas, pages on demand ---- */

/* Page pointers for one population run, kept for good; under pcpu_alloc_mutex. */
static struct page **pcpu_get_pages(void)
{
	static struct page **pages;
	if (!pages)
		pages = (struct page **)kcalloc((size_t)pcpu_nr_units * pcpu_unit_pages, sizeof(pages[0]), GFP_KERNEL);
	return pages;
}

static int pcpu_page_idx(unsigned int cpu, int page_idx)
{
	return pcpu_unit_map[cpu] * pcpu_unit_pages + page_idx;
}

static unsigned long pcpu_chunk_page_addr(struct pcpu_chunk *chunk, unsigned int cpu, int page_idx)
{
	return (unsigned long)pcpu_chunk_addr(chunk, cpu, page_idx << PAGE_SHIFT);
}

/* Flush the kernel mappings of pages [page_start, page_end) of every unit. */
static void pcpu_flush_tlb_units(struct pcpu_chunk *chunk, int page_start, int page_end)
{
	flush_tlb_kernel_range(pcpu_chunk_page_addr(chunk, pcpu_low_unit_cpu, page_start),
			       pcpu_chunk_page_addr(chunk, pcpu_high_unit_cpu, page_end));
}

static void pcpu_free_unit_pages(struct page **pages, unsigned int upto_cpu, int page_start, int page_end,
				 int upto_page)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		int end = cpu == upto_cpu ? upto_page : page_end;
		for (int i = page_start; i < end; i++)
			__free_page(pages[pcpu_page_idx(cpu, i)]);
		if (cpu == upto_cpu)
			break;
	}
}

/* Back pages [page_start, page_end) of every unit with fresh pages. */
static int pcpu_populate_chunk(struct pcpu_chunk *chunk, int page_start, int page_end, gfp_t gfp)
{
	struct page **pages = pcpu_get_pages();
	unsigned int cpu, tcpu;
	if (!pages)
		return -ENOMEM;
	for_each_possible_cpu(cpu) {
		int nid = cpu_to_node((int)cpu);
		for (int i = page_start; i < page_end; i++) {
			struct page *page = alloc_pages_node(nid == NUMA_NO_NODE ? cpu_to_node(smp_processor_id()) : nid,
							     gfp | __GFP_HIGHMEM, 0);
			if (!page) {
				pcpu_free_unit_pages(pages, cpu, page_start, page_end, i);
				return -ENOMEM;
			}
			pages[pcpu_page_idx(cpu, i)] = page;
		}
	}
	for_each_possible_cpu(cpu) {
		unsigned long start = pcpu_chunk_page_addr(chunk, cpu, page_start);
		unsigned long end = pcpu_chunk_page_addr(chunk, cpu, page_end);
		if (vmap_pages_range(start, end, PAGE_KERNEL, &pages[pcpu_page_idx(cpu, page_start)], PAGE_SHIFT)) {
			for_each_possible_cpu(tcpu) {
				vunmap_range_noflush(pcpu_chunk_page_addr(chunk, tcpu, page_start),
						     pcpu_chunk_page_addr(chunk, tcpu, page_end));
				if (tcpu == cpu)
					break;
			}
			pcpu_flush_tlb_units(chunk, page_start, page_end);
			pcpu_free_unit_pages(pages, NR_CPUS, page_start, page_end, page_end);
			return -ENOMEM;
		}
		for (int i = page_start; i < page_end; i++)
			pages[pcpu_page_idx(cpu, i)]->index = (unsigned long)chunk;
	}
	return 0;
}

/* Unmap and free pages [page_start, page_end) of every unit. No flush: the
 * caller flushes, or the area goes back to vmalloc, which flushes before
 * handing it out again. */
static void pcpu_depopulate_chunk(struct pcpu_chunk *chunk, int page_start, int page_end)
{
	struct page **pages = pcpu_get_pages();
	unsigned int cpu;
	if (WARN_ON(!pages))
		return;
	for_each_possible_cpu(cpu) {
		for (int i = page_start; i < page_end; i++) {
			struct page *page = vmalloc_to_page((void *)pcpu_chunk_page_addr(chunk, cpu, i));
			WARN_ON(!page);
			pages[pcpu_page_idx(cpu, i)] = page;
		}
		vunmap_range_noflush(pcpu_chunk_page_addr(chunk, cpu, page_start),
				     pcpu_chunk_page_addr(chunk, cpu, page_end));
	}
	for_each_possible_cpu(cpu)
		for (int i = page_start; i < page_end; i++)
			if (pages[pcpu_page_idx(cpu, i)])
				__free_page(pages[pcpu_page_idx(cpu, i)]);
}

/* A new chunk: its units in congruent vmalloc areas, nothing populated. */
static struct pcpu_chunk *pcpu_create_chunk(gfp_t gfp)
{
	struct pcpu_chunk *chunk = pcpu_chunk_alloc_struct(pcpu_unit_pages, false);
	if (!chunk)
		return nullptr;
	struct vm_struct **vms =
		pcpu_get_vm_areas(pcpu_group_offsets, pcpu_group_sizes, pcpu_nr_groups, pcpu_atom_size);
	if (!vms) {
		kfree(chunk);
		return nullptr;
	}
	chunk->data = vms;
	chunk->base_addr = (char *)vms[0]->addr - pcpu_group_offsets[0];
	chunk->free_bytes = pcpu_unit_size;
	return chunk;
}

static void pcpu_destroy_chunk(struct pcpu_chunk *chunk)
{
	if (chunk->data)
		pcpu_free_vm_areas((struct vm_struct **)chunk->data, pcpu_nr_groups);
	kfree(chunk);
}

/* Record pages [rs, re) as populated or not; under pcpu_lock. */
static void pcpu_chunk_populated(struct pcpu_chunk *chunk, int rs, int re, bool populated)
{
	int n = re - rs;
	if (populated)
		bitmap_set(chunk->populated, rs, n);
	else
		bitmap_clear(chunk->populated, rs, n);
	chunk->nr_populated += populated ? n : -n;
	pcpu_nr_populated += populated ? n : -n;
}

#define PCPU_EMPTY_POP_PAGES_LOW 2
#define PCPU_EMPTY_POP_PAGES_HIGH 4

static bool pcpu_page_empty(struct pcpu_chunk *chunk, int page)
{
	unsigned long start = (unsigned long)page * PCPU_BITMAP_BLOCK_BITS, end = start + PCPU_BITMAP_BLOCK_BITS;
	return find_next_bit(chunk->alloc_map, end, start) >= end;
}

static int pcpu_chunk_empty_pop_pages(struct pcpu_chunk *chunk)
{
	int n = 0;
	for (int i = 0; i < chunk->nr_pages; i++)
		n += test_bit(i, chunk->populated) && pcpu_page_empty(chunk, i);
	return n;
}

/* Pages populated and holding no area, over every chunk but the reserved
 * one and those set aside for reclaim. */
static int pcpu_nr_empty_pop_pages(void)
{
	int n = 0;
	for (int slot = 0; slot < pcpu_nr_slots; slot++) {
		struct pcpu_chunk *chunk;
		list_for_each_entry(chunk, &pcpu_chunk_lists[slot], list)
			if (!chunk->isolated)
				n += pcpu_chunk_empty_pop_pages(chunk);
	}
	return n;
}

/* Set a chunk aside: it leaves the size slots and its empty pages stop
 * counting as spares until it is reintegrated. Under pcpu_lock. */
static void pcpu_isolate_chunk(struct pcpu_chunk *chunk)
{
	chunk->isolated = true;
	list_move(&chunk->list, &pcpu_chunk_lists[pcpu_to_depopulate_slot]);
}

static void pcpu_reintegrate_chunk(struct pcpu_chunk *chunk)
{
	if (!chunk->isolated)
		return;
	chunk->isolated = false;
	pcpu_chunk_relocate(chunk, -1);
}

/* Worth giving pages back: an isolated chunk with an empty populated page,
 * or one with a quarter of its pages empty while others hold more than
 * enough spares. The own count comes first: most frees stop there. */
static bool pcpu_should_reclaim_chunk(struct pcpu_chunk *chunk)
{
	if (chunk == pcpu_first_chunk || chunk == pcpu_reserved_chunk)
		return false;
	int own = pcpu_chunk_empty_pop_pages(chunk);
	if (chunk->isolated)
		return own > 0;
	return own >= chunk->nr_pages / 4 && own > 0 && pcpu_nr_empty_pop_pages() > PCPU_EMPTY_POP_PAGES_HIGH + own;
}

/* ---- balancing: spare populated pages, surplus empty chunks ---- */

static bool pcpu_atomic_alloc_failed;
static bool pcpu_balance_deferred;
static void pcpu_balance_workfn(struct work_struct *work);
static DECLARE_WORK(pcpu_balance_work, pcpu_balance_workfn);

/*
 * Work items still run in the caller: a caller that may not sleep leaves
 * the balance to the next allocation that may.
 */
static void pcpu_schedule_balance_work(void)
{
	if (!pcpu_async_enabled)
		return;
	if (preempt_count() || irqs_disabled()) {
		WRITE_ONCE(pcpu_balance_deferred, true);
		return;
	}
	WRITE_ONCE(pcpu_balance_deferred, false);
	schedule_work(&pcpu_balance_work);
}

/* Destroy every chunk of the free slot but the first, or with empty_only
 * only those without populated pages. Under pcpu_alloc_mutex. */
static void pcpu_balance_free(bool empty_only)
{
	LIST_HEAD(to_free);
	struct list_head *free_head = &pcpu_chunk_lists[pcpu_free_slot];
	struct pcpu_chunk *chunk, *next;

	spin_lock_irq(&pcpu_lock);
	list_for_each_entry_safe(chunk, next, free_head, list) {
		if (chunk == list_first_entry(free_head, struct pcpu_chunk, list))
			continue;
		if (WARN_ON(chunk->immutable))
			continue;
		if (!empty_only || !chunk->nr_populated) {
			list_move(&chunk->list, &to_free);
			list_del(&chunk->dyn_list);
		}
	}
	spin_unlock_irq(&pcpu_lock);
	list_for_each_entry_safe(chunk, next, &to_free, list) {
		unsigned long rs = find_next_bit(chunk->populated, chunk->nr_pages, 0);
		while (rs < (unsigned long)chunk->nr_pages) {
			unsigned long re = find_next_zero_bit(chunk->populated, chunk->nr_pages, rs);
			pcpu_depopulate_chunk(chunk, (int)rs, (int)re);
			spin_lock_irq(&pcpu_lock);
			pcpu_chunk_populated(chunk, (int)rs, (int)re, false);
			spin_unlock_irq(&pcpu_lock);
			rs = find_next_bit(chunk->populated, chunk->nr_pages, re);
		}
		list_del(&chunk->list);
		pcpu_destroy_chunk(chunk);
		cond_resched();
	}
}

/* Keep a few empty populated pages for requests that cannot populate. */
static void pcpu_balance_populated(void)
{
	const gfp_t gfp = GFP_KERNEL | __GFP_NORETRY | __GFP_NOWARN;
	bool created = false;

	spin_lock_irq(&pcpu_lock);
retry_pop:;
	int nr_to_pop;
	if (pcpu_atomic_alloc_failed) {
		nr_to_pop = PCPU_EMPTY_POP_PAGES_HIGH;
		pcpu_atomic_alloc_failed = false;
	} else {
		nr_to_pop = clamp(PCPU_EMPTY_POP_PAGES_HIGH - pcpu_nr_empty_pop_pages(), 0, PCPU_EMPTY_POP_PAGES_HIGH);
	}
	for (int slot = pcpu_size_to_slot(PAGE_SIZE); slot <= pcpu_free_slot && nr_to_pop; slot++) {
		struct pcpu_chunk *chunk = nullptr, *pos;
		list_for_each_entry(pos, &pcpu_chunk_lists[slot], list) {
			/* Pages of a set-aside chunk would not count as spares. */
			if (!pos->isolated && pos->nr_populated < pos->nr_pages) {
				chunk = pos;
				break;
			}
		}
		if (!chunk)
			continue;
		unsigned long rs = find_next_zero_bit(chunk->populated, chunk->nr_pages, 0);
		while (nr_to_pop && rs < (unsigned long)chunk->nr_pages) {
			unsigned long re = find_next_bit(chunk->populated, chunk->nr_pages, rs);
			int nr = min((int)(re - rs), nr_to_pop);
			spin_unlock_irq(&pcpu_lock);
			int ret = pcpu_populate_chunk(chunk, (int)rs, (int)rs + nr, gfp);
			cond_resched();
			spin_lock_irq(&pcpu_lock);
			if (ret) {
				nr_to_pop = 0;
				break;
			}
			pcpu_chunk_populated(chunk, (int)rs, (int)rs + nr, true);
			nr_to_pop -= nr;
			rs = find_next_zero_bit(chunk->populated, chunk->nr_pages, rs + nr);
		}
	}
	if (nr_to_pop && !created) {
		/* Every chunk is fully populated: one more to populate from. */
		spin_unlock_irq(&pcpu_lock);
		struct pcpu_chunk *chunk = pcpu_create_chunk(gfp);
		cond_resched();
		spin_lock_irq(&pcpu_lock);
		created = true;
		if (chunk) {
			list_add_tail(&chunk->dyn_list, &pcpu_dyn_chunks);
			pcpu_chunk_relocate(chunk, -1);
			goto retry_pop;
		}
	}
	spin_unlock_irq(&pcpu_lock);
}

/*
 * Give back the empty populated pages of isolated chunks, walking each from
 * its last page down and freeing runs of empty pages, as long as enough
 * spares remain elsewhere. A chunk that ends empty, or that must serve again
 * because spares ran short, returns to the size slots; the others wait on
 * the sidelined list until an allocation lands in them.
 */
static void pcpu_reclaim_populated(void)
{
	struct list_head *head = &pcpu_chunk_lists[pcpu_to_depopulate_slot];

	spin_lock_irq(&pcpu_lock);
	while (!list_empty(head)) {
		struct pcpu_chunk *chunk = list_first_entry(head, struct pcpu_chunk, list);
		bool reintegrate = false;
		int freed_start = chunk->nr_pages, freed_end = 0, end = -1;

		WARN_ON(chunk->immutable);
		for (int i = chunk->nr_pages - 1; i >= 0; i--) {
			if (!pcpu_chunk_empty_pop_pages(chunk))
				break;
			if (pcpu_nr_empty_pop_pages() < PCPU_EMPTY_POP_PAGES_HIGH) {
				reintegrate = true;
				break;
			}
			bool empty = test_bit(i, chunk->populated) && pcpu_page_empty(chunk, i);
			if (empty) {
				if (end < 0)
					end = i;
				if (i > 0)
					continue;
			}
			if (end < 0)
				continue;
			int start = empty ? i : i + 1;
			spin_unlock_irq(&pcpu_lock);
			pcpu_depopulate_chunk(chunk, start, end + 1);
			cond_resched();
			spin_lock_irq(&pcpu_lock);
			pcpu_chunk_populated(chunk, start, end + 1, false);
			freed_start = min(freed_start, start);
			freed_end = max(freed_end, end + 1);
			end = -1;
		}
		if (freed_start < freed_end) {
			spin_unlock_irq(&pcpu_lock);
			pcpu_flush_tlb_units(chunk, freed_start, freed_end);
			cond_resched();
			spin_lock_irq(&pcpu_lock);
		}
		if (chunk->free_bytes == pcpu_unit_size) {
			/* Behind the empty chunk already kept, so that a chunk
			 * left without pages goes in this same balance run. */
			pcpu_reintegrate_chunk(chunk);
			list_move_tail(&chunk->list, &pcpu_chunk_lists[pcpu_free_slot]);
		} else if (reintegrate)
			pcpu_reintegrate_chunk(chunk);
		else
			list_move_tail(&chunk->list, &pcpu_chunk_lists[pcpu_sidelined_slot]);
	}
	spin_unlock_irq(&pcpu_lock);
}

static void pcpu_balance_workfn(struct work_struct *work)
{
	mutex_lock(&pcpu_alloc_mutex);
	pcpu_balance_free(false);
	pcpu_reclaim_populated();
	pcpu_balance_populated();
	pcpu_balance_free(true);
	mutex_unlock(&pcpu_alloc_mutex);
}

/* ---- allocation ---- */

/* The first fit of bits granules at bit_align in chunk, within populated
 * pages when pop_only; -1 if none. */
static int pcpu_find_fit(struct pcpu_chunk *chunk, int bits, int bit_align, bool pop_only)
{
	int start = pcpu_find_block_fit(chunk, bits, bit_align);
	if (start < 0 || !pop_only)
		return start;
	int map_bits = pcpu_chunk_map_bits(chunk);
	unsigned long mask = bit_align - 1;
	for (;;) {
		unsigned long bit = bitmap_find_next_zero_area(chunk->alloc_map, map_bits, start, bits, mask);
		if (bit >= (unsigned long)map_bits)
			return -1;
		int rs = (int)(bit / PCPU_BITMAP_BLOCK_BITS), re = (int)((bit + bits - 1) / PCPU_BITMAP_BLOCK_BITS) + 1;
		int hole = (int)find_next_zero_bit(chunk->populated, re, rs);
		if (hole >= re)
			return (int)bit;
		start = (hole + 1) * PCPU_BITMAP_BLOCK_BITS;
	}
}

static void *pcpu_alloc(size_t size, size_t align, bool reserved, gfp_t gfp)
{
	static int warn_limit = 10;
	bool is_atomic = !(gfp & __GFP_DIRECT_RECLAIM);
	bool do_warn = !(gfp & __GFP_NOWARN);
	gfp_t pcpu_gfp = gfp & (GFP_KERNEL | __GFP_NORETRY | __GFP_NOWARN);
	const char *err = nullptr;

	if (unlikely(align < PCPU_MIN_ALLOC_SIZE))
		align = PCPU_MIN_ALLOC_SIZE;
	size = ALIGN(size, PCPU_MIN_ALLOC_SIZE);
	if (unlikely(!size || size > PCPU_MIN_UNIT_SIZE || align > PAGE_SIZE || !is_power_of_2(align))) {
		WARN(do_warn, "illegal size (%zu) or align (%zu) for percpu allocation\n", size, align);
		return nullptr;
	}
	int bits = (int)(size / PCPU_MIN_ALLOC_SIZE), bit_align = (int)(align / PCPU_MIN_ALLOC_SIZE);
	struct pcpu_chunk *chunk, *found = nullptr;
	int off = -1;
	unsigned long flags;

	if (!is_atomic) {
		if (READ_ONCE(pcpu_balance_deferred))
			pcpu_schedule_balance_work();
		if (gfp & __GFP_NOFAIL)
			mutex_lock(&pcpu_alloc_mutex);
		else if (mutex_lock_killable(&pcpu_alloc_mutex))
			return nullptr;
	}
	spin_lock_irqsave(&pcpu_lock, flags);
	if (reserved && pcpu_reserved_chunk) {
		chunk = pcpu_reserved_chunk;
		int start = pcpu_find_fit(chunk, bits, bit_align, is_atomic);
		if (start >= 0)
			off = pcpu_alloc_area(chunk, bits, bit_align, start);
		if (off >= 0)
			found = chunk;
		else
			err = "alloc from reserved chunk failed";
		goto area_found;
	}
restart:
	for (int slot = pcpu_size_to_slot((int)size); slot <= pcpu_free_slot && !found; slot++) {
		list_for_each_entry(chunk, &pcpu_chunk_lists[slot], list) {
			int start = pcpu_find_fit(chunk, bits, bit_align, is_atomic);
			if (start < 0)
				continue;
			off = pcpu_alloc_area(chunk, bits, bit_align, start);
			if (off >= 0) {
				found = chunk;
				pcpu_reintegrate_chunk(chunk);
				break;
			}
		}
	}
	if (!found) {
		spin_unlock_irqrestore(&pcpu_lock, flags);
		if (is_atomic) {
			err = "atomic alloc failed, no space left";
			goto fail;
		}
		if (list_empty(&pcpu_chunk_lists[pcpu_free_slot])) {
			chunk = pcpu_create_chunk(pcpu_gfp);
			if (!chunk) {
				err = "failed to allocate new chunk";
				goto fail;
			}
			spin_lock_irqsave(&pcpu_lock, flags);
			list_add_tail(&chunk->dyn_list, &pcpu_dyn_chunks);
			pcpu_chunk_relocate(chunk, -1);
		} else {
			spin_lock_irqsave(&pcpu_lock, flags);
		}
		goto restart;
	}
area_found:
	spin_unlock_irqrestore(&pcpu_lock, flags);
	if (!found)
		goto fail;
	if (!is_atomic) {
		/* Back the pages the area spans. */
		unsigned long page_end = PFN_UP((unsigned long)off + size);
		unsigned long rs = find_next_zero_bit(found->populated, page_end, (unsigned long)off >> PAGE_SHIFT);
		while (rs < page_end) {
			unsigned long re = find_next_bit(found->populated, page_end, rs);
			WARN_ON(found->immutable);
			if (pcpu_populate_chunk(found, (int)rs, (int)re, pcpu_gfp)) {
				spin_lock_irqsave(&pcpu_lock, flags);
				pcpu_free_area(found, off);
				spin_unlock_irqrestore(&pcpu_lock, flags);
				err = "failed to populate";
				goto fail;
			}
			spin_lock_irqsave(&pcpu_lock, flags);
			pcpu_chunk_populated(found, (int)rs, (int)re, true);
			spin_unlock_irqrestore(&pcpu_lock, flags);
			rs = find_next_zero_bit(found->populated, page_end, re);
		}
		mutex_unlock(&pcpu_alloc_mutex);
	}
	if (pcpu_nr_empty_pop_pages() < PCPU_EMPTY_POP_PAGES_LOW)
		pcpu_schedule_balance_work();

	unsigned int cpu;
	for_each_possible_cpu(cpu)
		memset(pcpu_chunk_addr(found, cpu, off), 0, size);
	return __addr_to_pcpu_ptr((char *)found->base_addr + off);

fail:
	if (!is_atomic) {
		if (do_warn && warn_limit) {
			pr_warn("allocation failed, size=%zu align=%zu atomic=%d, %s\n", size, align, 0, err);
			dump_stack();
			if (!--warn_limit)
				pr_info("limit reached, disable warning\n");
		}
		mutex_unlock(&pcpu_alloc_mutex);
	} else {
		pcpu_atomic_alloc_failed = true;
		pcpu_schedule_balance_work();
	}
	return nullptr;
}

extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	return pcpu_alloc(size, align, false, gfp);
}

extern "C" void *__alloc_percpu(size_t size, size_t align)
{
	return pcpu_alloc(size, align, false, GFP_KERNEL);
}

extern "C" void *__alloc_reserved_percpu(size_t size, size_t align)
{
	return pcpu_alloc(size, align, true, GFP_KERNEL);
}

extern "C" void free_percpu(void *ptr)
{
	if (!ptr)
		return;
	void *addr = __pcpu_ptr_to_addr(ptr);
	bool need_balance = false;
	unsigned long flags;
	spin_lock_irqsave(&pcpu_lock, flags);
	struct pcpu_chunk *chunk = pcpu_chunk_addr_search(addr);
	if (WARN(!chunk, "percpu: freeing an address %p outside every chunk\n", ptr)) {
		spin_unlock_irqrestore(&pcpu_lock, flags);
		return;
	}
	int off = (int)((char *)addr - (char *)chunk->base_addr);
	int freed = pcpu_free_area(chunk, off);
	WARN(!freed, "percpu: freeing %p that is not an allocated area\n", ptr);
	/* An empty run-time chunk beside another empty one goes, later; a
	 * mostly empty one is set aside to give pages back. */
	if (!chunk->isolated && !chunk->immutable && chunk->free_bytes == pcpu_unit_size) {
		struct pcpu_chunk *pos;
		list_for_each_entry(pos, &pcpu_chunk_lists[pcpu_free_slot], list) {
			if (pos != chunk) {
				need_balance = true;
				break;
			}
		}
	} else if (pcpu_should_reclaim_chunk(chunk)) {
		pcpu_isolate_chunk(chunk);
		need_balance = true;
	}
	spin_unlock_irqrestore(&pcpu_lock, flags);
	if (need_balance)
		pcpu_schedule_balance_work();
}

extern "C" bool is_kernel_percpu_address(unsigned long addr)
{
	unsigned long static_size = __per_cpu_end - __per_cpu_start;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		unsigned long start = (unsigned long)per_cpu_ptr((void *)__per_cpu_start, cpu);
		if (addr >= start && addr < start + static_size)
			return true;
	}
	return false;
}

extern "C" unsigned long per_cpu_ptr_to_phys(void *addr)
{
	if (is_vmalloc_addr(addr))
		return page_to_phys(vmalloc_to_page(addr)) + offset_in_page(addr);
	return __pa(addr);
}

extern "C" unsigned long pcpu_nr_pages(void)
{
	return (unsigned long)pcpu_nr_populated * pcpu_nr_units;
}

static int __init percpu_enable_async(void)
{
	pcpu_async_enabled = true;
	return 0;
}
subsys_initcall(percpu_enable_async);


