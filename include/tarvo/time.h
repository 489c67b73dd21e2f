/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Calendar time, time zones and the user copies of time records. */
#include <tarvo/types.h>
#include <tarvo/time64.h>
#include <tarvo/jiffies.h>
#include <uapi/tarvo/time.h>

struct tm {
	int tm_sec;
	int tm_min;
	int tm_hour;
	int tm_mday;
	int tm_mon;
	long tm_year;
	int tm_wday;
	int tm_yday;
};

extern struct timezone sys_tz;

extern "C" {
time64_t mktime64(const unsigned int year, const unsigned int mon, const unsigned int day,
		  const unsigned int hour, const unsigned int min, const unsigned int sec);
void time64_to_tm(time64_t totalsecs, int offset, struct tm *result);
struct __kernel_old_timeval ns_to_kernel_old_timeval(s64 nsec);

int get_timespec64(struct timespec64 *ts, const struct __kernel_timespec __user *uts);
int put_timespec64(const struct timespec64 *ts, struct __kernel_timespec __user *uts);
int get_old_timespec32(struct timespec64 *ts, const void __user *uts);
int put_old_timespec32(const struct timespec64 *ts, void __user *uts);
int get_itimerspec64(struct itimerspec64 *it, const struct __kernel_itimerspec __user *uit);
int put_itimerspec64(const struct itimerspec64 *it, struct __kernel_itimerspec __user *uit);
int get_old_itimerspec32(struct itimerspec64 *its, const struct old_itimerspec32 __user *uits);
int put_old_itimerspec32(const struct itimerspec64 *its, struct old_itimerspec32 __user *uits);

int do_sys_settimeofday64(const struct timespec64 *tv, const struct timezone *tz);
}

/* Whether the running system call came in through a 32-bit entry, the x32
 * numbering, or either. */
extern "C" {
bool in_ia32_syscall(void);
bool in_x32_syscall(void);
bool in_compat_syscall(void);
}
