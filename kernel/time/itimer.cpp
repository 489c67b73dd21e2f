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

SYSCALL_DEFINE2(gettimeofday, struct __kernel_old_timeval __user *, tv, struct timezone __user *, tz)
{
	if (tv) {
		struct timespec64 ts;
		ktime_get_real_ts64(&ts);
		struct __kernel_old_timeval k = { ts.tv_sec, ts.tv_nsec / 1000 };
		if (copy_to_user(tv, &k, sizeof(k)))
			return -EFAULT;
	}
	if (tz && copy_to_user(tz, &sys_tz, sizeof(sys_tz)))
		return -EFAULT;
	return 0;
}

SYSCALL_DEFINE2(settimeofday, struct __kernel_old_timeval __user *, tv, struct timezone __user *, tz)
{
	struct timespec64 new_ts;
	struct timezone new_tz;

	if (tv) {
		struct __kernel_old_timeval k;
		if (copy_from_user(&k, tv, sizeof(k)))
			return -EFAULT;
		if (k.tv_usec < 0 || k.tv_usec >= USEC_PER_SEC)
			return -EINVAL;
		new_ts.tv_sec = k.tv_sec;
		new_ts.tv_nsec = k.tv_usec * NSEC_PER_USEC;
	}
	if (tz && copy_from_user(&new_tz, tz, sizeof(new_tz)))
		return -EFAULT;
	return do_sys_settimeofday64(tv ? &new_ts : nullptr, tz ? &new_tz : nullptr);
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

static int put_itimerval(struct __kernel_old_itimerval __user *o, const struct itimerspec64 *i)
{
	struct __kernel_old_itimerval v = {
		{ i->it_interval.tv_sec, i->it_interval.tv_nsec / NSEC_PER_USEC },
		{ i->it_value.tv_sec, i->it_value.tv_nsec / NSEC_PER_USEC },
	};
	return copy_to_user(o, &v, sizeof(v)) ? -EFAULT : 0;
}

static int get_itimerval(struct itimerspec64 *o, const struct __kernel_old_itimerval __user *i)
{
	struct __kernel_old_itimerval v;
	if (copy_from_user(&v, i, sizeof(v)))
		return -EFAULT;
	if (v.it_value.tv_usec < 0 || v.it_value.tv_usec >= USEC_PER_SEC || v.it_interval.tv_usec < 0 ||
	    v.it_interval.tv_usec >= USEC_PER_SEC)
		return -EINVAL;
	o->it_interval.tv_sec = v.it_interval.tv_sec;
	o->it_interval.tv_nsec = v.it_interval.tv_usec * NSEC_PER_USEC;
	o->it_value.tv_sec = v.it_value.tv_sec;
	o->it_value.tv_nsec = v.it_value.tv_usec * NSEC_PER_USEC;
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

SYSCALL_DEFINE2(getitimer, int, which, struct __kernel_old_itimerval __user *, value)
{
	struct itimerspec64 get_buffer;
	int error = do_getitimer(which, &get_buffer);
	if (!error && put_itimerval(value, &get_buffer))
		error = -EFAULT;
	return error;
}

SYSCALL_DEFINE3(setitimer, int, which, struct __kernel_old_itimerval __user *, value,
		struct __kernel_old_itimerval __user *, ovalue)
{
	struct itimerspec64 set_buffer, get_buffer;
	int error;

	if (value) {
		error = get_itimerval(&set_buffer, value);
		if (error)
			return error;
	} else {
		memset(&set_buffer, 0, sizeof(set_buffer));
	}
	error = do_setitimer(which, &set_buffer, ovalue ? &get_buffer : nullptr);
	if (error || !ovalue)
		return error;
	return put_itimerval(ovalue, &get_buffer);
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
