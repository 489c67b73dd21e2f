/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The user-access window and the start-up patch sites behind it.
 *
 * STAC and CLAC (which lift and restore supervisor-mode access prevention)
 * and the LFENCE speculation barrier are written as three-byte NOPs; each
 * site is listed in the "boot_patch_sites" section and rewritten once at
 * start-up when the processor has the feature. The hot paths therefore test
 * nothing at run time, and processors without the feature run NOPs.
 */
#include <asm/extable.h>

#define BOOT_PATCH_STAC 1
#define BOOT_PATCH_CLAC 2
#define BOOT_PATCH_LFENCE 3

#ifdef __ASSEMBLY__

.macro BOOT_PATCH_SITE kind:req
.Lboot_patch_\@:
	.byte 0x0f, 0x1f, 0x00
	.pushsection boot_patch_sites, "a"
	.balign 4
	.long .Lboot_patch_\@ - .
	.long \kind
	.popsection
.endm
#define ASM_STAC BOOT_PATCH_SITE BOOT_PATCH_STAC
#define ASM_CLAC BOOT_PATCH_SITE BOOT_PATCH_CLAC
#define ASM_BARRIER_NOSPEC BOOT_PATCH_SITE BOOT_PATCH_LFENCE

/* A routine entry that is one 5-byte jump to the routine chosen for this
 * processor; start-up rewrites the jump's displacement. */
.macro BOOT_SELECT_ENTRY name:req, default:req
	.globl \name
	.type \name, @function
	.p2align 4
\name:
	.byte 0xe9
	.long \default - (. + 4)
	.size \name, . - \name
.endm

#else
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct boot_patch_site {
	s32 site;	/* self-relative address of the three NOP bytes */
	u32 kind;
};
extern const struct boot_patch_site __start_boot_patch_sites[], __stop_boot_patch_sites[];

#define __BOOT_PATCH_SITE(kind) \
	"771: .byte 0x0f, 0x1f, 0x00\n" \
	" .pushsection boot_patch_sites, \"a\"\n" \
	" .balign 4\n" \
	" .long 771b - .\n" \
	" .long " __stringify(kind) "\n" \
	" .popsection\n"

static __always_inline void stac(void) { asm volatile(__BOOT_PATCH_SITE(BOOT_PATCH_STAC) ::: "memory"); }
static __always_inline void clac(void) { asm volatile(__BOOT_PATCH_SITE(BOOT_PATCH_CLAC) ::: "memory"); }
/* Stops the processor from running ahead of a range check. */
static __always_inline void barrier_nospec(void) { asm volatile(__BOOT_PATCH_SITE(BOOT_PATCH_LFENCE) ::: "memory"); }

static __always_inline void __uaccess_begin(void) { stac(); }
static __always_inline void __uaccess_begin_nospec(void) { barrier_nospec(); stac(); }
static __always_inline void user_access_end(void) { clac(); }

/* Word and byte loads from user memory inside an open window; a fault
 * continues at the label. */
#define unsafe_get_user_ulong(val, ptr, label) \
	asm goto("1: movq (%[p]), %[v]\n" _ASM_EXTABLE_UA(1b, %l[label]) \
		 : [v] "=r"(val) : [p] "r"(ptr) : : label)
#define unsafe_get_user_u8(val, ptr, label) \
	asm goto("1: movb (%[p]), %[v]\n" _ASM_EXTABLE_UA(1b, %l[label]) \
		 : [v] "=q"(val) : [p] "r"(ptr) : : label)

/* The private-convention single accesses (getuser.S, putuser.S): the
 * address arrives in %rax (loads) or %rcx (stores), a load returns the
 * error in %rax and the value in %rdx, a store the error in %ecx. */
#define __get_user_asm_call(fn, err, val, ptr) \
	asm volatile("call " fn : "=a"(err), "=d"(val) : "0"(ptr) : "memory", "cc")
#define __put_user_asm_call(fn, err, val, ptr) \
	asm volatile("call " fn : "=c"(err) : "0"(ptr), "a"(val) : "rbx", "memory", "cc")

#define __get_user_dispatch(prefix, x, ptr) ({ \
	long __gu_err; \
	unsigned long __gu_val; \
	static_assert(sizeof(*(ptr)) == 1 || sizeof(*(ptr)) == 2 || sizeof(*(ptr)) == 4 || sizeof(*(ptr)) == 8); \
	switch (sizeof(*(ptr))) { \
	case 1: __get_user_asm_call(prefix "1", __gu_err, __gu_val, (ptr)); break; \
	case 2: __get_user_asm_call(prefix "2", __gu_err, __gu_val, (ptr)); break; \
	case 4: __get_user_asm_call(prefix "4", __gu_err, __gu_val, (ptr)); break; \
	default: __get_user_asm_call(prefix "8", __gu_err, __gu_val, (ptr)); break; \
	} \
	(x) = (__typeof__(*(ptr)))__gu_val; \
	(int)__gu_err; })

#define __put_user_dispatch(prefix, x, ptr) ({ \
	int __pu_err; \
	__typeof__(*(ptr)) __pu_val = (x); \
	unsigned long __pu_word = (unsigned long)__pu_val; \
	static_assert(sizeof(*(ptr)) == 1 || sizeof(*(ptr)) == 2 || sizeof(*(ptr)) == 4 || sizeof(*(ptr)) == 8); \
	switch (sizeof(*(ptr))) { \
	case 1: __put_user_asm_call(prefix "1", __pu_err, __pu_word, (ptr)); break; \
	case 2: __put_user_asm_call(prefix "2", __pu_err, __pu_word, (ptr)); break; \
	case 4: __put_user_asm_call(prefix "4", __pu_err, __pu_word, (ptr)); break; \
	default: __put_user_asm_call(prefix "8", __pu_err, __pu_word, (ptr)); break; \
	} \
	__pu_err; })

/* 0 or -EFAULT; x is 0 after a failed load. The __ forms expect the caller
 * to have checked the range with access_ok. */
#define get_user(x, ptr) __get_user_dispatch("__get_user_", x, ptr)
#define __get_user(x, ptr) __get_user_dispatch("__get_user_nocheck_", x, ptr)
#define put_user(x, ptr) __put_user_dispatch("__put_user_", x, ptr)
#define __put_user(x, ptr) __put_user_dispatch("__put_user_nocheck_", x, ptr)

extern "C" {
/* The user copy and clearing routines chosen at start-up; each opens and
 * closes the window itself and returns the bytes it did not handle. */
unsigned long copy_user_generic(void *to, const void *from, unsigned long len);
unsigned long copy_user_generic_unrolled(void *to, const void *from, unsigned long len);
unsigned long copy_user_generic_string(void *to, const void *from, unsigned long len);
unsigned long copy_user_enhanced_fast_string(void *to, const void *from, unsigned long len);
unsigned long clear_user_select(void __user *to, unsigned long n);
unsigned long clear_user_original(void __user *to, unsigned long n);
unsigned long clear_user_rep_good(void __user *to, unsigned long n);
unsigned long clear_user_erms(void __user *to, unsigned long n);
unsigned long clear_user_fsrm(void __user *to, unsigned long n);
}

/* Highest user address plus one page; 5-level paging raises it. */
extern unsigned long task_size_max;
#endif
