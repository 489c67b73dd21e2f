// SPDX-License-Identifier: GPL-2.0
/*
 * The CMOS clock as the persistent clock: read at boot, written by the NTP
 * synchronisation. It also registers as a real-time clock device whose
 * alarm (seconds, minutes, hours) can wake the machine.
 */
#include <tarvo/kernel.h>
#include <tarvo/spinlock.h>
#include <tarvo/time.h>
#include <tarvo/timekeeping.h>
#include <tarvo/bcd.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/module.h>
#include <tarvo/bitops.h>
#include <tarvo/rtc_class.h>
#include <asm/io.h>
#include <asm/x86_init.h>

DEFINE_SPINLOCK(rtc_lock);

#define RTC_SECONDS 0
#define RTC_SECONDS_ALARM 1
#define RTC_MINUTES 2
#define RTC_MINUTES_ALARM 3
#define RTC_HOURS 4
#define RTC_HOURS_ALARM 5
#define RTC_DAY_OF_MONTH 7
#define RTC_MONTH 8
#define RTC_YEAR 9
#define RTC_FREQ_SELECT 10
#define RTC_UIP 0x80
#define RTC_CONTROL 11
#define RTC_DM_BINARY 0x04
#define RTC_24H 0x02
#define RTC_AIE 0x20
#define RTC_INTR_FLAGS 12

unsigned char rtc_cmos_read(unsigned char addr)
{
	outb(addr, 0x70);
	return inb(0x71);
}

void rtc_cmos_write(unsigned char val, unsigned char addr)
{
	outb(addr, 0x70);
	outb(val, 0x71);
}

struct cmos_time {
	unsigned int sec, min, hour, mday, mon, year;
	unsigned char ctrl;
};

static bool cmos_read_once(struct cmos_time *t)
{
	/* Not while an update is in progress. */
	for (int i = 0; i < 1000 && (rtc_cmos_read(RTC_FREQ_SELECT) & RTC_UIP); i++)
		;
	if (rtc_cmos_read(RTC_FREQ_SELECT) & RTC_UIP)
		return false;
	t->sec = rtc_cmos_read(RTC_SECONDS);
	t->min = rtc_cmos_read(RTC_MINUTES);
	t->hour = rtc_cmos_read(RTC_HOURS);
	t->mday = rtc_cmos_read(RTC_DAY_OF_MONTH);
	t->mon = rtc_cmos_read(RTC_MONTH);
	t->year = rtc_cmos_read(RTC_YEAR);
	t->ctrl = rtc_cmos_read(RTC_CONTROL);
	return true;
}

/* An hour register: BCD or binary, 12-hour with bit 7 for PM or 24-hour. */
static unsigned int cmos_hour_decode(unsigned char v, unsigned char ctrl)
{
	unsigned int h = (ctrl & RTC_DM_BINARY) ? (v & 0x7f) : _bcd2bin((u8)(v & 0x7f));

	if (!(ctrl & RTC_24H))
		h = (h % 12) + ((v & 0x80) ? 12 : 0);
	return h;
}

/* The chip's date and time, decoded; -EIO when it never settles. */
static int cmos_read_tm(struct rtc_time *tm)
{
	struct cmos_time a, b;
	unsigned long flags;
	bool ok;

	spin_lock_irqsave(&rtc_lock, flags);
	/* Read until two reads agree, so no field changed in between. */
	ok = cmos_read_once(&a);
	for (int tries = 0; ok && tries < 10; tries++) {
		ok = cmos_read_once(&b);
		if (ok && !__builtin_memcmp(&a, &b, sizeof(a)))
			break;
		a = b;
	}
	spin_unlock_irqrestore(&rtc_lock, flags);

	if (!ok)
		return -EIO;
	a.hour = cmos_hour_decode((unsigned char)a.hour, a.ctrl);
	if (!(a.ctrl & RTC_DM_BINARY)) {
		a.sec = _bcd2bin((u8)a.sec);
		a.min = _bcd2bin((u8)a.min);
		a.mday = _bcd2bin((u8)a.mday);
		a.mon = _bcd2bin((u8)a.mon);
		a.year = _bcd2bin((u8)a.year);
	}
	a.year += a.year < 70 ? 2000 : 1900;
	*tm = {};
	tm->tm_sec = (int)a.sec;
	tm->tm_min = (int)a.min;
	tm->tm_hour = (int)a.hour;
	tm->tm_mday = (int)a.mday;
	tm->tm_mon = (int)a.mon - 1;
	tm->tm_year = (int)a.year - 1900;
	return 0;
}

