/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* State shared by the clock-event, tick and dynamic-tick code. */
#include <tarvo/kernel.h>
#ifndef printk_deferred
#define printk_deferred _printk_deferred
#endif
#include <tarvo/tick.h>
#include <tarvo/percpu.h>
#include <tarvo/spinlock.h>

DECLARE_PER_CPU(struct tick_device, tick_cpu_device);
DECLARE_PER_CPU(struct tick_sched, tick_cpu_sched);
extern raw_spinlock_t clockevents_lock;

void tick_setup_device(struct tick_device *td, struct clock_event_device *newdev, int cpu);
void tick_periodic(int cpu);
void tick_oneshot_notify(void);
void tick_set_periodic_handler(struct clock_event_device *dev, int broadcast);
int tick_check_broadcast_device(struct clock_event_device *curdev, struct clock_event_device *newdev);
ktime_t tick_init_jiffy_update(void);
void tick_do_update_jiffies64(ktime_t now);

static inline int tick_device_is_functional(struct clock_event_device *dev)
{
	return !(dev->features & CE_FEAT_DUMMY);
}
int __tick_broadcast_oneshot_control(enum tick_broadcast_state state);
void tick_handle_periodic_broadcast(struct clock_event_device *dev);
extern "C" void calc_global_load(void);
extern "C" void profile_tick(int type);
