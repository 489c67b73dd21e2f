// SPDX-License-Identifier: GPL-2.0
/* Building the boot-parameter page from a PVH start information. This file
 * has no machine dependencies so that the host tests run it too. */
#include "pvh_params.h"
#include <tarvo/string.h>
#include <tarvo/kernel.h>

#define E820_TYPE_RESERVED 2
#define ISA_START 0xa0000
#define ISA_END 0x100000

enum pvh_params_result pvh_fill_bootparams(const struct hvm_start_info *si, struct boot_params *bp,
					   const void *(*phys)(u64 paddr), bool under_xen,
					   int (*xen_map)(struct boot_params *bp),
					   struct pvh_params_report *report)
{
	memset(report, 0, sizeof(*report));
	report->magic = si->magic;
	if (si->magic != XEN_HVM_START_MAGIC_VALUE)
		return PVH_BAD_MAGIC;

	memset(bp, 0, sizeof(*bp));

	if (si->version > 0 && si->memmap_entries) {
		const struct hvm_memmap_table_entry *ep =
			(const struct hvm_memmap_table_entry *)phys(si->memmap_paddr);
		u32 n = si->memmap_entries;

		/* The page holds a fixed number of entries; the rest are not
		 * copied, and the caller says so. */
		if (n > E820_MAX_ENTRIES_ZEROPAGE) {
			report->map_entries_dropped = n - E820_MAX_ENTRIES_ZEROPAGE;
			n = E820_MAX_ENTRIES_ZEROPAGE;
		}
		for (u32 i = 0; i < n; i++) {
			bp->e820_table[i].addr = ep[i].addr;
			bp->e820_table[i].size = ep[i].size;
			bp->e820_table[i].type = ep[i].type;
		}
		bp->e820_entries = (u8)n;
	} else if (under_xen && xen_map) {
		xen_map(bp);
	} else {
		return PVH_NO_MEMMAP;
	}

	if (bp->e820_entries < E820_MAX_ENTRIES_ZEROPAGE - 1) {
		struct boot_e820_entry *e = &bp->e820_table[bp->e820_entries++];
		e->addr = ISA_START;
		e->size = ISA_END - ISA_START;
		e->type = E820_TYPE_RESERVED;
		report->isa_hole_added = true;
	}

	bp->hdr.cmd_line_ptr = (u32)si->cmdline_paddr;
	if (si->nr_modules) {
		const struct hvm_modlist_entry *mod = (const struct hvm_modlist_entry *)phys(si->modlist_paddr);
		bp->hdr.ramdisk_image = (u32)mod->paddr;
		bp->hdr.ramdisk_size = (u32)mod->size;
		bp->ext_ramdisk_image = (u32)(mod->paddr >> 32);
		bp->ext_ramdisk_size = (u32)(mod->size >> 32);
	}
	bp->hdr.version = 0x020c;
	bp->hdr.type_of_loader = under_xen ? 0x90 : 0xb0;
	return PVH_OK;
}
