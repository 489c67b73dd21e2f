/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The real-mode blob and its copy below 1 MiB: the header at the start of
 * the blob, the trampoline header a starting processor reads, and the
 * relocation of a copy.
 */
#include <tarvo/types.h>

/* At the start of the blob; after relocation every field but the last is
 * a physical address in the copy. */
struct real_mode_header {
	u32 text_start;
	u32 ro_end;
	u32 trampoline_start;
	u32 trampoline_header;
	u32 sev_es_trampoline_start;
	u32 trampoline_start64;
	u32 trampoline_pgd;
	u32 wakeup_start;
	u32 wakeup_header;
	u32 machine_real_restart_asm;
	u32 machine_real_restart_seg;
};
static_assert(sizeof(struct real_mode_header) == 44);

struct trampoline_header {
	u64 start;	/* where the processor jumps in long mode */
	u64 efer;
	u32 cr4;
	u32 flags;	/* bit 0: memory encryption active */
};
#define TH_FLAGS_SME_ACTIVE 1U

/*
 * Relocates a copy of the blob placed at physical address base: relocs
 * holds a count of 16-bit segment fields and their blob offsets, then a
 * count of 32-bit linear fields and theirs. The whole table is checked
 * before anything is written: -EINVAL for a table that runs past nwords,
 * a field outside the copy, or a base the segment arithmetic cannot name
 * (not 16-byte aligned, or the copy not below 1 MiB).
 */
int real_mode_relocate(u8 *copy, size_t size, const u32 *relocs, size_t nwords, u32 base);

#ifndef TARVO_HOSTED
extern struct real_mode_header *real_mode_header;
extern u32 *trampoline_cr4_features;
extern u64 trampoline_pgd_entry;
extern "C" const u8 real_mode_blob[], real_mode_blob_end[];
extern "C" const u32 real_mode_relocs[], real_mode_relocs_end[];

void reserve_real_mode(void);
void init_real_mode(void);
void load_trampoline_pgtable(void);
#endif
