// SPDX-License-Identifier: GPL-2.0
/*
 * The memory-map options: one "mem=" or "memmap=" value per line applied to
 * a firmware-like map, then the end of the early options. Whatever the
 * values, the result is a canonical map (sorted, disjoint, no empty or
 * wrapping entry) and the queries over it answer without fault.
 */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include "arch/x86/include/asm/e820.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	std::string s = in.text();

	e820_table->nr_entries = 0;
	userdef = 0;
	e820__range_add(0, 0x9fc00, E820_TYPE_RAM);
	e820__range_add(0x9fc00, 0x400, E820_TYPE_RESERVED);
	e820__range_add(0xf0000, 0x10000, E820_TYPE_RESERVED);
	e820__range_add(0x100000, 0x7ee0000, E820_TYPE_RAM);
	e820__range_add(0x7fe0000, 0x20000, E820_TYPE_ACPI);
	e820__range_add(0xfffc0000, 0x40000, E820_TYPE_RESERVED);
	e820__range_add(0x100000000, 0x40000000, E820_TYPE_RAM);

	size_t pos = 0;
	while (pos <= s.size()) {
		size_t nl = s.find('\n', pos);
		std::string line = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? s.size() + 1 : nl + 1;
		if (!line.compare(0, 4, "mem="))
			parse_memopt(line.data() + 4);
		else if (!line.compare(0, 7, "memmap="))
			parse_memmap_opt(line.data() + 7);
		else
			parse_memmap_opt(line.data());
	}
	/* A map left with no entry at all stops the start, as it must. */
	bool empty = true;
	for (u32 i = 0; i < e820_table->nr_entries; i++)
		empty &= !e820_table->entries[i].size;
	if (empty)
		return 0;
	e820__finish_early_params();

	if (userdef) {
		u64 last_end = 0;
		for (u32 i = 0; i < e820_table->nr_entries; i++) {
			const e820_entry &e = e820_table->entries[i];
			if (!e.size || e.type == 0 || e.addr + e.size < e.addr || (i && e.addr < last_end))
				__builtin_trap();
			last_end = e.addr + e.size;
		}
	}
	e820__end_of_ram_pfn();
	e820__end_of_low_ram_pfn();
	e820__mapped_all(0, 0xa0000, E820_TYPE_RAM);
	unsigned long gs, gz;
	e820_search_gap(&gs, &gz);
	host_take_log();
	return 0;
}
