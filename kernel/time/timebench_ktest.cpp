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

KTEST_SUITE(timebench,
	    KTEST_CASE(clock_read_against_scaled_counter),
	    KTEST_CASE(wheel_arm_cancel_against_hlist),
	    KTEST_CASE(hrtimer_arm_cancel_against_timerqueue));
