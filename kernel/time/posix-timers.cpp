// SPDX-License-Identifier: GPL-2.0
/*
 * Clock ids and their system calls, and the per-process interval timers on
 * the fixed clocks, built on high-resolution timers.
 *
 * Signal delivery exists only at its least: a timer that expires records
 * the delivery on the timer (counted, with the overruns it carried) and
 * re-arms as if the signal had been consumed at once.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/hrtimer.h>
#include <tarvo/ktime.h>
#include <tarvo/list.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/time.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timex.h>
#include <tarvo/uaccess.h>
#include <tarvo/capability.h>
#include <tarvo/posix-timers.h>
#include <tarvo/restart_block.h>
#include <asm/syscall.h>

/* ---- clocks ---- */

static int posix_get_hrtimer_res(clockid_t which, struct timespec64 *tp)
{
	*tp = { 0, (long)hrtimer_resolution };
	return 0;
}

static int posix_get_coarse_res(clockid_t which, struct timespec64 *tp)
{
	*tp = ns_to_timespec64(TICK_NSEC);
	return 0;
}

static int posix_get_realtime_timespec(clockid_t which, struct timespec64 *tp)
{
	ktime_get_real_ts64(tp);
	return 0;
}
static ktime_t posix_get_realtime_ktime(clockid_t which) { return ktime_get_real(); }

static int posix_clock_realtime_set(clockid_t which, const struct timespec64 *tp)
{
	return do_sys_settimeofday64(tp, nullptr);
}

static int posix_clock_realtime_adj(clockid_t which, struct __kernel_timex *t)
{
	return do_adjtimex(t);
}

static int posix_get_monotonic_timespec(clockid_t which, struct timespec64 *tp)
{
	ktime_get_ts64(tp);
	return 0;
}
static ktime_t posix_get_monotonic_ktime(clockid_t which) { return ktime_get(); }

static int posix_get_monotonic_raw(clockid_t which, struct timespec64 *tp)
{
	ktime_get_raw_ts64(tp);
	return 0;
}

static int posix_get_realtime_coarse(clockid_t which, struct timespec64 *tp)
{
	ktime_get_coarse_real_ts64(tp);
	return 0;
}

static int posix_get_monotonic_coarse(clockid_t which, struct timespec64 *tp)
{
	ktime_get_coarse_ts64(tp);
	return 0;
}

static int posix_get_boottime_timespec(clockid_t which, struct timespec64 *tp)
{
	*tp = ktime_to_timespec64(ktime_get_boottime());
	return 0;
}
static ktime_t posix_get_boottime_ktime(clockid_t which) { return ktime_get_boottime(); }

static int posix_get_tai_timespec(clockid_t which, struct timespec64 *tp)
{
	*tp = ktime_to_timespec64(ktime_get_clocktai());
	return 0;
}
static ktime_t posix_get_tai_ktime(clockid_t which) { return ktime_get_clocktai(); }

static int common_nsleep(clockid_t which, int flags, const struct timespec64 *rqtp)
{
	return (int)hrtimer_nanosleep(timespec64_to_ktime(*rqtp),
				      (flags & TIMER_ABSTIME) ? HRTIMER_MODE_ABS : HRTIMER_MODE_REL, which);
}

static int common_timer_create(struct k_itimer *timr);
static void common_hrtimer_rearm(struct k_itimer *timr);
static s64 common_hrtimer_forward(struct k_itimer *timr, ktime_t now);
static ktime_t common_hrtimer_remaining(struct k_itimer *timr, ktime_t now);
static int common_hrtimer_try_to_cancel(struct k_itimer *timr);
static void common_hrtimer_arm(struct k_itimer *timr, ktime_t expires, bool absolute, bool sigev_none);
static void common_timer_wait_running(struct k_itimer *timr);

#define COMMON_TIMERS \
	.timer_set = common_timer_set, \
	.timer_del = common_timer_del, \
	.timer_get = common_timer_get, \
	.timer_rearm = common_hrtimer_rearm, \
	.timer_forward = common_hrtimer_forward, \
	.timer_remaining = common_hrtimer_remaining, \
	.timer_try_to_cancel = common_hrtimer_try_to_cancel, \
	.timer_arm = common_hrtimer_arm, \
	.timer_wait_running = common_timer_wait_running

static const struct k_clock clock_realtime = {
	.clock_getres = posix_get_hrtimer_res,
	.clock_set = posix_clock_realtime_set,
	.clock_get_timespec = posix_get_realtime_timespec,
	.clock_get_ktime = posix_get_realtime_ktime,
	.clock_adj = posix_clock_realtime_adj,
	.timer_create = common_timer_create,
	.nsleep = common_nsleep,
	COMMON_TIMERS,
};

