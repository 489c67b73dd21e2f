// SPDX-License-Identifier: GPL-2.0
/*
 * The architecture step of start-up: the memory map, the boot memory
 * allocator, the final page tables and the initial RAM disk, in the order
 * the later steps rely on.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/printk.h>
#include <asm/unwind.h>
#include <tarvo/page.h>
#include <tarvo/mm.h>
#include <asm/numa.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <tarvo/acpi.h>
#include <asm/apic.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <asm/pgtable.h>
#include <asm/memtype.h>

extern "C" void pti_check_boottime_disable(void);

extern "C" char _text[], _end[], __init_begin[], __init_end[];
void early_memtest(phys_addr_t start, phys_addr_t end);

static char command_line[COMMAND_LINE_SIZE] __initdata;

/* Set by the PVH entry before anything else runs. */
__section(".data") u32 pvh_map_entries_dropped;

unsigned long initrd_start, initrd_end;
bool initrd_below_start_ok;
unsigned long min_low_pfn, max_low_pfn, max_pfn;
static u64 ramdisk_image, ramdisk_size;

static void __init early_reserve_memory(void)
{
	memblock_reserve(__pa_symbol(_text), (unsigned long)_end - (unsigned long)_text);
	/* The first page: firmware data, never handed out. */
	memblock_reserve(0, PAGE_SIZE);
	ramdisk_image = boot_params.hdr.ramdisk_image | ((u64)boot_params.ext_ramdisk_image << 32);
	ramdisk_size = boot_params.hdr.ramdisk_size | ((u64)boot_params.ext_ramdisk_size << 32);
	if (ramdisk_image && ramdisk_size)
		memblock_reserve(ramdisk_image, PAGE_ALIGN(ramdisk_size));
}

static void __init reserve_initrd(void)
{
	if (!ramdisk_image || !ramdisk_size)
		return;
	u64 end = PAGE_ALIGN(ramdisk_image + ramdisk_size);
	if (end > PFN_PHYS(max_pfn)) {
		pr_err("initrd: [mem %#010llx-%#010llx] beyond the end of memory, disabling it\n", ramdisk_image,
		       ramdisk_image + ramdisk_size - 1);
		memblock_phys_free(ramdisk_image, end - ramdisk_image);
		return;
	}
	pr_info("RAMDISK: [mem %#010llx-%#010llx]\n", ramdisk_image, end - 1);
	initrd_start = (unsigned long)__va(ramdisk_image);
	initrd_end = initrd_start + ramdisk_size;
}

/* The memory map and the zones: DMA below 16 MiB, DMA32 below 4 GiB, Normal above. */
static void __init zone_sizes_init(void)
{
	unsigned long max_zone_pfns[MAX_NR_ZONES] = {};
	max_zone_pfns[ZONE_DMA] = min(4096UL, max_pfn);
	max_zone_pfns[ZONE_DMA32] = min(0x100000UL, max_pfn);
	max_zone_pfns[ZONE_NORMAL] = max_pfn;
	free_area_init(max_zone_pfns);
}

static void __init paging_init(void)
{
	sparse_init();
	zone_sizes_init();
}

extern "C" void __init setup_arch(char **cmdline_p)
{
	printk(KERN_INFO "Command line: %s\n", boot_command_line);
	early_cpu_init();
	if (pvh_map_entries_dropped)
		pr_warn("e820: the loader's memory map has %u more entries than the boot page holds; they are ignored\n",
			pvh_map_entries_dropped);

	early_reserve_memory();
	e820__memory_setup();

	strscpy(command_line, boot_command_line, COMMAND_LINE_SIZE);
	*cmdline_p = command_line;

	parse_early_param();
	pti_check_boottime_disable();
	pat_init();
	e820__finish_early_params();

	if (cpuid_edx(0x80000001) & (1U << 20))
		pr_info("NX (Execute Disable) protection: active\n");
	else
		pr_notice("NX (Execute Disable) protection: missing in CPU!\n");

	/* The first page and the legacy hole are never ordinary RAM. */
	e820__range_update(0, PAGE_SIZE, E820_TYPE_RAM, E820_TYPE_RESERVED);
	e820__range_remove(0xa0000, 0x60000, E820_TYPE_RAM, true);

	max_pfn = e820__end_of_ram_pfn();
	max_low_pfn = max_pfn > 0x100000 ? e820__end_of_low_ram_pfn() : max_pfn;

	e820__memblock_setup();
	init_mem_mapping();
	early_memtest(0, PFN_PHYS(max_pfn_mapped));
	reserve_initrd();
	setup_log_buf(1);
	unwind_init();

	/* Firmware tables: processors, local APIC and IO-APICs. */
	acpi_boot_table_init();
	acpi_boot_init();
	init_apic_mappings();

	x86_numa_init();
	paging_init();
}
