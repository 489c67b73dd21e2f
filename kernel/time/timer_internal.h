/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* State shared by the timer wheel and its tick and test entry points. */
#include <tarvo/timer.h>
#include <tarvo/spinlock.h>
#include <tarvo/percpu.h>

enum {
	BASE_STD,
	BASE_DEF,
	NR_BASES,
};

struct timer_base {
	raw_spinlock_t lock;
	struct timer_list *running_timer;
	unsigned long clk;
	unsigned long next_expiry;
	unsigned int cpu;
	bool next_expiry_recalc;
	bool is_idle;
	bool timers_pending;
	unsigned long pending_map[WHEEL_SIZE / BITS_PER_LONG];
	struct hlist_head vectors[WHEEL_SIZE];
};

DECLARE_PER_CPU(struct timer_base, timer_bases[NR_BASES]);
extern bool timers_nohz_active;

void init_timer_cpu(int cpu);
bool timers_due(void);
/* The earlier of the wheel's answer and the next hrtimer event. */
extern "C" u64 cmp_next_hrtimer_event(u64 basem, u64 expires);
int __mod_timer_notpending(struct timer_list *timer);