static const struct k_clock clock_monotonic = {
	.clock_getres = posix_get_hrtimer_res,
	.clock_get_timespec = posix_get_monotonic_timespec,
	.clock_get_ktime = posix_get_monotonic_ktime,
	.timer_create = common_timer_create,
	.nsleep = common_nsleep,
	COMMON_TIMERS,
};

static const struct k_clock clock_monotonic_raw = {
	.clock_getres = posix_get_hrtimer_res,
	.clock_get_timespec = posix_get_monotonic_raw,
};

static const struct k_clock clock_realtime_coarse = {
	.clock_getres = posix_get_coarse_res,
	.clock_get_timespec = posix_get_realtime_coarse,
};

static const struct k_clock clock_monotonic_coarse = {
	.clock_getres = posix_get_coarse_res,
	.clock_get_timespec = posix_get_monotonic_coarse,
};

static const struct k_clock clock_boottime = {
	.clock_getres = posix_get_hrtimer_res,
	.clock_get_timespec = posix_get_boottime_timespec,
	.clock_get_ktime = posix_get_boottime_ktime,
	.timer_create = common_timer_create,
	.nsleep = common_nsleep,
	COMMON_TIMERS,
};

static const struct k_clock clock_tai = {
	.clock_getres = posix_get_hrtimer_res,
	.clock_get_timespec = posix_get_tai_timespec,
	.clock_get_ktime = posix_get_tai_ktime,
	.timer_create = common_timer_create,
	.nsleep = common_nsleep,
	COMMON_TIMERS,
};

/* Descriptor clocks are not built: their ids stay invalid. */
static const struct k_clock *const posix_clocks[] = {
	[CLOCK_REALTIME] = &clock_realtime,
	[CLOCK_MONOTONIC] = &clock_monotonic,
	[CLOCK_PROCESS_CPUTIME_ID] = &clock_process,
	[CLOCK_THREAD_CPUTIME_ID] = &clock_thread,
	[CLOCK_MONOTONIC_RAW] = &clock_monotonic_raw,
	[CLOCK_REALTIME_COARSE] = &clock_realtime_coarse,
	[CLOCK_MONOTONIC_COARSE] = &clock_monotonic_coarse,
	[CLOCK_BOOTTIME] = &clock_boottime,
	[CLOCK_REALTIME_ALARM] = &alarm_clock,
	[CLOCK_BOOTTIME_ALARM] = &alarm_clock,
	[CLOCK_SGI_CYCLE] = nullptr,
	[CLOCK_TAI] = &clock_tai,
};

const struct k_clock *clockid_to_kclock(const clockid_t id)
{
	/* Negative ids are CPU-time clocks; each operation checks the id itself. */
	if (id < 0)
		return &clock_posix_cpu;
	if ((unsigned long)id >= ARRAY_SIZE(posix_clocks))
		return nullptr;
	return posix_clocks[array_index_nospec((unsigned long)id, ARRAY_SIZE(posix_clocks))];
}

SYSCALL_DEFINE2(clock_gettime, clockid_t, which_clock, struct __kernel_timespec __user *, tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 kernel_tp;

	if (!kc)
		return -EINVAL;
	int error = kc->clock_get_timespec(which_clock, &kernel_tp);
	if (!error && put_timespec64(&kernel_tp, tp))
		error = -EFAULT;
	return error;
}

SYSCALL_DEFINE2(clock_settime, clockid_t, which_clock, const struct __kernel_timespec __user *, tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 new_tp;

	if (!kc || !kc->clock_set)
		return -EINVAL;
	if (get_timespec64(&new_tp, tp))
		return -EFAULT;
	return kc->clock_set(which_clock, &new_tp);
}

SYSCALL_DEFINE2(clock_getres, clockid_t, which_clock, struct __kernel_timespec __user *, tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 rtn_tp;

	if (!kc)
		return -EINVAL;
	int error = kc->clock_getres(which_clock, &rtn_tp);
	if (!error && tp && put_timespec64(&rtn_tp, tp))
		error = -EFAULT;
	return error;
}

int do_clock_adjtime(const clockid_t which_clock, struct __kernel_timex *ktx)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);

	if (!kc)
		return -EINVAL;
	if (!kc->clock_adj)
		return -EOPNOTSUPP;
	return kc->clock_adj(which_clock, ktx);
}

