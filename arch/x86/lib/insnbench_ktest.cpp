// SPDX-License-Identifier: GPL-2.0
/*
 * Decoder cost per instruction over a mixed table of encodings, against a
 * floor that only reads the same bytes: run by hand with
 * tests/qemu/run.py --icount --ktest insnbench (one nanosecond of guest
 * time per instruction).
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <asm/insn.h>

#define BENCH_LOOPS 2000

struct bench_insn {
	u8 len;
	u8 bytes[15];
};

/* Plain moves and branches as compiled code has them, with a share of
 * prefixes, SIB forms, immediates and VEX/EVEX encodings. */
static const struct bench_insn mix[] = {
	{ 1, { 0x55 } },
	{ 3, { 0x48, 0x89, 0xe5 } },
	{ 5, { 0x48, 0x8b, 0x44, 0x24, 0x08 } },
	{ 6, { 0x8b, 0x05, 0x10, 0, 0, 0 } },
	{ 5, { 0xe8, 1, 2, 3, 4 } },
	{ 2, { 0x74, 0x10 } },
	{ 6, { 0x0f, 0x84, 1, 2, 3, 4 } },
	{ 4, { 0x48, 0x83, 0xec, 0x20 } },
	{ 7, { 0x48, 0xc7, 0x00, 1, 2, 3, 4 } },
	{ 10, { 0x48, 0xb8, 1, 2, 3, 4, 5, 6, 7, 8 } },
	{ 8, { 0x4f, 0x8b, 0x8c, 0x9a, 0x78, 0x56, 0x34, 0x12 } },
	{ 5, { 0x0f, 0x1f, 0x44, 0, 0 } },
	{ 4, { 0xf3, 0x0f, 0x1e, 0xfa } },
	{ 3, { 0x0f, 0xb6, 0xc0 } },
	{ 5, { 0x66, 0x0f, 0x38, 0x00, 0xc1 } },
	{ 4, { 0xc5, 0xf9, 0x6f, 0xc1 } },
	{ 9, { 0xc4, 0xe2, 0x79, 0x18, 0x05, 0, 0, 0, 0 } },
	{ 8, { 0x62, 0xf1, 0xfd, 0x48, 0x58, 0x44, 0x24, 0x01 } },
	{ 1, { 0xc3 } },
	{ 3, { 0x41, 0xff, 0xd3 } },
};

static unsigned long sink;

static void __attribute__((__noinline__)) floor_loop(unsigned long loops)
{
	unsigned long sum = 0;

	for (unsigned long i = 0; i < loops; i++)
		for (const auto &m : mix) {
			const volatile u8 *b = m.bytes;
			for (int k = 0; k < m.len; k++)
				sum += b[k];
		}
	sink = sum;
}

static void __attribute__((__noinline__)) decode_loop(unsigned long loops)
{
	unsigned long sum = 0;
	struct insn insn;

	for (unsigned long i = 0; i < loops; i++)
		for (const auto &m : mix) {
			insn_decode(&insn, m.bytes, sizeof(m.bytes), INSN_MODE_64);
			sum += insn.length;
		}
	sink = sum;
}

static u64 per_insn(void (*fn)(unsigned long))
{
	u64 t0 = ktime_get();
	fn(BENCH_LOOPS);
	u64 t1 = ktime_get();
	fn(0);
	u64 t2 = ktime_get();
	return ((t1 - t0) - (t2 - t1)) / (BENCH_LOOPS * ARRAY_SIZE(mix));
}

static void decode_mixed_table(struct ktest *t)
{
	u64 floor = per_insn(floor_loop);
	u64 decode = per_insn(decode_loop);
	decode_loop(1);
	KTEST_EXPECT_EQ(t, sink, 99UL);	/* every length right */
	pr_info("insnbench: decode: %llu per insn, floor %llu, ratio %llu.%02llu\n", decode, floor,
		floor ? decode / floor : 0, floor ? (decode * 100 / floor) % 100 : 0);
}

KTEST_SUITE(insnbench, KTEST_CASE(decode_mixed_table));
