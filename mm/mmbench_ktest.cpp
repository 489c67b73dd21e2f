// SPDX-License-Identifier: GPL-2.0
/*
 * Costs of the object, vmalloc and per-CPU allocators and of attribute
 * changes, each against a minimal floor doing the same effect, measured in
 * the same run. Not a pass/fail test: boot with "ktest=mmbench" under
 * instruction counting (one instruction per nanosecond) and read the
 * console. Figures are instructions per operation, from the TSC.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/percpu.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <asm/processor.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/set_memory.h>
#include <asm/tlbflush.h>
#include <asm/desc.h>
#include <tarvo/irqflags.h>
#include <tarvo/string.h>

#define KTEST_BENCH_SUITE KTEST_SUITE

extern unsigned int tsc_khz;
extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);

/* Instructions per operation, in hundredths (TSC cycles at 1 ns each). */
static unsigned long per_op(u64 cycles, unsigned long ops)
{
	return (unsigned long)(cycles * 100 * 1000000ULL / tsc_khz / ops);
}

static void report(const char *what, unsigned long v, unsigned long floor)
{
	pr_info("mmbench: %-36s %7lu.%02lu insns/op, floor %6lu.%02lu, ratio %3lu.%02lu\n", what, v / 100, v % 100,
		floor / 100, floor % 100, floor ? v / floor : 0, floor ? v * 100 / floor % 100 : 0);
}

/* The floor of an allocator: a push and a pop on a plain LIFO. */
struct lifo_node {
	struct lifo_node *next;
};
static struct lifo_node lifo_pool[64];
static struct lifo_node *lifo_head;

static noinline void *lifo_pop(void)
{
	struct lifo_node *n = lifo_head;
	lifo_head = n->next;
	return n;
}

static noinline void lifo_push(void *p)
{
	auto *n = (struct lifo_node *)p;
	n->next = lifo_head;
	lifo_head = n;
}

static unsigned long lifo_floor(unsigned long rounds)
{
	for (auto &n : lifo_pool)
		lifo_push(&n);
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		lifo_push(lifo_pop());
	return per_op(rdtsc_ordered() - t0, rounds);
}

/* The floor of a handled kernel fault: a page-fault gate that drops the
 * error code and returns past the 3-byte load that faulted. */
extern "C" void mmbench_pf_skip(void);
asm(".pushsection .text\n"
    ".globl mmbench_pf_skip\n"
    "mmbench_pf_skip:\n"
    "	addq $8, %rsp\n"
    "	addq $3, (%rsp)\n"
    "	iretq\n"
    ".popsection");

static __aligned(4096) gate_desc pf_skip_idt[NR_VECTORS];

/* Runs on a private copy of the descriptor table with interrupts off, so
 * nothing else reaches the stub. */
static unsigned long pf_skip_floor(unsigned long rounds)
{
	struct desc_ptr old, mine;
	unsigned long flags;
	const void *hole = (void *)(VMALLOC_START - PAGE_SIZE);

	local_irq_save(flags);
	asm volatile("sidt %0" : "=m"(old));
	memcpy(pf_skip_idt, (void *)old.address, sizeof(pf_skip_idt));
	pack_gate(&pf_skip_idt[14], GATE_INTERRUPT, (unsigned long)mmbench_pf_skip, 0, 0, __KERNEL_CS);
	mine.size = sizeof(pf_skip_idt) - 1;
	mine.address = (unsigned long)pf_skip_idt;
	load_idt(&mine);
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		asm volatile("movq (%%rax), %%rdx" : : "a"(hole) : "rdx", "memory");	/* 48 8b 10 */
	u64 t1 = rdtsc_ordered();
	load_idt(&old);
	local_irq_restore(flags);
	return per_op(t1 - t0, rounds);
}

static void kmalloc_against_a_lifo(struct ktest *t)
{
	const unsigned long rounds = 20000;
	unsigned long floor = lifo_floor(rounds);
	kfree(kmalloc(64, GFP_KERNEL));
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		kfree(kmalloc(64, GFP_KERNEL));
	report("kmalloc(64)+kfree", per_op(rdtsc_ordered() - t0, rounds), floor);

	struct kmem_cache *s = kmem_cache_create("mmbench", 64, 0, 0, nullptr);
	void *p[16];
	kmem_cache_free_bulk(s, kmem_cache_alloc_bulk(s, GFP_KERNEL, 16, p), p);
	t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds / 16; i++) {
		kmem_cache_alloc_bulk(s, GFP_KERNEL, 16, p);
		kmem_cache_free_bulk(s, 16, p);
	}
	report("kmem_cache_alloc_bulk(16), per object", per_op(rdtsc_ordered() - t0, rounds / 16 * 16), floor);
	kmem_cache_destroy(s);

	t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		free_percpu(__alloc_percpu(8, 8));
	report("alloc_percpu+free_percpu", per_op(rdtsc_ordered() - t0, rounds), floor);
}

/* The floor of vmalloc: the pages and the entries, nothing else. */
static void vmalloc_against_pages_and_pte_stores(struct ktest *t)
{
	const unsigned long rounds = 300;
	static u64 fake_ptes[16];
	struct page *pages[16];
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++) {
		for (int j = 0; j < 16; j++) {
			pages[j] = alloc_page(GFP_KERNEL | __GFP_ZERO);
			WRITE_ONCE(fake_ptes[j], page_to_phys(pages[j]) | __PAGE_KERNEL);
		}
		for (int j = 0; j < 16; j++) {
			WRITE_ONCE(fake_ptes[j], 0);
			__free_page(pages[j]);
		}
	}
	unsigned long floor = per_op(rdtsc_ordered() - t0, rounds);
	t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		vfree(vmalloc(64 << 10));
	report("vmalloc(64K)+vfree", per_op(rdtsc_ordered() - t0, rounds), floor);
}

static void attribute_change_against_a_pte_write(struct ktest *t)
{
	const unsigned long rounds = 2000;
	struct page *pg = alloc_page(GFP_KERNEL);
	unsigned long a = (unsigned long)page_address(pg);
	set_memory_4k(a, 1);
	unsigned int level;
	u64 *pte = lookup_address(a, &level);
	u64 orig = *pte;
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++) {
		WRITE_ONCE(*pte, orig & ~_PAGE_RW);
		__flush_tlb_one_kernel(a);
		WRITE_ONCE(*pte, orig);
		__flush_tlb_one_kernel(a);
	}
	unsigned long floor = per_op(rdtsc_ordered() - t0, rounds);
	t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++) {
		set_memory_ro(a, 1);
		set_memory_rw(a, 1);
	}
	report("set_memory_ro+rw of one page", per_op(rdtsc_ordered() - t0, rounds), floor);
	__free_page(pg);

	/* A kernel fault resolved by its fix-up, against the same fault taken
	 * by a stub that only skips the faulting load. */
	floor = pf_skip_floor(rounds);
	u64 v;
	t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		copy_from_kernel_nofault(&v, (void *)(VMALLOC_START - PAGE_SIZE), 8);
	report("kernel page fault with a fix-up", per_op(rdtsc_ordered() - t0, rounds), floor);
}

KTEST_BENCH_SUITE(mmbench,
	KTEST_CASE(kmalloc_against_a_lifo),
	KTEST_CASE(vmalloc_against_pages_and_pte_stores),
	KTEST_CASE(attribute_change_against_a_pte_write));
