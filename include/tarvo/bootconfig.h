/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The boot-configuration trailer at the end of an initial RAM disk:
 * data, its size and byte sum (both little-endian 32-bit), then the magic
 * "#BOOTCONFIG\n" and up to 3 bytes of padding.
 */
#include <tarvo/types.h>

#define BOOTCONFIG_MAGIC "#BOOTCONFIG\n"
#define BOOTCONFIG_MAGIC_LEN 12
#define BOOTCONFIG_ALIGN 4

enum bootconfig_status {
	BOOTCONFIG_NONE,	/* no trailer: the image stays whole */
	BOOTCONFIG_FOUND,	/* the image ends at data_offset */
	BOOTCONFIG_TOO_BIG,	/* the size reaches before the image's start */
	BOOTCONFIG_BAD_SUM,	/* the data does not add up to the checksum */
};

struct bootconfig_trailer {
	size_t data_offset;	/* where the data starts: the image's new length */
	u32 size;
	u32 csum;
};

enum bootconfig_status bootconfig_find_trailer(const void *image, size_t len, struct bootconfig_trailer *bc);
