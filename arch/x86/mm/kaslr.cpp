// SPDX-License-Identifier: GPL-2.0
/*
 * Randomised bases of the direct map, the vmalloc area and the memory map,
 * chosen once early in set-up when the loader asked for a randomised
 * layout. Each region keeps its order and size; the free part of the window
 * is shared out so that later regions get what earlier ones left.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/prandom.h>
#include <asm/cpu.h>
#include <asm/kaslr.h>
#include <asm/setup.h>

extern unsigned long page_offset_base, vmalloc_base, vmemmap_base;
extern unsigned int __pgtable_l5_enabled;

/* Highest physical address the direct map may cover (memory hot-add checks it). */
u64 physmem_end __ro_after_init;

static constexpr unsigned long TB_SHIFT = 40, GB = 1UL << 30;
static constexpr unsigned long CPU_ENTRY_AREA_BASE = 0xfffffe0000000000UL;

static unsigned int phys_bits(bool la57)
{
	return la57 ? 52 : 46;
}

void kaslr_randomize_layout(u64 seed, bool la57, struct kaslr_layout *out)
{
	const unsigned long window_start = la57 ? 0xff11000000000000UL : 0xffff888000000000UL;
	const unsigned long window_end = CPU_ENTRY_AREA_BASE;
	const unsigned long direct_tb = 1UL << (phys_bits(la57) - TB_SHIFT);
	const unsigned long vmalloc_tb = la57 ? 12800 : 32;
	/* One 64-byte descriptor per 4 KiB frame of the direct map. */
	const unsigned long vmemmap_tb = DIV_ROUND_UP(direct_tb * (1UL << 28) * 64, 1UL << TB_SHIFT);

	struct {
		unsigned long *base;
		bool has_end;
		unsigned long size_tb;
	} regions[] = {
		{ &out->page_offset_base, true, direct_tb },
		{ &out->vmalloc_base, false, vmalloc_tb },
		{ &out->vmemmap_base, false, vmemmap_tb },
	};

	unsigned long remain = window_end - window_start;
	for (const auto &r : regions)
		remain -= r.size_tb << TB_SHIFT;

	struct rnd_state state;
	prandom_seed_state(&state, seed);

	unsigned long vaddr = window_start;
	for (unsigned int k = 0; k < ARRAY_SIZE(regions); k++) {
		unsigned long share = remain / (ARRAY_SIZE(regions) - k), rnd;
		prandom_bytes_state(&state, &rnd, sizeof(rnd));
		unsigned long offset = round_down(rnd % (share + 1), GB);
		vaddr += offset;
		*regions[k].base = vaddr;
		vaddr += regions[k].size_tb << TB_SHIFT;
		if (regions[k].has_end)
			out->physmem_end = vaddr - 1 - out->page_offset_base;
		vaddr = round_up(vaddr + 1, GB);
		remain -= offset;
	}
}

void __init kernel_randomize_memory(void)
{
	const bool la57 = __pgtable_l5_enabled;
	physmem_end = (1ULL << phys_bits(la57)) - 1;
	if (!(boot_params.hdr.loadflags & KASLR_FLAG))
		return;

	struct kaslr_layout layout;
	kaslr_randomize_layout(kaslr_get_random_long("Memory"), la57, &layout);
	page_offset_base = layout.page_offset_base;
	vmalloc_base = layout.vmalloc_base;
	vmemmap_base = layout.vmemmap_base;
	physmem_end = layout.physmem_end;
}
