/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A per-CPU cycle counter that raises an NMI every `period` cycles: what
 * the hard-lockup detector needs of a performance-monitoring unit.
 */
#include <tarvo/types.h>

struct pt_regs;
struct watchdog_counter;

typedef void (*watchdog_overflow_fn)(struct watchdog_counter *event, struct pt_regs *regs);

struct watchdog_counter {
	unsigned int cpu;
	u64 period;
	/* Overflows since the handler last reset it (a throttling counter). */
	unsigned long interrupts;
	watchdog_overflow_fn overflow;
};

struct watchdog_counter_ops {
	/* On the CPU itself; null with *err set when no counter can be had. */
	struct watchdog_counter *(*create)(unsigned int cpu, u64 period, watchdog_overflow_fn fn, long *err);
	void (*enable)(struct watchdog_counter *event);
	void (*disable)(struct watchdog_counter *event);
	void (*release)(struct watchdog_counter *event);
};

/* Null on this machine unless a test installs a backend at boot. */
extern const struct watchdog_counter_ops *watchdog_counter_backend;

void watchdog_overflow_callback(struct watchdog_counter *event, struct pt_regs *regs);

/* The test backend: overflows are due from the TSC; polling delivers them. */
void watchdog_test_counter_poll(void);
