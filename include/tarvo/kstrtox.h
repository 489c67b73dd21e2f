/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

/* Set in the result of the digit loop when the value went past 64 bits;
 * the other bits count the digits consumed. */
#define KSTRTOX_OVERFLOW (1U << 31)

extern "C" {
/* The digit loop shared with the formatted scanner. */
const char *_parse_integer_fixup_radix(const char *s, unsigned int *base);
unsigned int _parse_integer_limit(const char *s, unsigned int base, unsigned long long *res, size_t max_chars);
unsigned int _parse_integer(const char *s, unsigned int base, unsigned long long *res);

__must_check int kstrtoull(const char *s, unsigned int base, unsigned long long *res);
__must_check int kstrtoll(const char *s, unsigned int base, long long *res);
__must_check int _kstrtoul(const char *s, unsigned int base, unsigned long *res);
__must_check int _kstrtol(const char *s, unsigned int base, long *res);
__must_check int kstrtoul(const char *s, unsigned int base, unsigned long *res);
__must_check int kstrtol(const char *s, unsigned int base, long *res);
__must_check int kstrtouint(const char *s, unsigned int base, unsigned int *res);
__must_check int kstrtoint(const char *s, unsigned int base, int *res);
__must_check int kstrtou16(const char *s, unsigned int base, u16 *res);
__must_check int kstrtos16(const char *s, unsigned int base, s16 *res);
__must_check int kstrtou8(const char *s, unsigned int base, u8 *res);
__must_check int kstrtos8(const char *s, unsigned int base, s8 *res);
__must_check int kstrtobool(const char *s, bool *res);

__must_check int kstrtoull_from_user(const char __user *s, size_t count, unsigned int base, unsigned long long *res);
__must_check int kstrtoll_from_user(const char __user *s, size_t count, unsigned int base, long long *res);
__must_check int kstrtoul_from_user(const char __user *s, size_t count, unsigned int base, unsigned long *res);
__must_check int kstrtol_from_user(const char __user *s, size_t count, unsigned int base, long *res);
__must_check int kstrtouint_from_user(const char __user *s, size_t count, unsigned int base, unsigned int *res);
__must_check int kstrtoint_from_user(const char __user *s, size_t count, unsigned int base, int *res);
__must_check int kstrtou16_from_user(const char __user *s, size_t count, unsigned int base, u16 *res);
__must_check int kstrtos16_from_user(const char __user *s, size_t count, unsigned int base, s16 *res);
__must_check int kstrtou8_from_user(const char __user *s, size_t count, unsigned int base, u8 *res);
__must_check int kstrtos8_from_user(const char __user *s, size_t count, unsigned int base, s8 *res);
__must_check int kstrtobool_from_user(const char __user *s, size_t count, bool *res);

unsigned long long simple_strntoull(const char *cp, size_t max_chars, char **endp, unsigned int base);
unsigned long long simple_strtoull(const char *cp, char **endp, unsigned int base);
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
long simple_strtol(const char *cp, char **endp, unsigned int base);
long long simple_strtoll(const char *cp, char **endp, unsigned int base);
}

