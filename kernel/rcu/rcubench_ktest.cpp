// SPDX-License-Identifier: GPL-2.0
/*
 * Cost of the RCU read side against an empty loop: the loop body is
 * rcu_read_lock and rcu_read_unlock inlined, once and nested, and the floor
 * is the same loop with nothing in it. Not a pass/fail test: boot with
 * "ktest=rcubench" under instruction counting (tests/qemu/run.py --icount)
 * and read the console; one emulated nanosecond is one instruction there.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/printk.h>
#include <tarvo/rcupdate.h>
#include <asm/processor.h>

#define KTEST_BENCH_SUITE KTEST_SUITE

extern unsigned int tsc_khz;

static constexpr unsigned long ROUNDS = 100000;

/* Emulated nanoseconds (instructions under counting) times 100, per round. */
static unsigned long per_op(u64 cycles)
{
	return (unsigned long)(cycles * 100000000ULL / tsc_khz / ROUNDS);
}

static void report(const char *what, unsigned long v, unsigned long base)
{
	pr_info("rcubench: %-32s %5lu.%02lu ns/op, %3lu.%02lu x empty loop\n", what, v / 100, v % 100,
		base ? v / base : 0, base ? v * 100 / base % 100 : 0);
}

/* Each loop is its own function so that the compiler lays them out alike. */
static noinline u64 loop_empty(void)
{
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < ROUNDS; i++)
		barrier();
	return rdtsc_ordered() - t0;
}

static noinline u64 loop_reader(void)
{
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < ROUNDS; i++) {
		rcu_read_lock();
		rcu_read_unlock();
	}
	return rdtsc_ordered() - t0;
}

static noinline u64 loop_nested_reader(void)
{
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < ROUNDS; i++) {
		rcu_read_lock();
		rcu_read_lock();
		rcu_read_unlock();
		rcu_read_unlock();
	}
	return rdtsc_ordered() - t0;
}

static void bench_read_side(struct ktest *t)
{
	unsigned long floor = per_op(loop_empty());

	report("floor: empty loop", floor, floor);
	report("rcu_read_lock + unlock", per_op(loop_reader()), floor);
	report("rcu_read_lock + unlock, nested", per_op(loop_nested_reader()), floor);
}

KTEST_BENCH_SUITE(rcubench,
	KTEST_CASE(bench_read_side));
