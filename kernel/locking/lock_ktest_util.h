/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Test helpers for the lock suites: start a kernel thread on a function and
 * let the others run until a condition holds. While it waits the test
 * thread drops to the idle policy and yields, so that every other runnable
 * thread gets the processor before it runs again.
 */
#include <tarvo/sched.h>
#include <tarvo/jiffies.h>

#define ktest_spawn(fn, arg) kernel_thread([](void *a) -> int { fn(a); return 0; }, (void *)(arg), "ktest", 0)

class ktest_background {
public:
	ktest_background()
	{
		struct sched_attr attr = {};
		attr.sched_policy = SCHED_IDLE;
		sched_setattr_nocheck(current, &attr);
	}
	~ktest_background() { sched_set_normal(current, 0); }
};

/* At least rounds yields; past them, up to two seconds more, since the
 * threads waited for may run on other processors and yielding here then
 * gives them nothing. */
template <typename F>
static inline bool ktest_yield_until(F cond, int rounds = 1000)
{
	ktest_background bg;
	unsigned long deadline = 0;
	while (!cond()) {
		if (rounds > 0) {
			rounds--;
		} else if (!deadline) {
			deadline = jiffies + 2 * HZ;
		} else if (time_after(jiffies, deadline)) {
			return false;
		}
		yield();
	}
	return true;
}

/* Let every runnable thread run until it blocks again. */
static inline void ktest_let_run(int rounds = 20)
{
	ktest_background bg;
	while (rounds--)
		yield();
}
