// SPDX-License-Identifier: GPL-2.0
/* Per-CPU areas and the per-CPU allocator on the real machine. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <asm/processor.h>
#include <asm/page_types.h>
#include <tarvo/vmalloc.h>
#include <tarvo/preempt.h>
#include <tarvo/mm_types.h>
#include <tarvo/bitmap.h>
#include <tarvo/gfp.h>
#include "percpu-internal.h"

static DEFINE_PER_CPU(unsigned long, ktest_counter);
static DEFINE_PER_CPU(u8, ktest_byte);

/* Both run with preemption off: the suite may run on any processor. */
static void gs_base_is_this_cpus_offset(struct ktest *t)
{
	preempt_disable();
	unsigned int cpu = smp_processor_id();
	KTEST_EXPECT_EQ(t, native_read_msr(MSR_GS_BASE), __per_cpu_offset[cpu]);
	KTEST_EXPECT_EQ(t, this_cpu_read(this_cpu_off), __per_cpu_offset[cpu]);
	/* The unit is a copy, not the template itself. */
	KTEST_EXPECT(t, this_cpu_ptr(&ktest_counter) != &ktest_counter);
	KTEST_EXPECT(t, this_cpu_ptr(&ktest_counter) == per_cpu_ptr(&ktest_counter, cpu));
	preempt_enable();
}

static void this_cpu_operations_reach_the_own_copy(struct ktest *t)
{
	preempt_disable();
	unsigned int cpu = smp_processor_id();
	this_cpu_write(ktest_counter, 40UL);
	this_cpu_add(ktest_counter, 3);
	this_cpu_inc(ktest_counter);
	KTEST_EXPECT_EQ(t, this_cpu_read(ktest_counter), 44);
	KTEST_EXPECT_EQ(t, per_cpu(ktest_counter, cpu), 44);
	KTEST_EXPECT_EQ(t, this_cpu_xchg(ktest_counter, 7UL), 44);
	KTEST_EXPECT_EQ(t, this_cpu_cmpxchg(ktest_counter, 7UL, 9UL), 7);
	KTEST_EXPECT_EQ(t, this_cpu_cmpxchg(ktest_counter, 7UL, 1UL), 9);
	this_cpu_write(ktest_byte, 0xfe);
	this_cpu_add(ktest_byte, 1);
	KTEST_EXPECT_EQ(t, this_cpu_read(ktest_byte), 0xff);
	KTEST_EXPECT(t, is_kernel_percpu_address((unsigned long)this_cpu_ptr(&ktest_byte)));
	preempt_enable();
}

static void dynamic_areas_are_zeroed_aligned_and_distinct(struct ktest *t)
{
	enum { N = 48 };
	u64 *p[N];
	for (int i = 0; i < N; i++) {
		p[i] = (u64 *)__alloc_percpu(8 * (1 + i % 5), 8 << (i % 4));
		KTEST_EXPECT(t, p[i] != nullptr);
		KTEST_EXPECT_EQ(t, (unsigned long)p[i] & ((8 << (i % 4)) - 1), 0);
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			KTEST_EXPECT(t, memchr_inv(per_cpu_ptr(p[i], cpu), 0, 8 * (1 + i % 5)) == nullptr);
		*per_cpu_ptr(p[i], 0) = i;
	}
	for (int i = 0; i < N; i++)
		KTEST_EXPECT_EQ(t, *per_cpu_ptr(p[i], 0), i);
	for (int i = 0; i < N; i += 2)
		free_percpu(p[i]);
	/* Freed space is handed out again and comes back zeroed. */
	u64 *q = alloc_percpu(u64);
	KTEST_EXPECT(t, q != nullptr && *per_cpu_ptr(q, 0) == 0);
	free_percpu(q);
	for (int i = 1; i < N; i += 2)
		free_percpu(p[i]);
	free_percpu(nullptr);
}

/* More than the first chunk holds: a new chunk is made, its areas are
 * reached through the same per-CPU offsets, and it goes when empty. */
static void allocations_beyond_the_first_chunk_get_a_new_chunk(struct ktest *t)
{
	/* Enough for two chunks beyond the first whatever room the static
	 * per-CPU data leaves in it: one empty chunk is kept. */
	enum { N = 48 };
	void *p[N];
	unsigned long free_before = nr_free_pages(), pcpu_before = pcpu_nr_pages();
	for (int i = 0; i < N; i++) {
		p[i] = __alloc_percpu(2048, 64);
		KTEST_EXPECT(t, p[i] != nullptr);
		memset(per_cpu_ptr(p[i], 0), i, 2048);
	}
	unsigned long pcpu_peak = pcpu_nr_pages();
	for (int i = 0; i < N; i++)
		KTEST_EXPECT(t, ((u8 *)per_cpu_ptr(p[i], 0))[2047] == i);
	/* The later chunks live in vmalloc space, every CPU's copy backed. */
	KTEST_EXPECT(t, p[N - 1] && is_vmalloc_addr(per_cpu_ptr(p[N - 1], 0)));
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		u8 *c = (u8 *)per_cpu_ptr(p[N - 1], cpu);
		KTEST_EXPECT(t, per_cpu_ptr_to_phys(c) == page_to_phys(vmalloc_to_page(c)) + ((unsigned long)c & ~PAGE_MASK));
		memset(c, 0x5a, 2048);
	}
	/* A request that may not sleep is served from populated pages only. */
	u64 *atomic = (u64 *)__alloc_percpu_gfp(8, 8, GFP_NOWAIT);
	KTEST_EXPECT(t, atomic != nullptr);
	if (atomic) {
		for_each_possible_cpu(cpu)
			KTEST_EXPECT_EQ(t, *per_cpu_ptr(atomic, cpu), 0);
		free_percpu(atomic);
	}
	for (int i = 0; i < N; i++)
		free_percpu(p[i]);
	/* Empty chunks beyond one go again, with their pages; one stays.
	 * Pages given back may wait in the per-CPU free lists. */
	KTEST_EXPECT(t, pcpu_nr_pages() < pcpu_peak);
	drain_all_pages(nullptr);
	KTEST_EXPECT(t, nr_free_pages() + 64 + (pcpu_nr_pages() - pcpu_before) >= free_before);
	void *again = __alloc_percpu(2048, 64);
	KTEST_EXPECT(t, again != nullptr);
	free_percpu(again);
	/* Requests no unit can hold fail cleanly. */
	KTEST_EXPECT(t, __alloc_percpu_gfp(PCPU_MIN_UNIT_SIZE + 4, 8, GFP_KERNEL | __GFP_NOWARN) == nullptr);
	KTEST_EXPECT(t, __alloc_percpu_gfp(8, 12, GFP_KERNEL | __GFP_NOWARN) == nullptr);
}

