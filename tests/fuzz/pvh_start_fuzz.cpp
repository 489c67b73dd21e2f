// SPDX-License-Identifier: GPL-2.0
/* The start information a loader hands over, turned into boot parameters:
 * the record, its memory map and module list all come from the input. */
#include "fuzz.h"
#include <vector>
#include "arch/x86/platform/pvh/pvh_params.h"

static std::vector<uint8_t> memory;

/* Every physical address reads the same window of fuzzed bytes, large
 * enough for any count of entries the record may claim. */
static const void *phys(u64 paddr)
{
	return memory.data();
}

static int xen_map(struct boot_params *bp)
{
	bp->e820_entries = 0;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	hvm_start_info si;
	fuzz_input in = { data, size };
	bool under_xen = in.take() & 1;

	if (in.size < sizeof(si))
		return 0;
	memcpy(&si, in.data, sizeof(si));
	in.data += sizeof(si);
	in.size -= sizeof(si);
	size_t window = (size_t)si.memmap_entries * sizeof(hvm_memmap_table_entry);
	if (window > 1u << 20)
		return 0;
	memory.assign(window + sizeof(hvm_modlist_entry), 0);
	memcpy(memory.data(), in.data, std::min(in.size, memory.size()));

	static boot_params bp;
	pvh_params_report report;
	pvh_fill_bootparams(&si, &bp, phys, under_xen, xen_map, &report);
	if (bp.e820_entries > E820_MAX_ENTRIES_ZEROPAGE)
		__builtin_trap();
	return 0;
}
