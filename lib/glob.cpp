// SPDX-License-Identifier: GPL-2.0
/*
 * Shell-style pattern matching. One level of backtracking to the last "*"
 * is enough because "*" matches any character, "/" included.
 */
#include <tarvo/kernel.h>
#include <tarvo/parser.h>

bool glob_match(const char *pat, const char *str)
{
	const char *back_pat = nullptr, *back_str = nullptr;

	for (;;) {
		unsigned char c = *str++;
		unsigned char d = *pat++;

		switch (d) {
		case '?':
			/* Anything but the end of the string. */
			if (c == '\0')
				return false;
			break;
		case '*':
			if (*pat == '\0')
				return true;
			back_pat = pat;
			back_str = --str; /* a zero-length match first */
			break;
		case '[': {
			if (c == '\0')
				return false;
			bool match = false, inverted = (*pat == '!');
			const char *cls = pat + inverted;
			unsigned char a = *cls++;

			/* Spans are single bytes or ranges a-b; the first may be "]".
			 * A class that does not close is no class at all. */
			do {
				unsigned char b = a;

				if (a == '\0')
					goto literal;
				if (cls[0] == '-' && cls[1] != ']') {
					b = cls[1];
					if (b == '\0')
						goto literal;
					cls += 2;
				}
				match |= (a <= c && c <= b);
			} while ((a = *cls++) != ']');

			if (match == inverted)
				goto backtrack;
			pat = cls;
			break;
		}
		case '\\':
			d = *pat++;
			[[fallthrough]];
		default:
		literal:
			if (c == d) {
				if (d == '\0')
					return true;
				break;
			}
		backtrack:
			if (c == '\0' || !back_pat)
				return false;
			/* Try again from the last "*", one character further on. */
			pat = back_pat;
			str = ++back_str;
			break;
		}
	}
}
