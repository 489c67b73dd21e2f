// SPDX-License-Identifier: GPL-2.0
/*
 * Alarm timers: forwarding, firing, what suspend hands to the CMOS clock's
 * alarm, the choice of clock, and the alarm clocks from user mode.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/delay.h>
#include <tarvo/string.h>
#include <tarvo/timer.h>
#include <tarvo/time64.h>
#include <tarvo/timekeeping.h>
#include <tarvo/posix-timers.h>
#include <tarvo/rtc_class.h>
#include <tarvo/alarmtimer.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define NR_nanosleep 35
#define NR_timer_create 222
#define NR_timer_settime 223
#define NR_timer_gettime 224
#define NR_timer_getoverrun 225
#define NR_timer_delete 226
#define NR_clock_gettime 228
#define NR_clock_getres 229
#define NR_clock_nanosleep 230

#define ALARM_R3_DROP_PRIV (RING3_SYS_NR_BUILTIN + 8)

unsigned int alarmtimer_wakeup_event_ms(unsigned int *count);

static void forward_counts_whole_intervals(struct ktest *t)
{
	static const struct {
		s64 expires, now, interval;
		u64 overruns;
		s64 expires_after;
	} cases[] = {
		{ 1000, 999, 100, 0, 1000 },	/* not due yet */
		{ 1000, 1000, 100, 1, 1100 },	/* due now */
		{ 1000, 1050, 100, 1, 1100 },
		{ 1000, 1100, 100, 2, 1200 },	/* one interval late: lands after now */
		{ 1000, 1250, 100, 3, 1300 },
		{ 1000, 1000 + 7, 3, 3, 1009 },
	};

	for (const auto &c : cases) {
		struct alarm a;

		alarm_init(&a, ALARM_BOOTTIME, nullptr);
		a.node.expires = c.expires;
		KTEST_EXPECT_EQ(t, alarm_forward(&a, c.now, c.interval), c.overruns);
		KTEST_EXPECT_EQ(t, a.node.expires, c.expires_after);
		if (c.overruns)
			KTEST_EXPECT(t, a.node.expires > c.now);
	}
}

static enum alarmtimer_restart note_firing(struct alarm *a, ktime_t now)
{
	WRITE_ONCE(a->data, (void *)(unsigned long)now);
	return ALARMTIMER_NORESTART;
}

/* Waits for an alarm's callback for at most a second. */
static bool wait_fired(struct alarm *a)
{
	u64 end = ktime_get_ns() + NSEC_PER_SEC;

	while (!READ_ONCE(a->data) && ktime_get_ns() < end)
		schedule_timeout_uninterruptible(1);
	return READ_ONCE(a->data) != nullptr;
}

static void alarms_fire_no_earlier_than_asked(struct ktest *t)
{
	struct alarm real, boot;

	alarm_init(&real, ALARM_REALTIME, note_firing);
	alarm_init(&boot, ALARM_BOOTTIME, note_firing);
	real.data = boot.data = nullptr;
	ktime_t real_at = ktime_add(ktime_get_real(), 5 * NSEC_PER_MSEC);
	alarm_start(&real, real_at);
	ktime_t boot_at = ktime_add(ktime_get_boottime(), 8 * NSEC_PER_MSEC);
	alarm_start_relative(&boot, 8 * NSEC_PER_MSEC);
	KTEST_EXPECT(t, alarm_expires_remaining(&boot) > 0);

	KTEST_EXPECT(t, wait_fired(&real));
	KTEST_EXPECT(t, wait_fired(&boot));
	KTEST_EXPECT(t, (ktime_t)(unsigned long)real.data >= real_at);
	KTEST_EXPECT(t, (ktime_t)(unsigned long)boot.data >= boot_at);
	/* A fired alarm has left its queue; cancelling finds nothing. */
	KTEST_EXPECT_EQ(t, real.state, ALARMTIMER_STATE_INACTIVE);
	KTEST_EXPECT_EQ(t, alarm_cancel(&real), 0);

	/* A cancelled alarm never fires. */
	boot.data = nullptr;
	alarm_start_relative(&boot, 5 * NSEC_PER_MSEC);
	KTEST_EXPECT_EQ(t, alarm_cancel(&boot), 1);
	KTEST_EXPECT_EQ(t, boot.state, ALARMTIMER_STATE_INACTIVE);
	msleep(10);
	KTEST_EXPECT(t, !READ_ONCE(boot.data));
}

static int seconds_of_day(const struct rtc_time *tm)
{
	return (tm->tm_hour * 60 + tm->tm_min) * 60 + tm->tm_sec;
}

