// SPDX-License-Identifier: GPL-2.0
/*
 * Conversions between jiffies, nanoseconds, timespecs and user clock ticks
 * (HZ 250, USER_HZ 100), calendar conversions, and the copies of time
 * records to and from user space.
 */
#include <tarvo/kernel.h>
#include <tarvo/time.h>
#include <tarvo/ktime.h>
#include <tarvo/jiffies.h>
#include <tarvo/uaccess.h>
#include <tarvo/errno.h>

static_assert(HZ == 250 && USER_HZ == 100, "the fixed-point constants below assume 250 Hz");
static_assert(sizeof(struct __kernel_timespec) == 16);
static_assert(sizeof(struct __kernel_itimerspec) == 32);
static_assert(sizeof(struct old_timespec32) == 8);
static_assert(sizeof(struct old_itimerspec32) == 16);
static_assert(sizeof(struct timezone) == 8);

struct timezone sys_tz;

unsigned int jiffies_to_msecs(const unsigned long j)
{
	return (unsigned int)(j * (MSEC_PER_SEC / HZ));
}

unsigned int jiffies_to_usecs(const unsigned long j)
{
	return (unsigned int)(j * (USEC_PER_SEC / HZ));
}

u64 jiffies64_to_msecs(const u64 j)
{
	return j * (MSEC_PER_SEC / HZ);
}

u64 jiffies64_to_nsecs(u64 j)
{
	return j * (NSEC_PER_SEC / HZ);
}

unsigned long __msecs_to_jiffies(const unsigned int m)
{
	if ((int)m < 0)
		return MAX_JIFFY_OFFSET;
	return (m + (MSEC_PER_SEC / HZ) - 1) / (MSEC_PER_SEC / HZ);
}

unsigned long __usecs_to_jiffies(const unsigned int u)
{
	if (u > 4294959296U)
		return MAX_JIFFY_OFFSET;
	return ((unsigned long)u + (USEC_PER_SEC / HZ) - 1) / (USEC_PER_SEC / HZ);
}

unsigned long nsecs_to_jiffies(u64 n)
{
	return (unsigned long)(n / (NSEC_PER_SEC / HZ));
}

u64 nsecs_to_jiffies64(u64 n)
{
	return n / (NSEC_PER_SEC / HZ);
}

unsigned long jiffies_to_clock_t(unsigned long x)
{
	return (unsigned long)(((u64)x * TICK_NSEC) / (NSEC_PER_SEC / USER_HZ));
}

u64 jiffies_64_to_clock_t(u64 x)
{
	return (x * TICK_NSEC) / (NSEC_PER_SEC / USER_HZ);
}

unsigned long clock_t_to_jiffies(unsigned long x)
{
	if (x >= ~0UL / HZ * USER_HZ)
		return ~0UL;
	return x * HZ / USER_HZ;
}

u64 nsec_to_clock_t(u64 x)
{
	return x / (NSEC_PER_SEC / USER_HZ);
}

void jiffies_to_timespec64(const unsigned long j, struct timespec64 *value)
{
	u64 n = (u64)j * TICK_NSEC;

	value->tv_sec = (time64_t)(n / NSEC_PER_SEC);
	value->tv_nsec = (long)(n % NSEC_PER_SEC);
}

/*
 * Seconds times HZ plus nanoseconds times HZ / 10^9, in fixed point with 24
 * fraction bits; the nanoseconds are rounded up to the next jiffy first.
 */
#define SEC_JIFFIE_SC 24
#define SEC_CONVERSION 4194304000ULL	/* HZ << SEC_JIFFIE_SC */
#define NSEC_JIFFIE_SC 53
#define NSEC_CONVERSION 2251799814ULL	/* (HZ << NSEC_JIFFIE_SC) / 10^9, rounded up */
#define MAX_SEC_IN_JIFFIES 2199023255UL

unsigned long timespec64_to_jiffies(const struct timespec64 *value)
{
	u64 sec = (u64)value->tv_sec;
	long nsec = value->tv_nsec + TICK_NSEC - 1;

	if (sec >= MAX_SEC_IN_JIFFIES) {
		sec = MAX_SEC_IN_JIFFIES;
		nsec = 0;
	}
	return (unsigned long)(((sec * SEC_CONVERSION) +
				(((u64)nsec * NSEC_CONVERSION) >> (NSEC_JIFFIE_SC - SEC_JIFFIE_SC))) >>
			       SEC_JIFFIE_SC);
}

