// SPDX-License-Identifier: GPL-2.0
/*
 * Alarm timers: timers on the real-time and boot-time clocks that also wake
 * the machine from system sleep. While the machine runs each alarm is an
 * absolute high-resolution timer; every alarm also sits in its base's
 * time-ordered queue, and at suspend the earliest one is copied into the
 * alarm of a real-time clock. The clocks CLOCK_REALTIME_ALARM and
 * CLOCK_BOOTTIME_ALARM put POSIX timers and sleeps on them, for callers that
 * may wake the machine.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/spinlock.h>
#include <tarvo/module.h>
#include <tarvo/bitops.h>
#include <tarvo/capability.h>
#include <tarvo/jiffies.h>
#include <tarvo/timekeeping.h>
#include <tarvo/posix-timers.h>
#include <tarvo/rtc_class.h>
#include <tarvo/alarmtimer.h>
#include <tarvo/restart_block.h>

extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);

static struct alarm_base {
	spinlock_t lock;
	struct timerqueue_head timerqueue;
	ktime_t (*get_ktime)(void);
	void (*get_timespec)(struct timespec64 *tp);
	clockid_t base_clockid;
} alarm_bases[ALARM_NUMTYPE] = {
	[ALARM_REALTIME] = { __SPIN_LOCK_UNLOCKED(alarm_bases[0].lock), {}, &ktime_get_real,
			     ktime_get_real_ts64, CLOCK_REALTIME },
	[ALARM_BOOTTIME] = { __SPIN_LOCK_UNLOCKED(alarm_bases[1].lock), {}, &ktime_get_boottime,
			     ktime_get_boottime_ts64, CLOCK_BOOTTIME },
};

/* The clock whose alarm wakes the machine: the first suitable one, kept. */
static struct rtc_device *rtcdev;
static DEFINE_SPINLOCK(rtcdev_lock);
static struct rtc_timer rtctimer;
static struct device alarmtimer_dev = { .init_name = "alarmtimer" };

/* Wake-up events the suspend path reported, with their lengths in ms. */
static unsigned int alarmtimer_wakeup_events, alarmtimer_last_wakeup_ms;

static void alarmtimer_wakeup_event(struct device *dev, unsigned int msec)
{
	alarmtimer_wakeup_events++;
	alarmtimer_last_wakeup_ms = msec;
}

struct rtc_device *alarmtimer_get_rtcdev(void)
{
	unsigned long flags;
	struct rtc_device *ret;

	spin_lock_irqsave(&rtcdev_lock, flags);
	ret = rtcdev;
	spin_unlock_irqrestore(&rtcdev_lock, flags);
	return ret;
}

int alarmtimer_rtc_add_device(struct device *dev)
{
	struct rtc_device *rtc = to_rtc_device(dev);
	unsigned long flags;
	int ret = 0;

	if (rtcdev)
		return -EBUSY;
	if (!test_bit(RTC_FEATURE_ALARM, &rtc->features))
		return -1;
	if (!dev->parent || !device_may_wakeup(dev->parent))
		return -1;

	spin_lock_irqsave(&rtcdev_lock, flags);
	if (!rtcdev && try_module_get(rtc->owner)) {
		alarmtimer_dev.parent = dev;
		device_init_wakeup(&alarmtimer_dev, true);
		rtcdev = rtc;
	} else {
		ret = -1;
	}
	spin_unlock_irqrestore(&rtcdev_lock, flags);
	if (!ret)
		pr_info("alarmtimer: wake-ups through %s\n", dev_name(dev));
	return ret;
}

static struct class_interface alarmtimer_rtc_interface = {
	.add_dev = alarmtimer_rtc_add_device,
};

/* ---- the queues ---- */

static void alarmtimer_enqueue(struct alarm_base *base, struct alarm *alarm)
{
	if (alarm->state & ALARMTIMER_STATE_ENQUEUED)
		timerqueue_del(&base->timerqueue, &alarm->node);
	timerqueue_add(&base->timerqueue, &alarm->node);
	alarm->state |= ALARMTIMER_STATE_ENQUEUED;
}

