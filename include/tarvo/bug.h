/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/compiler.h>
#include <tarvo/types.h>

#define TAINT_PROPRIETARY_MODULE 0
#define TAINT_FORCED_MODULE 1
#define TAINT_CPU_OUT_OF_SPEC 2
#define TAINT_FORCED_RMMOD 3
#define TAINT_MACHINE_CHECK 4
#define TAINT_BAD_PAGE 5
#define TAINT_USER 6
#define TAINT_DIE 7
#define TAINT_OVERRIDDEN_ACPI_TABLE 8
#define TAINT_WARN 9
#define TAINT_CRAP 10
#define TAINT_FIRMWARE_WORKAROUND 11
#define TAINT_OOT_MODULE 12
#define TAINT_UNSIGNED_MODULE 13
#define TAINT_SOFTLOCKUP 14
#define TAINT_LIVEPATCH 15
#define TAINT_AUX 16
#define TAINT_RANDSTRUCT 17
#define TAINT_TEST 18
#define TAINT_FLAGS_COUNT 19

#define LOCKDEP_STILL_OK 0
#define LOCKDEP_NOW_UNRELIABLE 1

struct pt_regs;
struct warn_args;
struct module;

/* One bug or warning site: both addresses relative to the field holding them. */
struct bug_entry {
	s32 bug_addr_disp;
	s32 file_disp;
	u16 line;
	u16 flags;
};

#define BUGFLAG_WARNING (1 << 0)
#define BUGFLAG_ONCE (1 << 1)
#define BUGFLAG_DONE (1 << 2)
#define BUGFLAG_NO_CUT_HERE (1 << 3)
#define BUGFLAG_TAINT(taint) ((taint) << 8)
#define BUG_GET_TAINT(bug) ((bug)->flags >> 8)

enum bug_trap_type {
	BUG_TRAP_TYPE_NONE = 0,
	BUG_TRAP_TYPE_WARN = 1,
	BUG_TRAP_TYPE_BUG = 2,
};

extern "C" enum bug_trap_type report_bug(unsigned long bugaddr, struct pt_regs *regs);
extern "C" struct bug_entry *find_bug(unsigned long bugaddr);
void bug_get_file_line(const struct bug_entry *bug, const char **file, unsigned *line);
void generic_bug_clear_once(void);
struct elf64_hdr;
struct elf64_shdr;
void module_bug_finalize(const struct elf64_hdr *hdr, const struct elf64_shdr *sechdrs, struct module *mod);
void module_bug_cleanup(struct module *mod);
/* Trap addresses always come from kernel text. */
static inline unsigned long bug_addr(const struct bug_entry *bug)
{
	return (unsigned long)&bug->bug_addr_disp + bug->bug_addr_disp;
}

extern "C" __noreturn __printf(1, 2) __cold void panic(const char *fmt, ...);
extern "C" __printf(1, 2) void __warn_printk(const char *fmt, ...);
extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, struct pt_regs *regs,
		       struct warn_args *args);
extern "C" void add_taint(unsigned flag, int lockdep_ok);
extern "C" int test_taint(unsigned flag);
extern "C" const char *print_tainted(void);
extern "C" __noreturn void __bug_fail(const char *file, int line, const char *cond);
extern "C" void dump_stack(void);

#ifdef TARVO_HOSTED
/* Host builds have no trap handler: warnings print, bugs abort. */
#define __WARN_site() ({ void *__site; asm volatile("lea 0(%%rip), %0" : "=r"(__site)); __site; })
#define __WARN_here(taint) __warn(nullptr, 0, __WARN_site(), taint, nullptr, nullptr)

#define WARN_ON(condition) ({ \
	bool __ret_warn_on = !!(condition); \
	if (unlikely(__ret_warn_on)) { \
		__warn_printk("WARN_ON(%s)\n", #condition); \
		__WARN_here(TAINT_WARN); \
	} \
	unlikely(__ret_warn_on); })

#define WARN(condition, fmt...) ({ \
	bool __ret_warn_on = !!(condition); \
	if (unlikely(__ret_warn_on)) { \
		__warn_printk(fmt); \
		__WARN_here(TAINT_WARN); \
	} \
	unlikely(__ret_warn_on); })

#define WARN_ON_ONCE(condition) ({ \
	static bool __warned; \
	bool __ret_warn_once = !!(condition); \
	if (unlikely(__ret_warn_once && !__warned)) { \
		__warned = true; \
		WARN_ON(1); \
	} \
	unlikely(__ret_warn_once); })

#define BUG() __bug_fail(__FILE__, __LINE__, nullptr)
#define BUG_ON(condition) do { if (unlikely(condition)) __bug_fail(__FILE__, __LINE__, #condition); } while (0)
#else
/*
 * A warning or bug site is a UD2 with an entry in the bug table; the
 * invalid-opcode handler finds the entry by the trapping address and
 * reports the site's file and line.
 */
#define _BUG_FLAGS(flags) \
	asm volatile("1:\tud2\n" \
		     ".pushsection __bug_table,\"aw\"\n" \
		     "2:\t.long 1b - .\n" \
		     "\t.long %c0 - .\n" \
		     "\t.word %c1\n" \
		     "\t.word %c2\n" \
		     "\t.org 2b + %c3\n" \
		     ".popsection" \
		     : : "i"(__FILE__), "i"(__LINE__), "i"(flags), "i"(sizeof(struct bug_entry)))

#define __WARN_FLAGS(flags) _BUG_FLAGS(BUGFLAG_WARNING | (flags))
#define __WARN() __WARN_FLAGS(BUGFLAG_TAINT(TAINT_WARN))

#define WARN_ON(condition) ({ \
	bool __ret_warn_on = !!(condition); \
	if (unlikely(__ret_warn_on)) \
		__WARN_FLAGS(BUGFLAG_TAINT(TAINT_WARN)); \
	unlikely(__ret_warn_on); })

/* The message prints its own separator before the trap. */
#define WARN(condition, fmt...) ({ \
	bool __ret_warn_on = !!(condition); \
	if (unlikely(__ret_warn_on)) { \
		__warn_printk(fmt); \
		__WARN_FLAGS(BUGFLAG_NO_CUT_HERE | BUGFLAG_TAINT(TAINT_WARN)); \
	} \
	unlikely(__ret_warn_on); })

#define WARN_ON_ONCE(condition) ({ \
	bool __ret_warn_on = !!(condition); \
	if (unlikely(__ret_warn_on)) \
		__WARN_FLAGS(BUGFLAG_ONCE | BUGFLAG_TAINT(TAINT_WARN)); \
	unlikely(__ret_warn_on); })

#define BUG() do { _BUG_FLAGS(0); __builtin_unreachable(); } while (0)
#define BUG_ON(condition) do { if (unlikely(condition)) BUG(); } while (0)
#endif

#define WARN_ONCE(condition, fmt...) ({ \
	static bool __warned; \
	bool __ret_warn_once = !!(condition); \
	if (unlikely(__ret_warn_once && !__warned)) { \
		__warned = true; \
		WARN(1, fmt); \
	} \
	unlikely(__ret_warn_once); })

#define BUILD_BUG_ON(cond) static_assert(!(cond), "BUILD_BUG_ON(" #cond ")")
