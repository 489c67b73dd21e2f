// SPDX-License-Identifier: GPL-2.0
/* The taint flags' letters, and the text oops reports print for a mask. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/bug.h>
#include <tarvo/panic.h>

const struct taint_flag taint_flags[TAINT_FLAGS_COUNT] = {
	{ 'P', 'G', true }, { 'F', ' ', true }, { 'S', ' ', false }, { 'R', ' ', false }, { 'M', ' ', false },
	{ 'B', ' ', false }, { 'U', ' ', false }, { 'D', ' ', false }, { 'A', ' ', false }, { 'W', ' ', false },
	{ 'C', ' ', true }, { 'I', ' ', false }, { 'O', ' ', true }, { 'E', ' ', true }, { 'L', ' ', false },
	{ 'K', ' ', true }, { 'X', ' ', true }, { 'T', ' ', true }, { 'N', ' ', true },
};

/* "Not tainted", or "Tainted: " and one letter (or blank) per flag from
 * bit 1 up. */
const char *taint_string(char *buf, unsigned long mask)
{
	if (!mask)
		return "Not tainted";
	char *s = buf;
	memcpy(s, "Tainted: ", 9);
	s += 9;
	for (int i = 1; i < TAINT_FLAGS_COUNT; i++)
		*s++ = (mask & (1UL << i)) ? taint_flags[i].c_true : taint_flags[i].c_false;
	*s = 0;
	return buf;
}