static void suspend_hands_the_earliest_alarm_to_the_clock(struct ktest *t)
{
	struct rtc_device *rtc = alarmtimer_get_rtcdev();
	struct alarm soon, later;
	struct rtc_wkalrm wk;
	struct rtc_time now_tm;
	unsigned int events0, events;

	KTEST_EXPECT(t, rtc);
	if (!rtc)
		return;
	KTEST_EXPECT_EQ(t, (long)strcmp(rtc->name, "rtc0"), 0);
	alarm_init(&soon, ALARM_BOOTTIME, nullptr);
	alarm_init(&later, ALARM_REALTIME, nullptr);

	/* Nothing to wake for: suspend goes ahead. */
	KTEST_EXPECT_EQ(t, alarmtimer_suspend(nullptr), 0);

	/* Under two seconds away: suspend is refused, with a 2 s wake-up event. */
	alarmtimer_wakeup_event_ms(&events0);
	alarm_start_relative(&soon, 1500 * NSEC_PER_MSEC);
	KTEST_EXPECT_EQ(t, alarmtimer_suspend(nullptr), -EBUSY);
	KTEST_EXPECT_EQ(t, alarmtimer_wakeup_event_ms(&events), 2000u);
	KTEST_EXPECT_EQ(t, events, events0 + 1);
	alarm_cancel(&soon);

	/* Three seconds away: the chip's alarm is its own time plus three. */
	alarm_start_relative(&later, 3 * NSEC_PER_SEC);
	alarm_start_relative(&soon, 60 * NSEC_PER_SEC);
	KTEST_EXPECT_EQ(t, rtc_read_time(rtc, &now_tm), 0);
	KTEST_EXPECT_EQ(t, alarmtimer_suspend(nullptr), 0);
	KTEST_EXPECT_EQ(t, rtc_read_alarm(rtc, &wk), 0);
	KTEST_EXPECT_EQ(t, (int)wk.enabled, 1);
	int gap = (seconds_of_day(&wk.time) - seconds_of_day(&now_tm) + 86400) % 86400;
	if (gap < 2 || gap > 4)
		ktest_fail(t, __FILE__, __LINE__, "alarm %d s after the clock's time", gap);
	KTEST_EXPECT_EQ(t, alarmtimer_resume(nullptr), 0);
	KTEST_EXPECT_EQ(t, rtc_read_alarm(rtc, &wk), 0);
	KTEST_EXPECT_EQ(t, (int)wk.enabled, 0);
	alarm_cancel(&later);
	alarm_cancel(&soon);
}

static int fake_read_time(struct device *dev, struct rtc_time *tm)
{
	rtc_time64_to_tm(0, tm);
	return 0;
}

static const struct rtc_class_ops fake_rtc_ops = { .read_time = fake_read_time };

static void only_the_first_suitable_clock_is_used(struct ktest *t)
{
	static struct device parent = { .init_name = "fake_rtc" };
	static struct rtc_device fake;
	struct rtc_device *chosen = alarmtimer_get_rtcdev();

	device_init_wakeup(&parent, true);
	fake.dev.parent = &parent;
	fake.ops = &fake_rtc_ops;
	__set_bit(RTC_FEATURE_ALARM, &fake.features);
	KTEST_EXPECT_EQ(t, rtc_register_device(&fake), 0);
	KTEST_EXPECT(t, alarmtimer_get_rtcdev() == chosen);
	KTEST_EXPECT_EQ(t, alarmtimer_rtc_add_device(&fake.dev), -EBUSY);
	/* Going and coming back changes nothing. */
	rtc_unregister_device(&fake);
	KTEST_EXPECT_EQ(t, rtc_register_device(&fake), 0);
	KTEST_EXPECT(t, alarmtimer_get_rtcdev() == chosen);
	rtc_unregister_device(&fake);
	KTEST_EXPECT_EQ(t, rtc_read_time(&fake, nullptr), -ENODEV);
}

static __always_inline long r3_syscall4(long nr, long a1, long a2, long a3, long a4)
{
	return r3_syscall6(nr, a1, a2, a3, a4, 0, 0);
}

static __always_inline long r3_now_us(long clock)
{
	long ts[2];

	r3_syscall2(NR_clock_gettime, clock, (long)ts);
	return ts[0] * 1000000L + ts[1] / 1000;
}

