// SPDX-License-Identifier: GPL-2.0
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/reboot.h>
#include <asm/io.h>
#include <asm/processor.h>

extern const struct ktest_suite __ktest_suites_start[], __ktest_suites_end[];

#define DEBUG_EXIT_PORT 0xf4
#define DEBUG_EXIT_PASS 0x10
#define DEBUG_EXIT_FAIL 0x11

static char *ktest_selection __initdata;

static int __init ktest_setup(char *str)
{
	ktest_selection = str;
	return 1;
}
__setup("ktest=", ktest_setup);

void ktest_fail(struct ktest *t, const char *file, int line, const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	vscnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	t->failures++;
	pr_err("ktest: %s:%d: %s.%s: %s\n", file, line, t->suite, t->name, buf);
}

void ktest_rnd_init(struct rnd_state *s, u32 seed)
{
	/* Spread a small seed over all four words, then run the generator
	 * past its start-up correlation. */
	s->s1 = 0x9e3779b9u ^ seed;
	s->s2 = 0x7f4a7c15u + seed;
	s->s3 = 0x85ebca6bu ^ (seed << 7);
	s->s4 = 0xc2b2ae35u + (seed << 3);
	for (int i = 0; i < 10; i++)
		prandom_u32_state(s);
}

void __noreturn ktest_exit(bool passed)
{
	/* The emulator exits with (value << 1) | 1; on real hardware the
	 * write goes nowhere and we power off. */
	outl(passed ? DEBUG_EXIT_PASS : DEBUG_EXIT_FAIL, DEBUG_EXIT_PORT);
	machine_power_off();
	for (;;)
		native_halt();
}

static bool selected(const char *name)
{
	const char *s = ktest_selection;
	size_t len = strlen(name);
	if (!strcmp(s, "all"))
		return true;
	while (*s) {
		if (!strncmp(s, name, len) && (s[len] == ',' || s[len] == '\0'))
			return true;
		s = strchrnul(s, ',');
		if (*s)
			s++;
	}
	return false;
}

void __init ktest_run_requested(void)
{
	unsigned passed = 0, failed = 0, suites = 0;
	if (!ktest_selection)
		return;
	for (const struct ktest_suite *s = __ktest_suites_start; s < __ktest_suites_end; s++) {
		if (!selected(s->name))
			continue;
		suites++;
		pr_info("ktest: suite %s: %u cases\n", s->name, s->nr_cases);
		for (unsigned i = 0; i < s->nr_cases; i++) {
			struct ktest t = { s->name, s->cases[i].name, 0 };
			s->cases[i].run(&t);
			if (t.failures) {
				failed++;
				pr_info("ktest: FAIL %s.%s\n", s->name, t.name);
			} else {
				passed++;
				pr_info("ktest: ok %s.%s\n", s->name, t.name);
			}
		}
	}
	if (!suites) {
		pr_err("ktest: no suite matches \"%s\"\n", ktest_selection);
		failed++;
	}
	pr_info("ktest: %u passed, %u failed\n", passed, failed);
	ktest_exit(failed == 0);
}