SYSCALL_DEFINE2(clock_adjtime, clockid_t, which_clock, struct __kernel_timex __user *, utx)
{
	struct __kernel_timex ktx;

	if (copy_from_user(&ktx, utx, sizeof(ktx)))
		return -EFAULT;
	int err = do_clock_adjtime(which_clock, &ktx);
	if (err >= 0 && copy_to_user(utx, &ktx, sizeof(ktx)))
		return -EFAULT;
	return err;
}

/*
 * Each sleep starts with "no restart": a handler that cuts it short makes
 * it return -EINTR. The sleep itself records its continuation and where the
 * remaining time goes.
 */
static void nanosleep_restart_prepare(enum timespec_type type, void __user *rmtp)
{
	struct restart_block *restart = &current->restart_block;

	restart->fn = do_no_restart_syscall;
	restart->nanosleep.type = rmtp ? type : TT_NONE;
	restart->nanosleep.rmtp = (struct __kernel_timespec __user *)rmtp;
}

/* The clock is checked before the request is read. */
static long clock_nanosleep_check(clockid_t which_clock)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);

	if (!kc)
		return -EINVAL;
	return kc->nsleep ? 0 : -EOPNOTSUPP;
}

static long do_clock_nanosleep(clockid_t which_clock, int flags, const struct timespec64 *t,
			       enum timespec_type type, void __user *rmtp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);

	if (!timespec64_valid(t))
		return -EINVAL;
	if (flags & TIMER_ABSTIME)
		rmtp = nullptr;
	nanosleep_restart_prepare(type, rmtp);
	return kc->nsleep(which_clock, flags, t);
}

static long do_nanosleep_call(const struct timespec64 *tu, enum timespec_type type, void __user *rmtp)
{
	if (!timespec64_valid(tu))
		return -EINVAL;
	nanosleep_restart_prepare(type, rmtp);
	return hrtimer_nanosleep(timespec64_to_ktime(*tu), HRTIMER_MODE_REL, CLOCK_MONOTONIC);
}

SYSCALL_DEFINE4(clock_nanosleep, clockid_t, which_clock, int, flags,
		const struct __kernel_timespec __user *, rqtp, struct __kernel_timespec __user *, rmtp)
{
	struct timespec64 t;
	long err = clock_nanosleep_check(which_clock);

	if (err)
		return err;
	if (get_timespec64(&t, rqtp))
		return -EFAULT;
	return do_clock_nanosleep(which_clock, flags, &t, TT_NATIVE, rmtp);
}

SYSCALL_DEFINE2(nanosleep, struct __kernel_timespec __user *, rqtp, struct __kernel_timespec __user *, rmtp)
{
	struct timespec64 tu;

	if (get_timespec64(&tu, rqtp))
		return -EFAULT;
	return do_nanosleep_call(&tu, TT_NATIVE, rmtp);
}

/* ---- timers ---- */

static DEFINE_SPINLOCK(hash_lock);
static LIST_HEAD(posix_timers_all);

/* A process until processes have signal state of their own: its leader. */
static struct posix_timer_owner {
	pid_t tgid;
	unsigned int next_posix_timer_id;
	struct list_head list;
} owners[64];

static struct posix_timer_owner *timer_owner(bool create)
{
	pid_t tgid = current->tgid;
	struct posix_timer_owner *free_slot = nullptr;

	for (auto &o : owners) {
		if (o.tgid == tgid && o.list.next)
			return &o;
		if (!o.list.next && !free_slot)
			free_slot = &o;
	}
	if (!create || !free_slot)
		return nullptr;
	free_slot->tgid = tgid;
	free_slot->next_posix_timer_id = 0;
	INIT_LIST_HEAD(&free_slot->list);
	return free_slot;
}

static int posix_timer_add(struct k_itimer *timer, struct posix_timer_owner *o)
{
	for (unsigned int cnt = 0; cnt <= INT_MAX; cnt++) {
		spin_lock(&hash_lock);
		int id = (int)o->next_posix_timer_id;
		o->next_posix_timer_id = (id + 1) & INT_MAX;
		bool used = false;
		struct k_itimer *t;
		list_for_each_entry(t, &posix_timers_all, t_hash)
			if (t->it_owner == o && t->it_id == id) {
				used = true;
				break;
			}
		if (!used) {
			timer->it_owner = o;
			timer->it_id = id;
			list_add(&timer->t_hash, &posix_timers_all);
			spin_unlock(&hash_lock);
			return id;
		}
		spin_unlock(&hash_lock);
		cond_resched();
	}
	return -EAGAIN;
}

static struct k_itimer *lock_timer(timer_t timer_id, unsigned long *flags)
{
	struct posix_timer_owner *o = timer_owner(false);
	struct k_itimer *t, *found = nullptr;

