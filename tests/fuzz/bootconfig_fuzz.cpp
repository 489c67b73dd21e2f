// SPDX-License-Identifier: GPL-2.0
/* The boot-configuration trailer of an initial RAM disk: the whole image is
 * fuzzed, held in a buffer of exactly its size. */
#include "fuzz.h"
#include <memory>
#include <tarvo/bootconfig.h>
#include <tarvo/string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::unique_ptr<uint8_t[]> img(new uint8_t[size ? size : 1]);
	memcpy(img.get(), data, size);
	bootconfig_trailer bc;
	switch (bootconfig_find_trailer(img.get(), size, &bc)) {
	case BOOTCONFIG_FOUND:
		/* The cut leaves the data, size, sum and magic behind the new end. */
		if (bc.data_offset + bc.size + 8 + BOOTCONFIG_MAGIC_LEN > size ||
		    bc.data_offset + bc.size + 8 + BOOTCONFIG_MAGIC_LEN + 3 < size)
			__builtin_trap();
		break;
	default:
		break;
	}
	return 0;
}