static void alarmtimer_dequeue(struct alarm_base *base, struct alarm *alarm)
{
	if (!(alarm->state & ALARMTIMER_STATE_ENQUEUED))
		return;
	timerqueue_del(&base->timerqueue, &alarm->node);
	alarm->state &= ~ALARMTIMER_STATE_ENQUEUED;
}

static enum hrtimer_restart alarmtimer_fired(struct hrtimer *timer)
{
	struct alarm *alarm = container_of(timer, struct alarm, timer);
	struct alarm_base *base = &alarm_bases[alarm->type];
	enum alarmtimer_restart restart = ALARMTIMER_NORESTART;
	enum hrtimer_restart ret = HRTIMER_NORESTART;
	unsigned long flags;

	spin_lock_irqsave(&base->lock, flags);
	alarmtimer_dequeue(base, alarm);
	spin_unlock_irqrestore(&base->lock, flags);

	if (alarm->function)
		restart = alarm->function(alarm, base->get_ktime());

	spin_lock_irqsave(&base->lock, flags);
	if (restart != ALARMTIMER_NORESTART) {
		hrtimer_set_expires(&alarm->timer, alarm->node.expires);
		alarmtimer_enqueue(base, alarm);
		ret = HRTIMER_RESTART;
	}
	spin_unlock_irqrestore(&base->lock, flags);
	return ret;
}

ktime_t alarm_expires_remaining(const struct alarm *alarm)
{
	return ktime_sub(alarm->node.expires, alarm_bases[alarm->type].get_ktime());
}

void alarm_init(struct alarm *alarm, enum alarmtimer_type type,
		enum alarmtimer_restart (*function)(struct alarm *, ktime_t))
{
	hrtimer_init(&alarm->timer, alarm_bases[type].base_clockid, HRTIMER_MODE_ABS);
	alarm->timer.function = alarmtimer_fired;
	timerqueue_init(&alarm->node);
	alarm->function = function;
	alarm->type = type;
	alarm->state = ALARMTIMER_STATE_INACTIVE;
}

void alarm_start(struct alarm *alarm, ktime_t start)
{
	struct alarm_base *base = &alarm_bases[alarm->type];
	unsigned long flags;

	spin_lock_irqsave(&base->lock, flags);
	alarm->node.expires = start;
	alarmtimer_enqueue(base, alarm);
	hrtimer_start(&alarm->timer, alarm->node.expires, HRTIMER_MODE_ABS);
	spin_unlock_irqrestore(&base->lock, flags);
}

void alarm_start_relative(struct alarm *alarm, ktime_t start)
{
	alarm_start(alarm, ktime_add_safe(start, alarm_bases[alarm->type].get_ktime()));
}

void alarm_restart(struct alarm *alarm)
{
	struct alarm_base *base = &alarm_bases[alarm->type];
	unsigned long flags;

	spin_lock_irqsave(&base->lock, flags);
	hrtimer_set_expires(&alarm->timer, alarm->node.expires);
	hrtimer_start_expires(&alarm->timer, HRTIMER_MODE_ABS);
	alarmtimer_enqueue(base, alarm);
	spin_unlock_irqrestore(&base->lock, flags);
}

int alarm_try_to_cancel(struct alarm *alarm)
{
	struct alarm_base *base = &alarm_bases[alarm->type];
	unsigned long flags;
	int ret;

	spin_lock_irqsave(&base->lock, flags);
	ret = hrtimer_try_to_cancel(&alarm->timer);
	if (ret >= 0)
		alarmtimer_dequeue(base, alarm);
	spin_unlock_irqrestore(&base->lock, flags);
	return ret;
}

int alarm_cancel(struct alarm *alarm)
{
	for (;;) {
		int ret = alarm_try_to_cancel(alarm);
		if (ret >= 0)
			return ret;
		cpu_relax();
	}
}

u64 alarm_forward(struct alarm *alarm, ktime_t now, ktime_t interval)
{
	u64 overrun = 1;
	ktime_t delta = ktime_sub(now, alarm->node.expires);

	if (delta < 0)
		return 0;
	if (unlikely(delta >= interval)) {
		if (WARN_ON_ONCE(interval <= 0))
			return 0;
		overrun = (u64)(delta / interval);
		alarm->node.expires = ktime_add_ns(alarm->node.expires, overrun * (u64)interval);
		if (alarm->node.expires > now)
			return overrun;
		/* Landed on now exactly: one more interval. */
		overrun++;
	}
	alarm->node.expires = ktime_add_safe(alarm->node.expires, interval);
	return overrun;
}

