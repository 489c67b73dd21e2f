/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct device;
struct file;
struct task_struct;

enum string_size_units {
	STRING_UNITS_10, /* powers of 1000 */
	STRING_UNITS_2,	 /* powers of 1024 */
};

/* What string_escape_mem escapes, and what it lets through. */
#define STR_ESC_SPACE 0x01
#define STR_ESC_SPECIAL 0x02
#define STR_ESC_NULL 0x04
#define STR_ESC_OCTAL 0x08
#define STR_ESC_PASS_PRINTABLE 0x10
#define STR_ESC_HEX 0x20
#define STR_ESC_PASS_ASCII 0x40
#define STR_ESC_PASS_PRINTABLE_ASCII 0x80
#define STR_ESC_APPEND 0x100

/* Which escapes string_unescape turns back into bytes. */
#define STR_UNESC_SPACE 0x01
#define STR_UNESC_OCTAL 0x02
#define STR_UNESC_HEX 0x04
#define STR_UNESC_SPECIAL 0x08

/* A device-managed array of strings. */
struct strarray {
	char **array;
	size_t n;
};

extern "C" {
void string_get_size(u64 size, u64 blk_size, enum string_size_units units, char *buf, int len);
int string_escape_mem(const char *src, size_t isz, char *dst, size_t osz, unsigned int flags, const char *only);
int string_unescape(char *src, char *dst, size_t size, unsigned int flags);
char *kstrdup_quotable(const char *src, gfp_t gfp);
char *kstrdup_quotable_cmdline(struct task_struct *task, gfp_t gfp);
char *kstrdup_quotable_file(struct file *file, gfp_t gfp);
char **kasprintf_strarray(gfp_t gfp, const char *prefix, size_t n);
void kfree_strarray(char **array, size_t n);
char **devm_kasprintf_strarray(struct device *dev, const char *prefix, size_t n);
__must_check int parse_int_array_user(const char __user *from, size_t count, int **array);
__noreturn void fortify_panic(const char *name);
void __read_overflow2_field(size_t avail, size_t wanted);
void __write_overflow_field(size_t avail, size_t wanted);
}
