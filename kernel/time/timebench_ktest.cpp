// SPDX-License-Identifier: GPL-2.0
/*
 * Costs of the time paths against floors built into the same image: a
 * clock read against a bare counter read with its scaling, arming and
 * cancelling a wheel timer against a hash-list add and delete, arming and
 * cancelling an hrtimer against a timer-queue insert and erase. Under
 * instruction counting a TSC cycle is one instruction.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/timerqueue.h>
#include <tarvo/list.h>
#include <asm/processor.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define ROUNDS 20000

static void report(const char *name, u64 cycles, u64 floor)
{
	pr_info("timebench: %-28s %llu.%02llu per op, floor %llu.%02llu, ratio %llu.%02llu\n", name,
		cycles / ROUNDS, cycles % ROUNDS * 100 / ROUNDS, floor / ROUNDS, floor % ROUNDS * 100 / ROUNDS,
		floor ? cycles / floor : 0, floor ? cycles % floor * 100 / floor : 0);
}

static u64 sink;

static void clock_read_against_scaled_counter(struct ktest *t)
{
	const u32 mult = 4194304, shift = 22;
	u64 start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++)
		sink += (u64)ktime_get();
	u64 cost = rdtsc_ordered() - start;

	start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++) {
		asm volatile("" ::: "memory");
		sink += (rdtsc() * mult) >> shift;
	}
	u64 floor = rdtsc_ordered() - start;
	report("ktime_get", cost, floor);
	KTEST_EXPECT(t, cost > 0);
}

static void nop_timer(struct timer_list *t) {}

static void wheel_arm_cancel_against_hlist(struct ktest *t)
{
	struct timer_list timer;
	struct hlist_head head = HLIST_HEAD_INIT;
	struct hlist_node node;

	timer_setup(&timer, nop_timer, 0);
	u64 start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++) {
		timer.expires = jiffies + 100 + (i & 7);
		add_timer(&timer);
		timer_delete(&timer);
	}
	u64 cost = rdtsc_ordered() - start;

	start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++) {
		hlist_add_head(&node, &head);
		asm volatile("" ::: "memory");
		hlist_del_init(&node);
	}
	u64 floor = rdtsc_ordered() - start;
	report("add_timer+timer_delete", cost, floor);
	KTEST_EXPECT(t, cost > 0);
}

static enum hrtimer_restart nop_hrtimer(struct hrtimer *t)
{
	return HRTIMER_NORESTART;
}

static void hrtimer_arm_cancel_against_timerqueue(struct ktest *t)
{
	struct hrtimer timer;
	struct timerqueue_head head;
	struct timerqueue_node node;

	hrtimer_init(&timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
	timer.function = nop_hrtimer;
	ktime_t far = ktime_get() + 10 * NSEC_PER_SEC;
	u64 start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++) {
		hrtimer_start(&timer, far + i, HRTIMER_MODE_ABS);
		hrtimer_cancel(&timer);
	}
	u64 cost = rdtsc_ordered() - start;

	timerqueue_init_head(&head);
	timerqueue_init(&node);
	start = rdtsc_ordered();
	for (int i = 0; i < ROUNDS; i++) {
		node.expires = far + i;
		timerqueue_add(&head, &node);
		timerqueue_del(&head, &node);
	}
	u64 floor = rdtsc_ordered() - start;
	report("hrtimer_start+hrtimer_cancel", cost, floor);
	KTEST_EXPECT(t, cost > 0);
}

/* ---- clock_gettime as a system call against the null system call ---- */

/* arg: loop count; data[0] the call, data[1] its first argument, the
 * timespec at data[2]. */
RING3_FN static void r3_call_loop(unsigned long n)
{
	long nr = r3_data()[0], a1 = r3_data()[1];
	long ts = (long)&r3_data()[2];
	for (unsigned long i = 0; i < n; i++)
		r3_syscall2(nr, a1, ts);
	r3_exit(0);
}

static u64 run_user_loop(unsigned long n, long nr, long a1)
{
	struct ring3_space *s = ring3_space_create();
	if (!s)
		return 0;
	((long *)ring3_data(s))[0] = nr;
	((long *)ring3_data(s))[1] = a1;
	unsigned long entry = ring3_load(s, (const void *)r3_call_loop);
	u64 t0 = ktime_get_ns();
	struct ring3_task *task = ring3_spawn(s, entry, n);
	ring3_wait(task);
	u64 t1 = ktime_get_ns();
	ring3_task_free(task);
	ring3_space_destroy(s);
	return t1 - t0;
}

/* Under instruction counting a guest nanosecond is one instruction. */
static void clock_gettime_against_null_syscall(struct ktest *t)
{
	const unsigned long loops = ROUNDS;
	u64 mono = run_user_loop(loops, 228, CLOCK_MONOTONIC) - run_user_loop(0, 228, CLOCK_MONOTONIC);
	u64 coarse = run_user_loop(loops, 228, CLOCK_MONOTONIC_COARSE) -
		     run_user_loop(0, 228, CLOCK_MONOTONIC_COARSE);
	u64 null = run_user_loop(loops, 39, 0) - run_user_loop(0, 39, 0);
	report("clock_gettime(MONOTONIC) call", mono, null);
	report("clock_gettime(MONO_COARSE) call", coarse, null);
	KTEST_EXPECT(t, mono > 0 && null > 0);
}

KTEST_SUITE(timebench,
	    KTEST_CASE(clock_read_against_scaled_counter),
	    KTEST_CASE(wheel_arm_cancel_against_hlist),
	    KTEST_CASE(hrtimer_arm_cancel_against_timerqueue),
	    KTEST_CASE(clock_gettime_against_null_syscall));
