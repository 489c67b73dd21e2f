/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <uapi/tarvo/bootparam.h>
#include <uapi/tarvo/hvm_start_info.h>

enum pvh_params_result {
	PVH_OK = 0,
	PVH_BAD_MAGIC,	/* start information with a wrong magic */
	PVH_NO_MEMMAP,	/* no memory map and nobody to ask for one */
};

struct pvh_params_report {
	u32 magic;		/* the magic seen, for the error message */
	bool isa_hole_added;
	u32 map_entries_dropped;	/* entries beyond the page's table */
};

/*
 * Turn a PVH start information into a boot-parameter page. @phys maps a
 * physical address to something we can read; @xen_map, when set, asks the
 * hypervisor for the memory map (version 0 or an empty map).
 */
enum pvh_params_result pvh_fill_bootparams(const struct hvm_start_info *si, struct boot_params *bp,
					   const void *(*phys)(u64 paddr), bool under_xen,
					   int (*xen_map)(struct boot_params *bp),
					   struct pvh_params_report *report);
