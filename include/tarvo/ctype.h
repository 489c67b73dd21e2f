/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Character classes of the kernel's single-byte character set: ASCII, with
 * the Latin-1 letters 0xC0..0xFF (but 0xD7 and 0xF7) and the no-break space
 * 0xA0. Every test looks at the byte value, so a plain (signed) char works.
 */
#pragma once

#ifdef TARVO_HOSTED
#define isdigit tarvo_isdigit
#define isxdigit tarvo_isxdigit
#define isspace tarvo_isspace
#define isalpha tarvo_isalpha
#define isalnum tarvo_isalnum
#define isupper tarvo_isupper
#define islower tarvo_islower
#define isprint tarvo_isprint
#define ispunct tarvo_ispunct
#define iscntrl tarvo_iscntrl
#define isgraph tarvo_isgraph
#define isascii tarvo_isascii
#define toascii tarvo_toascii
#define tolower tarvo_tolower
#define toupper tarvo_toupper
#endif

#define _U 0x01  /* upper */
#define _L 0x02  /* lower */
#define _D 0x04  /* digit */
#define _C 0x08  /* control */
#define _P 0x10  /* punctuation */
#define _S 0x20  /* white space */
#define _X 0x40  /* hex digit */
#define _SP 0x80 /* hard space */

extern "C" const unsigned char _ctype[256];

static inline unsigned char __ismask(int c) { return _ctype[(unsigned char)c]; }

/* A plain range, as callers pass both chars and ints. */
static inline bool isdigit(int c) { return c >= '0' && c <= '9'; }
static inline bool isupper(int c) { return __ismask(c) & _U; }
static inline bool islower(int c) { return __ismask(c) & _L; }
static inline bool isalpha(int c) { return __ismask(c) & (_U | _L); }
static inline bool isalnum(int c) { return __ismask(c) & (_U | _L | _D); }
static inline bool isxdigit(int c) { return __ismask(c) & (_D | _X); }
static inline bool isspace(int c) { return __ismask(c) & _S; }
static inline bool iscntrl(int c) { return __ismask(c) & _C; }
static inline bool isprint(int c) { return __ismask(c) & (_P | _U | _L | _D | _SP); }
static inline bool isgraph(int c) { return __ismask(c) & (_P | _U | _L | _D); }
static inline bool ispunct(int c) { return __ismask(c) & _P; }
static inline bool isascii(int c) { return (unsigned char)c <= 0x7f; }
static inline int toascii(int c) { return (unsigned char)c & 0x7f; }

static inline unsigned char tolower(int c)
{
	unsigned char u = (unsigned char)c;
	return isupper(u) ? u + ('a' - 'A') : u;
}

static inline unsigned char toupper(int c)
{
	unsigned char u = (unsigned char)c;
	return islower(u) ? u - ('a' - 'A') : u;
}

/* Fast lowering for the hex and prefix tests: only right for letters. */
static inline char _tolower(const char c) { return c | 0x20; }
