/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The system random source: unpredictable numbers for seeds and keys. */
#include <tarvo/types.h>

extern "C" {
void get_random_bytes(void *buf, size_t len);
u32 get_random_u32(void);
u64 get_random_u64(void);
/* Mixes a boot loader's seed into the random source. */
void add_bootloader_randomness(const void *buf, size_t len);
}

/* A uniform number in [0, ceil), without the bias of a plain modulo. */
static inline u32 get_random_u32_below(u32 ceil)
{
	if (ceil <= 1)
		return 0;
	for (;;) {
		u64 mult = (u64)ceil * get_random_u32();
		if ((u32)mult >= (u32)-ceil % ceil)
			return mult >> 32;
	}
}
