// SPDX-License-Identifier: GPL-2.0
/* Processor signatures, digit counts and layout entropy. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <asm/cpu.h>
#include <asm/cache-smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/smp.h>

static void signatures_decode(struct ktest *t)
{
	static const struct {
		unsigned sig, family, model, stepping;
	} cases[] = {
		{ 0x000906ea, 6, 0x9e, 10 },	/* extended model counts from family 6 */
		{ 0x00a20f12, 0x19, 0x21, 2 },	/* family 15 adds the extended family */
		{ 0x00000f41, 0xf, 0x4, 1 },
		{ 0x00050654, 6, 0x55, 4 },
		{ 0x000f0553, 5, 5, 3 },	/* below 6 the extended model is ignored */
	};
	for (auto &c : cases) {
		KTEST_EXPECT_EQ(t, x86_family(c.sig), c.family);
		KTEST_EXPECT_EQ(t, x86_model(c.sig), c.model);
		KTEST_EXPECT_EQ(t, x86_stepping(c.sig), c.stepping);
	}
}

static void digits_count_the_sign(struct ktest *t)
{
	static const struct {
		int val, digits;
	} cases[] = {
		{ 0, 1 }, { 9, 1 }, { 10, 2 }, { -10, 3 }, { -1, 2 }, { 999999999, 9 }, { 1000000000, 10 },
		{ 2147483647, 10 }, { -2147483647 - 1, 11 },
	};
	for (auto &c : cases)
		KTEST_EXPECT_EQ(t, num_digits(c.val), c.digits);
}

static void layout_entropy_varies(struct ktest *t)
{
	unsigned long a = kaslr_get_random_long(nullptr);
	unsigned long b = kaslr_get_random_long(nullptr);
	KTEST_EXPECT(t, a != b);
}

/* Every online processor answers the call; a processor that does not exist is an error. */
static void caches_are_written_back_on_other_processors(struct ktest *t)
{
	unsigned int cpu;
	for_each_online_cpu(cpu)
		KTEST_EXPECT_EQ(t, wbinvd_on_cpu(cpu), 0);
	KTEST_EXPECT(t, wbinvd_on_cpu(nr_cpu_ids) < 0);
	KTEST_EXPECT_EQ(t, wbinvd_on_all_cpus(), 0);
}

KTEST_SUITE(cpu_services, KTEST_CASE(signatures_decode), KTEST_CASE(digits_count_the_sign),
	    KTEST_CASE(layout_entropy_varies), KTEST_CASE(caches_are_written_back_on_other_processors));
