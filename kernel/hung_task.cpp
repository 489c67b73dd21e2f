// SPDX-License-Identifier: GPL-2.0
/*
 * The hung-task detector: "khungtaskd" wakes every check interval and
 * reports tasks that have stayed in uninterruptible sleep, without being
 * switched to, for longer than the timeout.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/kthread.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/atomic.h>
#include <tarvo/bug.h>
#include <tarvo/panic.h>
#include <tarvo/utsname.h>
#include <tarvo/string.h>
#include <tarvo/err.h>
#include <tarvo/nmi.h>
#include <asm/stacktrace.h>

int sysctl_hung_task_check_count = 4194304;
unsigned long sysctl_hung_task_timeout_secs = 120;
unsigned long sysctl_hung_task_check_interval_secs;
int sysctl_hung_task_warnings = 10;
int sysctl_hung_task_panic;
int sysctl_hung_task_all_cpu_backtrace;

static atomic_t reset_hung_task = ATOMIC_INIT(0);
static bool hung_detector_suspended;
static bool hung_task_call_panic;
static bool hung_task_show_all_bt;
static struct task_struct *watchdog_task;

/* A constant of this image, after the first word of the version. */
static const char hung_task_build_suffix[] = " tarvo";

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

void reset_hung_task_detector(void)
{
	atomic_set(&reset_hung_task, 1);
}

static void hung_task_report(struct task_struct *t)
{
	const char *ver = init_uts_ns.name.version;
	int vlen = (int)strcspn(ver, " ");

	pr_err("INFO: task %s:%d blocked for more than %ld seconds.\n", t->comm, t->pid,
	       (long)((jiffies - t->last_switch_time) / HZ));
	pr_err("      %s %s %.*s%s\n", print_tainted(), init_uts_ns.name.release, vlen, ver, hung_task_build_suffix);
	pr_err("\"echo 0 > /proc/sys/kernel/hung_task_timeout_secs\" disables this message.\n");
	sched_show_task(t);
}

static void check_hung_task(struct task_struct *t, unsigned long timeout)
{
	unsigned long switch_count = t->nvcsw + t->nivcsw;

	if (READ_ONCE(t->__state) & TASK_FROZEN)
		return;
	/* Never ran since it was created: nothing to compare with. */
	if (unlikely(!switch_count))
		return;

	if (switch_count != t->last_switch_count) {
		t->last_switch_count = switch_count;
		t->last_switch_time = jiffies;
		return;
	}
	if (time_is_after_jiffies(t->last_switch_time + timeout * HZ))
		return;

	if (sysctl_hung_task_panic)
		hung_task_call_panic = true;

	if (sysctl_hung_task_warnings) {
		if (sysctl_hung_task_warnings > 0)
			sysctl_hung_task_warnings--;
		hung_task_report(t);
		if (sysctl_hung_task_all_cpu_backtrace)
			hung_task_show_all_bt = true;
	}
	touch_nmi_watchdog();
}

struct hung_scan {
	unsigned long timeout;
	int budget;
};

static void hung_scan_one(struct task_struct *t, void *arg)
{
	struct hung_scan *scan = (struct hung_scan *)arg;
	unsigned int state = READ_ONCE(t->__state);

	if (scan->budget <= 0)
		return;
	scan->budget--;
	/* Killable and idle-type sleeps are not hangs. */
	if ((state & TASK_UNINTERRUPTIBLE) && !(state & TASK_WAKEKILL) && !(state & TASK_NOLOAD))
		check_hung_task(t, scan->timeout);
}

static void check_hung_uninterruptible_tasks(unsigned long timeout)
{
	struct hung_scan scan = { timeout, sysctl_hung_task_check_count };

	/* After an oops or a panic, what is blocked stays blocked. */
	if (test_taint(TAINT_DIE) || atomic_read(&panic_cpu) != -1)
		return;

	for_each_task_call(hung_scan_one, &scan);

	if (hung_task_show_all_bt) {
		hung_task_show_all_bt = false;
		trigger_all_cpu_backtrace();
	}
	if (hung_task_call_panic)
		panic("hung_task: blocked tasks");
}

static long hung_timeout_jiffies(unsigned long last_checked, unsigned long timeout)
{
	/* Zero means no waiting at all (the caller then sleeps without end). */
	return timeout ? (long)(last_checked - jiffies + timeout * HZ) : MAX_SCHEDULE_TIMEOUT;
}

static int watchdog(void *dummy)
{
	unsigned long hung_last_checked = jiffies;

	for (;;) {
		unsigned long timeout = READ_ONCE(sysctl_hung_task_timeout_secs);
		unsigned long interval = READ_ONCE(sysctl_hung_task_check_interval_secs);
		long t;

		interval = (interval && interval < timeout) ? interval : timeout;
		t = hung_timeout_jiffies(hung_last_checked, interval);
		if (t <= 0) {
			if (!atomic_xchg(&reset_hung_task, 0) && !hung_detector_suspended)
				check_hung_uninterruptible_tasks(timeout);
			hung_last_checked = jiffies;
			continue;
		}
		schedule_timeout_interruptible(t);
	}
	return 0;
}

/* A changed timeout or interval takes effect at once. */
int hung_task_set_timing(unsigned long timeout_secs, unsigned long interval_secs)
{
	const unsigned long max = (unsigned long)LONG_MAX / HZ;

	if (timeout_secs > max || interval_secs > max)
		return -EINVAL;
	WRITE_ONCE(sysctl_hung_task_timeout_secs, timeout_secs);
	WRITE_ONCE(sysctl_hung_task_check_interval_secs, interval_secs);
	if (watchdog_task && !IS_ERR(watchdog_task))
		wake_up_process(watchdog_task);
	return 0;
}

static int __init hung_task_init(void)
{
	watchdog_task = kthread_run(watchdog, nullptr, "khungtaskd");
	return 0;
}
subsys_initcall(hung_task_init);
