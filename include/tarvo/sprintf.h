/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

extern "C" {
__printf(3, 4) int snprintf(char *buf, size_t size, const char *fmt, ...);
__printf(3, 0) int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
__printf(3, 0) int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(2, 3) int sprintf(char *buf, const char *fmt, ...);
__printf(2, 0) int vsprintf(char *buf, const char *fmt, va_list args);
__printf(2, 3) char *kasprintf(gfp_t gfp, const char *fmt, ...);
__printf(2, 0) char *kvasprintf(gfp_t gfp, const char *fmt, va_list args);
/* May return fmt (or the "%s" argument) itself: release with kfree_const. */
__printf(2, 0) const char *kvasprintf_const(gfp_t gfp, const char *fmt, va_list args);
int num_to_str(char *buf, int size, unsigned long long num, unsigned int width);

/* Binary printf: save the arguments now, format the text later. */
__printf(3, 0) int vbin_printf(u32 *bin_buf, size_t size, const char *fmt, va_list args);
__printf(3, 4) int bprintf(u32 *bin_buf, size_t size, const char *fmt, ...);
int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf);

__scanf(2, 0) int vsscanf(const char *buf, const char *fmt, va_list args);
__scanf(2, 3) int sscanf(const char *buf, const char *fmt, ...);

/* The identifier a plain %p prints; -EBUSY until the key is ready. */
int ptr_to_hashval(const void *ptr, unsigned long *hashval_out);
int vsprintf_init_hashval(void);
}

/* The argument of %pV: a format and its arguments, printed in place. */
struct va_format {
	const char *fmt;
	va_list *va;
};

/* Administrator policy for %pK: 0 hash, 1 raw for privileged readers, 2 zeros. */
extern int kptr_restrict;
/* Set by "no_hash_pointers": plain %p prints real addresses. */
extern bool no_hash_pointers;

/* Symbol lookup used by the %pS family; the image provides it from its
 * symbol table, the host tests from a small fake. */
int sprint_symbol(char *buffer, unsigned long address);
int sprint_symbol_no_offset(char *buffer, unsigned long address);
int sprint_backtrace(char *buffer, unsigned long address);
#define KSYM_NAME_LEN 512
#define KSYM_SYMBOL_LEN 666
