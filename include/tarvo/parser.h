/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Option tokens: a table of patterns such as "uid=%u" or "size=%s" ended by
 * an entry with a NULL pattern, whose token means "no match".
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct match_token {
	int token;
	const char *pattern;
};

typedef struct match_token match_table_t[];

/* At most this many captured arguments per pattern. */
enum { MAX_OPT_ARGS = 3 };

/* One captured argument: [from, to) in the matched string, unterminated. */
typedef struct {
	char *from;
	char *to;
} substring_t;

extern "C" {
int match_token(char *s, const match_table_t table, substring_t args[]);
__must_check int match_int(substring_t *s, int *result);
__must_check int match_uint(substring_t *s, unsigned int *result);
__must_check int match_u64(substring_t *s, u64 *result);
__must_check int match_octal(substring_t *s, int *result);
__must_check int match_hex(substring_t *s, int *result);
bool match_wildcard(const char *pattern, const char *str);
size_t match_strlcpy(char *dest, const substring_t *src, size_t size);
char *match_strdup(const substring_t *s);

/* Shell-style patterns: * ? [class] [!class] and backslash escapes. */
bool glob_match(const char *pat, const char *str);

/* Split at white space into a NULL-terminated vector; argv_free releases it. */
char **argv_split(gfp_t gfp, const char *str, int *argcp);
void argv_free(char **argv);
}