u64 alarm_forward_now(struct alarm *alarm, ktime_t interval)
{
	return alarm_forward(alarm, alarm_bases[alarm->type].get_ktime(), interval);
}

/* ---- system sleep ---- */

/* An alarm sleep cut short by freezing: suspend must still wake for it. */
static DEFINE_SPINLOCK(freezer_delta_lock);
static ktime_t freezer_delta, freezer_expires;
static enum alarmtimer_type freezer_alarmtype;

static void alarmtimer_freezerset(ktime_t absexp, enum alarmtimer_type type)
{
	struct alarm_base *base;
	unsigned long flags;
	ktime_t delta;

	switch (type) {
	case ALARM_REALTIME:
		base = &alarm_bases[ALARM_REALTIME];
		type = ALARM_REALTIME_FREEZER;
		break;
	case ALARM_BOOTTIME:
		base = &alarm_bases[ALARM_BOOTTIME];
		type = ALARM_BOOTTIME_FREEZER;
		break;
	default:
		WARN_ONCE(1, "Invalid alarm type: %d\n", type);
		return;
	}
	delta = ktime_sub(absexp, base->get_ktime());
	spin_lock_irqsave(&freezer_delta_lock, flags);
	if (!freezer_delta || delta < freezer_delta) {
		freezer_delta = delta;
		freezer_expires = absexp;
		freezer_alarmtype = type;
	}
	spin_unlock_irqrestore(&freezer_delta_lock, flags);
}

int alarmtimer_suspend(struct device *dev)
{
	ktime_t min, now, expires;
	int type, ret;
	struct rtc_device *rtc;
	struct rtc_time tm;
	unsigned long flags;

	spin_lock_irqsave(&freezer_delta_lock, flags);
	min = freezer_delta;
	expires = freezer_expires;
	type = freezer_alarmtype;
	freezer_delta = 0;
	spin_unlock_irqrestore(&freezer_delta_lock, flags);

	rtc = alarmtimer_get_rtcdev();
	if (!rtc)
		return 0;

	for (int i = 0; i < ALARM_NUMTYPE; i++) {
		struct alarm_base *base = &alarm_bases[i];
		struct timerqueue_node *next;
		ktime_t delta;

		spin_lock_irqsave(&base->lock, flags);
		next = timerqueue_getnext(&base->timerqueue);
		spin_unlock_irqrestore(&base->lock, flags);
		if (!next)
			continue;
		delta = ktime_sub(next->expires, base->get_ktime());
		if (!min || delta < min) {
			expires = next->expires;
			min = delta;
			type = i;
		}
	}
	if (min == 0)
		return 0;

	if (min < 2 * (ktime_t)NSEC_PER_SEC) {
		alarmtimer_wakeup_event(dev, 2 * (unsigned int)MSEC_PER_SEC);
		return -EBUSY;
	}
	pr_debug("alarmtimer type:%d expires:%lld\n", type, (long long)expires);

	/* The alarm goes into the clock chip as its own time plus the gap. */
	rtc_timer_cancel(rtc, &rtctimer);
	rtc_read_time(rtc, &tm);
	now = rtc_tm_to_ktime(tm);
	now = ktime_add(now, min);
	ret = rtc_timer_start(rtc, &rtctimer, now, 0);
	if (ret < 0)
		alarmtimer_wakeup_event(dev, (unsigned int)MSEC_PER_SEC);
	return ret;
}

int alarmtimer_resume(struct device *dev)
{
	struct rtc_device *rtc = alarmtimer_get_rtcdev();

	if (rtc)
		rtc_timer_cancel(rtc, &rtctimer);
	return 0;
}

/* ---- POSIX clocks and timers ---- */

static enum alarmtimer_type clock2alarm(clockid_t clockid)
{
	return clockid == CLOCK_REALTIME_ALARM ? ALARM_REALTIME : ALARM_BOOTTIME;
}

/*
 * The timer's signal is recorded and taken as consumed at once, so a
 * periodic timer goes on from here; an interval under a jiffy counts from a
 * jiffy ahead, so that a tiny interval cannot keep the processor in this
 * callback.
 */
