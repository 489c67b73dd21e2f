// SPDX-License-Identifier: GPL-2.0
/*
 * The NTP clock discipline: status, phase and frequency corrections and the
 * leap-second state machine, turned into the length of one timekeeping
 * interval. All state is written under timekeeper_lock inside the
 * timekeeper's write section.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/jiffies.h>
#include <tarvo/timex.h>
#include <tarvo/ktime.h>
#include <tarvo/kstrtox.h>

unsigned long tick_usec = USEC_PER_SEC / USER_HZ;
unsigned long tick_nsec;
static u64 tick_length;
static u64 tick_length_base;

static int time_state = TIME_OK;
static int time_status = STA_UNSYNC;
static s64 time_offset;
static long time_constant = 2;
static long time_maxerror = NTP_PHASE_LIMIT;
static long time_esterror = NTP_PHASE_LIMIT;
static s64 time_freq;
static time64_t time_reftime;
static long time_adjust;
static s64 ntp_tick_adj;
static time64_t ntp_next_leap_sec = TIME64_MAX;

#define SECS_PER_DAY 86400

static inline s64 ntp_offset_chunk(s64 offset)
{
	/* An arithmetic shift rounds down; the correction rounds towards
	 * zero for negative offsets. */
	s64 shift = SHIFT_PLL + time_constant;
	return offset >= 0 ? offset >> shift : -((-offset) >> shift);
}

static void ntp_update_frequency(void)
{
	u64 second_length, new_base;

	second_length = (u64)(tick_usec * NSEC_PER_USEC * USER_HZ) << NTP_SCALE_SHIFT;
	second_length += (u64)ntp_tick_adj;
	second_length += (u64)time_freq;

	tick_nsec = (unsigned long)((second_length / NTP_INTERVAL_FREQ) >> NTP_SCALE_SHIFT);
	new_base = second_length / NTP_INTERVAL_FREQ;

	tick_length += new_base - tick_length_base;
	tick_length_base = new_base;
}

static s64 ntp_update_offset_fll(s64 offset64, long secs)
{
	time_status &= ~STA_MODE;
	if (secs < MINSEC)
		return 0;
	if (!(time_status & STA_FLL) && (secs <= MAXSEC))
		return 0;
	time_status |= STA_MODE;
	return (offset64 << (NTP_SCALE_SHIFT - SHIFT_FLL)) / secs;
}

static void ntp_update_offset(long offset, time64_t now)
{
	s64 freq_adj, offset64;
	long secs;

	if (!(time_status & STA_PLL))
		return;

	if (!(time_status & STA_NANO)) {
		offset = clamp(offset, -USEC_PER_SEC, USEC_PER_SEC);
		offset *= NSEC_PER_USEC;
	}
	offset = clamp(offset, -MAXPHASE, MAXPHASE);

	secs = (long)(now - time_reftime);
	if (unlikely(time_status & STA_FREQHOLD))
		secs = 0;
	time_reftime = now;

	offset64 = offset;
	freq_adj = ntp_update_offset_fll(offset64, secs);

	if (unlikely(secs > 1 << (SHIFT_PLL + 1 + time_constant)))
		secs = 1 << (SHIFT_PLL + 1 + time_constant);
	freq_adj += (offset64 * secs) << (NTP_SCALE_SHIFT - 2 * (SHIFT_PLL + 2 + time_constant));

	freq_adj = min(freq_adj + time_freq, MAXFREQ_SCALED);
	time_freq = max(freq_adj, -MAXFREQ_SCALED);

	time_offset = (offset64 << NTP_SCALE_SHIFT) / NTP_INTERVAL_FREQ;
}

void ntp_clear(void)
{
	time_adjust = 0;
	time_status |= STA_UNSYNC;
	time_maxerror = NTP_PHASE_LIMIT;
	time_esterror = NTP_PHASE_LIMIT;

	ntp_update_frequency();

	tick_length = tick_length_base;
	time_offset = 0;
	ntp_next_leap_sec = TIME64_MAX;
}

