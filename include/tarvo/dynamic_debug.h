/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Debug messages switched per call site. Each pr_debug() site owns a small
 * descriptor; a site prints only while its print flag is set. Sites start
 * off, except those declared with pr_debug_default_on(). Switching them at
 * run time comes with the control file.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define _DPRINTK_FLAGS_NONE 0
#define _DPRINTK_FLAGS_PRINT (1 << 0)

struct _ddebug {
	const char *modname;
	const char *function;
	const char *filename;
	const char *format;
	unsigned int lineno : 18;
	unsigned int flags : 8;
} __aligned(8);

extern "C" __printf(2, 3) void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...);

#define __dynamic_debug_site(flags0, fmt, ...) \
	do { \
		static struct _ddebug __aligned(8) __section("__dyndbg") __ddebug_site = { \
			KBUILD_MODNAME, __func__, __FILE__, fmt, __LINE__, flags0 }; \
		if (unlikely(__ddebug_site.flags & _DPRINTK_FLAGS_PRINT)) \
			__dynamic_pr_debug(&__ddebug_site, fmt, ##__VA_ARGS__); \
	} while (0)

#ifndef KBUILD_MODNAME
#define KBUILD_MODNAME "tarvo"
#endif
