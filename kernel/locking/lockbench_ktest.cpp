// SPDX-License-Identifier: GPL-2.0
/*
 * Cost of the lock, RCU and futex fast paths against minimal floors built
 * into the same image. Not a pass/fail test: boot with "ktest=lockbench"
 * under instruction counting (tests/qemu/run.py --icount) and read the
 * console; one emulated nanosecond is one instruction there.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/jiffies.h>
#include <tarvo/cpumask.h>
#include <tarvo/printk.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/rwsem.h>
#include <tarvo/rcupdate.h>
#include <asm/processor.h>
#include "kernel/futex/futex.h"

#define KTEST_BENCH_SUITE KTEST_SUITE

extern unsigned int tsc_khz;

static constexpr unsigned long ROUNDS = 100000;

/* Emulated nanoseconds (instructions under counting) times 100, per round. */
static unsigned long per_op(u64 cycles, unsigned long rounds)
{
	return (unsigned long)(cycles * 100000000ULL / tsc_khz / rounds);
}

static void report(const char *what, unsigned long v, const char *floor, unsigned long base)
{
	pr_info("lockbench: %-28s %5lu.%02lu ns/op, %3lu.%02lu x %s\n", what, v / 100, v % 100,
		base ? v / base : 0, base ? v * 100 / base % 100 : 0, floor);
}

template <typename F>
static u64 time_rounds(F fn, unsigned long rounds = ROUNDS)
{
	u64 t0 = rdtsc_ordered();
	for (unsigned long i = 0; i < rounds; i++)
		fn();
	return rdtsc_ordered() - t0;
}

static u32 floor_word;
static long floor_long;

static noinline void floor_cmpxchg_store(void)
{
	u32 z = 0;
	__atomic_compare_exchange_n(&floor_word, &z, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
	__atomic_store_n((u8 *)&floor_word, 0, __ATOMIC_RELEASE);
}

static noinline void floor_cmpxchg_pair(void)
{
	long z = 0, c = (long)current;
	__atomic_compare_exchange_n(&floor_long, &z, c, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
	__atomic_compare_exchange_n(&floor_long, &c, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

static noinline void floor_empty(void) { barrier(); }

static noinline void rcu_reader(void)
{
	rcu_read_lock();
	rcu_read_unlock();
}

static void bench_lock_fast_paths(struct ktest *t)
{
	static DEFINE_SPINLOCK(sl);
	static DEFINE_MUTEX(m);
	static DECLARE_RWSEM(sem);

	unsigned long f1 = per_op(time_rounds(floor_cmpxchg_store), ROUNDS);
	unsigned long f2 = per_op(time_rounds(floor_cmpxchg_pair), ROUNDS);
	unsigned long f3 = per_op(time_rounds(floor_empty), ROUNDS);

	report("floor: cmpxchg + store", f1, "itself", f1);
	report("spin_lock + spin_unlock", per_op(time_rounds([] { spin_lock(&sl); spin_unlock(&sl); }), ROUNDS),
	       "cmpxchg + store", f1);
	report("floor: cmpxchg pair", f2, "itself", f2);
	report("mutex_lock + mutex_unlock", per_op(time_rounds([] { mutex_lock(&m); mutex_unlock(&m); }), ROUNDS),
	       "cmpxchg pair", f2);
	report("down_write + up_write", per_op(time_rounds([] { down_write(&sem); up_write(&sem); }), ROUNDS),
	       "cmpxchg pair", f2);
	report("down_read + up_read", per_op(time_rounds([] { down_read(&sem); up_read(&sem); }), ROUNDS),
	       "cmpxchg pair", f2);
	report("floor: empty call", f3, "itself", f3);
	report("rcu_read_lock + unlock", per_op(time_rounds(rcu_reader), ROUNDS), "empty call", f3);
	report("FUTEX_WAKE, no waiter",
	       per_op(time_rounds([] { do_futex((u32 __user *)0x10000, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
						nullptr, 0, 0); }), ROUNDS),
	       "empty call", f3);
}

static int cb_count;
static void bench_cb(struct rcu_head *) { cb_count++; }

static void bench_grace_periods(struct ktest *t)
{
	static struct rcu_head heads[1000];
	const unsigned long gps = 100;

	/* Normal grace periods: boot-time expediting is still in force while suites run. */
	rcu_unexpedite_gp();
	unsigned long j0 = jiffies;
	u64 c = time_rounds([] { synchronize_rcu(); }, gps);
	unsigned long j = jiffies - j0;
	rcu_expedite_gp();
	pr_info("lockbench: synchronize_rcu latency          %lu ns, %lu.%02lu ticks (%u CPUs)\n",
		per_op(c, gps) / 100, j / gps, j * 100 / gps % 100, num_online_cpus());
	c = time_rounds([] { synchronize_rcu_expedited(); }, gps);
	pr_info("lockbench: synchronize_rcu_expedited        %lu ns\n", per_op(c, gps) / 100);

	cb_count = 0;
	u64 t0 = rdtsc_ordered();
	for (int i = 0; i < 1000; i++)
		call_rcu(&heads[i], bench_cb);
	rcu_barrier();
	c = rdtsc_ordered() - t0;
	pr_info("lockbench: call_rcu + invocation            %lu ns per callback (%d run)\n", per_op(c, 1000) / 100,
		cb_count);
}

KTEST_BENCH_SUITE(lockbench,
	KTEST_CASE(bench_lock_fast_paths),
	KTEST_CASE(bench_grace_periods));