u64 ntp_tick_length(void)
{
	return tick_length;
}

ktime_t ntp_get_next_leap(void)
{
	if ((time_state == TIME_INS) && (time_status & STA_INS))
		return ktime_set(ntp_next_leap_sec, 0);
	return KTIME_MAX;
}

int second_overflow(time64_t secs)
{
	s64 delta;
	int leap = 0;
	s32 rem;

	switch (time_state) {
	case TIME_OK:
		if (time_status & STA_INS) {
			time_state = TIME_INS;
			rem = (s32)(secs % SECS_PER_DAY);
			ntp_next_leap_sec = secs + SECS_PER_DAY - rem;
		} else if (time_status & STA_DEL) {
			time_state = TIME_DEL;
			rem = (s32)((secs + 1) % SECS_PER_DAY);
			ntp_next_leap_sec = secs + SECS_PER_DAY - rem;
		}
		break;
	case TIME_INS:
		if (!(time_status & STA_INS)) {
			ntp_next_leap_sec = TIME64_MAX;
			time_state = TIME_OK;
		} else if (secs == ntp_next_leap_sec) {
			leap = -1;
			time_state = TIME_OOP;
			printk(KERN_NOTICE "Clock: inserting leap second 23:59:60 UTC\n");
		}
		break;
	case TIME_DEL:
		if (!(time_status & STA_DEL)) {
			ntp_next_leap_sec = TIME64_MAX;
			time_state = TIME_OK;
		} else if (secs == ntp_next_leap_sec) {
			leap = 1;
			ntp_next_leap_sec = TIME64_MAX;
			time_state = TIME_WAIT;
			printk(KERN_NOTICE "Clock: deleting leap second 23:59:59 UTC\n");
		}
		break;
	case TIME_OOP:
		ntp_next_leap_sec = TIME64_MAX;
		time_state = TIME_WAIT;
		break;
	case TIME_WAIT:
		if (!(time_status & (STA_INS | STA_DEL)))
			time_state = TIME_OK;
		break;
	}

	time_maxerror += MAXFREQ / NSEC_PER_USEC;
	if (time_maxerror > NTP_PHASE_LIMIT) {
		time_maxerror = NTP_PHASE_LIMIT;
		time_status |= STA_UNSYNC;
	}

	/* Phase correction. */
	delta = ntp_offset_chunk(time_offset);
	time_offset -= delta;
	tick_length = tick_length_base + (u64)delta;

	/* The old adjtime slew: at most 500 µs each second, that is 2000 ns
	 * more or less in each of its 250 intervals. */
	if (time_adjust) {
		if (time_adjust > 500) {
			time_adjust -= 500;
			tick_length += (u64)2000 << NTP_SCALE_SHIFT;
		} else if (time_adjust < -500) {
			time_adjust += 500;
			tick_length -= (u64)2000 << NTP_SCALE_SHIFT;
		} else {
			tick_length += (u64)((s64)time_adjust * NSEC_PER_USEC / NTP_INTERVAL_FREQ) << NTP_SCALE_SHIFT;
			time_adjust = 0;
		}
	}
	return leap;
}

static void process_adj_status(const struct __kernel_timex *txc, time64_t now_sec)
{
	if ((time_status & STA_PLL) && !(txc->status & STA_PLL)) {
		time_state = TIME_OK;
		time_status = STA_UNSYNC;
		ntp_next_leap_sec = TIME64_MAX;
	}
	if (!(time_status & STA_PLL) && (txc->status & STA_PLL))
		time_reftime = now_sec;

	time_status &= STA_RONLY;
	time_status |= txc->status & ~STA_RONLY;
}

