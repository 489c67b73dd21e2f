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

extern "C" __noreturn __printf(1, 2) __cold void panic(const char *fmt, ...);
extern "C" __printf(1, 2) void __warn_printk(const char *fmt, ...);
extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, struct pt_regs *regs,
		       struct warn_args *args);
extern "C" void add_taint(unsigned flag, int lockdep_ok);
extern "C" int test_taint(unsigned flag);
extern "C" const char *print_tainted(void);
extern "C" __noreturn void __bug_fail(const char *file, int line, const char *cond);
extern "C" void dump_stack(void);

/* The address of the warning itself, as the report names it. */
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

#define WARN_ONCE(condition, fmt...) ({ \
	static bool __warned; \
	bool __ret_warn_once = !!(condition); \
	if (unlikely(__ret_warn_once && !__warned)) { \
		__warned = true; \
		WARN(1, fmt); \
	} \
	unlikely(__ret_warn_once); })

#define BUG() __bug_fail(__FILE__, __LINE__, nullptr)
#define BUG_ON(condition) do { if (unlikely(condition)) __bug_fail(__FILE__, __LINE__, #condition); } while (0)
#define BUILD_BUG_ON(cond) static_assert(!(cond), "BUILD_BUG_ON(" #cond ")")
