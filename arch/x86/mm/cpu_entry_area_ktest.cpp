// SPDX-License-Identifier: GPL-2.0
/* The CPU entry area: where each CPU's pages are, what they alias, and
 * that the interrupt stacks in use are the ones there. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/uaccess.h>
#include <asm/cpu_entry_area.h>
#include <asm/cpufeature.h>
#include <asm/desc.h>
#include <asm/pgtable.h>

extern "C" long copy_to_kernel_nofault(void *dst, const void *src, size_t size);
extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);
extern char cpu_tss_rw[];

/* The 4 KiB entry of an address: present, its frame and its bits. */
static u64 cea_pte(const void *addr)
{
	unsigned int level;
	u64 *pte = lookup_address((unsigned long)addr, &level);
	return pte && level == PG_LEVEL_4K ? *pte : 0;
}

static bool aliases(const void *cea, const void *percpu_obj)
{
	u64 pte = cea_pte(cea);
	return (pte & _PAGE_PRESENT) && (pte & PTE_PFN_MASK) == (per_cpu_ptr_to_phys((void *)percpu_obj) & PAGE_MASK);
}

static void areas_lie_apart_and_alias_their_cpu_pages(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, (unsigned long)get_cpu_entry_area(0), CPU_ENTRY_AREA_BASE + 0x1000);
	KTEST_EXPECT_EQ(t, (unsigned long)get_cpu_entry_area(1) - (unsigned long)get_cpu_entry_area(0), 0x3b000UL);
	const bool intel = boot_cpu_data.x86_vendor == X86_VENDOR_INTEL;
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu_entry_area *cea = get_cpu_entry_area((int)cpu);
		struct cea_exception_stacks *es = &cea->estacks;
		u64 gdt = cea_pte(cea->gdt), stack = cea_pte(cea->entry_stack_page), tss = cea_pte(cea->tss[0]);
		KTEST_EXPECT(t, aliases(cea->gdt, per_cpu_ptr(&gdt_page, cpu)));
		KTEST_EXPECT(t, !(gdt & _PAGE_RW) && (gdt & _PAGE_NX) && (gdt & _PAGE_GLOBAL));
		KTEST_EXPECT(t, (stack & _PAGE_PRESENT) && (stack & _PAGE_RW) && (stack & _PAGE_NX));
		KTEST_EXPECT(t, aliases(cea->tss, per_cpu_ptr((char *)cpu_tss_rw, cpu)));
		KTEST_EXPECT(t, !(tss & _PAGE_RW));
		/* Stacks mapped, guards and the stacks of encrypted-state
		 * guests not. */
		char *const stacks[] = { es->DF_stack, es->NMI_stack, es->DB_stack, es->MCE_stack };
		for (char *s : stacks) {
			u64 lo = cea_pte(s), hi = cea_pte(s + PAGE_SIZE);
			KTEST_EXPECT(t, (lo & _PAGE_PRESENT) && (lo & _PAGE_RW) && (lo & _PAGE_NX) && (hi & _PAGE_PRESENT));
			KTEST_EXPECT(t, !(cea_pte(s - PAGE_SIZE) & _PAGE_PRESENT));
		}
		KTEST_EXPECT(t, !(cea_pte(es->VC_stack) & _PAGE_PRESENT) && !(cea_pte(es->VC2_stack) & _PAGE_PRESENT));
		KTEST_EXPECT(t, !(cea_pte(es->IST_top_guard) & _PAGE_PRESENT));
		/* The debug store only on Intel; its buffers have entries
		 * that are not present. */
		KTEST_EXPECT_EQ(t, !!(cea_pte(cea->cpu_debug_store) & _PAGE_PRESENT), intel);
		u64 buf = cea_pte(cea->cpu_debug_buffers[5]);
		KTEST_EXPECT(t, !(buf & _PAGE_PRESENT));
		KTEST_EXPECT_EQ(t, buf != 0, intel);
	}
}

/* The read-only aliases refuse writes; reads see the CPU's own data. */
static void aliases_are_read_only(struct ktest *t)
{
	struct cpu_entry_area *cea = get_cpu_entry_area(smp_processor_id());
	u64 v = 0, entry;
	KTEST_EXPECT_EQ(t, copy_to_kernel_nofault(cea->gdt, &v, sizeof(v)), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_to_kernel_nofault(cea->tss, &v, sizeof(v)), -EFAULT);
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&entry, cea->gdt + __KERNEL_CS, sizeof(entry)), 0);
	KTEST_EXPECT_EQ(t, entry, this_cpu_ptr(&gdt_page)->gdt[__KERNEL_CS / 8]);
	KTEST_EXPECT_EQ(t, copy_from_kernel_nofault(&entry, cea->estacks.DF_stack_guard, sizeof(entry)), -EFAULT);
}

/* The interrupt stacks the TSS names are the ones in the area. */
static void interrupt_stacks_are_in_the_area(struct ktest *t)
{
	struct cea_exception_stacks *es = &get_cpu_entry_area(smp_processor_id())->estacks;
	u64 ist[4];
	/* ist[0] lies 36 bytes into the hardware TSS. */
	memcpy(ist, this_cpu_ptr((char *)cpu_tss_rw) + 36, sizeof(ist));
	KTEST_EXPECT_EQ(t, ist[IST_INDEX_DF], (u64)es->DF_stack + CEA_ESTACK_SIZE);
	KTEST_EXPECT_EQ(t, ist[IST_INDEX_NMI], (u64)es->NMI_stack + CEA_ESTACK_SIZE);
	KTEST_EXPECT_EQ(t, ist[IST_INDEX_DB], (u64)es->DB_stack + CEA_ESTACK_SIZE);
	KTEST_EXPECT_EQ(t, ist[IST_INDEX_MCE], (u64)es->MCE_stack + CEA_ESTACK_SIZE);
	unsigned long b, e;
	estack_bounds(IST_INDEX_NMI, &b, &e);
	KTEST_EXPECT(t, b == (unsigned long)es->NMI_stack && e == b + CEA_ESTACK_SIZE);
}

/* Entries: global when present (this processor has global pages), the
 * frame inverted when not. */
static void entries_are_global_or_inverted(struct ktest *t)
{
	u64 p = cea_make_pte(0x123000, __PAGE_KERNEL & ~_PAGE_GLOBAL);
	KTEST_EXPECT_EQ(t, p & PTE_PFN_MASK, 0x123000UL);
	KTEST_EXPECT(t, p & _PAGE_GLOBAL);
	u64 n = cea_make_pte(0x123000, _PAGE_ACCESSED);
	KTEST_EXPECT_EQ(t, n & PTE_PFN_MASK, ~0x123000UL & PTE_PFN_MASK);
	KTEST_EXPECT(t, !(n & (_PAGE_PRESENT | _PAGE_GLOBAL)) && (n & _PAGE_ACCESSED));
}

KTEST_SUITE(cpu_entry_area, KTEST_CASE(areas_lie_apart_and_alias_their_cpu_pages), KTEST_CASE(aliases_are_read_only),
	    KTEST_CASE(interrupt_stacks_are_in_the_area), KTEST_CASE(entries_are_global_or_inverted));
