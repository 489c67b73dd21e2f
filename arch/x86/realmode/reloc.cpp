// SPDX-License-Identifier: GPL-2.0
/* The relocation arithmetic of the real-mode copy; built for the host too. */
#include <tarvo/types.h>
#include <tarvo/errno.h>
#include <tarvo/string.h>
#include "arch/x86/include/asm/realmode.h"

namespace {

/* One list of the table: its count, then the offsets of fields of the
 * given width. Returns the index after the list, or 0 when it does not fit. */
size_t check_list(const u32 *relocs, size_t nwords, size_t at, size_t size, size_t width)
{
	if (at >= nwords)
		return 0;
	u32 count = relocs[at++];
	if (count > nwords - at)
		return 0;
	for (u32 i = 0; i < count; i++) {
		u32 off = relocs[at + i];
		if (off > size || size - off < width)
			return 0;
	}
	return at + count;
}

}  // namespace

int real_mode_relocate(u8 *copy, size_t size, const u32 *relocs, size_t nwords, u32 base)
{
	if (base & 0xf)
		return -EINVAL;
	if (base >= 0x100000 || size > 0x100000 - base)
		return -EINVAL;
	size_t lin_at = check_list(relocs, nwords, 0, size, sizeof(u16));
	if (!lin_at || !check_list(relocs, nwords, lin_at, size, sizeof(u32)))
		return -EINVAL;

	const u16 segment = (u16)(base >> 4);
	for (u32 i = 0; i < relocs[0]; i++)
		memcpy(copy + relocs[1 + i], &segment, sizeof(segment));
	for (u32 i = 0; i < relocs[lin_at]; i++) {
		u8 *field = copy + relocs[lin_at + 1 + i];
		u32 v;
		memcpy(&v, field, sizeof(v));
		v += base;
		memcpy(field, &v, sizeof(v));
	}
	return 0;
}