int mach_get_cmos_time(struct timespec64 *now)
{
	struct rtc_time tm;

	if (cmos_read_tm(&tm)) {
		pr_err("Unable to read current time from RTC\n");
		now->tv_sec = now->tv_nsec = 0;
		return -EIO;
	}
	now->tv_sec = mktime64((unsigned int)tm.tm_year + 1900, (unsigned int)tm.tm_mon + 1, (unsigned int)tm.tm_mday,
			       (unsigned int)tm.tm_hour, (unsigned int)tm.tm_min, (unsigned int)tm.tm_sec);
	now->tv_nsec = 0;
	return 0;
}

int mach_set_cmos_time(const struct timespec64 *now)
{
	struct tm tm;
	unsigned long flags;
	unsigned char ctrl;

	time64_to_tm(now->tv_sec, 0, &tm);
	if (tm.tm_year < 70 || tm.tm_year >= 170) {
		pr_err("%s: Invalid RTC value: write of %llx to RTC failed\n", __func__,
		       (unsigned long long)now->tv_sec);
		return -EINVAL;
	}
	spin_lock_irqsave(&rtc_lock, flags);
	ctrl = rtc_cmos_read(RTC_CONTROL);
	auto enc = [&](unsigned int v) -> unsigned char {
		return (ctrl & RTC_DM_BINARY) ? (unsigned char)v : _bin2bcd((u8)v);
	};
	rtc_cmos_write(ctrl | 0x80, RTC_CONTROL);
	rtc_cmos_write(enc((unsigned int)tm.tm_sec), RTC_SECONDS);
	rtc_cmos_write(enc((unsigned int)tm.tm_min), RTC_MINUTES);
	rtc_cmos_write(enc((unsigned int)tm.tm_hour), RTC_HOURS);
	rtc_cmos_write(enc((unsigned int)tm.tm_mday), RTC_DAY_OF_MONTH);
	rtc_cmos_write(enc((unsigned int)tm.tm_mon + 1), RTC_MONTH);
	rtc_cmos_write(enc((unsigned int)(tm.tm_year % 100)), RTC_YEAR);
	rtc_cmos_write(ctrl & ~0x80, RTC_CONTROL);
	spin_unlock_irqrestore(&rtc_lock, flags);
	return 0;
}

void read_persistent_clock64(struct timespec64 *ts)
{
	x86_platform.get_wallclock(ts);
}

int update_persistent_clock64(struct timespec64 now)
{
	return x86_platform.set_wallclock(&now);
}

/* ---- the chip as a real-time clock device ---- */

static int cmos_rtc_read_time(struct device *dev, struct rtc_time *tm)
{
	return cmos_read_tm(tm);
}

static int cmos_rtc_set_time(struct device *dev, struct rtc_time *tm)
{
	struct timespec64 ts = { rtc_tm_to_time64(tm), 0 };

	return mach_set_cmos_time(&ts);
}

