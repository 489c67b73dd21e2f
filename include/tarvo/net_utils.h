/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

extern "C" {
/* "xx:xx:xx:xx:xx:xx" into six bytes; mac is untouched unless the text is
 * valid. */
bool mac_pton(const char *s, u8 *mac);
}
