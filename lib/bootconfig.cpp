// SPDX-License-Identifier: GPL-2.0
/*
 * Finding the boot-configuration trailer of an initial RAM disk. The image
 * comes from the boot loader: every field is checked against its bounds
 * before it is read.
 */
#include <tarvo/bootconfig.h>
#include <tarvo/string.h>

static u32 get_le32(const u8 *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
}

enum bootconfig_status bootconfig_find_trailer(const void *image, size_t len, struct bootconfig_trailer *bc)
{
	const u8 *base = (const u8 *)image;

	for (size_t pad = 0; pad < BOOTCONFIG_ALIGN; pad++) {
		/* The magic, and the size and sum before it, lie inside the image. */
		if (len < pad + BOOTCONFIG_MAGIC_LEN + 8)
			break;
		size_t magic = len - pad - BOOTCONFIG_MAGIC_LEN;
		if (memcmp(base + magic, BOOTCONFIG_MAGIC, BOOTCONFIG_MAGIC_LEN))
			continue;
		size_t hdr = magic - 8;
		bc->size = get_le32(base + hdr);
		bc->csum = get_le32(base + hdr + 4);
		if (bc->size > hdr)
			return BOOTCONFIG_TOO_BIG;
		bc->data_offset = hdr - bc->size;
		u32 sum = 0;
		for (u32 i = 0; i < bc->size; i++)
			sum += base[bc->data_offset + i];
		return sum == bc->csum ? BOOTCONFIG_FOUND : BOOTCONFIG_BAD_SUM;
	}
	return BOOTCONFIG_NONE;
}
