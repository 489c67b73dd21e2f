// SPDX-License-Identifier: GPL-2.0
/*
 * The firmware memory map: three copies of the table (working, kexec,
 * firmware), editing by start-up code and by "mem=" / "memmap=", the
 * change-point sweep that brings a table into canonical form, and the
 * queries the rest of the kernel asks. This file builds on the host too;
 * what needs the boot memory allocator or the resource tree lives in
 * e820_boot.cpp.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>
#include <tarvo/ioport.h>
#include <uapi/tarvo/bootparam.h>
#include "../include/asm/e820.h"

#undef pr_fmt
#define pr_fmt(fmt) "e820: " fmt

static struct e820_table e820_table_init __initdata;
static struct e820_table e820_table_kexec_init __initdata;
static struct e820_table e820_table_firmware_init __initdata;

struct e820_table *e820_table = &e820_table_init;
struct e820_table *e820_table_kexec = &e820_table_kexec_init;
struct e820_table *e820_table_firmware = &e820_table_firmware_init;

int userdef;
u64 max_mem_size = ULLONG_MAX;

#define E820_PAGE_SHIFT 12
/* Page frames the paging mode can address (46 physical bits). */
#define E820_MAX_ARCH_PFN (1UL << (46 - E820_PAGE_SHIFT))

static bool entry_overlaps(const struct e820_entry *e, u64 start, u64 end)
{
	return e->addr < end && e->addr + e->size > start;
}

static bool __e820__mapped_any(const struct e820_table *table, u64 start, u64 end, enum e820_type type)
{
	for (u32 i = 0; i < table->nr_entries; i++) {
		const struct e820_entry *e = &table->entries[i];
		if (type && e->type != type)
			continue;
		if (entry_overlaps(e, start, end))
			return true;
	}
	return false;
}

bool e820__mapped_any(u64 start, u64 end, enum e820_type type)
{
	return __e820__mapped_any(e820_table, start, end, type);
}

bool e820__mapped_raw_any(u64 start, u64 end, enum e820_type type)
{
	return __e820__mapped_any(e820_table_firmware, start, end, type);
}

/* The entry that completes the coverage of [start, end), or NULL. Needs a sorted table. */
static const struct e820_entry *__e820__mapped_all(u64 start, u64 end, enum e820_type type)
{
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *e = &e820_table->entries[i];
		if (type && e->type != type)
			continue;
		if (!entry_overlaps(e, start, end))
			continue;
		if (e->addr <= start)
			start = e->addr + e->size;
		if (start >= end)
			return e;
	}
	return nullptr;
}

bool e820__mapped_all(u64 start, u64 end, enum e820_type type)
{
	return __e820__mapped_all(start, end, type) != nullptr;
}

int e820__get_entry_type(u64 start, u64 end)
{
	const struct e820_entry *e = __e820__mapped_all(start, end, (enum e820_type)0);
	return e ? (int)e->type : -EINVAL;
}

void __init __e820__range_add(struct e820_table *table, u64 start, u64 size, enum e820_type type)
{
	u32 x = table->nr_entries;
	if (x >= ARRAY_SIZE(table->entries)) {
		pr_err("too many entries; ignoring [mem %#010llx-%#010llx]\n", start, start + size - 1);
		return;
	}
	table->entries[x].addr = start;
	table->entries[x].size = size;
	table->entries[x].type = type;
	table->nr_entries++;
}

void __init e820__range_add(u64 start, u64 size, enum e820_type type)
{
	__e820__range_add(e820_table, start, size, type);
}

static void __init e820_print_type(enum e820_type type)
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

void __init e820__print_table(const char *who)
{
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *e = &e820_table->entries[i];
		printk(KERN_INFO "%s: [mem %#018Lx-%#018Lx] ", who, e->addr, e->addr + e->size - 1);
		e820_print_type(e->type);
		pr_cont("\n");
	}
}

/*
 * Canonical form by a sweep over change points: every entry contributes its
 * start and its end; walking them in address order with the set of entries
 * open at each point, the largest type open wins. Equal neighbours merge,
 * except the persistent and soft-reserved types, which keep their bounds.
 */