RING3_FN static void r3_alarm_clocks(unsigned long arg)
{
	long ts[2], req[2], its[4], cur[4];
	int id = -1;

	/* Reading: the resolution of hrtimers, the boot clock's time. */
	r3_report(r3_syscall2(NR_clock_getres, CLOCK_REALTIME_ALARM, (long)ts));
	r3_report(ts[0] * 1000000000L + ts[1]);
	long b0 = r3_now_us(CLOCK_BOOTTIME);
	long a0 = r3_now_us(CLOCK_BOOTTIME_ALARM);
	r3_report(a0 - b0 >= 0 && a0 - b0 < 100000);

	/* Relative and absolute sleeps. */
	req[0] = 0;
	req[1] = 20000000;
	long t0 = r3_now_us(CLOCK_MONOTONIC);
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_REALTIME_ALARM, 0, (long)req, 0));
	r3_report(r3_now_us(CLOCK_MONOTONIC) - t0);
	r3_syscall2(NR_clock_gettime, CLOCK_BOOTTIME_ALARM, (long)req);
	req[1] += 10000000;
	if (req[1] >= 1000000000L) {
		req[0]++;
		req[1] -= 1000000000L;
	}
	t0 = r3_now_us(CLOCK_MONOTONIC);
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_BOOTTIME_ALARM, TIMER_ABSTIME, (long)req, 0));
	r3_report(r3_now_us(CLOCK_MONOTONIC) - t0);
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_BOOTTIME_ALARM, 2, (long)req, 0));

	/* A 1 ms periodic timer runs on from a jiffy ahead: at least 3 overruns each time. */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_BOOTTIME_ALARM, 0, (long)&id));
	its[0] = 0;
	its[1] = 1000000;
	its[2] = 0;
	its[3] = 1000000;
	r3_report(r3_syscall4(NR_timer_settime, id, 0, (long)its, 0));
	req[0] = 0;
	req[1] = 30000000;
	r3_syscall2(NR_nanosleep, (long)req, 0);
	r3_report(r3_syscall1(NR_timer_getoverrun, id));
	r3_syscall2(NR_timer_gettime, id, (long)cur);
	r3_report(cur[0] * 1000000000L + cur[1]);
	r3_report(cur[2] * 1000000000L + cur[3] > 0);
	r3_report(r3_syscall1(NR_timer_delete, id));

	/* Ids that are no clock. */
	r3_report(r3_syscall3(NR_timer_create, CLOCK_SGI_CYCLE, 0, (long)&id));
	r3_report(r3_syscall3(NR_timer_create, 12, 0, (long)&id));
	r3_report(r3_syscall4(NR_clock_nanosleep, 12, 0, (long)req, 0));

	/* Without privilege: reading yes, timers and sleeps no. */
	r3_syscall1(RING3_SYS_BASE + ALARM_R3_DROP_PRIV, 0);
	r3_report(r3_syscall2(NR_clock_gettime, CLOCK_REALTIME_ALARM, (long)ts));
	r3_report(r3_syscall3(NR_timer_create, CLOCK_REALTIME_ALARM, 0, (long)&id));
	r3_report(r3_syscall3(NR_timer_create, CLOCK_BOOTTIME_ALARM, 0, (long)&id));
	r3_report(r3_syscall4(NR_clock_nanosleep, CLOCK_BOOTTIME_ALARM, 0, (long)req, 0));
	r3_report(r3_syscall3(NR_timer_create, CLOCK_MONOTONIC, 0, (long)&id));
	r3_exit(0);
}

static long alarm_drop_priv(struct pt_regs *regs)
{
	current->sched_cred_euid = 1000;
	return 0;
}

static void alarm_clocks_from_user_mode(struct ktest *t)
{
	static bool registered;

	if (!registered)
		registered = ring3_register_call(ALARM_R3_DROP_PRIV, alarm_drop_priv) == 0;
	KTEST_EXPECT(t, registered);
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s || !registered)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_alarm_clocks, 0, &r), 0);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, 22);
	const long *v = r.reports;
	KTEST_EXPECT_EQ(t, v[0], 0);
	KTEST_EXPECT_EQ(t, v[1], (long)hrtimer_resolution);
	KTEST_EXPECT_EQ(t, v[2], 1);
	KTEST_EXPECT_EQ(t, v[3], 0);
	KTEST_EXPECT(t, v[4] >= 20000);
	KTEST_EXPECT_EQ(t, v[5], 0);
	KTEST_EXPECT(t, v[6] >= 9000);
	KTEST_EXPECT_EQ(t, v[7], -EINVAL);
	KTEST_EXPECT_EQ(t, v[8], 0);
	KTEST_EXPECT_EQ(t, v[9], 0);
	if (v[10] < 3 || v[10] > 30)
		ktest_fail(t, __FILE__, __LINE__, "overrun %ld", v[10]);
	KTEST_EXPECT_EQ(t, v[11], 1000000);
	KTEST_EXPECT_EQ(t, v[12], 1);
	KTEST_EXPECT_EQ(t, v[13], 0);
	KTEST_EXPECT_EQ(t, v[14], -EINVAL);
	KTEST_EXPECT_EQ(t, v[15], -EINVAL);
	KTEST_EXPECT_EQ(t, v[16], -EINVAL);
	KTEST_EXPECT_EQ(t, v[17], 0);
	KTEST_EXPECT_EQ(t, v[18], -EPERM);
	KTEST_EXPECT_EQ(t, v[19], -EPERM);
	KTEST_EXPECT_EQ(t, v[20], -EPERM);
	KTEST_EXPECT_EQ(t, v[21], 0);
	ring3_space_destroy(s);
}

KTEST_SUITE(posix_alarm,
	KTEST_CASE(forward_counts_whole_intervals),
	KTEST_CASE(alarms_fire_no_earlier_than_asked),
	KTEST_CASE(suspend_hands_the_earliest_alarm_to_the_clock),
	KTEST_CASE(only_the_first_suitable_clock_is_used),
	KTEST_CASE(alarm_clocks_from_user_mode));