	if ((int)timer_id < 0 || !o)
		return nullptr;
	spin_lock(&hash_lock);
	list_for_each_entry(t, &posix_timers_all, t_hash)
		if (t->it_owner == o && t->it_id == (int)timer_id) {
			found = t;
			break;
		}
	spin_unlock(&hash_lock);
	if (!found)
		return nullptr;
	spin_lock_irqsave(&found->it_lock, *flags);
	if (found->it_signal_owner != o) {
		spin_unlock_irqrestore(&found->it_lock, *flags);
		return nullptr;
	}
	return found;
}

static void unlock_timer(struct k_itimer *timr, unsigned long flags)
{
	spin_unlock_irqrestore(&timr->it_lock, flags);
}

static void release_posix_timer(struct k_itimer *tmr, bool id_set)
{
	if (id_set) {
		spin_lock(&hash_lock);
		list_del(&tmr->t_hash);
		spin_unlock(&hash_lock);
	}
	kfree(tmr);
}

/* Sending the timer's signal, at its least: the delivery is recorded and
 * taken as consumed at once, so a periodic timer runs on, and expiries it
 * missed are counted as overruns. */
static enum hrtimer_restart posix_timer_fn(struct hrtimer *timer)
{
	struct k_itimer *timr = container_of(timer, struct k_itimer, it_real_timer);
	enum hrtimer_restart ret = HRTIMER_NORESTART;
	unsigned long flags;

	spin_lock_irqsave(&timr->it_lock, flags);
	timr->it_active = 0;
	timr->it_signals_sent++;
	if (timr->it_interval) {
		ktime_t now = hrtimer_cb_get_time(timer);
		timr->it_overrun += (s64)hrtimer_forward(timer, now, timr->it_interval);
		timr->it_overrun_last = timr->it_overrun;
		timr->it_overrun = -1;
		timr->it_active = 1;
		ret = HRTIMER_RESTART;
	}
	spin_unlock_irqrestore(&timr->it_lock, flags);
	return ret;
}

/* A CPU-time timer expired (it_lock held): recorded like any other. */
void posix_cpu_timer_fired(struct k_itimer *timr)
{
	timr->it_signals_sent++;
	timr->it_overrun_last = timr->it_overrun;
	timr->it_overrun = -1;
}

static int common_timer_create(struct k_itimer *new_timer)
{
	hrtimer_init(&new_timer->it_real_timer, new_timer->it_clock, HRTIMER_MODE_ABS);
	return 0;
}

static void common_hrtimer_rearm(struct k_itimer *timr)
{
	struct hrtimer *timer = &timr->it_real_timer;
	timr->it_overrun += (s64)hrtimer_forward(timer, timer->base->get_time(), timr->it_interval);
	hrtimer_start_range_ns(timer, hrtimer_get_expires(timer), 0, HRTIMER_MODE_ABS);
}

static s64 common_hrtimer_forward(struct k_itimer *timr, ktime_t now)
{
	return (s64)hrtimer_forward(&timr->it_real_timer, now, timr->it_interval);
}

static ktime_t common_hrtimer_remaining(struct k_itimer *timr, ktime_t now)
{
	return ktime_sub(hrtimer_get_expires(&timr->it_real_timer), now);
}

static int common_hrtimer_try_to_cancel(struct k_itimer *timr)
{
	return hrtimer_try_to_cancel(&timr->it_real_timer);
}

static void common_timer_wait_running(struct k_itimer *timr)
{
	cpu_relax();
}

static void common_hrtimer_arm(struct k_itimer *timr, ktime_t expires, bool absolute, bool sigev_none)
{
	struct hrtimer *timer = &timr->it_real_timer;
	enum hrtimer_mode mode = absolute ? HRTIMER_MODE_ABS : HRTIMER_MODE_REL;

	if (timr->it_clock == CLOCK_REALTIME)
		timr->kclock = absolute ? &clock_realtime : &clock_monotonic;
	hrtimer_init(timer, timr->it_clock, mode);
	timer->function = posix_timer_fn;
	if (!absolute)
		expires = ktime_add_safe(expires, timer->base->get_time());
	hrtimer_set_expires(timer, expires);
	if (!sigev_none)
		hrtimer_start_range_ns(timer, expires, 0, HRTIMER_MODE_ABS);
}