/* A failed precondition ends the case; what it holds is left behind. */
#define REQUIRE(t, cond)              \
	do {                          \
		KTEST_EXPECT(t, cond); \
		if (!(cond))          \
			return;       \
	} while (0)

/*
 * Two run-time chunks filled with page-sized pairs of areas, then emptied
 * but for their first area: the pages of at least one go back to the page
 * allocator, unmapped in every unit, while the kept areas keep their data.
 * The chunks serve again afterwards with fresh zeroed pages.
 */
static void mostly_empty_chunks_give_their_pages_back(struct ktest *t)
{
	const int per_chunk = 2 * pcpu_unit_pages, n = 3 * per_chunk + 8;
	void **p = (void **)kcalloc(n, sizeof(void *), GFP_KERNEL);
	REQUIRE(t, p != nullptr);
	for (int i = 0; i < n; i++) {
		p[i] = __alloc_percpu(2048, 2048);
		REQUIRE(t, p[i] != nullptr);
	}
	/* The last two chunks our areas reached. */
	struct pcpu_chunk *y = pcpu_ptr_chunk(p[n - 1]), *x = nullptr;
	for (int i = n - 1; i >= 0 && !x; i--)
		if (pcpu_ptr_chunk(p[i]) != y)
			x = pcpu_ptr_chunk(p[i]);
	REQUIRE(t, x && y && x != y && !x->immutable && !y->immutable);
	int before = x->nr_populated + y->nr_populated;
	KTEST_EXPECT(t, before >= 2 * pcpu_unit_pages - 2);

	/* Free all but the first area of each; p[] keeps the freed pointers. */
	struct pcpu_chunk *chunks[2] = { x, y };
	void *kept[2] = {};
	bool *freed = (bool *)kcalloc(n, sizeof(bool), GFP_KERNEL);
	REQUIRE(t, freed != nullptr);
	for (int k = 0; k < 2; k++) {
		for (int i = 0; i < n; i++) {
			if (pcpu_ptr_chunk(p[i]) != chunks[k] || freed[i] || p[i] == kept[0])
				continue;
			if (!kept[k]) {
				kept[k] = p[i];
				memset(per_cpu_ptr(p[i], 0), 0xa5, 2048);
				continue;
			}
			free_percpu(p[i]);
			freed[i] = true;
		}
	}
	int after = x->nr_populated + y->nr_populated;
	KTEST_EXPECT(t, after <= pcpu_unit_pages + 4);
	for (int k = 0; k < 2; k++)
		KTEST_EXPECT(t, kept[k] && ((u8 *)per_cpu_ptr(kept[k], 0))[2047] == 0xa5);
	/* Freed areas sit two to a page; a page given back is gone from every
	 * unit. Up to four of the pages given back were spares that held none
	 * of ours. */
	int unmapped = 0;
	for (int i = 0; i < n; i++) {
		if (!freed[i])
			continue;
		int mapped = 0, cpus = 0;
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			mapped += vmalloc_to_page(per_cpu_ptr(p[i], cpu)) != nullptr;
			cpus++;
		}
		KTEST_EXPECT(t, mapped == 0 || mapped == cpus);
		unmapped += mapped == 0;
	}
	KTEST_EXPECT(t, unmapped > 0 && unmapped >= 2 * (before - after - 4));

	/* Refill: areas come back zeroed, on pages mapped again. */
	int refill = 0;
	for (int i = 0; i < n; i++) {
		if (!freed[i])
			continue;
		p[i] = __alloc_percpu(2048, 2048);
		REQUIRE(t, p[i] != nullptr);
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			KTEST_EXPECT(t, memchr_inv(per_cpu_ptr(p[i], cpu), 0, 2048) == nullptr);
		refill++;
	}
	KTEST_EXPECT(t, refill >= per_chunk);
	for (int i = 0; i < n; i++)
		free_percpu(p[i]);
	kfree(freed);
	kfree(p);
}

KTEST_SUITE(percpu,
	KTEST_CASE(gs_base_is_this_cpus_offset),
	KTEST_CASE(this_cpu_operations_reach_the_own_copy),
	KTEST_CASE(dynamic_areas_are_zeroed_aligned_and_distinct),
	KTEST_CASE(allocations_beyond_the_first_chunk_get_a_new_chunk),
	KTEST_CASE(mostly_empty_chunks_give_their_pages_back));
