// SPDX-License-Identifier: GPL-2.0
/*
 * Timing of the print engine in the image, in TSC cycles per call. Not a
 * pass/fail test: boot with "ktest=printbench", preferably under an
 * instruction-counting emulator, and read the console.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sprintf.h>
#include <asm/processor.h>

#define ROUNDS 2000

struct print_case {
	const char *name;
	int (*run)(char *buf, size_t size);
};

static int run_literal(char *buf, size_t size) { return snprintf(buf, size, "a constant line of text\n"); }
static int run_int(char *buf, size_t size) { return snprintf(buf, size, "%d", -123456789); }
static int run_ull(char *buf, size_t size) { return snprintf(buf, size, "%llu", ~0ULL); }
static int run_hex(char *buf, size_t size) { return snprintf(buf, size, "%#018llx", 0xdeadbeefcafeULL); }
static int run_str(char *buf, size_t size) { return snprintf(buf, size, "%s", "a string of some length"); }
static int run_logline(char *buf, size_t size)
{
	return snprintf(buf, size, "%s: [mem %#018Lx-%#018Lx] %s\n", "BIOS-e820", 0x100000ULL, 0xffdefffULL, "usable");
}
static int run_symbol(char *buf, size_t size) { return snprintf(buf, size, "%pS", (void *)run_symbol); }

static const struct print_case cases[] = {
	{ "literal", run_literal }, { "%d", run_int }, { "%llu", run_ull }, { "%#018llx", run_hex },
	{ "%s", run_str }, { "log line", run_logline }, { "%pS", run_symbol },
};

static void print_engine_cycles_per_call(struct ktest *t)
{
	char buf[128];
	for (const auto &c : cases) {
		c.run(buf, sizeof(buf));
		u64 start = rdtsc_ordered();
		for (int i = 0; i < ROUNDS; i++)
			c.run(buf, sizeof(buf));
		u64 cycles = rdtsc_ordered() - start;
		pr_info("printbench: %-10s %llu cycles per call\n", c.name, cycles / ROUNDS);
	}
	KTEST_EXPECT(t, true);
}

KTEST_SUITE(printbench, KTEST_CASE(print_engine_cycles_per_call));
