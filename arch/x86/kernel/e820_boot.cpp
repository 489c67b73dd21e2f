// SPDX-License-Identifier: GPL-2.0
/*
 * The memory map's ties to the running machine: where it comes from (the
 * boot-parameter page and setup data), what the boot memory allocator gets
 * from it, the memory resource tree and the firmware-map records built from
 * it, and the hole left for PCI.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/memblock.h>
#include <tarvo/cache.h>
#include <tarvo/ioport.h>
#include <tarvo/firmware-map.h>
#include <tarvo/suspend.h>
#include <asm/e820.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/setup.h>

#undef pr_fmt
#define pr_fmt(fmt) "e820: " fmt

unsigned long pci_mem_start = 0xaeedbabe;

char *__init e820__memory_setup_default(void)
{
	return e820__memory_setup_from(&boot_params);
}

void __init e820__memory_setup(void)
{
	char *who = x86_init.resources.memory_setup ? x86_init.resources.memory_setup() : e820__memory_setup_default();
	memcpy(e820_table_kexec, e820_table, sizeof(*e820_table_kexec));
	memcpy(e820_table_firmware, e820_table, sizeof(*e820_table_firmware));
	pr_info("BIOS-provided physical RAM map:\n");
	e820__print_table(who);
}

void __init e820__memory_setup_extended(u64 phys_addr, u32 data_len)
{
	struct setup_data *sdata = (struct setup_data *)ioremap_cache(phys_addr, data_len);
	if (!sdata) {
		pr_warn("failed to memremap extended map\n");
		return;
	}
	u32 entries = sdata->len / sizeof(struct boot_e820_entry);
	const struct boot_e820_entry *extmap = (const struct boot_e820_entry *)sdata->data;
	for (u32 i = 0; i < entries; i++)
		if (extmap[i].size)
			e820__range_add(extmap[i].addr, extmap[i].size, (enum e820_type)extmap[i].type);
	e820__update_table(e820_table);
	memcpy(e820_table_kexec, e820_table, sizeof(*e820_table_kexec));
	memcpy(e820_table_firmware, e820_table, sizeof(*e820_table_firmware));
	iounmap(sdata);
	pr_info("extended physical RAM map:\n");
	e820__print_table("extended");
}

/* Setup data is the kernel's own: it is RAM no one else may take. */
void __init e820__reserve_setup_data(void)
{
	u64 pa_data = boot_params.hdr.setup_data;
	if (!pa_data)
		return;
	while (pa_data) {
		struct setup_data *data = (struct setup_data *)ioremap_cache(pa_data, sizeof(*data));
		if (!data) {
			pr_warn("failed to memremap setup_data entry\n");
			return;
		}
		u32 len = sizeof(*data) + data->len, type = data->type;
		u64 next = data->next;
		__e820__range_update(e820_table, pa_data, len, E820_TYPE_RAM, E820_TYPE_RESERVED_KERN);
		/* A kexec loader hands these over itself. */
		if (type != SETUP_EFI && type != SETUP_IMA && type != SETUP_RNG_SEED)
			__e820__range_update(e820_table_kexec, pa_data, len, E820_TYPE_RAM, E820_TYPE_RESERVED_KERN);
		if (type == SETUP_INDIRECT) {
			iounmap(data);
			data = (struct setup_data *)ioremap_cache(pa_data, len);
			if (!data) {
				pr_warn("failed to memremap indirect setup_data\n");
				return;
			}
			const struct setup_indirect *indirect = (const struct setup_indirect *)data->data;
			if (indirect->type != SETUP_INDIRECT) {
				__e820__range_update(e820_table, indirect->addr, indirect->len, E820_TYPE_RAM,
						     E820_TYPE_RESERVED_KERN);
				__e820__range_update(e820_table_kexec, indirect->addr, indirect->len, E820_TYPE_RAM,
						     E820_TYPE_RESERVED_KERN);
			}
		}
		iounmap(data);
		pa_data = next;
	}
	e820__update_table(e820_table);
	e820__update_table(e820_table_kexec);
	pr_info("extended physical RAM map:\n");
	e820__print_table("reserve setup_data");
}

/* Moves the three tables out of start-up memory, keeping only the entries in use. */
static struct e820_table *__init e820_table_copy(const struct e820_table *t)
{
	size_t size = offsetof(struct e820_table, entries) + sizeof(struct e820_entry) * t->nr_entries;
	struct e820_table *n = (struct e820_table *)kmemdup(t, size, GFP_KERNEL);
	BUG_ON(!n);
	return n;
}

void __init e820__reallocate_tables(void)
{
	e820_table = e820_table_copy(e820_table);
	e820_table_kexec = e820_table_copy(e820_table_kexec);
	e820_table_firmware = e820_table_copy(e820_table_firmware);
}

void __init e820__memblock_setup(void)
{
	/* The direct map is up: the memblock arrays may grow from here on. */
	memblock_allow_resize();
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *entry = &e820_table->entries[i];
		u64 end = entry->addr + entry->size;
		if (end != (resource_size_t)end)
			continue;
		if (entry->type == E820_TYPE_SOFT_RESERVED)
			memblock_reserve(entry->addr, entry->size);
		if (entry->type != E820_TYPE_RAM && entry->type != E820_TYPE_RESERVED_KERN)
			continue;
		memblock_add(entry->addr, entry->size);
	}
	/* Only whole pages are memory to the allocator. */
	memblock_trim_memory(PAGE_SIZE);
}

