/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Test helpers for the lock suites: start a kernel thread on a function and
 * let the others run until a condition holds (the scheduler only switches
 * where a task gives the processor up).
 */
#include <tarvo/sched.h>

#define ktest_spawn(fn, arg) kernel_thread([](void *a) -> int { fn(a); return 0; }, (void *)(arg), "ktest", 0)

template <typename F>
static inline bool ktest_yield_until(F cond, int rounds = 1000)
{
	while (!cond()) {
		if (!rounds--)
			return false;
		schedule();
	}
	return true;
}

/* Let every runnable thread run until it blocks again. */
static inline void ktest_let_run(int rounds = 20)
{
	while (rounds--)
		schedule();
}
