/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>


extern "C" {
/* Characters written (no terminator); always 4 * ceil(srclen / 3). */
int base64_encode(const u8 *src, int srclen, char *dst);
/* Bytes written, or -1 for text that is not base64. */
int base64_decode(const char *src, int srclen, u8 *dst);
}
