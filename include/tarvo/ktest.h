/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * In-kernel test suites: declared beside the code they test, run after the
 * initcall levels when "ktest=" names them, reported on the console as
 *   ktest: ok <suite>.<case>
 *   ktest: FAIL <suite>.<case>
 *   ktest: <passed> passed, <failed> failed
 * after which the machine leaves the emulator with the verdict.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/prandom.h>

struct ktest {
	const char *suite;
	const char *name;
	int failures;
};

struct ktest_case {
	const char *name;
	void (*run)(struct ktest *t);
};

struct ktest_suite {
	const char *name;
	const struct ktest_case *cases;
	unsigned int nr_cases;
};

void ktest_fail(struct ktest *t, const char *file, int line, const char *fmt, ...) __printf(4, 5);

#define KTEST_EXPECT(t, cond) \
	do { if (!(cond)) ktest_fail(t, __FILE__, __LINE__, "expected %s", #cond); } while (0)
#define KTEST_EXPECT_EQ(t, a, b) \
	do { \
		long long __a = (long long)(a), __b = (long long)(b); \
		if (__a != __b) \
			ktest_fail(t, __FILE__, __LINE__, "%s == %s: %lld != %lld", #a, #b, __a, __b); \
	} while (0)

#define KTEST_CASE(fn) { #fn, fn }
#define KTEST_SUITE(sname, ...) \
	static const struct ktest_case __ktest_cases_##sname[] = { __VA_ARGS__ }; \
	static const struct ktest_suite __ktest_suite_##sname __used __section(".ktest_suites") __aligned(8) = { \
		#sname, __ktest_cases_##sname, sizeof(__ktest_cases_##sname) / sizeof(struct ktest_case) }

/* Reproducible random sequences for tests: the same seed, the same run. */
void ktest_rnd_init(struct rnd_state *s, u32 seed);
static inline u32 ktest_rnd(struct rnd_state *s, u32 n) { return prandom_u32_state(s) % n; }

/* Runs the suites named by "ktest=", if any; does not return when it ran. */
void ktest_run_requested(void);
/* Leave the emulator with a verdict through its debug-exit port. */
__noreturn void ktest_exit(bool passed);
