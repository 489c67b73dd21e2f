/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Real-time clock devices: the class every clock chip registers with, its
 * operations, and the timers that ride on a clock's alarm.
 */
#pragma once
#include <tarvo/rtc.h>

#include <tarvo/types.h>
#include <tarvo/time64.h>
#include <tarvo/ktime.h>
#include <tarvo/list.h>
#include <tarvo/spinlock.h>
#include <tarvo/timerqueue.h>
#include <tarvo/device.h>

struct module;

/* An alarm as a device holds it: the moment and whether it is armed. */
struct rtc_wkalrm {
	unsigned char enabled;
	unsigned char pending;
	struct rtc_time time;
};

struct rtc_class_ops {
	int (*read_time)(struct device *dev, struct rtc_time *tm);
	int (*set_time)(struct device *dev, struct rtc_time *tm);
	int (*read_alarm)(struct device *dev, struct rtc_wkalrm *alrm);
	int (*set_alarm)(struct device *dev, struct rtc_wkalrm *alrm);
	int (*alarm_irq_enable)(struct device *dev, unsigned int enabled);
};

/* A timed event on a clock's alarm; the earliest one is programmed. */
struct rtc_timer {
	struct timerqueue_node node;
	ktime_t period;
	void (*func)(struct device *dev);
	struct device *rtc_dev;
	int enabled;
};

#define RTC_FEATURE_ALARM 0
#define RTC_FEATURE_CNT 8

struct rtc_device {
	struct device dev;		/* named "rtcN"; parent is the hardware */
	struct module *owner;
	int id;
	char name[8];
	const struct rtc_class_ops *ops;
	unsigned long features;
	long set_offset_nsec;
	spinlock_t lock;		/* guards the timer queue */
	struct timerqueue_head timerqueue;
	bool registered;
	struct list_head node;
};

#define to_rtc_device(d) container_of(d, struct rtc_device, dev)

/* Code that wants to hear of every clock that registers. */
struct class_interface {
	struct list_head node;
	int (*add_dev)(struct device *dev);
	void (*remove_dev)(struct device *dev);
};

void rtc_time64_to_tm(time64_t time, struct rtc_time *tm);
time64_t rtc_tm_to_time64(const struct rtc_time *tm);
int rtc_valid_tm(const struct rtc_time *tm);
ktime_t rtc_tm_to_ktime(struct rtc_time tm);
struct rtc_time rtc_ktime_to_tm(ktime_t kt);

int rtc_register_device(struct rtc_device *rtc);
void rtc_unregister_device(struct rtc_device *rtc);
int rtc_class_interface_register(struct class_interface *intf);
void rtc_class_interface_unregister(struct class_interface *intf);
struct rtc_device *rtc_class_open(const char *name);
void rtc_class_close(struct rtc_device *rtc);

int rtc_read_time(struct rtc_device *rtc, struct rtc_time *tm);
int rtc_set_time(struct rtc_device *rtc, struct rtc_time *tm);
int rtc_read_alarm(struct rtc_device *rtc, struct rtc_wkalrm *alrm);
void rtc_timer_init(struct rtc_timer *timer, void (*f)(struct device *dev), struct device *dev);
int rtc_timer_start(struct rtc_device *rtc, struct rtc_timer *timer, ktime_t expires, ktime_t period);
void rtc_timer_cancel(struct rtc_device *rtc, struct rtc_timer *timer);