struct timespec64 ns_to_timespec64(s64 nsec)
{
	struct timespec64 ts = { 0, 0 };

	if (likely(nsec > 0)) {
		ts.tv_sec = (time64_t)((u64)nsec / NSEC_PER_SEC);
		ts.tv_nsec = (long)((u64)nsec % NSEC_PER_SEC);
	} else if (nsec < 0) {
		/* Round towards the earlier second so tv_nsec stays in range. */
		u64 n = (u64)(-(nsec + 1));
		ts.tv_sec = -(time64_t)(n / NSEC_PER_SEC) - 1;
		ts.tv_nsec = NSEC_PER_SEC - (long)(n % NSEC_PER_SEC) - 1;
	}
	return ts;
}

struct __kernel_old_timeval ns_to_kernel_old_timeval(s64 nsec)
{
	struct timespec64 ts = ns_to_timespec64(nsec);
	struct __kernel_old_timeval tv;

	tv.tv_sec = ts.tv_sec;
	tv.tv_usec = ts.tv_nsec / 1000;
	return tv;
}

void set_normalized_timespec64(struct timespec64 *ts, time64_t sec, s64 nsec)
{
	while (nsec >= NSEC_PER_SEC) {
		nsec -= NSEC_PER_SEC;
		++sec;
	}
	while (nsec < 0) {
		nsec += NSEC_PER_SEC;
		--sec;
	}
	ts->tv_sec = sec;
	ts->tv_nsec = (long)nsec;
}

struct timespec64 timespec64_add_safe(const struct timespec64 lhs, const struct timespec64 rhs)
{
	struct timespec64 res;

	set_normalized_timespec64(&res, (time64_t)((u64)lhs.tv_sec + (u64)rhs.tv_sec),
				  (s64)lhs.tv_nsec + rhs.tv_nsec);
	if (unlikely(res.tv_sec < lhs.tv_sec || res.tv_sec < rhs.tv_sec)) {
		res.tv_sec = TIME64_MAX;
		res.tv_nsec = 0;
	}
	return res;
}

ktime_t ktime_add_safe(const ktime_t lhs, const ktime_t rhs)
{
	ktime_t res = ktime_add_unsafe(lhs, rhs);

	/* An overflow wraps below one of the operands (or below zero). */
	if (res < 0 || res < lhs || res < rhs)
		res = KTIME_MAX;
	return res;
}

time64_t mktime64(const unsigned int year0, const unsigned int mon0, const unsigned int day,
		  const unsigned int hour, const unsigned int min, const unsigned int sec)
{
	unsigned int mon = mon0, year = year0;

	/* Months from March, so the leap day is the last day of the year. */
	if (0 >= (int)(mon -= 2)) {
		mon += 12;
		year -= 1;
	}
	return ((((time64_t)(year / 4 - year / 100 + year / 400 + 367 * mon / 12 + day) + year * 365 - 719499) * 24 +
		 hour) * 60 + min) * 60 + sec;
}

void time64_to_tm(time64_t totalsecs, int offset, struct tm *result)
{
	u32 u32tmp, day_of_century, year_of_century, day_of_year, month, day;
	u64 u64tmp, udays, century, year;
	bool is_Jan_or_Feb, is_leap_year;
	long days, rem;

	days = (long)(totalsecs / 86400);
	rem = (long)(totalsecs % 86400);
	rem += offset;
	while (rem < 0) {
		rem += 86400;
		--days;
	}
	while (rem >= 86400) {
		rem -= 86400;
		++days;
	}

	result->tm_hour = (int)(rem / 3600);
	rem %= 3600;
	result->tm_min = (int)(rem / 60);
	result->tm_sec = (int)(rem % 60);

	/* January 1, 1970 was a Thursday. */
	result->tm_wday = (int)((4 + days) % 7);
	if (result->tm_wday < 0)
		result->tm_wday += 7;

	/* A computational calendar whose year starts on March 1, shifted so
	 * that every day count is positive. */
	udays = (u64)days + 2305843009213814918ULL;

	u64tmp = 4 * udays + 3;
	century = u64tmp / 146097;
	day_of_century = (u32)(u64tmp % 146097 / 4);

	u64tmp = 2939745ULL * (4 * day_of_century + 3);
	year_of_century = (u32)(u64tmp >> 32);
	day_of_year = (u32)u64tmp / 2939745 / 4;

	year = 100 * century + year_of_century;
	is_leap_year = year_of_century != 0 ? year_of_century % 4 == 0 : century % 4 == 0;

	u32tmp = 2141 * day_of_year + 132377;
	month = u32tmp >> 16;
	day = ((u16)u32tmp) / 2141;

	is_Jan_or_Feb = day_of_year >= 306;
	year = year + is_Jan_or_Feb - 6313183731940000ULL;
	month = is_Jan_or_Feb ? month - 12 : month;
	day = day + 1;
	day_of_year += is_Jan_or_Feb ? -306 : 31 + 28 + is_leap_year;

	result->tm_year = (long)(year - 1900);
	result->tm_mon = (int)month;
	result->tm_mday = (int)day;
	result->tm_yday = (int)day_of_year;
}