static enum alarmtimer_restart alarm_handle_timer(struct alarm *alarm, ktime_t now)
{
	struct k_itimer *ptr = container_of(alarm, struct k_itimer, it_alarm.alarmtimer);
	enum alarmtimer_restart result = ALARMTIMER_NORESTART;
	unsigned long flags;

	spin_lock_irqsave(&ptr->it_lock, flags);
	ptr->it_active = 0;
	if (ptr->it_interval)
		ptr->it_requeue_pending++;
	ptr->it_signals_sent++;
	if (ptr->it_interval) {
		ktime_t base_now = alarm_bases[alarm->type].get_ktime();

		if (ptr->it_interval < (ktime_t)TICK_NSEC)
			base_now = ktime_add(base_now, (ktime_t)TICK_NSEC);
		ptr->it_overrun += (s64)alarm_forward(alarm, base_now, ptr->it_interval);
		ptr->it_overrun_last = ptr->it_overrun;
		ptr->it_overrun = -1;
		++ptr->it_requeue_pending;
		ptr->it_active = 1;
		result = ALARMTIMER_RESTART;
	}
	spin_unlock_irqrestore(&ptr->it_lock, flags);
	return result;
}

static void alarm_timer_rearm(struct k_itimer *timr)
{
	struct alarm *alarm = &timr->it_alarm.alarmtimer;

	timr->it_overrun += (s64)alarm_forward_now(alarm, timr->it_interval);
	alarm_start(alarm, alarm->node.expires);
}

static s64 alarm_timer_forward(struct k_itimer *timr, ktime_t now)
{
	return (s64)alarm_forward(&timr->it_alarm.alarmtimer, now, timr->it_interval);
}

static ktime_t alarm_timer_remaining(struct k_itimer *timr, ktime_t now)
{
	return ktime_sub(timr->it_alarm.alarmtimer.node.expires, now);
}

static int alarm_timer_try_to_cancel(struct k_itimer *timr)
{
	return alarm_try_to_cancel(&timr->it_alarm.alarmtimer);
}

static void alarm_timer_wait_running(struct k_itimer *timr)
{
	cpu_relax();
}

static void alarm_timer_arm(struct k_itimer *timr, ktime_t expires, bool absolute, bool sigev_none)
{
	struct alarm *alarm = &timr->it_alarm.alarmtimer;
	struct alarm_base *base = &alarm_bases[alarm->type];

	if (!absolute)
		expires = ktime_add_safe(expires, base->get_ktime());
	if (sigev_none)
		alarm->node.expires = expires;
	else
		alarm_start(alarm, expires);
}

static int alarm_clock_getres(const clockid_t which_clock, struct timespec64 *tp)
{
	if (!alarmtimer_get_rtcdev())
		return -EINVAL;
	tp->tv_sec = 0;
	tp->tv_nsec = (long)hrtimer_resolution;
	return 0;
}

static int alarm_clock_get_timespec(const clockid_t which_clock, struct timespec64 *tp)
{
	struct alarm_base *base = &alarm_bases[clock2alarm(which_clock)];

	if (!alarmtimer_get_rtcdev())
		return -EINVAL;
	base->get_timespec(tp);
	return 0;
}

static ktime_t alarm_clock_get_ktime(const clockid_t which_clock)
{
	struct alarm_base *base = &alarm_bases[clock2alarm(which_clock)];

	if (!alarmtimer_get_rtcdev())
		return -EINVAL;
	return base->get_ktime();
}

static int alarm_timer_create(struct k_itimer *new_timer)
{
	if (!alarmtimer_get_rtcdev())
		return -EOPNOTSUPP;
	if (!capable(CAP_WAKE_ALARM))
		return -EPERM;
	alarm_init(&new_timer->it_alarm.alarmtimer, clock2alarm(new_timer->it_clock), alarm_handle_timer);
	return 0;
}

static enum alarmtimer_restart alarmtimer_nsleep_wakeup(struct alarm *alarm, ktime_t now)
{
	struct task_struct *task = (struct task_struct *)alarm->data;

	alarm->data = nullptr;
	if (task)
		wake_up_process(task);
	return ALARMTIMER_NORESTART;
}

