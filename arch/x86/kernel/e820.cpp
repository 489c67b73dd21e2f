// SPDX-License-Identifier: GPL-2.0
/*
 * The firmware memory map: read from the boot-parameter page, printed, and
 * handed to the boot memory allocator. Sanitizing overlaps and the map
 * options grow here.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/moduleparam.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/setup.h>

#undef pr_fmt
#define pr_fmt(fmt) "e820: " fmt

static struct e820_table e820_table_init;
static struct e820_table e820_table_kexec_init;
static struct e820_table e820_table_firmware_init;

struct e820_table *e820_table = &e820_table_init;
struct e820_table *e820_table_kexec = &e820_table_kexec_init;
struct e820_table *e820_table_firmware = &e820_table_firmware_init;

static void __e820__range_add(struct e820_table *table, u64 start, u64 size, enum e820_type type)
{
	u32 x = table->nr_entries;
	if (x >= E820_MAX_ENTRIES) {
		pr_err("too many entries; ignoring [mem %#010llx-%#010llx]\n", start, start + size - 1);
		return;
	}
	table->entries[x].addr = start;
	table->entries[x].size = size;
	table->entries[x].type = type;
	table->nr_entries++;
}

void e820__range_add(u64 start, u64 size, enum e820_type type)
{
	__e820__range_add(e820_table, start, size, type);
}

static void e820_print_type(enum e820_type type)
{
	switch (type) {
	case E820_TYPE_RAM:
	case E820_TYPE_RESERVED_KERN: pr_cont("usable"); break;
	case E820_TYPE_RESERVED: pr_cont("reserved"); break;
	case E820_TYPE_SOFT_RESERVED: pr_cont("soft reserved"); break;
	case E820_TYPE_ACPI: pr_cont("ACPI data"); break;
	case E820_TYPE_NVS: pr_cont("ACPI NVS"); break;
	case E820_TYPE_UNUSABLE: pr_cont("unusable"); break;
	case E820_TYPE_PMEM:
	case E820_TYPE_PRAM: pr_cont("persistent (type %u)", type); break;
	default: pr_cont("type %u", type); break;
	}
}

void e820__print_table(const char *who)
{
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *e = &e820_table->entries[i];
		printk(KERN_INFO "%s: [mem %#018Lx-%#018Lx] ", who, e->addr, e->addr + e->size - 1);
		e820_print_type(e->type);
		pr_cont("\n");
	}
}

u64 e820__range_update(u64 start, u64 size, enum e820_type old_type, enum e820_type new_type)
{
	u64 end = start + size, real_updated = 0;
	struct e820_table *table = e820_table;
	for (u32 i = 0; i < table->nr_entries; i++) {
		struct e820_entry *entry = &table->entries[i];
		u64 entry_end = entry->addr + entry->size;
		if (entry->type != old_type)
			continue;
		if (entry->addr >= start && entry_end <= end) {
			entry->type = new_type;
			real_updated += entry->size;
			continue;
		}
		u64 final_start = max(start, entry->addr), final_end = min(end, entry_end);
		if (final_start >= final_end)
			continue;
		__e820__range_add(table, final_start, final_end - final_start, new_type);
		real_updated += final_end - final_start;
		entry->size -= final_end - final_start;
		if (entry->addr < final_start) {
			if (final_end < entry_end)
				__e820__range_add(table, final_end, entry_end - final_end, old_type);
			entry->size = final_start - entry->addr;
			continue;
		}
		entry->addr = final_end;
	}
	return real_updated;
}

u64 e820__range_remove(u64 start, u64 size, enum e820_type old_type, bool check_type)
{
	u64 end = start + size, real_removed = 0;
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *entry = &e820_table->entries[i];
		u64 entry_end = entry->addr + entry->size;
		if (check_type && entry->type != old_type)
			continue;
		if (entry->addr >= start && entry_end <= end) {
			real_removed += entry->size;
			memset(entry, 0, sizeof(*entry));
			continue;
		}
		if (entry->addr < start && entry_end > end) {
			e820__range_add(end, entry_end - end, entry->type);
			entry->size = start - entry->addr;
			real_removed += size;
			continue;
		}
		u64 final_start = max(start, entry->addr), final_end = min(end, entry_end);
		if (final_start >= final_end)
			continue;
		real_removed += final_end - final_start;
		entry->size -= final_end - final_start;
		if (entry->addr < final_start)
			continue;
		entry->addr = final_end;
	}
	return real_removed;
}

/* The map the loader gave, as it gave it. */
void __init e820__memory_setup(void)
{
	u32 n = boot_params.e820_entries;
	if (n > E820_MAX_ENTRIES_ZEROPAGE)
		n = E820_MAX_ENTRIES_ZEROPAGE;
	for (u32 i = 0; i < n; i++) {
		struct boot_e820_entry *b = &boot_params.e820_table[i];
		if (b->size)
			e820__range_add(b->addr, b->size, (enum e820_type)b->type);
	}
	memcpy(e820_table_kexec, e820_table, sizeof(*e820_table_kexec));
	memcpy(e820_table_firmware, e820_table, sizeof(*e820_table_firmware));
	pr_info("BIOS-provided physical RAM map:\n");
	e820__print_table("BIOS-e820");
}

