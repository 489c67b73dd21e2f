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

extern struct e820_table *e820_table;
/* PCI may avoid the ranges of the firmware map when placing windows. */
extern bool pci_use_e820;
extern struct e820_table *e820_table_kexec;
extern struct e820_table *e820_table_firmware;

void e820__memory_setup(void);
void e820__memblock_setup(void);
void e820__print_table(const char *who);
void e820__range_add(u64 start, u64 size, enum e820_type type);
u64 e820__range_update(u64 start, u64 size, enum e820_type old_type, enum e820_type new_type);
u64 e820__range_remove(u64 start, u64 size, enum e820_type old_type, bool check_type);
unsigned long e820__end_of_ram_pfn(void);
unsigned long e820__end_of_low_ram_pfn(void);
bool e820__mapped_any(u64 start, u64 end, enum e820_type type);
void e820__finish_early_params(void);
