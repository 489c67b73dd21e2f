// SPDX-License-Identifier: GPL-2.0
/*
 * The real-time clock class: clock chips register here as "rtc0", "rtc1" ...,
 * code that cares about every clock (the alarm timers) hears of each one,
 * and timers on a clock's alarm are kept in order so that the earliest is
 * the one programmed into the chip.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/list.h>
#include <tarvo/mutex.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/time.h>
#include <tarvo/module.h>
#include <tarvo/bitops.h>
#include <tarvo/rtc_class.h>

static DEFINE_MUTEX(rtc_class_lock);
static LIST_HEAD(rtc_devices);
static LIST_HEAD(rtc_interfaces);
static int rtc_next_id;

/* ---- calendar conversions ---- */

void rtc_time64_to_tm(time64_t time, struct rtc_time *tm)
{
	struct tm t;

	time64_to_tm(time, 0, &t);
	tm->tm_sec = t.tm_sec;
	tm->tm_min = t.tm_min;
	tm->tm_hour = t.tm_hour;
	tm->tm_mday = t.tm_mday;
	tm->tm_mon = t.tm_mon;
	tm->tm_year = (int)t.tm_year;
	tm->tm_wday = t.tm_wday;
	tm->tm_yday = t.tm_yday;
	tm->tm_isdst = 0;
}

time64_t rtc_tm_to_time64(const struct rtc_time *tm)
{
	return mktime64((unsigned int)(tm->tm_year + 1900), (unsigned int)(tm->tm_mon + 1), (unsigned int)tm->tm_mday,
			(unsigned int)tm->tm_hour, (unsigned int)tm->tm_min, (unsigned int)tm->tm_sec);
}

static int rtc_month_days(int month, int year)
{
	static const unsigned char days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;

	return days[month] + (leap && month == 1);
}

int rtc_valid_tm(const struct rtc_time *tm)
{
	if (tm->tm_year < 70 || tm->tm_mon < 0 || tm->tm_mon > 11 || tm->tm_mday < 1 ||
	    tm->tm_mday > rtc_month_days(tm->tm_mon, tm->tm_year + 1900) || tm->tm_hour < 0 || tm->tm_hour > 23 ||
	    tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 59)
		return -EINVAL;
	return 0;
}

ktime_t rtc_tm_to_ktime(struct rtc_time tm)
{
	return ktime_set(rtc_tm_to_time64(&tm), 0);
}

struct rtc_time rtc_ktime_to_tm(ktime_t kt)
{
	struct rtc_time ret;
	s64 secs = kt / NSEC_PER_SEC;

	/* Whole seconds, rounded towards the past. */
	if (kt < 0 && kt % NSEC_PER_SEC)
		secs--;
	rtc_time64_to_tm(secs, &ret);
	return ret;
}

/* ---- registration ---- */

int rtc_register_device(struct rtc_device *rtc)
{
	struct class_interface *intf;

	if (!rtc->ops)
		return -EINVAL;
	spin_lock_init(&rtc->lock);
	timerqueue_init_head(&rtc->timerqueue);
	mutex_lock(&rtc_class_lock);
	rtc->id = rtc_next_id++;
	snprintf(rtc->name, sizeof(rtc->name), "rtc%d", rtc->id);
	rtc->dev.init_name = rtc->name;
	rtc->registered = true;
	list_add_tail(&rtc->node, &rtc_devices);
	list_for_each_entry(intf, &rtc_interfaces, node)
		if (intf->add_dev)
			intf->add_dev(&rtc->dev);
	mutex_unlock(&rtc_class_lock);
	pr_info("rtc %s: registered as %s\n", dev_name(rtc->dev.parent), rtc->name);
	return 0;
}

void rtc_unregister_device(struct rtc_device *rtc)
{
	struct class_interface *intf;

	mutex_lock(&rtc_class_lock);
	if (rtc->registered) {
		list_for_each_entry(intf, &rtc_interfaces, node)
			if (intf->remove_dev)
				intf->remove_dev(&rtc->dev);
		list_del(&rtc->node);
		rtc->registered = false;
	}
	mutex_unlock(&rtc_class_lock);
}

/* An interface hears of the clocks already there, then of each new one. */
int rtc_class_interface_register(struct class_interface *intf)
{
	struct rtc_device *rtc;

	mutex_lock(&rtc_class_lock);
	list_add_tail(&intf->node, &rtc_interfaces);
	if (intf->add_dev)
		list_for_each_entry(rtc, &rtc_devices, node)
			intf->add_dev(&rtc->dev);
	mutex_unlock(&rtc_class_lock);
	return 0;
}

