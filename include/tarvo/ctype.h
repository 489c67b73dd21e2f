/* SPDX-License-Identifier: GPL-2.0 */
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
#define tolower tarvo_tolower
#define toupper tarvo_toupper
#endif

static inline bool isdigit(int c) { return c >= '0' && c <= '9'; }
static inline bool isupper(int c) { return c >= 'A' && c <= 'Z'; }
static inline bool islower(int c) { return c >= 'a' && c <= 'z'; }
static inline bool isalpha(int c) { return isupper(c) || islower(c); }
static inline bool isalnum(int c) { return isalpha(c) || isdigit(c); }
static inline bool isxdigit(int c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
static inline bool isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0; }
static inline bool iscntrl(int c) { return (c >= 0 && c < 32) || c == 127; }
static inline bool isprint(int c) { return c >= 32 && c < 127; }
static inline bool isgraph(int c) { return c > 32 && c < 127; }
static inline bool ispunct(int c) { return isgraph(c) && !isalnum(c); }
static inline int tolower(int c) { return isupper(c) ? c - 'A' + 'a' : c; }
static inline int toupper(int c) { return islower(c) ? c - 'a' + 'A' : c; }
static inline char _tolower(const char c) { return c | 0x20; }