/* ---- user copies ---- */

int get_timespec64(struct timespec64 *ts, const struct __kernel_timespec __user *uts)
{
	struct __kernel_timespec kts;

	if (copy_from_user(&kts, uts, sizeof(kts)))
		return -EFAULT;
	ts->tv_sec = kts.tv_sec;
	/* 32-bit callers may leave garbage in the upper half. */
	if (in_compat_syscall())
		kts.tv_nsec &= 0xFFFFFFFFUL;
	ts->tv_nsec = (long)kts.tv_nsec;
	return 0;
}

int put_timespec64(const struct timespec64 *ts, struct __kernel_timespec __user *uts)
{
	struct __kernel_timespec kts = { .tv_sec = ts->tv_sec, .tv_nsec = ts->tv_nsec };

	return copy_to_user(uts, &kts, sizeof(kts)) ? -EFAULT : 0;
}

int get_old_timespec32(struct timespec64 *ts, const void __user *uts)
{
	struct old_timespec32 ts32;

	if (in_x32_syscall())
		return get_timespec64(ts, (const struct __kernel_timespec __user *)uts);
	if (copy_from_user(&ts32, uts, sizeof(ts32)))
		return -EFAULT;
	ts->tv_sec = ts32.tv_sec;
	ts->tv_nsec = ts32.tv_nsec;
	return 0;
}

int put_old_timespec32(const struct timespec64 *ts, void __user *uts)
{
	struct old_timespec32 ts32;

	if (in_x32_syscall())
		return put_timespec64(ts, (struct __kernel_timespec __user *)uts);
	ts32.tv_sec = (int)ts->tv_sec;
	ts32.tv_nsec = (int)ts->tv_nsec;
	return copy_to_user(uts, &ts32, sizeof(ts32)) ? -EFAULT : 0;
}

int get_itimerspec64(struct itimerspec64 *it, const struct __kernel_itimerspec __user *uit)
{
	int ret = get_timespec64(&it->it_interval, &uit->it_interval);

	if (ret)
		return ret;
	return get_timespec64(&it->it_value, &uit->it_value);
}

int put_itimerspec64(const struct itimerspec64 *it, struct __kernel_itimerspec __user *uit)
{
	int ret = put_timespec64(&it->it_interval, &uit->it_interval);

	if (ret)
		return ret;
	return put_timespec64(&it->it_value, &uit->it_value);
}

int get_old_itimerspec32(struct itimerspec64 *its, const struct old_itimerspec32 __user *uits)
{
	struct old_itimerspec32 k;

	if (copy_from_user(&k, uits, sizeof(k)))
		return -EFAULT;
	its->it_interval.tv_sec = k.it_interval.tv_sec;
	its->it_interval.tv_nsec = k.it_interval.tv_nsec;
	its->it_value.tv_sec = k.it_value.tv_sec;
	its->it_value.tv_nsec = k.it_value.tv_nsec;
	return 0;
}

int put_old_itimerspec32(const struct itimerspec64 *its, struct old_itimerspec32 __user *uits)
{
	struct old_itimerspec32 k;

	k.it_interval.tv_sec = (int)its->it_interval.tv_sec;
	k.it_interval.tv_nsec = (int)its->it_interval.tv_nsec;
	k.it_value.tv_sec = (int)its->it_value.tv_sec;
	k.it_value.tv_nsec = (int)its->it_value.tv_nsec;
	return copy_to_user(uits, &k, sizeof(k)) ? -EFAULT : 0;
}
