// SPDX-License-Identifier: GPL-2.0
/* The colon-separated text form of a 6-byte hardware address. */
#include <tarvo/kernel.h>
#include <tarvo/ctype.h>
#include <tarvo/hex.h>
#include <tarvo/net_utils.h>
#include <tarvo/string.h>

#define MAC_BYTES 6

bool mac_pton(const char *s, u8 *mac)
{
	const size_t maxlen = 3 * MAC_BYTES - 1;

	if (strnlen(s, maxlen) < maxlen)
		return false;

	/* Check it all before writing anything. */
	for (int i = 0; i < MAC_BYTES; i++) {
		if (!isxdigit(s[i * 3]) || !isxdigit(s[i * 3 + 1]))
			return false;
		if (i != MAC_BYTES - 1 && s[i * 3 + 2] != ':')
			return false;
	}
	for (int i = 0; i < MAC_BYTES; i++)
		mac[i] = (u8)((hex_to_bin(s[i * 3]) << 4) | hex_to_bin(s[i * 3 + 1]));
	return true;
}