struct change_member {
	struct e820_entry *entry;
	u64 addr;
};

static struct change_member change_point_list[2 * E820_MAX_ENTRIES] __initdata;
static struct change_member *change_point[2 * E820_MAX_ENTRIES] __initdata;
static struct e820_entry *overlap_list[E820_MAX_ENTRIES] __initdata;
static struct e820_entry new_entries[E820_MAX_ENTRIES] __initdata;

static bool change_point_before(const struct change_member *a, const struct change_member *b)
{
	if (a->addr != b->addr)
		return a->addr < b->addr;
	/* At one address starts come first: the range never looks empty there. */
	bool a_start = a->addr == a->entry->addr, b_start = b->addr == b->entry->addr;
	return a_start && !b_start;
}

/* Merge sort through a scratch half: stable and without recursion depth issues. */
static void __init sort_change_points(struct change_member **v, u32 n)
{
	static struct change_member *scratch[2 * E820_MAX_ENTRIES] __initdata;
	for (u32 width = 1; width < n; width *= 2) {
		for (u32 lo = 0; lo < n; lo += 2 * width) {
			u32 mid = min(lo + width, n), hi = min(lo + 2 * width, n);
			u32 i = lo, j = mid, k = lo;
			while (i < mid && j < hi)
				scratch[k++] = change_point_before(v[j], v[i]) ? v[j++] : v[i++];
			while (i < mid)
				scratch[k++] = v[i++];
			while (j < hi)
				scratch[k++] = v[j++];
		}
		memcpy(v, scratch, n * sizeof(*v));
	}
}

static bool e820_nomerge(enum e820_type type)
{
	return type == E820_TYPE_PRAM || type == E820_TYPE_SOFT_RESERVED;
}

int __init e820__update_table(struct e820_table *table)
{
	struct e820_entry *entries = table->entries;
	u32 max_nr_entries = ARRAY_SIZE(table->entries);

	if (table->nr_entries < 2)
		return -1;
	if (table->nr_entries > max_nr_entries)
		return -1;
	for (u32 i = 0; i < table->nr_entries; i++)
		if (entries[i].addr + entries[i].size < entries[i].addr)
			return -1;

	u32 chg_nr = 0;
	for (u32 i = 0; i < table->nr_entries; i++) {
		if (!entries[i].size)
			continue;
		change_point_list[chg_nr].entry = &entries[i];
		change_point_list[chg_nr].addr = entries[i].addr;
		change_point[chg_nr] = &change_point_list[chg_nr];
		chg_nr++;
		change_point_list[chg_nr].entry = &entries[i];
		change_point_list[chg_nr].addr = entries[i].addr + entries[i].size;
		change_point[chg_nr] = &change_point_list[chg_nr];
		chg_nr++;
	}
	sort_change_points(change_point, chg_nr);

	u32 overlap_entries = 0, new_nr_entries = 0;
	u32 last_type = 0;
	u64 last_addr = 0;
	for (u32 chg_idx = 0; chg_idx < chg_nr; chg_idx++) {
		struct change_member *cp = change_point[chg_idx];
		if (cp->addr == cp->entry->addr) {
			overlap_list[overlap_entries++] = cp->entry;
		} else {
			for (u32 i = 0; i < overlap_entries; i++) {
				if (overlap_list[i] == cp->entry) {
					overlap_list[i] = overlap_list[overlap_entries - 1];
					break;
				}
			}
			overlap_entries--;
		}
		u32 current_type = 0;
		for (u32 i = 0; i < overlap_entries; i++)
			if ((u32)overlap_list[i]->type > current_type)
				current_type = overlap_list[i]->type;
		if (current_type != last_type || e820_nomerge((enum e820_type)current_type)) {
			if (last_type) {
				new_entries[new_nr_entries].size = cp->addr - last_addr;
				if (new_entries[new_nr_entries].size != 0)
					if (++new_nr_entries >= max_nr_entries)
						break;
			}
			if (current_type) {
				new_entries[new_nr_entries].addr = cp->addr;
				new_entries[new_nr_entries].type = (enum e820_type)current_type;
				last_addr = cp->addr;
			}
			last_type = current_type;
		}
	}

	memcpy(entries, new_entries, new_nr_entries * sizeof(*entries));
	table->nr_entries = new_nr_entries;
	return 0;
}

