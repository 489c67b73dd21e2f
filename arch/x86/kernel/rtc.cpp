// SPDX-License-Identifier: GPL-2.0
/*
 * The CMOS clock as the persistent clock: read at boot, written by the NTP
 * synchronisation.
 */
#include <tarvo/kernel.h>
#include <tarvo/spinlock.h>
#include <tarvo/time.h>
#include <tarvo/timekeeping.h>
#include <tarvo/bcd.h>
#include <tarvo/errno.h>
#include <asm/io.h>
#include <asm/x86_init.h>

DEFINE_SPINLOCK(rtc_lock);

#define RTC_SECONDS 0
#define RTC_MINUTES 2
#define RTC_HOURS 4
#define RTC_DAY_OF_MONTH 7
#define RTC_MONTH 8
#define RTC_YEAR 9
#define RTC_FREQ_SELECT 10
#define RTC_UIP 0x80
#define RTC_CONTROL 11
#define RTC_DM_BINARY 0x04
#define RTC_24H 0x02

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

int mach_get_cmos_time(struct timespec64 *now)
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

	if (!ok) {
		pr_err("Unable to read current time from RTC\n");
		now->tv_sec = now->tv_nsec = 0;
		return -EIO;
	}
	if (!(a.ctrl & RTC_DM_BINARY)) {
		a.sec = _bcd2bin((u8)a.sec);
		a.min = _bcd2bin((u8)a.min);
		a.hour = _bcd2bin((u8)(a.hour & 0x7f)) | (a.hour & 0x80);
		a.mday = _bcd2bin((u8)a.mday);
		a.mon = _bcd2bin((u8)a.mon);
		a.year = _bcd2bin((u8)a.year);
	}
	if (!(a.ctrl & RTC_24H)) {
		bool pm = a.hour & 0x80;
		a.hour &= 0x7f;
		a.hour = (a.hour % 12) + (pm ? 12 : 0);
	}
	a.year += a.year < 70 ? 2000 : 1900;
	now->tv_sec = mktime64(a.year, a.mon, a.mday, a.hour, a.min, a.sec);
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