/* The alarm matches seconds, minutes and hours: it fires within a day. */
static int cmos_rtc_read_alarm(struct device *dev, struct rtc_wkalrm *alrm)
{
	unsigned long flags;

	spin_lock_irqsave(&rtc_lock, flags);
	unsigned char ctrl = rtc_cmos_read(RTC_CONTROL);
	unsigned char sec = rtc_cmos_read(RTC_SECONDS_ALARM);
	unsigned char min = rtc_cmos_read(RTC_MINUTES_ALARM);
	unsigned char hour = rtc_cmos_read(RTC_HOURS_ALARM);
	spin_unlock_irqrestore(&rtc_lock, flags);

	auto dec = [&](unsigned char v) -> int { return (ctrl & RTC_DM_BINARY) ? v : _bcd2bin(v); };
	alrm->time.tm_sec = dec(sec);
	alrm->time.tm_min = dec(min);
	alrm->time.tm_hour = (int)cmos_hour_decode(hour, ctrl);
	alrm->time.tm_mday = alrm->time.tm_mon = alrm->time.tm_year = -1;
	alrm->enabled = !!(ctrl & RTC_AIE);
	return 0;
}

static int cmos_rtc_alarm_irq_enable(struct device *dev, unsigned int enabled)
{
	unsigned long flags;

	spin_lock_irqsave(&rtc_lock, flags);
	unsigned char ctrl = rtc_cmos_read(RTC_CONTROL);
	ctrl = enabled ? (ctrl | RTC_AIE) : (ctrl & ~RTC_AIE);
	rtc_cmos_write(ctrl, RTC_CONTROL);
	/* A flag left from an earlier match must not fire the new alarm. */
	rtc_cmos_read(RTC_INTR_FLAGS);
	spin_unlock_irqrestore(&rtc_lock, flags);
	return 0;
}

static int cmos_rtc_set_alarm(struct device *dev, struct rtc_wkalrm *alrm)
{
	unsigned long flags;
	unsigned int hour = (unsigned int)alrm->time.tm_hour;

	if (alrm->time.tm_hour < 0 || alrm->time.tm_hour > 23 || alrm->time.tm_min < 0 || alrm->time.tm_min > 59 ||
	    alrm->time.tm_sec < 0 || alrm->time.tm_sec > 59)
		return -EINVAL;
	cmos_rtc_alarm_irq_enable(dev, 0);
	spin_lock_irqsave(&rtc_lock, flags);
	unsigned char ctrl = rtc_cmos_read(RTC_CONTROL);
	auto enc = [&](unsigned int v) -> unsigned char {
		return (ctrl & RTC_DM_BINARY) ? (unsigned char)v : _bin2bcd((u8)v);
	};
	unsigned char h;
	if (ctrl & RTC_24H)
		h = enc(hour);
	else
		h = (unsigned char)(enc(hour % 12 ? hour % 12 : 12) | (hour >= 12 ? 0x80 : 0));
	rtc_cmos_write(enc((unsigned int)alrm->time.tm_sec), RTC_SECONDS_ALARM);
	rtc_cmos_write(enc((unsigned int)alrm->time.tm_min), RTC_MINUTES_ALARM);
	rtc_cmos_write(h, RTC_HOURS_ALARM);
	spin_unlock_irqrestore(&rtc_lock, flags);
	if (alrm->enabled)
		cmos_rtc_alarm_irq_enable(dev, 1);
	return 0;
}

static const struct rtc_class_ops cmos_rtc_ops = {
	.read_time = cmos_rtc_read_time,
	.set_time = cmos_rtc_set_time,
	.read_alarm = cmos_rtc_read_alarm,
	.set_alarm = cmos_rtc_set_alarm,
	.alarm_irq_enable = cmos_rtc_alarm_irq_enable,
};

static struct device cmos_rtc_dev = { .init_name = "rtc_cmos" };
static struct rtc_device cmos_rtc;

static int __init cmos_rtc_init(void)
{
	/* Its alarm interrupt can wake the machine, and is let to. */
	device_init_wakeup(&cmos_rtc_dev, true);
	cmos_rtc.dev.parent = &cmos_rtc_dev;
	cmos_rtc.ops = &cmos_rtc_ops;
	cmos_rtc.owner = THIS_MODULE;
	__set_bit(RTC_FEATURE_ALARM, &cmos_rtc.features);
	return rtc_register_device(&cmos_rtc);
}
device_initcall(cmos_rtc_init);