static void process_adjtimex_modes(const struct __kernel_timex *txc, time64_t now_sec, s32 *time_tai)
{
	if (txc->modes & ADJ_STATUS)
		process_adj_status(txc, now_sec);
	if (txc->modes & ADJ_NANO)
		time_status |= STA_NANO;
	if (txc->modes & ADJ_MICRO)
		time_status &= ~STA_NANO;
	if (txc->modes & ADJ_FREQUENCY) {
		time_freq = txc->freq * (NSEC_PER_USEC * 65536LL);
		time_freq = min(time_freq, MAXFREQ_SCALED);
		time_freq = max(time_freq, -MAXFREQ_SCALED);
	}
	if (txc->modes & ADJ_MAXERROR)
		time_maxerror = (long)clamp(txc->maxerror, 0LL, (long long)NTP_PHASE_LIMIT);
	if (txc->modes & ADJ_ESTERROR)
		time_esterror = (long)clamp(txc->esterror, 0LL, (long long)NTP_PHASE_LIMIT);
	if (txc->modes & ADJ_TIMECONST) {
		time_constant = (long)clamp(txc->constant, 0LL, (long long)MAXTC);
		if (!(time_status & STA_NANO))
			time_constant += 4;
		time_constant = clamp(time_constant, 0L, (long)MAXTC);
	}
	if ((txc->modes & ADJ_TAI) && txc->constant >= 0 && txc->constant <= 100000)
		*time_tai = (s32)txc->constant;
	if (txc->modes & ADJ_OFFSET)
		ntp_update_offset((long)txc->offset, now_sec);
	if (txc->modes & ADJ_TICK)
		tick_usec = (unsigned long)txc->tick;
	if (txc->modes & (ADJ_TICK | ADJ_FREQUENCY | ADJ_OFFSET))
		ntp_update_frequency();
}

enum { AUDIT_NTP_OFFSET, AUDIT_NTP_FREQ, AUDIT_NTP_STATUS, AUDIT_NTP_TAI, AUDIT_NTP_TICK, AUDIT_NTP_ADJUST };

static void audit_old(struct audit_ntp_data *ad, int i, s64 v) { if (ad) ad->vals[i].oldval = v; }
static void audit_new(struct audit_ntp_data *ad, int i, s64 v) { if (ad) ad->vals[i].newval = v; }

int __do_adjtimex(struct __kernel_timex *txc, const struct timespec64 *ts, s32 *time_tai,
		  struct audit_ntp_data *ad)
{
	int result;

	if (txc->modes & ADJ_OFFSET_SS_FLAG) {
		long save_adjust = time_adjust;

		if (!(txc->modes & ADJ_NANO)) {
			time_adjust = (long)txc->offset;
			ntp_update_frequency();
			audit_old(ad, AUDIT_NTP_ADJUST, save_adjust);
			audit_new(ad, AUDIT_NTP_ADJUST, time_adjust);
		}
		txc->offset = save_adjust;
	} else {
		if (txc->modes) {
			audit_old(ad, AUDIT_NTP_OFFSET, time_offset);
			audit_old(ad, AUDIT_NTP_FREQ, time_freq);
			audit_old(ad, AUDIT_NTP_STATUS, time_status);
			audit_old(ad, AUDIT_NTP_TAI, *time_tai);
			audit_old(ad, AUDIT_NTP_TICK, (s64)tick_usec);

			process_adjtimex_modes(txc, ts->tv_sec, time_tai);

			audit_new(ad, AUDIT_NTP_OFFSET, time_offset);
			audit_new(ad, AUDIT_NTP_FREQ, time_freq);
			audit_new(ad, AUDIT_NTP_STATUS, time_status);
			audit_new(ad, AUDIT_NTP_TAI, *time_tai);
			audit_new(ad, AUDIT_NTP_TICK, (s64)tick_usec);
		}
		s64 off = (time_offset * NTP_INTERVAL_FREQ);
		off = off >= 0 ? off >> NTP_SCALE_SHIFT : -((-off) >> NTP_SCALE_SHIFT);
		txc->offset = off;
		if (!(time_status & STA_NANO))
			txc->offset = off / NSEC_PER_USEC;
	}