void rtc_class_interface_unregister(struct class_interface *intf)
{
	mutex_lock(&rtc_class_lock);
	list_del(&intf->node);
	mutex_unlock(&rtc_class_lock);
}

struct rtc_device *rtc_class_open(const char *name)
{
	struct rtc_device *rtc, *found = nullptr;

	mutex_lock(&rtc_class_lock);
	list_for_each_entry(rtc, &rtc_devices, node)
		if (!strcmp(rtc->name, name) && try_module_get(rtc->owner)) {
			found = rtc;
			break;
		}
	mutex_unlock(&rtc_class_lock);
	return found;
}

void rtc_class_close(struct rtc_device *rtc)
{
	module_put(rtc->owner);
}

/* ---- time and alarm ---- */

int rtc_read_time(struct rtc_device *rtc, struct rtc_time *tm)
{
	if (!rtc->registered)
		return -ENODEV;
	if (!rtc->ops->read_time)
		return -EINVAL;
	int err = rtc->ops->read_time(rtc->dev.parent, tm);
	return err ? err : rtc_valid_tm(tm);
}

int rtc_set_time(struct rtc_device *rtc, struct rtc_time *tm)
{
	if (rtc_valid_tm(tm))
		return -EINVAL;
	if (!rtc->registered)
		return -ENODEV;
	if (!rtc->ops->set_time)
		return -EINVAL;
	return rtc->ops->set_time(rtc->dev.parent, tm);
}

int rtc_read_alarm(struct rtc_device *rtc, struct rtc_wkalrm *alrm)
{
	if (!rtc->registered)
		return -ENODEV;
	if (!rtc->ops->read_alarm)
		return -EINVAL;
	*alrm = {};
	return rtc->ops->read_alarm(rtc->dev.parent, alrm);
}

/* Puts the earliest timer into the chip, or switches the alarm off. */
static int rtc_program_first(struct rtc_device *rtc)
{
	struct timerqueue_node *next = timerqueue_getnext(&rtc->timerqueue);
	struct rtc_wkalrm alrm = {};

	if (!next)
		return rtc->ops->alarm_irq_enable ? rtc->ops->alarm_irq_enable(rtc->dev.parent, 0) : 0;
	if (!rtc->ops->set_alarm)
		return -EINVAL;
	alrm.enabled = 1;
	alrm.time = rtc_ktime_to_tm(next->expires);
	return rtc->ops->set_alarm(rtc->dev.parent, &alrm);
}

void rtc_timer_init(struct rtc_timer *timer, void (*f)(struct device *dev), struct device *dev)
{
	timerqueue_init(&timer->node);
	timer->enabled = 0;
	timer->period = 0;
	timer->func = f;
	timer->rtc_dev = dev;
}

int rtc_timer_start(struct rtc_device *rtc, struct rtc_timer *timer, ktime_t expires, ktime_t period)
{
	unsigned long flags;
	int err = 0;

	if (!rtc->registered)
		return -ENODEV;
	if (!test_bit(RTC_FEATURE_ALARM, &rtc->features))
		return -EINVAL;
	spin_lock_irqsave(&rtc->lock, flags);
	if (timer->enabled)
		timerqueue_del(&rtc->timerqueue, &timer->node);
	timer->node.expires = expires;
	timer->period = period;
	timer->enabled = 1;
	if (timerqueue_add(&rtc->timerqueue, &timer->node)) {
		err = rtc_program_first(rtc);
		if (err) {
			timerqueue_del(&rtc->timerqueue, &timer->node);
			timer->enabled = 0;
			rtc_program_first(rtc);
		}
	}
	spin_unlock_irqrestore(&rtc->lock, flags);
	return err;
}

void rtc_timer_cancel(struct rtc_device *rtc, struct rtc_timer *timer)
{
	unsigned long flags;

	spin_lock_irqsave(&rtc->lock, flags);
	if (timer->enabled) {
		bool first = timerqueue_getnext(&rtc->timerqueue) == &timer->node;

		timerqueue_del(&rtc->timerqueue, &timer->node);
		timer->enabled = 0;
		if (first && rtc->registered)
			rtc_program_first(rtc);
	}
	spin_unlock_irqrestore(&rtc->lock, flags);
}
