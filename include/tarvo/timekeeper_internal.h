/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The timekeeper's record: what turns a counter value into the clocks. */
#include <tarvo/types.h>
#include <tarvo/time64.h>
#include <tarvo/clocksource.h>

struct tk_read_base {
	struct clocksource *clock;
	u64 mask;
	u64 cycle_last;
	u32 mult;
	u32 shift;
	u64 xtime_nsec;
	ktime_t base;
	u64 base_real;
};

struct timekeeper {
	struct tk_read_base tkr_mono;
	struct tk_read_base tkr_raw;
	u64 xtime_sec;
	unsigned long ktime_sec;
	struct timespec64 wall_to_monotonic;
	ktime_t offs_real;
	ktime_t offs_boot;
	ktime_t offs_tai;
	s32 tai_offset;
	unsigned int clock_was_set_seq;
	u8 cs_was_changed_seq;
	ktime_t next_leap_ktime;
	u64 raw_sec;
	struct timespec64 monotonic_to_boot;
	u64 cycle_interval;
	u64 xtime_interval;
	s64 xtime_remainder;
	u64 raw_interval;
	u64 ntp_tick;
	s64 ntp_error;
	u32 ntp_error_shift;
	u32 ntp_err_mult;
	u32 skip_second_overflow;
};

enum timekeeping_adv_mode {
	TK_ADV_TICK,
	TK_ADV_FREQ,
};

#define TK_UPD_RESET_NTP (1 << 0)
#define TK_UPD_TO_SHADOW (1 << 1)
#define TK_UPD_CLOCK_SET (1 << 2)

/* Republished after every update for readers outside the kernel. */
extern "C" void update_vsyscall(struct timekeeper *tk);
