/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

enum e820_type {
	E820_TYPE_RAM = 1,
	E820_TYPE_RESERVED = 2,
	E820_TYPE_ACPI = 3,
	E820_TYPE_NVS = 4,
	E820_TYPE_UNUSABLE = 5,
	E820_TYPE_PMEM = 7,
	E820_TYPE_PRAM = 12,
	E820_TYPE_SOFT_RESERVED = 0xefffffff,
	E820_TYPE_RESERVED_KERN = 128,
};

struct e820_entry {
	u64 addr;
	u64 size;
	enum e820_type type;
} __attribute__((packed));

#define E820_MAX_ENTRIES (128 + 3 * 1024)

struct e820_table {
	u32 nr_entries;
	struct e820_entry entries[E820_MAX_ENTRIES];
};

struct boot_params;

extern struct e820_table *e820_table;
/* PCI may avoid the ranges of the firmware map when placing windows. */
extern bool pci_use_e820;
extern struct e820_table *e820_table_kexec;
extern struct e820_table *e820_table_firmware;
extern unsigned long pci_mem_start;
extern u64 max_mem_size;

/* Editing and canonical form. */
void __e820__range_add(struct e820_table *table, u64 start, u64 size, enum e820_type type);
void e820__range_add(u64 start, u64 size, enum e820_type type);
u64 __e820__range_update(struct e820_table *table, u64 start, u64 size, enum e820_type old_type,
			 enum e820_type new_type);
u64 e820__range_update(u64 start, u64 size, enum e820_type old_type, enum e820_type new_type);
u64 e820__range_remove(u64 start, u64 size, enum e820_type old_type, bool check_type);
int e820__update_table(struct e820_table *table);
void e820__update_table_print(void);
void e820__print_table(const char *who);

/* Queries. */
bool e820__mapped_any(u64 start, u64 end, enum e820_type type);
bool e820__mapped_raw_any(u64 start, u64 end, enum e820_type type);
bool e820__mapped_all(u64 start, u64 end, enum e820_type type);
int e820__get_entry_type(u64 start, u64 end);
unsigned long e820__end_of_ram_pfn(void);
unsigned long e820__end_of_low_ram_pfn(void);
const char *e820_type_to_string(const struct e820_entry *entry);
unsigned long e820_type_to_iores_desc(const struct e820_entry *entry);

/* Building the map. */
void e820__memory_setup(void);
char *e820__memory_setup_default(void);
/* The default source over a given boot-parameter page; names the source. */
char *e820__memory_setup_from(const struct boot_params *bp);
void e820__memory_setup_extended(u64 phys_addr, u32 data_len);
void e820__reserve_setup_data(void);
void e820__finish_early_params(void);
void e820__reallocate_tables(void);
void e820__memblock_setup(void);
u64 e820__memblock_alloc_reserved(u64 size, u64 align);
void e820__reserve_resources(void);
void e820__reserve_resources_late(void);
void e820__register_nosave_regions(unsigned long limit_pfn);
void e820__setup_pci_gap(void);
/* The largest gap of at least 4 MiB below 4 GiB; false when there is none. */
bool e820_search_gap(unsigned long *gapstart, unsigned long *gapsize);

/* The map options ("mem=", "memmap="). */
int parse_memopt(char *p);
int parse_memmap_opt(char *str);
/* Whether an option changed the map since start-up (or since it was cleared). */
extern int userdef;
