/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The NTP clock discipline's kernel side. */
#include <tarvo/types.h>
#include <tarvo/time64.h>
#include <uapi/tarvo/timex.h>

#define NTP_INTERVAL_FREQ HZ
#define NTP_INTERVAL_LENGTH (NSEC_PER_SEC / NTP_INTERVAL_FREQ)
#define NTP_SCALE_SHIFT 32
#define MAXPHASE 500000000L	/* ns */
#define MAXFREQ 500000		/* ns/s */
#define MAXFREQ_SCALED ((s64)MAXFREQ << NTP_SCALE_SHIFT)
#define MINSEC 256
#define MAXSEC 2048
#define MAXTC 10
#define NTP_PHASE_LIMIT 16000000L	/* µs */
#define SHIFT_PLL 2
#define SHIFT_FLL 2
#define MAXTIMEX_FREQ 140737488355LL	/* largest freq whose product with 65,536,000 fits */

/* The values an adjtimex call changed, for the audit record. */
struct audit_ntp_data {
	struct { s64 oldval, newval; } vals[6];
};

extern unsigned long tick_usec;
extern unsigned long tick_nsec;

extern "C" {
u64 ntp_tick_length(void);
ktime_t ntp_get_next_leap(void);
int second_overflow(time64_t secs);
void ntp_clear(void);
void ntp_init(void);
int __do_adjtimex(struct __kernel_timex *txc, const struct timespec64 *ts, s32 *time_tai,
		  struct audit_ntp_data *ad);
int do_adjtimex(struct __kernel_timex *txc);
void ntp_notify_cmos_timer(void);
/* Checks a request as adjtimex does before touching anything; privileged
 * tells whether the caller may set the clock. */
int ntp_validate_timex(const struct __kernel_timex *txc, bool privileged);
}