void common_timer_get(struct k_itimer *timr, struct itimerspec64 *cur_setting)
{
	const struct k_clock *kc = timr->kclock;
	bool sig_none = timr->it_sigev_notify == SIGEV_NONE;
	ktime_t iv = timr->it_interval;

	if (iv)
		cur_setting->it_interval = ktime_to_timespec64(iv);
	else if (!timr->it_active && !sig_none)
		return;

	ktime_t now = kc->clock_get_ktime(timr->it_clock);
	if (iv && ((timr->it_requeue_pending & 1) || sig_none))
		timr->it_overrun += kc->timer_forward(timr, now);

	ktime_t remaining = kc->timer_remaining(timr, now);
	if (remaining <= 0) {
		if (!sig_none)
			cur_setting->it_value.tv_nsec = 1;
	} else {
		cur_setting->it_value = ktime_to_timespec64(remaining);
	}
}

int common_timer_set(struct k_itimer *timr, int flags, struct itimerspec64 *new_setting,
			    struct itimerspec64 *old_setting)
{
	const struct k_clock *kc = timr->kclock;
	bool sigev_none;
	ktime_t expires;

	if (old_setting)
		common_timer_get(timr, old_setting);

	timr->it_interval = 0;
	if (kc->timer_try_to_cancel(timr) < 0)
		return TIMER_RETRY;

	timr->it_active = 0;
	timr->it_requeue_pending = (timr->it_requeue_pending + 2) & ~1;
	timr->it_overrun_last = 0;

	if (!new_setting->it_value.tv_sec && !new_setting->it_value.tv_nsec)
		return 0;

	timr->it_interval = timespec64_to_ktime(new_setting->it_interval);
	expires = timespec64_to_ktime(new_setting->it_value);
	sigev_none = timr->it_sigev_notify == SIGEV_NONE;

	kc->timer_arm(timr, expires, flags & TIMER_ABSTIME, sigev_none);
	timr->it_active = !sigev_none;
	return 0;
}

int common_timer_del(struct k_itimer *timer)
{
	const struct k_clock *kc = timer->kclock;

	timer->it_interval = 0;
	if (kc->timer_try_to_cancel(timer) < 0)
		return TIMER_RETRY;
	timer->it_active = 0;
	return 0;
}

static bool good_sigevent(const sigevent_t *event)
{
	switch (event->sigev_notify) {
	case SIGEV_SIGNAL | SIGEV_THREAD_ID:
		/* Only the caller itself names a thread until thread groups exist. */
		if (event->sigev_notify_thread_id != current->pid)
			return false;
		[[fallthrough]];
	case SIGEV_SIGNAL:
	case SIGEV_THREAD:
		return event->sigev_signo > 0 && event->sigev_signo <= SIGRTMAX;
	case SIGEV_NONE:
		return true;
	default:
		return false;
	}
}

static int do_timer_create(clockid_t which_clock, sigevent_t *event, timer_t __user *created_timer_id)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct posix_timer_owner *o;

	if (!kc)
		return -EINVAL;
	if (!kc->timer_create)
		return -EOPNOTSUPP;

	auto *new_timer = (struct k_itimer *)kzalloc(sizeof(struct k_itimer), GFP_KERNEL);
	if (!new_timer)
		return -EAGAIN;
	spin_lock_init(&new_timer->it_lock);

	o = timer_owner(true);
	if (!o) {
		kfree(new_timer);
		return -EAGAIN;
	}
	int new_timer_id = posix_timer_add(new_timer, o);
	if (new_timer_id < 0) {
		release_posix_timer(new_timer, false);
		return new_timer_id;
	}

	new_timer->it_clock = which_clock;
	new_timer->kclock = kc;
	new_timer->it_overrun = -1;

	int error;
	if (event) {
		if (!good_sigevent(event)) {
			error = -EINVAL;
			goto out;
		}
		new_timer->it_sigev_notify = event->sigev_notify;
		new_timer->it_sigev_signo = event->sigev_signo;
		new_timer->it_sigev_value = event->sigev_value;
	} else {
		new_timer->it_sigev_notify = SIGEV_SIGNAL;
		new_timer->it_sigev_signo = SIGALRM;
		new_timer->it_sigev_value = (u64)new_timer_id;
	}

	if (copy_to_user(created_timer_id, &new_timer_id, sizeof(new_timer_id))) {
		error = -EFAULT;
		goto out;
	}
	error = kc->timer_create(new_timer);
	if (error)
		goto out;

	new_timer->it_signal_owner = o;
	list_add(&new_timer->list, &o->list);
	return 0;
out:
	release_posix_timer(new_timer, true);
	return error;
}