void __init e820__update_table_print(void)
{
	if (e820__update_table(e820_table))
		return;
	pr_info("modified physical RAM map:\n");
	e820__print_table("modified");
}

/* A size that would carry start past the top of the address space is cut there. */
static u64 clamp_size(u64 start, u64 size)
{
	return size > ULLONG_MAX - start ? ULLONG_MAX - start : size;
}

u64 __init __e820__range_update(struct e820_table *table, u64 start, u64 size, enum e820_type old_type,
				enum e820_type new_type)
{
	u64 real_updated = 0;

	BUG_ON(old_type == new_type);
	size = clamp_size(start, size);
	u64 end = start + size;
	printk(KERN_DEBUG "e820: update [mem %#010Lx-%#010Lx] ", start, end - 1);
	e820_print_type(old_type);
	pr_cont(" ==> ");
	e820_print_type(new_type);
	pr_cont("\n");

	/* Entries appended below are visited too: the bound is read each step. */
	for (u32 i = 0; i < table->nr_entries; i++) {
		struct e820_entry *entry = &table->entries[i];
		if (entry->type != old_type)
			continue;
		u64 entry_end = entry->addr + entry->size;

		if (entry->addr >= start && entry_end <= end) {
			entry->type = new_type;
			real_updated += entry->size;
			continue;
		}
		if (entry->addr < start && entry_end > end) {
			__e820__range_add(table, start, size, new_type);
			__e820__range_add(table, end, entry_end - end, entry->type);
			/* The table may not have taken the tail; the entry is re-read. */
			entry = &table->entries[i];
			entry->size = start - entry->addr;
			real_updated += size;
			continue;
		}
		u64 final_start = max(start, entry->addr), final_end = min(end, entry_end);
		if (final_start >= final_end)
			continue;
		__e820__range_add(table, final_start, final_end - final_start, new_type);
		entry = &table->entries[i];
		real_updated += final_end - final_start;
		entry->size -= final_end - final_start;
		if (entry->addr < final_start)
			continue;
		entry->addr = final_end;
	}
	return real_updated;
}

u64 __init e820__range_update(u64 start, u64 size, enum e820_type old_type, enum e820_type new_type)
{
	return __e820__range_update(e820_table, start, size, old_type, new_type);
}

