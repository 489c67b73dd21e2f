// SPDX-License-Identifier: GPL-2.0
/*
 * The firmware's data below 1 MiB: the extended BIOS data area and
 * everything above it stays out of the boot memory allocator.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/x86_init.h>

#define BIOS_RAM_SIZE_KB_PTR 0x413
#define BIOS_EBDA_SEGMENT 0x40E
#define BIOS_START_MIN 0x20000U	/* 128K, less than this is insane */
#define BIOS_START_MAX 0x9f000U	/* 640K, absolute maximum */

/* Where the firmware's area begins, from the base-memory size and the EBDA segment. */
unsigned int bios_reserved_start(unsigned int base_mem_kb, unsigned int ebda_segment)
{
	unsigned int bios_start = base_mem_kb << 10;
	if (bios_start < BIOS_START_MIN || bios_start > BIOS_START_MAX)
		bios_start = BIOS_START_MAX;
	unsigned int ebda_start = ebda_segment << 4;
	if (ebda_start >= BIOS_START_MIN && ebda_start < bios_start)
		bios_start = ebda_start;
	return bios_start;
}

void __init reserve_bios_regions(void)
{
	/* Only a PC has its firmware data there (see the platform quirks). */
	if (!x86_platform.legacy.reserve_bios_regions)
		return;
	unsigned int start = bios_reserved_start(*(const u16 *)__va(BIOS_RAM_SIZE_KB_PTR),
						 *(const u16 *)__va(BIOS_EBDA_SEGMENT));
	memblock_reserve(start, 0x100000 - start);
}