SYSCALL_DEFINE3(timer_create, clockid_t, which_clock, struct sigevent __user *, timer_event_spec,
		timer_t __user *, created_timer_id)
{
	if (timer_event_spec) {
		sigevent_t event;
		if (copy_from_user(&event, timer_event_spec, sizeof(event)))
			return -EFAULT;
		return do_timer_create(which_clock, &event, created_timer_id);
	}
	return do_timer_create(which_clock, nullptr, created_timer_id);
}

static int do_timer_settime(timer_t timer_id, int tmr_flags, struct itimerspec64 *new_spec64,
			    struct itimerspec64 *old_spec64)
{
	unsigned long flags;
	int error;

	if (!timespec64_valid(&new_spec64->it_interval) || !timespec64_valid(&new_spec64->it_value))
		return -EINVAL;
	if (old_spec64)
		memset(old_spec64, 0, sizeof(*old_spec64));
retry:
	struct k_itimer *timr = lock_timer(timer_id, &flags);
	if (!timr)
		return -EINVAL;
	const struct k_clock *kc = timr->kclock;
	if (WARN_ON_ONCE(!kc || !kc->timer_set)) {
		error = -EINVAL;
	} else {
		error = kc->timer_set(timr, tmr_flags, new_spec64, old_spec64);
	}
	if (error == TIMER_RETRY) {
		old_spec64 = nullptr;
		unlock_timer(timr, flags);
		kc->timer_wait_running(timr);
		goto retry;
	}
	unlock_timer(timr, flags);
	return error;
}

SYSCALL_DEFINE4(timer_settime, timer_t, timer_id, int, flags, const struct __kernel_itimerspec __user *, new_setting,
		struct __kernel_itimerspec __user *, old_setting)
{
	struct itimerspec64 new_spec, old_spec, *rtn = old_setting ? &old_spec : nullptr;

	if (!new_setting)
		return -EINVAL;
	if (get_itimerspec64(&new_spec, new_setting))
		return -EFAULT;
	int error = do_timer_settime(timer_id, flags, &new_spec, rtn);
	if (!error && old_setting && put_itimerspec64(&old_spec, old_setting))
		error = -EFAULT;
	return error;
}

static int do_timer_gettime(timer_t timer_id, struct itimerspec64 *cur_setting)
{
	unsigned long flags;
	int ret = 0;

	struct k_itimer *timr = lock_timer(timer_id, &flags);
	if (!timr)
		return -EINVAL;
	memset(cur_setting, 0, sizeof(*cur_setting));
	const struct k_clock *kc = timr->kclock;
	if (WARN_ON_ONCE(!kc || !kc->timer_get))
		ret = -EINVAL;
	else
		kc->timer_get(timr, cur_setting);
	unlock_timer(timr, flags);
	return ret;
}

SYSCALL_DEFINE2(timer_gettime, timer_t, timer_id, struct __kernel_itimerspec __user *, setting)
{
	struct itimerspec64 cur_setting;
	int ret = do_timer_gettime(timer_id, &cur_setting);

	if (!ret && put_itimerspec64(&cur_setting, setting))
		return -EFAULT;
	return ret;
}

SYSCALL_DEFINE1(timer_getoverrun, timer_t, timer_id)
{
	unsigned long flags;
	struct k_itimer *timr = lock_timer(timer_id, &flags);
	if (!timr)
		return -EINVAL;
	s64 overrun = timr->it_overrun_last;
	unlock_timer(timr, flags);
	return overrun > INT_MAX ? INT_MAX : overrun;
}

SYSCALL_DEFINE1(timer_delete, timer_t, timer_id)
{
	unsigned long flags;
retry_delete:
	struct k_itimer *timer = lock_timer(timer_id, &flags);
	if (!timer)
		return -EINVAL;
	const struct k_clock *kc = timer->kclock;
	if (kc && kc->timer_del && kc->timer_del(timer) == TIMER_RETRY) {
		unlock_timer(timer, flags);
		kc->timer_wait_running(timer);
		goto retry_delete;
	}
	list_del(&timer->list);
	timer->it_signal_owner = nullptr;
	unlock_timer(timer, flags);
	release_posix_timer(timer, true);
	return 0;
}

/* ---- the 32-bit entries ---- */

/*
 * i386 programs pass their arguments in bx, cx, dx, si, di, bp, 32 bits
 * each; the calls with 64-bit times share the native bodies, the time32
 * ones read and write the 8-byte records. x32 programs use the native
 * entries except for timer_create, whose sigevent has 32-bit fields.
 */
#define IA32_INT(x) ((int)(u32)(x))
#define IA32_PTR(x) ((void __user *)(unsigned long)(u32)(x))