/* Until the freezer exists no task is frozen mid-sleep. */
static bool alarmtimer_task_freezing(struct task_struct *p)
{
	return false;
}

static int alarmtimer_do_nsleep(struct alarm *alarm, ktime_t absexp, enum alarmtimer_type type)
{
	alarm->data = (void *)current;
	do {
		set_current_state(TASK_INTERRUPTIBLE);
		alarm_start(alarm, absexp);
		if (likely(alarm->data))
			schedule();
		alarm_cancel(alarm);
	} while (alarm->data && !signal_pending_state(TASK_INTERRUPTIBLE, current));
	__set_current_state(TASK_RUNNING);

	if (!alarm->data)
		return 0;
	if (alarmtimer_task_freezing(current))
		alarmtimer_freezerset(absexp, type);

	struct restart_block *restart = &current->restart_block;
	if (restart->nanosleep.type != TT_NONE) {
		ktime_t rem = ktime_sub(absexp, alarm_bases[type].get_ktime());
		struct timespec64 rmt;

		if (rem <= 0)
			return 0;
		rmt = ktime_to_timespec64(rem);
		return nanosleep_copyout(restart, &rmt);
	}
	return -ERESTART_RESTARTBLOCK;
}

static long alarm_timer_nsleep_restart(struct restart_block *restart)
{
	enum alarmtimer_type type = clock2alarm(restart->nanosleep.clockid);
	ktime_t exp = (ktime_t)restart->nanosleep.expires;
	struct alarm alarm;

	alarm_init(&alarm, type, alarmtimer_nsleep_wakeup);
	return alarmtimer_do_nsleep(&alarm, exp, type);
}

static int alarm_timer_nsleep(const clockid_t which_clock, int flags, const struct timespec64 *tsreq)
{
	enum alarmtimer_type type = clock2alarm(which_clock);
	ktime_t exp = timespec64_to_ktime(*tsreq);
	struct alarm alarm;
	int ret;

	if (!alarmtimer_get_rtcdev())
		return -EOPNOTSUPP;
	if (flags & ~TIMER_ABSTIME)
		return -EINVAL;
	if (!capable(CAP_WAKE_ALARM))
		return -EPERM;

	alarm_init(&alarm, type, alarmtimer_nsleep_wakeup);
	if (!(flags & TIMER_ABSTIME))
		exp = ktime_add_safe(alarm_bases[type].get_ktime(), exp);
	ret = alarmtimer_do_nsleep(&alarm, exp, type);
	if (ret != -ERESTART_RESTARTBLOCK)
		return ret;
	/* An absolute sleep is simply called again. */
	if (flags & TIMER_ABSTIME)
		return -ERESTARTNOHAND;

	struct restart_block *restart = &current->restart_block;
	restart->nanosleep.clockid = which_clock;
	restart->nanosleep.expires = exp;
	return set_restart_fn(restart, alarm_timer_nsleep_restart);
}

const struct k_clock alarm_clock = {
	.clock_getres = alarm_clock_getres,
	.clock_get_timespec = alarm_clock_get_timespec,
	.clock_get_ktime = alarm_clock_get_ktime,
	.timer_create = alarm_timer_create,
	.nsleep = alarm_timer_nsleep,
	.timer_set = common_timer_set,
	.timer_del = common_timer_del,
	.timer_get = common_timer_get,
	.timer_rearm = alarm_timer_rearm,
	.timer_forward = alarm_timer_forward,
	.timer_remaining = alarm_timer_remaining,
	.timer_try_to_cancel = alarm_timer_try_to_cancel,
	.timer_arm = alarm_timer_arm,
	.timer_wait_running = alarm_timer_wait_running,
};

/* Test view of what suspend reported. */
unsigned int alarmtimer_wakeup_event_ms(unsigned int *count)
{
	if (count)
		*count = alarmtimer_wakeup_events;
	return alarmtimer_last_wakeup_ms;
}

static int __init alarmtimer_init(void)
{
	/* The bases are ready from the start, for alarms armed before this. */
	rtc_timer_init(&rtctimer, nullptr, nullptr);
	return rtc_class_interface_register(&alarmtimer_rtc_interface);
}
device_initcall(alarmtimer_init);