u64 __init e820__memblock_alloc_reserved(u64 size, u64 align)
{
	u64 addr = memblock_phys_alloc(size, align);
	if (addr) {
		__e820__range_update(e820_table_kexec, addr, size, E820_TYPE_RAM, E820_TYPE_RESERVED);
		pr_info("update e820_table_kexec for e820__memblock_alloc_reserved()\n");
		e820__update_table(e820_table_kexec);
	}
	return addr;
}

static struct resource *e820_res __initdata;

static bool do_mark_busy(enum e820_type type, struct resource *res)
{
	/* Below 1 MiB everything is claimed: legacy ranges are never PCI's. */
	if (res->start < (1ULL << 20))
		return true;
	/* PCI may place windows inside these; they are inserted late. */
	switch (type) {
	case E820_TYPE_RESERVED:
	case E820_TYPE_SOFT_RESERVED:
	case E820_TYPE_PRAM:
	case E820_TYPE_PMEM:
		return false;
	default:
		return true;
	}
}

void __init e820__reserve_resources(void)
{
	size_t size = sizeof(struct resource) * e820_table->nr_entries;
	struct resource *res = (struct resource *)memblock_alloc(size, SMP_CACHE_BYTES);
	if (!res)
		panic("%s: Failed to allocate %zu bytes\n", __func__, size);
	e820_res = res;

	for (u32 i = 0; i < e820_table->nr_entries; i++, res++) {
		const struct e820_entry *entry = &e820_table->entries[i];
		u64 end = entry->addr + entry->size - 1;
		if (end != (resource_size_t)end)
			continue;
		res->start = entry->addr;
		res->end = end;
		res->name = e820_type_to_string(entry);
		res->flags = IORESOURCE_MEM;
		if (entry->type == E820_TYPE_RAM || entry->type == E820_TYPE_RESERVED_KERN)
			res->flags |= IORESOURCE_SYSRAM;
		res->desc = e820_type_to_iores_desc(entry);
		if (do_mark_busy(entry->type, res)) {
			res->flags |= IORESOURCE_BUSY;
			insert_resource(&iomem_resource, res);
		}
	}

	/* The map as the firmware gave it, for the firmware-map interface. */
	for (u32 i = 0; i < e820_table_firmware->nr_entries; i++) {
		const struct e820_entry *entry = &e820_table_firmware->entries[i];
		firmware_map_add_early(entry->addr, entry->addr + entry->size, e820_type_to_string(entry));
	}
}

/* How far past the end of RAM nothing else should be placed. */
static resource_size_t ram_alignment(resource_size_t pos)
{
	unsigned long mb = pos >> 20;
	if (!mb)
		return 64 * 1024;
	if (mb < 16)
		return 1024 * 1024;
	return 64 * 1024 * 1024;
}

#define MAX_RESOURCE_SIZE ((resource_size_t)-1)

void __init e820__reserve_resources_late(void)
{
	struct resource *res = e820_res;
	for (u32 i = 0; i < e820_table->nr_entries; i++, res++)
		if (!res->parent && res->end)
			insert_resource_expand_to_fit(&iomem_resource, res);

	/* The slack after each stretch of RAM is kept from PCI. */
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *entry = &e820_table->entries[i];
		if (entry->type != E820_TYPE_RAM)
			continue;
		u64 start = entry->addr + entry->size;
		u64 end = round_up(start, ram_alignment(start)) - 1;
		if (end > MAX_RESOURCE_SIZE)
			end = MAX_RESOURCE_SIZE;
		if (start >= end)
			continue;
		printk(KERN_DEBUG "e820: reserve RAM buffer [mem %#010llx-%#010llx]\n", start, end);
		reserve_region_with_split(&iomem_resource, start, end, "RAM buffer");
	}
}

/* Holes between stretches of RAM hold nothing hibernation must save. */
void __init e820__register_nosave_regions(unsigned long limit_pfn)
{
	u64 last_addr = 0;
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *entry = &e820_table->entries[i];
		if (entry->type != E820_TYPE_RAM && entry->type != E820_TYPE_RESERVED_KERN)
			continue;
		if (last_addr < entry->addr)
			register_nosave_region(PFN_DOWN(last_addr), PFN_UP(entry->addr));
		last_addr = entry->addr + entry->size;
	}
	register_nosave_region(PFN_DOWN(last_addr), limit_pfn);
}

void __init e820__setup_pci_gap(void)
{
	unsigned long gapstart, gapsize;
	if (!e820_search_gap(&gapstart, &gapsize)) {
		gapstart = (max_pfn << PAGE_SHIFT) + 1024 * 1024;
		pr_err("Cannot find an available gap in the 32-bit address range\n");
		pr_err("PCI devices with unassigned 32-bit BARs may not work!\n");
	}
	pci_mem_start = gapstart;
	pr_info("[mem %#010lx-%#010lx] available for PCI devices\n", gapstart, gapstart + gapsize - 1);
}