/* The 32-bit sigevent: value, signal and kind 4 bytes each, then the
 * thread id, in the same 64 bytes. */
struct compat_sigevent {
	u32 sigev_value;
	int sigev_signo;
	int sigev_notify;
	union {
		int _pad[SIGEV_MAX_SIZE / 4 - 3];
		int _tid;
	} _sigev_un;
};
static_assert(sizeof(struct compat_sigevent) == 64);

static int get_compat_sigevent(sigevent_t *event, const void __user *u_event)
{
	struct compat_sigevent ev;

	if (copy_from_user(&ev, u_event, sizeof(ev)))
		return -EFAULT;
	memset(event, 0, sizeof(*event));
	event->sigev_value = ev.sigev_value;
	event->sigev_signo = ev.sigev_signo;
	event->sigev_notify = ev.sigev_notify;
	event->sigev_notify_thread_id = ev._sigev_un._tid;
	return 0;
}

static long compat_timer_create(clockid_t which_clock, const void __user *timer_event_spec,
				timer_t __user *created_timer_id)
{
	if (timer_event_spec) {
		sigevent_t event;
		if (get_compat_sigevent(&event, timer_event_spec))
			return -EFAULT;
		return do_timer_create(which_clock, &event, created_timer_id);
	}
	return do_timer_create(which_clock, nullptr, created_timer_id);
}

static long clock_gettime32(clockid_t which_clock, void __user *tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 ts;

	if (!kc)
		return -EINVAL;
	int err = kc->clock_get_timespec(which_clock, &ts);
	if (!err && put_old_timespec32(&ts, tp))
		err = -EFAULT;
	return err;
}

static long clock_settime32(clockid_t which_clock, const void __user *tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 ts;

	if (!kc || !kc->clock_set)
		return -EINVAL;
	if (get_old_timespec32(&ts, tp))
		return -EFAULT;
	return kc->clock_set(which_clock, &ts);
}

static long clock_getres_time32(clockid_t which_clock, void __user *tp)
{
	const struct k_clock *kc = clockid_to_kclock(which_clock);
	struct timespec64 ts;

	if (!kc)
		return -EINVAL;
	int err = kc->clock_getres(which_clock, &ts);
	if (!err && tp && put_old_timespec32(&ts, tp))
		err = -EFAULT;
	return err;
}

static long clock_nanosleep_time32(clockid_t which_clock, int flags, const void __user *rqtp, void __user *rmtp)
{
	struct timespec64 t;
	long err = clock_nanosleep_check(which_clock);

	if (err)
		return err;
	if (get_old_timespec32(&t, rqtp))
		return -EFAULT;
	return do_clock_nanosleep(which_clock, flags, &t, TT_COMPAT, rmtp);
}

static long nanosleep_time32(const void __user *rqtp, void __user *rmtp)
{
	struct timespec64 tu;

	if (get_old_timespec32(&tu, rqtp))
		return -EFAULT;
	return do_nanosleep_call(&tu, TT_COMPAT, rmtp);
}

static long timer_settime32(timer_t timer_id, int flags, const struct old_itimerspec32 __user *new_setting,
			    struct old_itimerspec32 __user *old_setting)
{
	struct itimerspec64 new_spec, old_spec, *rtn = old_setting ? &old_spec : nullptr;

	if (!new_setting)
		return -EINVAL;
	if (get_old_itimerspec32(&new_spec, new_setting))
		return -EFAULT;
	int error = do_timer_settime(timer_id, flags, &new_spec, rtn);
	if (!error && old_setting && put_old_itimerspec32(&old_spec, old_setting))
		error = -EFAULT;
	return error;
}

static long timer_gettime32(timer_t timer_id, struct old_itimerspec32 __user *setting)
{
	struct itimerspec64 cur;
	int ret = do_timer_gettime(timer_id, &cur);

	if (!ret && put_old_itimerspec32(&cur, setting))
		return -EFAULT;
	return ret;
}

