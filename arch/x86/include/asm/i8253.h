/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/spinlock.h>

struct clock_event_device;
extern raw_spinlock_t i8253_lock;
extern struct clock_event_device i8253_clockevent;
void clockevent_i8253_init(bool oneshot);
void clockevent_i8253_disable(void);
bool pit_timer_init(void);
