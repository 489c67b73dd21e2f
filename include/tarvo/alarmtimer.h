/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Timers on the real-time and boot-time clocks that also wake the machine
 * from system sleep: while it runs they are high-resolution timers, and at
 * suspend the earliest is handed to the real-time clock's alarm.
 */
#include <tarvo/types.h>
#include <tarvo/ktime.h>
#include <tarvo/hrtimer.h>
#include <tarvo/timerqueue.h>

enum alarmtimer_type {
	ALARM_REALTIME,
	ALARM_BOOTTIME,
	ALARM_NUMTYPE,
	/* Only label an alarm sleep cut short by freezing. */
	ALARM_REALTIME_FREEZER,
	ALARM_BOOTTIME_FREEZER,
};

enum alarmtimer_restart {
	ALARMTIMER_NORESTART,
	ALARMTIMER_RESTART,
};

#define ALARMTIMER_STATE_INACTIVE 0x00
#define ALARMTIMER_STATE_ENQUEUED 0x01

struct alarm {
	struct timerqueue_node node;
	struct hrtimer timer;
	enum alarmtimer_restart (*function)(struct alarm *, ktime_t now);
	enum alarmtimer_type type;
	int state;
	void *data;
};

struct device;
struct rtc_device;

void alarm_init(struct alarm *alarm, enum alarmtimer_type type,
		enum alarmtimer_restart (*function)(struct alarm *, ktime_t));
void alarm_start(struct alarm *alarm, ktime_t start);
void alarm_start_relative(struct alarm *alarm, ktime_t start);
void alarm_restart(struct alarm *alarm);
int alarm_try_to_cancel(struct alarm *alarm);
int alarm_cancel(struct alarm *alarm);
u64 alarm_forward(struct alarm *alarm, ktime_t now, ktime_t interval);
u64 alarm_forward_now(struct alarm *alarm, ktime_t interval);
ktime_t alarm_expires_remaining(const struct alarm *alarm);
struct rtc_device *alarmtimer_get_rtcdev(void);

/* From the real-time clock class and system sleep. */
int alarmtimer_rtc_add_device(struct device *dev);
int alarmtimer_suspend(struct device *dev);
int alarmtimer_resume(struct device *dev);

extern const struct k_clock alarm_clock;