u64 __init e820__range_remove(u64 start, u64 size, enum e820_type old_type, bool check_type)
{
	u64 real_removed = 0;

	size = clamp_size(start, size);
	u64 end = start + size;
	printk(KERN_DEBUG "e820: remove [mem %#010Lx-%#010Lx] ", start, end - 1);
	if (check_type)
		e820_print_type(old_type);
	pr_cont("\n");

	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *entry = &e820_table->entries[i];
		if (check_type && entry->type != old_type)
			continue;
		u64 entry_end = entry->addr + entry->size;

		if (entry->addr >= start && entry_end <= end) {
			real_removed += entry->size;
			memset(entry, 0, sizeof(*entry));
			continue;
		}
		if (entry->addr < start && entry_end > end) {
			e820__range_add(end, entry_end - end, entry->type);
			entry = &e820_table->entries[i];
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

/*
 * The last page frame of RAM below limit_pfn. An entry that runs past the
 * limit ends the scan with the limit; a partial last page does not count.
 */
static unsigned long __init e820_end_pfn(unsigned long limit_pfn, enum e820_type type)
{
	unsigned long last_pfn = 0, max_arch_pfn = E820_MAX_ARCH_PFN;

	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		const struct e820_entry *entry = &e820_table->entries[i];
		if (entry->type != type)
			continue;
		unsigned long start_pfn = entry->addr >> E820_PAGE_SHIFT;
		unsigned long end_pfn = (entry->addr + entry->size) >> E820_PAGE_SHIFT;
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
	pr_info("last_pfn = %#lx max_arch_pfn = %#lx\n", last_pfn, max_arch_pfn);
	return last_pfn;
}

unsigned long __init e820__end_of_ram_pfn(void)
{
	return e820_end_pfn(E820_MAX_ARCH_PFN, E820_TYPE_RAM);
}

unsigned long __init e820__end_of_low_ram_pfn(void)
{
	return e820_end_pfn(1UL << (32 - E820_PAGE_SHIFT), E820_TYPE_RAM);
}

const char *e820_type_to_string(const struct e820_entry *entry)
{
	switch (entry->type) {
	case E820_TYPE_RESERVED_KERN:
	case E820_TYPE_RAM: return "System RAM";
	case E820_TYPE_ACPI: return "ACPI Tables";
	case E820_TYPE_NVS: return "ACPI Non-volatile Storage";
	case E820_TYPE_UNUSABLE: return "Unusable memory";
	case E820_TYPE_PRAM: return "Persistent Memory (legacy)";
	case E820_TYPE_PMEM: return "Persistent Memory";
	case E820_TYPE_RESERVED: return "Reserved";
	case E820_TYPE_SOFT_RESERVED: return "Soft Reserved";
	default: return "Unknown E820 type";
	}
}

unsigned long e820_type_to_iores_desc(const struct e820_entry *entry)
{
	switch (entry->type) {
	case E820_TYPE_ACPI: return IORES_DESC_ACPI_TABLES;
	case E820_TYPE_NVS: return IORES_DESC_ACPI_NV_STORAGE;
	case E820_TYPE_PMEM: return IORES_DESC_PERSISTENT_MEMORY;
	case E820_TYPE_PRAM: return IORES_DESC_PERSISTENT_MEMORY_LEGACY;
	case E820_TYPE_RESERVED: return IORES_DESC_RESERVED;
	case E820_TYPE_SOFT_RESERVED: return IORES_DESC_SOFT_RESERVED;
	default: return IORES_DESC_NONE;
	}
}

/*
 * The gap below 4 GiB where PCI may place windows: scanning from the top,
 * the largest hole of at least 4 MiB; at equal size the lower one.
 */
bool __init e820_search_gap(unsigned long *gapstart, unsigned long *gapsize)
{
	unsigned long long last = 0x100000000ull;
	bool found = false;
	*gapsize = 0x400000;
	for (int i = (int)e820_table->nr_entries - 1; i >= 0; i--) {
		unsigned long long start = e820_table->entries[i].addr;
		unsigned long long end = start + e820_table->entries[i].size;
		if (end < last) {
			unsigned long gap = last - end;
			if (gap >= *gapsize) {
				*gapsize = gap;
				*gapstart = end;
				found = true;
			}
		}
		if (start < last)
			last = start;
	}
	return found;
}

/* Appends a loader's map; an entry whose end wraps refuses the whole map. */
static int __init __append_e820_table(const struct boot_e820_entry *entries, u32 nr_entries)
{
	for (u32 i = 0; i < nr_entries; i++) {
		u64 start = entries[i].addr, size = entries[i].size, end = start + size - 1;
		if (start > end && likely(size))
			return -1;
		e820__range_add(start, size, (enum e820_type)entries[i].type);
	}
	return 0;
}

char *__init e820__memory_setup_from(const struct boot_params *bp)
{
	const char *who = "BIOS-e820";
	u32 n = min((u32)bp->e820_entries, (u32)E820_MAX_ENTRIES_ZEROPAGE);

	if (n < 2 || __append_e820_table(bp->e820_table, n) < 0) {
		/* No usable map: the memory sizes of the older calls, below and above 1 MiB. */
		u64 mem_size;
		if (bp->screen_info.ext_mem_k < bp->alt_mem_k) {
			mem_size = bp->alt_mem_k;
			who = "BIOS-e801";
		} else {
			mem_size = bp->screen_info.ext_mem_k;
			who = "BIOS-88";
		}
		e820_table->nr_entries = 0;
		e820__range_add(0, 0x9f000, E820_TYPE_RAM);
		e820__range_add(0x100000, mem_size << 10, E820_TYPE_RAM);
	}
	e820__update_table(e820_table);
	return (char *)who;
}

/*
 * "mem=SIZE": use no RAM from SIZE upwards. Zero or nothing is refused so
 * that a slip never takes away all memory.
 */
int __init parse_memopt(char *p)
{
	if (!p)
		return -EINVAL;
	if (!strcmp(p, "nopentium")) {
		pr_warn("mem=nopentium ignored! (only supported on x86_32)\n");
		return -EINVAL;
	}
	char *oldp = p;
	u64 mem_size = memparse(p, &p);
	if (p == oldp || mem_size == 0)
		return -EINVAL;
	userdef = 1;
	e820__range_remove(mem_size, ULLONG_MAX - mem_size, E820_TYPE_RAM, true);
	max_mem_size = mem_size;
	return 0;
}
early_param("mem", parse_memopt);

/* "SIZE%START-FROM+TO": retype, add, remove by type or remove outright. */
static int __init parse_memmap_type(char **p, u32 *type)
{
	char *q = *p + 1;
	unsigned long long v = simple_strtoull(q, p, 0);
	/* A type is 32 bits wide: a larger number names no type. */
	if (*p == q || v > U32_MAX)
		return -EINVAL;
	*type = (u32)v;
	return 0;
}

static int __init parse_memmap_convert(u64 start_at, u64 mem_size, char *p)
{
	u32 from = 0, to = 0;
	if (*p == '-' && parse_memmap_type(&p, &from))
		return -EINVAL;
	if (*p == '+' && parse_memmap_type(&p, &to))
		return -EINVAL;
	if (*p != '\0')
		return -EINVAL;
	if (from && to) {
		/* A range already of the type it is asked to become is left as it is. */
		if (from != to)
			e820__range_update(start_at, mem_size, (enum e820_type)from, (enum e820_type)to);
	} else if (to) {
		e820__range_add(start_at, mem_size, (enum e820_type)to);
	} else if (from) {
		e820__range_remove(start_at, mem_size, (enum e820_type)from, true);
	} else {
		e820__range_remove(start_at, mem_size, (enum e820_type)0, false);
	}
	return 0;
}

static int __init parse_memmap_one(char *p)
{
	if (!p)
		return -EINVAL;
	if (!strncmp(p, "exactmap", 8)) {
		e820_table->nr_entries = 0;
		userdef = 1;
		return 0;
	}

	char *oldp = p;
	u64 mem_size = memparse(p, &p);
	if (p == oldp)
		return -EINVAL;

	char sep = *p;
	if (sep == '\0') {
		/* A limit of nothing would take all memory away, as with "mem=0". */
		if (!mem_size)
			return -EINVAL;
		e820__range_remove(mem_size, ULLONG_MAX - mem_size, E820_TYPE_RAM, true);
		userdef = 1;
		return 0;
	}
	if (!strchr("@#$!%", sep))
		return -EINVAL;
	char *q = ++p;
	u64 start_at = memparse(q, &p);
	if (p == q)
		return -EINVAL;
	if (sep == '%') {
		if (mem_size > ULLONG_MAX - start_at)
			return -EINVAL;
		if (parse_memmap_convert(start_at, mem_size, p))
			return -EINVAL;
		userdef = 1;
		return 0;
	}
	/* Nothing may follow the start, and the range may not wrap: a malformed item changes nothing. */
	if (*p != '\0' || mem_size > ULLONG_MAX - start_at)
		return -EINVAL;
	switch (sep) {
	case '@': e820__range_add(start_at, mem_size, E820_TYPE_RAM); break;
	case '#': e820__range_add(start_at, mem_size, E820_TYPE_ACPI); break;
	case '$': e820__range_add(start_at, mem_size, E820_TYPE_RESERVED); break;
	case '!': e820__range_add(start_at, mem_size, E820_TYPE_PRAM); break;
	}
	userdef = 1;
	return 0;
}

int __init parse_memmap_opt(char *str)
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
	if (!userdef)
		return;
	/* One non-empty entry is already canonical; no entry at all is no memory. */
	if (e820__update_table(e820_table) < 0 &&
	    !(e820_table->nr_entries == 1 && e820_table->entries[0].size))
		panic("Invalid user supplied memory map");
	pr_info("user-defined physical RAM map:\n");
	e820__print_table("user");
}
