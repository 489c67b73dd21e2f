// SPDX-License-Identifier: GPL-2.0
/*
 * The legacy time calls (time, gettimeofday, settimeofday, adjtimex) and
 * the real-time interval timer with alarm().
 *
 * The real-time interval timer lives per process, keyed by the leader's id
 * until processes carry signal state; its expiry signal is recorded on the
 * timer (signal delivery exists only at its least). The CPU-time interval
 * timers run on the process's CPU time (posix-cpu-timers.cpp).
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/hrtimer.h>
#include <tarvo/ktime.h>
#include <tarvo/sched.h>
#include <tarvo/spinlock.h>
#include <tarvo/time.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timex.h>
#include <tarvo/uaccess.h>
#include <tarvo/capability.h>
#include <tarvo/posix-timers.h>
#include <asm/syscall.h>
#include <asm/vdso_datapage.h>

/* ---- legacy time calls ---- */

int do_sys_settimeofday64(const struct timespec64 *tv, const struct timezone *tz)
{
	static int firsttime = 1;

	if (tv && !timespec64_valid_settod(tv))
		return -EINVAL;
	if (!capable(CAP_SYS_TIME))
		return -EPERM;
	if (tz) {
		if (tz->tz_minuteswest > 15 * 60 || tz->tz_minuteswest < -15 * 60)
			return -EINVAL;
		sys_tz = *tz;
		update_vsyscall_tz();
		if (firsttime) {
			firsttime = 0;
			if (!tv)
				timekeeping_warp_clock();
		}
	}
	if (tv)
		return do_settimeofday64(tv);
	return 0;
}

SYSCALL_DEFINE1(time, long __user *, tloc)
{
	long i = (long)ktime_get_real_seconds();

	if (tloc && put_user(i, tloc))
		return -EFAULT;
	return i;
}

/* The user timeval, native or 32-bit. */
static long gettimeofday_common(void __user *tv, struct timezone __user *tz, bool compat)
{
	if (tv) {
		struct timespec64 ts;
		ktime_get_real_ts64(&ts);
		long k[2] = { ts.tv_sec, ts.tv_nsec / 1000 };
		s32 k32[2] = { (s32)k[0], (s32)k[1] };
		if (compat ? copy_to_user(tv, k32, sizeof(k32)) : copy_to_user(tv, k, sizeof(k)))
			return -EFAULT;
	}
	if (tz && copy_to_user(tz, &sys_tz, sizeof(sys_tz)))
		return -EFAULT;
	return 0;
}

static long settimeofday_common(const void __user *tv, const struct timezone __user *tz, bool compat)
{
	struct timespec64 new_ts;
	struct timezone new_tz;

	if (tv) {
		long k[2];
		if (compat) {
			s32 k32[2];
			if (copy_from_user(k32, tv, sizeof(k32)))
				return -EFAULT;
			k[0] = k32[0];
			k[1] = k32[1];
		} else if (copy_from_user(k, tv, sizeof(k))) {
			return -EFAULT;
		}
		if (k[1] < 0 || k[1] >= USEC_PER_SEC)
			return -EINVAL;
		new_ts.tv_sec = k[0];
		new_ts.tv_nsec = k[1] * NSEC_PER_USEC;
	}
	if (tz && copy_from_user(&new_tz, tz, sizeof(new_tz)))
		return -EFAULT;
	return do_sys_settimeofday64(tv ? &new_ts : nullptr, tz ? &new_tz : nullptr);
}

SYSCALL_DEFINE2(gettimeofday, struct __kernel_old_timeval __user *, tv, struct timezone __user *, tz)
{
	return gettimeofday_common(tv, tz, false);
}

SYSCALL_DEFINE2(settimeofday, struct __kernel_old_timeval __user *, tv, struct timezone __user *, tz)
{
	return settimeofday_common(tv, tz, false);
}

SYSCALL_DEFINE1(adjtimex, struct __kernel_timex __user *, txc_p)
{
	struct __kernel_timex txc;

	if (copy_from_user(&txc, txc_p, sizeof(txc)))
		return -EFAULT;
	int ret = do_adjtimex(&txc);
	return copy_to_user(txc_p, &txc, sizeof(txc)) ? -EFAULT : ret;
}

/* ---- the real-time interval timer ---- */

struct itimer_real {
	pid_t tgid;
	bool used;
	struct hrtimer timer;
	ktime_t it_real_incr;
	unsigned long signals;		/* SIGALRM deliveries recorded */
};

static DEFINE_SPINLOCK(itimer_lock);
static struct itimer_real itimers[64];