extern "C" {
long __ia32_sys_clock_gettime(const struct pt_regs *r)
{
	return __do_sys_clock_gettime(IA32_INT(r->bx), (struct __kernel_timespec __user *)IA32_PTR(r->cx));
}
long __ia32_sys_clock_settime(const struct pt_regs *r)
{
	return __do_sys_clock_settime(IA32_INT(r->bx), (const struct __kernel_timespec __user *)IA32_PTR(r->cx));
}
long __ia32_sys_clock_getres(const struct pt_regs *r)
{
	return __do_sys_clock_getres(IA32_INT(r->bx), (struct __kernel_timespec __user *)IA32_PTR(r->cx));
}
long __ia32_sys_clock_adjtime(const struct pt_regs *r)
{
	return __do_sys_clock_adjtime(IA32_INT(r->bx), (struct __kernel_timex __user *)IA32_PTR(r->cx));
}
long __ia32_sys_clock_nanosleep(const struct pt_regs *r)
{
	return __do_sys_clock_nanosleep(IA32_INT(r->bx), IA32_INT(r->cx),
					(const struct __kernel_timespec __user *)IA32_PTR(r->dx),
					(struct __kernel_timespec __user *)IA32_PTR(r->si));
}
long __ia32_sys_timer_gettime(const struct pt_regs *r)
{
	return __do_sys_timer_gettime(IA32_INT(r->bx), (struct __kernel_itimerspec __user *)IA32_PTR(r->cx));
}
long __ia32_sys_timer_settime(const struct pt_regs *r)
{
	return __do_sys_timer_settime(IA32_INT(r->bx), IA32_INT(r->cx),
				      (const struct __kernel_itimerspec __user *)IA32_PTR(r->dx),
				      (struct __kernel_itimerspec __user *)IA32_PTR(r->si));
}
long __ia32_sys_timer_getoverrun(const struct pt_regs *r) { return __do_sys_timer_getoverrun(IA32_INT(r->bx)); }
long __ia32_sys_timer_delete(const struct pt_regs *r) { return __do_sys_timer_delete(IA32_INT(r->bx)); }
long __ia32_compat_sys_timer_create(const struct pt_regs *r)
{
	return compat_timer_create(IA32_INT(r->bx), IA32_PTR(r->cx), (timer_t __user *)IA32_PTR(r->dx));
}
long __x64_compat_sys_timer_create(const struct pt_regs *r)
{
	return compat_timer_create((clockid_t)r->di, IA32_PTR(r->si), (timer_t __user *)IA32_PTR(r->dx));
}
long __ia32_sys_clock_gettime32(const struct pt_regs *r) { return clock_gettime32(IA32_INT(r->bx), IA32_PTR(r->cx)); }
long __ia32_sys_clock_settime32(const struct pt_regs *r) { return clock_settime32(IA32_INT(r->bx), IA32_PTR(r->cx)); }
long __ia32_sys_clock_getres_time32(const struct pt_regs *r)
{
	return clock_getres_time32(IA32_INT(r->bx), IA32_PTR(r->cx));
}
long __ia32_sys_clock_nanosleep_time32(const struct pt_regs *r)
{
	return clock_nanosleep_time32(IA32_INT(r->bx), IA32_INT(r->cx), IA32_PTR(r->dx), IA32_PTR(r->si));
}
long __ia32_sys_nanosleep_time32(const struct pt_regs *r) { return nanosleep_time32(IA32_PTR(r->bx), IA32_PTR(r->cx)); }
long __ia32_sys_timer_settime32(const struct pt_regs *r)
{
	return timer_settime32(IA32_INT(r->bx), IA32_INT(r->cx), (const struct old_itimerspec32 __user *)IA32_PTR(r->dx),
			       (struct old_itimerspec32 __user *)IA32_PTR(r->si));
}
long __ia32_sys_timer_gettime32(const struct pt_regs *r)
{
	return timer_gettime32(IA32_INT(r->bx), (struct old_itimerspec32 __user *)IA32_PTR(r->cx));
}
}

/* The calling process's timers go with it. */
void exit_itimers(void)
{
	struct posix_timer_owner *o = timer_owner(false);
	if (!o)
		return;
	while (!list_empty(&o->list)) {
		struct k_itimer *t = list_first_entry(&o->list, struct k_itimer, list);
		unsigned long flags;
		spin_lock_irqsave(&t->it_lock, flags);
		while (t->kclock->timer_del(t) == TIMER_RETRY) {
			spin_unlock_irqrestore(&t->it_lock, flags);
			cpu_relax();
			spin_lock_irqsave(&t->it_lock, flags);
		}
		list_del(&t->list);
		t->it_signal_owner = nullptr;
		spin_unlock_irqrestore(&t->it_lock, flags);
		release_posix_timer(t, true);
	}
	o->list.next = nullptr;
}

/* How many expiries a timer of the caller has recorded (test view of the
 * least signal delivery). */
long posix_timer_signals_sent(timer_t timer_id)
{
	unsigned long flags;
	struct k_itimer *timr = lock_timer(timer_id, &flags);
	if (!timr)
		return -EINVAL;
	long n = (long)timr->it_signals_sent;
	unlock_timer(timr, flags);
	return n;
}