static unsigned long e820_end_pfn(unsigned long limit_pfn, enum e820_type type)
{
	unsigned long last_pfn = 0, max_arch_pfn = 1UL << (46 - PAGE_SHIFT);
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *entry = &e820_table->entries[i];
		if (entry->type != type)
			continue;
		unsigned long start_pfn = entry->addr >> PAGE_SHIFT;
		unsigned long end_pfn = (entry->addr + entry->size) >> PAGE_SHIFT;
		if (start_pfn >= limit_pfn)
			continue;
		if (end_pfn > limit_pfn) {
			last_pfn = limit_pfn;
			break;
		}
		if (end_pfn > last_pfn)
			last_pfn = end_pfn;
	}
	if (last_pfn > max_arch_pfn)
		last_pfn = max_arch_pfn;
	return last_pfn;
}

unsigned long e820__end_of_ram_pfn(void)
{
	return e820_end_pfn(1UL << (46 - PAGE_SHIFT), E820_TYPE_RAM);
}

unsigned long e820__end_of_low_ram_pfn(void)
{
	return e820_end_pfn(1UL << (32 - PAGE_SHIFT), E820_TYPE_RAM);
}

void __init e820__memblock_setup(void)
{
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *entry = &e820_table->entries[i];
		if (entry->addr + entry->size < entry->addr)
			continue;
		if (entry->type == E820_TYPE_SOFT_RESERVED)
			memblock_reserve(entry->addr, entry->size);
		if (entry->type != E820_TYPE_RAM && entry->type != E820_TYPE_RESERVED_KERN)
			continue;
		memblock_add(entry->addr, entry->size);
	}
}

/* "mem=": use no RAM above the given size; the rest stays for hot-add. */
static bool userdef;
static int __init parse_memopt(char *p)
{
	if (!p)
		return -EINVAL;
	if (!strcmp(p, "nopentium"))
		return -EINVAL;
	char *oldp = p;
	u64 mem_size = memparse(p, &p);
	if (mem_size == 0 || p == oldp)
		return -EINVAL;
	e820__range_remove(mem_size, ULLONG_MAX - mem_size, E820_TYPE_RAM, true);
	userdef = true;
	return 0;
}
early_param("mem", parse_memopt);

/* "memmap=nn[KMG]@ss", "memmap=nn$ss", "memmap=nn!ss" (persistent memory), "memmap=nn#ss" (ACPI data). */
static int __init parse_memmap_one(char *p)
{
	if (!p)
		return -EINVAL;
	char *oldp = p;
	u64 mem_size = memparse(p, &p);
	if (p == oldp)
		return -EINVAL;
	userdef = true;
	u64 start_at;
	if (*p == '@') {
		start_at = memparse(p + 1, &p);
		e820__range_add(start_at, mem_size, E820_TYPE_RAM);
	} else if (*p == '#') {
		start_at = memparse(p + 1, &p);
		e820__range_update(start_at, mem_size, E820_TYPE_RAM, E820_TYPE_ACPI);
	} else if (*p == '$') {
		start_at = memparse(p + 1, &p);
		e820__range_update(start_at, mem_size, E820_TYPE_RAM, E820_TYPE_RESERVED);
	} else if (*p == '!') {
		start_at = memparse(p + 1, &p);
		e820__range_remove(start_at, mem_size, E820_TYPE_RAM, true);
		e820__range_add(start_at, mem_size, E820_TYPE_PRAM);
	} else {
		e820__range_remove(mem_size, ULLONG_MAX - mem_size, E820_TYPE_RAM, true);
	}
	return *p == '\0' ? 0 : -EINVAL;
}

static int __init parse_memmap_opt(char *str)
{
	while (str) {
		char *k = strchr(str, ',');
		if (k)
			*k++ = 0;
		parse_memmap_one(str);
		str = k;
	}
	return 0;
}
early_param("memmap", parse_memmap_opt);

void __init e820__finish_early_params(void)
{
	if (userdef) {
		pr_info("user-defined physical RAM map:\n");
		e820__print_table("user");
	}
}
