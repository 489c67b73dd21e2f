// SPDX-License-Identifier: GPL-2.0
/*
 * The timer list report read through its sequence operations: header,
 * one section per processor with its active timers, then the tick devices.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/cpumask.h>
#include <tarvo/hrtimer.h>
#include <tarvo/seq_file.h>
#include "timer_list.h"

#define REPORT_SIZE (64 * 1024)

static enum hrtimer_restart timer_list_probe_fn(struct hrtimer *t)
{
	return HRTIMER_NORESTART;
}

/* Reads positions [from, ...) into m; returns how many there were. */
static int read_report(struct seq_file *m, struct timer_list_iter *iter, loff_t from)
{
	loff_t pos = from;
	int n = 0;

	m->private_ = iter;
	for (void *p = timer_list_start(m, &pos); p; p = timer_list_next(m, p, &pos)) {
		timer_list_show(m, p);
		n++;
	}
	timer_list_stop(m, nullptr);
	return n;
}

static void report_lists_timers_and_tick_devices(struct ktest *t)
{
	char *buf = (char *)kzalloc(REPORT_SIZE, GFP_KERNEL);
	struct timer_list_iter iter = {};
	struct seq_file m;
	struct hrtimer probe;

	KTEST_EXPECT(t, buf);
	if (!buf)
		return;
	hrtimer_init(&probe, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	probe.function = timer_list_probe_fn;
	hrtimer_start(&probe, ms_to_ktime(10000), HRTIMER_MODE_REL);

	seq_file_init(&m, buf, REPORT_SIZE);
	int sections = read_report(&m, &iter, 0);
	KTEST_EXPECT(t, !seq_has_overflowed(&m));
	/* Header, each CPU, the tick-device header, each CPU's device. */
	KTEST_EXPECT_EQ(t, sections, 2 + 2 * (int)num_online_cpus());
	KTEST_EXPECT(t, !strncmp(buf, "Timer List Version: v0.9\nHRTIMER_MAX_CLOCK_BASES: 8\nnow at ", 59));
	KTEST_EXPECT(t, strstr(buf, "\ncpu: 0\n clock 0:\n"));
	KTEST_EXPECT(t, strstr(buf, ", timer_list_probe_fn, S:01\n"));
	KTEST_EXPECT(t, strstr(buf, "\n  .hres_active    : "));
	KTEST_EXPECT(t, strstr(buf, "\nPer CPU device: 0\nClock Event Device: lapic\n"));
	KTEST_EXPECT(t, strstr(buf, "Broadcast device\nClock Event Device: "));
	KTEST_EXPECT(t, strstr(buf, "\ntick_broadcast_mask: "));
	KTEST_EXPECT(t, strstr(buf, "Wakeup Device: <NULL>\n"));
	hrtimer_cancel(&probe);

	/* Read on from a later position: the time of the first read stands. */
	u64 now = iter.now;
	seq_file_init(&m, buf, REPORT_SIZE);
	KTEST_EXPECT_EQ(t, read_report(&m, &iter, 1), sections - 1);
	KTEST_EXPECT_EQ(t, iter.now, now);
	KTEST_EXPECT(t, !strncmp(buf, "cpu: 0\n", 7));
	kfree(buf);
}

KTEST_SUITE(timer_list,
	KTEST_CASE(report_lists_timers_and_tick_devices));