	result = time_state;
	if (time_status & (STA_UNSYNC | STA_CLOCKERR))
		result = TIME_ERROR;

	s64 f = time_freq >> 19;	/* (ppm << 16) = ns/s * 65536 / 1000 */
	s64 fs = f * 34359739LL;
	txc->freq = fs >= 0 ? fs >> 32 : -((-fs) >> 32);
	txc->maxerror = time_maxerror;
	txc->esterror = time_esterror;
	txc->status = time_status;
	txc->constant = time_constant;
	txc->precision = 1;
	txc->tolerance = 32768000;	/* 500 ppm << 16 */
	txc->tick = (long long)tick_usec;
	txc->tai = *time_tai;

	txc->ppsfreq = txc->jitter = 0;
	txc->shift = 0;
	txc->stabil = txc->jitcnt = txc->calcnt = txc->errcnt = txc->stbcnt = 0;

	txc->time.tv_sec = ts->tv_sec;
	txc->time.tv_usec = ts->tv_nsec;
	if (!(time_status & STA_NANO))
		txc->time.tv_usec = ts->tv_nsec / NSEC_PER_USEC;

	/* Inside the leap window, before the tick applied it. */
	if (unlikely(ts->tv_sec >= ntp_next_leap_sec)) {
		if ((time_state == TIME_INS) && (time_status & STA_INS)) {
			result = TIME_OOP;
			txc->tai++;
			txc->time.tv_sec--;
		}
		if ((time_state == TIME_DEL) && (time_status & STA_DEL)) {
			result = TIME_WAIT;
			txc->tai--;
			txc->time.tv_sec++;
		}
		if ((time_state == TIME_OOP) && (ts->tv_sec == ntp_next_leap_sec))
			result = TIME_WAIT;
	}
	return result;
}

int ntp_validate_timex(const struct __kernel_timex *txc, bool privileged)
{
	if (txc->modes & ADJ_OFFSET_SS_FLAG) {
		if (!(txc->modes & ADJ_OFFSET))
			return -EINVAL;
		if (!(txc->modes & ADJ_NANO) && !privileged)
			return -EPERM;
	} else {
		if (txc->modes && !privileged)
			return -EPERM;
		if ((txc->modes & ADJ_TICK) && (txc->tick < 900000 / USER_HZ || txc->tick > 1100000 / USER_HZ))
			return -EINVAL;
	}
	if (txc->modes & ADJ_SETOFFSET) {
		if (!privileged)
			return -EPERM;
		if (txc->time.tv_usec < 0)
			return -EINVAL;
		if (txc->modes & ADJ_NANO) {
			if (txc->time.tv_usec >= NSEC_PER_SEC)
				return -EINVAL;
		} else {
			if (txc->time.tv_usec >= USEC_PER_SEC)
				return -EINVAL;
		}
	}
	if ((txc->modes & ADJ_FREQUENCY) && (txc->freq > MAXTIMEX_FREQ || txc->freq < -MAXTIMEX_FREQ))
		return -EINVAL;
	return 0;
}

/* For tests: back to the boot state. */
extern "C" void ntp_reset_for_test(void)
{
	tick_usec = USEC_PER_SEC / USER_HZ;
	time_state = TIME_OK;
	time_status = STA_UNSYNC;
	time_constant = 2;
	time_freq = 0;
	time_reftime = 0;
	ntp_tick_adj = 0;
	ntp_clear();
}

static int __init ntp_tick_adj_setup(char *str)
{
	s64 v;

	if (str && !kstrtoll(str, 0, &v))
		ntp_tick_adj = (s64)((u64)v << NTP_SCALE_SHIFT);
	return 1;
}
__setup("ntp_tick_adj=", ntp_tick_adj_setup);

void ntp_init(void)
{
	ntp_clear();
}
