// SPDX-License-Identifier: GPL-2.0
/* Bitmap masks and lists as a user writes them, for maps of any width. */
#include "fuzz.h"
#include <tarvo/bitmap.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	int nbits = in.take() + 1;
	std::string s = in.text();
	unsigned long map[BITS_TO_LONGS(256)];
	char out[4096];

	if (bitmap_parse(s.data(), s.size(), map, nbits) == 0)
		bitmap_print_to_pagebuf(false, out, map, nbits);
	if (bitmap_parselist(s.c_str(), map, nbits) == 0)
		bitmap_print_to_pagebuf(true, out, map, nbits);
	return 0;
}