static enum hrtimer_restart it_real_fn(struct hrtimer *timer)
{
	struct itimer_real *it = container_of(timer, struct itimer_real, timer);
	/* The signal's least form: counted. Re-arming follows the delivery. */
	it->signals++;
	if (it->it_real_incr) {
		hrtimer_forward(timer, hrtimer_cb_get_time(timer), it->it_real_incr);
		return HRTIMER_RESTART;
	}
	return HRTIMER_NORESTART;
}

static struct itimer_real *itimer_real_of_current(bool create)
{
	struct itimer_real *free_slot = nullptr;
	for (auto &it : itimers) {
		if (it.used && it.tgid == current->tgid)
			return &it;
		if (!it.used && !free_slot)
			free_slot = &it;
	}
	if (!create || !free_slot)
		return nullptr;
	free_slot->used = true;
	free_slot->tgid = current->tgid;
	free_slot->it_real_incr = 0;
	free_slot->signals = 0;
	hrtimer_init(&free_slot->timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	free_slot->timer.function = it_real_fn;
	return free_slot;
}

static struct timespec64 itimer_remaining(struct itimer_real *it)
{
	ktime_t rem = 0;
	if (hrtimer_active(&it->timer)) {
		rem = __hrtimer_get_remaining(&it->timer, false);
		if (rem <= 0)
			rem = NSEC_PER_USEC;
	}
	return ktime_to_timespec64(rem);
}

int get_cpu_itimer(int which, struct itimerspec64 *value);
int set_cpu_itimer(int which, const struct itimerspec64 *value, struct itimerspec64 *ovalue);

static int do_getitimer(int which, struct itimerspec64 *value)
{
	/* The CPU-time ones: profiling, then virtual. */
	if (which == ITIMER_PROF || which == ITIMER_VIRTUAL)
		return get_cpu_itimer(which == ITIMER_PROF ? 0 : 1, value);
	if (which != ITIMER_REAL)
		return -EINVAL;
	memset(value, 0, sizeof(*value));
	spin_lock_irq(&itimer_lock);
	struct itimer_real *it = itimer_real_of_current(false);
	if (it) {
		value->it_value = itimer_remaining(it);
		value->it_interval = ktime_to_timespec64(it->it_real_incr);
	}
	spin_unlock_irq(&itimer_lock);
	return 0;
}

/* The user itimerval, native (8-byte fields) or 32-bit (4-byte fields). */
static int put_itimerval(void __user *o, const struct itimerspec64 *i, bool compat)
{
	long f[4] = { i->it_interval.tv_sec, i->it_interval.tv_nsec / NSEC_PER_USEC, i->it_value.tv_sec,
		      i->it_value.tv_nsec / NSEC_PER_USEC };

	if (compat) {
		s32 v[4] = { (s32)f[0], (s32)f[1], (s32)f[2], (s32)f[3] };
		return copy_to_user(o, v, sizeof(v)) ? -EFAULT : 0;
	}
	return copy_to_user(o, f, sizeof(f)) ? -EFAULT : 0;
}

static int get_itimerval(struct itimerspec64 *o, const void __user *i, bool compat)
{
	long f[4];

	if (compat) {
		s32 v[4];
		if (copy_from_user(v, i, sizeof(v)))
			return -EFAULT;
		for (int k = 0; k < 4; k++)
			f[k] = v[k];
	} else if (copy_from_user(f, i, sizeof(f))) {
		return -EFAULT;
	}
	if (f[1] < 0 || f[1] >= USEC_PER_SEC || f[3] < 0 || f[3] >= USEC_PER_SEC)
		return -EINVAL;
	o->it_interval.tv_sec = f[0];
	o->it_interval.tv_nsec = f[1] * NSEC_PER_USEC;
	o->it_value.tv_sec = f[2];
	o->it_value.tv_nsec = f[3] * NSEC_PER_USEC;
	return 0;
}

static int do_setitimer(int which, struct itimerspec64 *value, struct itimerspec64 *ovalue)
{
	if (which == ITIMER_PROF || which == ITIMER_VIRTUAL)
		return set_cpu_itimer(which == ITIMER_PROF ? 0 : 1, value, ovalue);
	if (which != ITIMER_REAL)
		return -EINVAL;
	for (;;) {
		spin_lock_irq(&itimer_lock);
		struct itimer_real *it = itimer_real_of_current(true);
		if (!it) {
			spin_unlock_irq(&itimer_lock);
			return -EAGAIN;
		}
		if (ovalue) {
			ovalue->it_value = itimer_remaining(it);
			ovalue->it_interval = ktime_to_timespec64(it->it_real_incr);
		}
		/* The expiry may be running on another CPU: retry after it. */
		if (hrtimer_try_to_cancel(&it->timer) < 0) {
			spin_unlock_irq(&itimer_lock);
			cpu_relax();
			continue;
		}
		ktime_t expires = timespec64_to_ktime(value->it_value);
		if (expires != 0) {
			it->it_real_incr = timespec64_to_ktime(value->it_interval);
			hrtimer_start(&it->timer, expires, HRTIMER_MODE_REL);
		} else {
			it->it_real_incr = 0;
		}
		spin_unlock_irq(&itimer_lock);
		return 0;
	}
}

static long getitimer_common(int which, void __user *value, bool compat)
{
	struct itimerspec64 get_buffer;
	int error = do_getitimer(which, &get_buffer);

	if (!error && put_itimerval(value, &get_buffer, compat))
		error = -EFAULT;
	return error;
}

static long setitimer_common(int which, const void __user *value, void __user *ovalue, bool compat)
{
	struct itimerspec64 set_buffer, get_buffer;
	int error;

	if (value) {
		error = get_itimerval(&set_buffer, value, compat);
		if (error)
			return error;
	} else {
		memset(&set_buffer, 0, sizeof(set_buffer));
	}
	error = do_setitimer(which, &set_buffer, ovalue ? &get_buffer : nullptr);
	if (error || !ovalue)
		return error;
	return put_itimerval(ovalue, &get_buffer, compat);
}

SYSCALL_DEFINE2(getitimer, int, which, struct __kernel_old_itimerval __user *, value)
{
	return getitimer_common(which, value, false);
}

SYSCALL_DEFINE3(setitimer, int, which, struct __kernel_old_itimerval __user *, value,
		struct __kernel_old_itimerval __user *, ovalue)
{
	return setitimer_common(which, value, ovalue, false);
}

/* alarm(): whole seconds, rounding the old remainder to the nearest one
 * and never reporting 0 for a pending alarm. */
SYSCALL_DEFINE1(alarm, unsigned int, seconds)
{
	struct itimerspec64 it_new = {}, it_old;

	it_new.it_value.tv_sec = seconds;
	do_setitimer(ITIMER_REAL, &it_new, &it_old);
	unsigned int oldalarm = (unsigned int)it_old.it_value.tv_sec;
	if ((!oldalarm && it_old.it_value.tv_nsec) || it_old.it_value.tv_nsec >= 500000000)
		oldalarm++;
	return oldalarm;
}

/* SIGALRM deliveries recorded for the calling process (test view). */
unsigned long itimer_real_signals(void)
{
	spin_lock_irq(&itimer_lock);
	struct itimer_real *it = itimer_real_of_current(false);
	unsigned long n = it ? it->signals : 0;
	spin_unlock_irq(&itimer_lock);
	return n;
}

/* ---- the 32-bit entries ---- */

#define IA32_INT(x) ((int)(u32)(x))
#define IA32_PTR(x) ((void __user *)(unsigned long)(u32)(x))

/* The 32-bit timex: every field 4 bytes, 128 bytes in all. */
struct old_timex32 {
	u32 modes;
	s32 offset, freq, maxerror, esterror;
	s32 status;
	s32 constant, precision, tolerance;
	struct old_timeval32 time;
	s32 tick, ppsfreq, jitter;
	s32 shift;
	s32 stabil, jitcnt, calcnt, errcnt, stbcnt;
	s32 tai;
	s32 reserved[11];
};
static_assert(sizeof(struct old_timex32) == 128);

/* The TAI offset is not read: it stays 0 as a request. */
static int get_old_timex32(struct __kernel_timex *txc, const struct old_timex32 __user *utp)
{
	struct old_timex32 tx32;

	memset(txc, 0, sizeof(*txc));
	if (copy_from_user(&tx32, utp, sizeof(tx32)))
		return -EFAULT;
	txc->modes = tx32.modes;
	txc->offset = tx32.offset;
	txc->freq = tx32.freq;
	txc->maxerror = tx32.maxerror;
	txc->esterror = tx32.esterror;
	txc->status = tx32.status;
	txc->constant = tx32.constant;
	txc->precision = tx32.precision;
	txc->tolerance = tx32.tolerance;
	txc->time.tv_sec = tx32.time.tv_sec;
	txc->time.tv_usec = tx32.time.tv_usec;
	txc->tick = tx32.tick;
	txc->ppsfreq = tx32.ppsfreq;
	txc->jitter = tx32.jitter;
	txc->shift = tx32.shift;
	txc->stabil = tx32.stabil;
	txc->jitcnt = tx32.jitcnt;
	txc->calcnt = tx32.calcnt;
	txc->errcnt = tx32.errcnt;
	txc->stbcnt = tx32.stbcnt;
	return 0;
}

static int put_old_timex32(struct old_timex32 __user *utp, const struct __kernel_timex *txc)
{
	struct old_timex32 tx32;

	memset(&tx32, 0, sizeof(tx32));
	tx32.modes = txc->modes;
	tx32.offset = (s32)txc->offset;
	tx32.freq = (s32)txc->freq;
	tx32.maxerror = (s32)txc->maxerror;
	tx32.esterror = (s32)txc->esterror;
	tx32.status = txc->status;
	tx32.constant = (s32)txc->constant;
	tx32.precision = (s32)txc->precision;
	tx32.tolerance = (s32)txc->tolerance;
	tx32.time.tv_sec = (s32)txc->time.tv_sec;
	tx32.time.tv_usec = (s32)txc->time.tv_usec;
	tx32.tick = (s32)txc->tick;
	tx32.ppsfreq = (s32)txc->ppsfreq;
	tx32.jitter = (s32)txc->jitter;
	tx32.shift = txc->shift;
	tx32.stabil = (s32)txc->stabil;
	tx32.jitcnt = (s32)txc->jitcnt;
	tx32.calcnt = (s32)txc->calcnt;
	tx32.errcnt = (s32)txc->errcnt;
	tx32.stbcnt = (s32)txc->stbcnt;
	tx32.tai = txc->tai;
	return copy_to_user(utp, &tx32, sizeof(tx32)) ? -EFAULT : 0;
}

static long adjtimex_time32(struct old_timex32 __user *utp)
{
	struct __kernel_timex txc;
	int err = get_old_timex32(&txc, utp);

	if (err)
		return err;
	int ret = do_adjtimex(&txc);
	err = put_old_timex32(utp, &txc);
	return err ? err : ret;
}

static long clock_adjtime32(clockid_t which_clock, struct old_timex32 __user *utp)
{
	struct __kernel_timex ktx;
	int err = get_old_timex32(&ktx, utp);

	if (err)
		return err;
	err = do_clock_adjtime(which_clock, &ktx);
	if (err >= 0 && put_old_timex32(utp, &ktx))
		return -EFAULT;
	return err;
}

/* time() with a 4-byte result: the seconds truncated. */
static long time32(s32 __user *tloc)
{
	s32 i = (s32)ktime_get_real_seconds();

	if (tloc && put_user(i, tloc))
		return -EFAULT;
	return i;
}

static long stime32(const s32 __user *tptr)
{
	s32 t;

	if (get_user(t, tptr))
		return -EFAULT;
	struct timespec64 tv = { t, 0 };
	return do_sys_settimeofday64(&tv, nullptr);
}

extern "C" {
long __ia32_sys_time32(const struct pt_regs *r) { return time32((s32 __user *)IA32_PTR(r->bx)); }
long __ia32_sys_stime32(const struct pt_regs *r) { return stime32((const s32 __user *)IA32_PTR(r->bx)); }
long __ia32_sys_alarm(const struct pt_regs *r) { return __do_sys_alarm((u32)r->bx); }
long __ia32_compat_sys_gettimeofday(const struct pt_regs *r)
{
	return gettimeofday_common(IA32_PTR(r->bx), (struct timezone __user *)IA32_PTR(r->cx), true);
}
long __ia32_compat_sys_settimeofday(const struct pt_regs *r)
{
	return settimeofday_common(IA32_PTR(r->bx), (const struct timezone __user *)IA32_PTR(r->cx), true);
}
long __ia32_compat_sys_getitimer(const struct pt_regs *r)
{
	return getitimer_common(IA32_INT(r->bx), IA32_PTR(r->cx), true);
}
long __ia32_compat_sys_setitimer(const struct pt_regs *r)
{
	return setitimer_common(IA32_INT(r->bx), IA32_PTR(r->cx), IA32_PTR(r->dx), true);
}
long __ia32_sys_adjtimex_time32(const struct pt_regs *r)
{
	return adjtimex_time32((struct old_timex32 __user *)IA32_PTR(r->bx));
}
long __ia32_sys_clock_adjtime32(const struct pt_regs *r)
{
	return clock_adjtime32(IA32_INT(r->bx), (struct old_timex32 __user *)IA32_PTR(r->cx));
}
}
