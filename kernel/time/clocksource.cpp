// SPDX-License-Identifier: GPL-2.0
/*
 * The clocksource registry: scaling of each counter to nanoseconds, the list
 * ordered by rating, selection of the system and suspend clocksources, and
 * the watchdog that checks counters which may not be trusted against one
 * that is.
 *
 * Lock order: clocksource_mutex, then watchdog_lock.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/bitops.h>
#include <tarvo/mutex.h>
#include <tarvo/spinlock.h>
#include <tarvo/clocksource.h>
#include <tarvo/timekeeping.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/tick.h>
#include <tarvo/workqueue.h>
#include <tarvo/percpu.h>
#include <tarvo/atomic.h>
#include <tarvo/log2.h>
#include <tarvo/cpumask.h>

#undef pr_fmt
#define pr_fmt(fmt) "clocksource: " fmt

/* ---- registry state ---- */

static LIST_HEAD(clocksource_list);
static DEFINE_MUTEX(clocksource_mutex);
static struct clocksource *curr_clocksource;
static struct clocksource *suspend_clocksource;
static u64 suspend_start;
static char override_name[32];
static int finished_booting;

static DEFINE_SPINLOCK(watchdog_lock);
static LIST_HEAD(watchdog_list);
static struct clocksource *watchdog;
static struct timer_list watchdog_timer;
static int watchdog_running;
static atomic_t watchdog_reset_pending;
static s64 watchdog_max_interval;

#define WATCHDOG_INTERVAL (HZ >> 1)
#define WATCHDOG_MAX_READBACK_NS (100 * NSEC_PER_USEC)
#define WATCHDOG_MAX_SEQ_NS (50 * NSEC_PER_USEC)
#define WATCHDOG_SKIP_PAUSE (300 * HZ)
#define WATCHDOG_MAX_INTERVAL_NS NSEC_PER_SEC

static void clocksource_select(bool skipcur);
static void clocksource_select_watchdog(bool fallback);
static int __clocksource_watchdog_kthread(void);

struct clocksource *clocksource_current(void)
{
	return curr_clocksource;
}

const char *clocksource_override_name(void)
{
	return override_name;
}

static bool clocksource_registered(struct clocksource *cs)
{
	return cs->list.next && !list_empty(&cs->list);
}

/* ---- the watchdog ---- */

static void clocksource_watchdog_work(struct work_struct *work);
static DECLARE_WORK(watchdog_work, clocksource_watchdog_work);
/* Work items still run at once in the caller's context, so the work is
 * queued only after watchdog_lock is dropped. */
static bool watchdog_work_wanted;

static void queue_watchdog_work(void)
{
	if (watchdog_work_wanted) {
		watchdog_work_wanted = false;
		schedule_work(&watchdog_work);
	}
}

static void __clocksource_unstable(struct clocksource *cs)
{
	cs->flags &= ~(CS_FLAG_HRES_OK | CS_FLAG_WD_BASELINE);
	cs->flags |= CS_FLAG_UNSTABLE;

	if (!clocksource_registered(cs)) {
		cs->rating = 0;
		return;
	}
	if (cs->mark_unstable)
		cs->mark_unstable(cs);
	if (finished_booting)
		watchdog_work_wanted = true;
}

void clocksource_mark_unstable(struct clocksource *cs)
{
	{
		spin_irqsave_guard g(&watchdog_lock);

		if (cs->flags & CS_FLAG_UNSTABLE)
			return;
		if (clocksource_registered(cs) && (!cs->wd_list.next || list_empty(&cs->wd_list)))
			list_add(&cs->wd_list, &watchdog_list);
		__clocksource_unstable(cs);
	}
	queue_watchdog_work();
}

void clocksource_touch_watchdog(void)
{
	atomic_inc(&watchdog_reset_pending);
}

static void clocksource_reset_watchdog(void)
{
	struct clocksource *cs;

	list_for_each_entry(cs, &watchdog_list, wd_list)
		cs->flags &= ~CS_FLAG_WD_BASELINE;
}

static int watchdog_max_retries(void)
{
	unsigned int n = num_online_cpus();

	return (n ? ilog2(n) : 0) / 2 + 1;
}

enum wd_read_status { WD_READ_SUCCESS, WD_READ_UNSTABLE, WD_READ_SKIP };

static enum wd_read_status cs_watchdog_read(struct clocksource *cs, u64 *csnow, u64 *wdnow)
{
	int max_retries = watchdog_max_retries();
	s64 wd_delay, wd_seq_delay;
	u64 wd_end, wd_end2;
	unsigned long flags;

	for (int nretries = 0; nretries <= max_retries; nretries++) {
		local_irq_save(flags);
		*wdnow = watchdog->read(watchdog);
		*csnow = cs->read(cs);
		wd_end = watchdog->read(watchdog);
		wd_end2 = watchdog->read(watchdog);
		local_irq_restore(flags);

		wd_delay = (s64)cycles_to_nsec_safe(watchdog, *wdnow, wd_end);
		if (wd_delay <= WATCHDOG_MAX_READBACK_NS) {
			if (nretries > 1 && nretries >= max_retries)
				pr_warn("timekeeping watchdog on CPU%d: %s retried %d times before success\n",
					smp_processor_id(), watchdog->name, nretries);
			return WD_READ_SUCCESS;
		}
		/* Two back-to-back reads of the watchdog itself are slow: the
		 * machine is too busy (or emulated) to judge anything now. */
		wd_seq_delay = (s64)cycles_to_nsec_safe(watchdog, wd_end, wd_end2);
		if (wd_seq_delay > WATCHDOG_MAX_SEQ_NS) {
			pr_info("timekeeping watchdog on CPU%d: %s wd-wd read-back delay of %lldns\n",
				smp_processor_id(), watchdog->name, (long long)wd_seq_delay);
			pr_info("wd-%s-wd read-back delay of %lldns, clock-skew test skipped!\n", cs->name,
				(long long)wd_delay);
			return WD_READ_SKIP;
		}
	}
	pr_warn("timekeeping watchdog on CPU%d: %s read-back delay of %lldns, attempt %d, marking unstable\n",
		smp_processor_id(), watchdog->name, (long long)wd_delay, max_retries + 1);
	return WD_READ_UNSTABLE;
}

static void clocksource_watchdog(struct timer_list *unused)
{
	u64 csnow, wdnow, cslast, wdlast;
	int64_t wd_nsec, cs_nsec, interval;
	unsigned long extra_wait = 0;
	struct clocksource *cs;
	int reset_pending;

	spin_lock(&watchdog_lock);
	if (!watchdog_running)
		goto out;

	reset_pending = atomic_read(&watchdog_reset_pending);

	list_for_each_entry(cs, &watchdog_list, wd_list) {
		if (cs->flags & CS_FLAG_UNSTABLE) {
			if (finished_booting)
				watchdog_work_wanted = true;
			continue;
		}

		enum wd_read_status read_ret = cs_watchdog_read(cs, &csnow, &wdnow);
		if (read_ret == WD_READ_UNSTABLE) {
			__clocksource_unstable(cs);
			continue;
		}
		if (read_ret == WD_READ_SKIP) {
			clocksource_reset_watchdog();
			extra_wait = WATCHDOG_SKIP_PAUSE;
			break;
		}

		if (!(cs->flags & CS_FLAG_WD_BASELINE) || atomic_read(&watchdog_reset_pending)) {
			cs->flags |= CS_FLAG_WD_BASELINE;
			cs->wd_last = wdnow;
			cs->cs_last = csnow;
			continue;
		}

		wd_nsec = (s64)cycles_to_nsec_safe(watchdog, cs->wd_last, wdnow);
		cs_nsec = (s64)cycles_to_nsec_safe(cs, cs->cs_last, csnow);
		wdlast = cs->wd_last;
		cslast = cs->cs_last;
		cs->cs_last = csnow;
		cs->wd_last = wdnow;

		if (atomic_read(&watchdog_reset_pending))
			continue;

		interval = max(cs_nsec, wd_nsec);
		if (unlikely(interval > WATCHDOG_MAX_INTERVAL_NS)) {
			if (system_state > SYSTEM_SCHEDULING && interval > 2 * watchdog_max_interval) {
				watchdog_max_interval = interval;
				pr_warn("Long readout interval, skipping watchdog check: cs_nsec: %lld wd_nsec: %lld\n",
					(long long)cs_nsec, (long long)wd_nsec);
			}
			watchdog_timer.expires = jiffies;
			continue;
		}

		u32 md = cs->uncertainty_margin + watchdog->uncertainty_margin;
		if ((u64)(cs_nsec > wd_nsec ? cs_nsec - wd_nsec : wd_nsec - cs_nsec) > md) {
			pr_warn("timekeeping watchdog on CPU%d: Marking clocksource '%s' as unstable because the skew is too large:\n",
				smp_processor_id(), cs->name);
			pr_warn("                      '%s' wd_nsec: %lld wd_now: %llx wd_last: %llx mask: %llx\n",
				watchdog->name, (long long)wd_nsec, wdnow, wdlast, watchdog->mask);
			pr_warn("                      '%s' cs_nsec: %lld cs_now: %llx cs_last: %llx mask: %llx\n",
				cs->name, (long long)cs_nsec, csnow, cslast, cs->mask);
			if (curr_clocksource == cs)
				pr_warn("                      '%s' is current clocksource.\n", cs->name);
			else if (curr_clocksource)
				pr_warn("                      '%s' (not '%s') is current clocksource.\n",
					curr_clocksource->name, cs->name);
			else
				pr_warn("                      No current clocksource.\n");
			__clocksource_unstable(cs);
			continue;
		}

		if (cs == curr_clocksource && cs->tick_stable)
			cs->tick_stable(cs);

		if (!(cs->flags & CS_FLAG_HRES_OK) && (cs->flags & CS_FLAG_CONTINUOUS) &&
		    (watchdog->flags & CS_FLAG_CONTINUOUS)) {
			cs->flags |= CS_FLAG_HRES_OK;
			if (!finished_booting)
				continue;
			if (cs != curr_clocksource) {
				cs->flags |= CS_FLAG_RESELECT;
				watchdog_work_wanted = true;
			} else {
				tick_clock_notify();
			}
		}
	}

	if (reset_pending)
		atomic_dec(&watchdog_reset_pending);

	if (!timer_pending(&watchdog_timer)) {
		watchdog_timer.expires += WATCHDOG_INTERVAL + extra_wait;
		add_timer_on(&watchdog_timer, (int)cpumask_first(cpu_online_mask));
	}
out:
	spin_unlock(&watchdog_lock);
	queue_watchdog_work();
}

static void clocksource_start_watchdog(void)
{
	if (watchdog_running || !watchdog || list_empty(&watchdog_list))
		return;
	timer_setup(&watchdog_timer, clocksource_watchdog, 0);
	watchdog_timer.expires = jiffies + WATCHDOG_INTERVAL;
	add_timer_on(&watchdog_timer, (int)cpumask_first(cpu_online_mask));
	watchdog_running = 1;
}

static void clocksource_stop_watchdog(void)
{
	if (!watchdog_running || (watchdog && !list_empty(&watchdog_list)))
		return;
	timer_delete(&watchdog_timer);
	watchdog_running = 0;
}

static void clocksource_enqueue_watchdog(struct clocksource *cs)
{
	INIT_LIST_HEAD(&cs->wd_list);
	if (cs->flags & CS_FLAG_MUST_VERIFY) {
		list_add(&cs->wd_list, &watchdog_list);
		cs->flags &= ~CS_FLAG_WD_BASELINE;
	} else if (cs->flags & CS_FLAG_CONTINUOUS) {
		cs->flags |= CS_FLAG_HRES_OK;
	}
}

static void clocksource_select_watchdog(bool fallback)
{
	struct clocksource *cs, *old_wd;
	unsigned long flags;

	spin_lock_irqsave(&watchdog_lock, flags);
	old_wd = watchdog;
	if (fallback)
		watchdog = nullptr;

	list_for_each_entry(cs, &clocksource_list, list) {
		if (cs->flags & CS_FLAG_MUST_VERIFY)
			continue;
		if (fallback && cs == old_wd)
			continue;
		if (!watchdog || cs->rating > watchdog->rating)
			watchdog = cs;
	}
	if (!watchdog)
		watchdog = old_wd;
	if (watchdog != old_wd)
		clocksource_reset_watchdog();
	clocksource_start_watchdog();
	spin_unlock_irqrestore(&watchdog_lock, flags);
}

static void clocksource_dequeue_watchdog(struct clocksource *cs)
{
	if (cs != watchdog && (cs->flags & CS_FLAG_MUST_VERIFY)) {
		list_del_init(&cs->wd_list);
		clocksource_stop_watchdog();
	}
}

static void clocksource_enqueue(struct clocksource *cs);

static int __clocksource_watchdog_kthread(void)
{
	struct clocksource *cs, *tmp;
	unsigned long flags;
	int select = 0;

	spin_lock_irqsave(&watchdog_lock, flags);
	list_for_each_entry_safe(cs, tmp, &watchdog_list, wd_list) {
		if (cs->flags & CS_FLAG_UNSTABLE) {
			list_del_init(&cs->wd_list);
			/* Re-rate to zero: unlink and queue again behind the rest. */
			if (clocksource_registered(cs)) {
				list_del(&cs->list);
				cs->rating = 0;
				clocksource_enqueue(cs);
			} else {
				cs->rating = 0;
			}
			select = 1;
		}
		if (cs->flags & CS_FLAG_RESELECT) {
			cs->flags &= ~CS_FLAG_RESELECT;
			select = 1;
		}
	}
	clocksource_stop_watchdog();
	spin_unlock_irqrestore(&watchdog_lock, flags);
	return select;
}

static int clocksource_watchdog_kthread(void *data)
{
	mutex_lock(&clocksource_mutex);
	if (__clocksource_watchdog_kthread())
		clocksource_select(false);
	mutex_unlock(&clocksource_mutex);
	return 0;
}

static void clocksource_watchdog_work(struct work_struct *work)
{
	/* One processor runs, so selection stops nobody else; with work
	 * queues of their own this moves to a short-lived "kwatchdog" thread. */
	clocksource_watchdog_kthread(nullptr);
}

/* ---- registry ---- */

static void clocksource_enqueue(struct clocksource *cs)
{
	struct list_head *entry = &clocksource_list;
	struct clocksource *tmp;

	list_for_each_entry(tmp, &clocksource_list, list) {
		if (tmp->rating < cs->rating)
			break;
		entry = &tmp->list;
	}
	list_add(&cs->list, entry);
}

static struct clocksource *clocksource_find_best(bool oneshot, bool skipcur)
{
	struct clocksource *cs;

	if (!finished_booting || list_empty(&clocksource_list))
		return nullptr;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (skipcur && cs == curr_clocksource)
			continue;
		if (oneshot && !(cs->flags & CS_FLAG_HRES_OK))
			continue;
		return cs;
	}
	return nullptr;
}

static void __clocksource_select(bool skipcur)
{
	bool oneshot = tick_oneshot_mode_active();
	struct clocksource *best, *cs;

	best = clocksource_find_best(oneshot, skipcur);
	if (!best)
		return;

	if (override_name[0]) {
		list_for_each_entry(cs, &clocksource_list, list) {
			if (skipcur && cs == curr_clocksource)
				continue;
			if (strcmp(cs->name, override_name) != 0)
				continue;
			if (!(cs->flags & CS_FLAG_HRES_OK) && oneshot) {
				if (cs->flags & CS_FLAG_UNSTABLE) {
					pr_warn("Override clocksource %s is unstable and not HRT compatible - cannot switch while in HRT/NOHZ mode\n",
						cs->name);
					override_name[0] = 0;
				} else {
					pr_info("Override clocksource %s is not currently HRT compatible - deferring\n",
						cs->name);
				}
			} else {
				best = cs;
			}
			break;
		}
	}

	if (curr_clocksource != best && !timekeeping_notify(best)) {
		pr_info("Switched to clocksource %s\n", best->name);
		curr_clocksource = best;
	}
}

static void clocksource_select(bool skipcur)
{
	__clocksource_select(skipcur);
}

static void clocksource_suspend_select(bool fallback)
{
	struct clocksource *cs, *old_suspend = suspend_clocksource;

	if (fallback)
		suspend_clocksource = nullptr;
	list_for_each_entry(cs, &clocksource_list, list) {
		if (fallback && cs == old_suspend)
			continue;
		if (!(cs->flags & CS_FLAG_NONSTOP))
			continue;
		if (cs->suspend || cs->resume)
			pr_warn("Nonstop clocksource %s should not supply suspend/resume interfaces\n", cs->name);
		if (!suspend_clocksource || cs->rating > suspend_clocksource->rating)
			suspend_clocksource = cs;
	}
}

int __clocksource_register_scale(struct clocksource *cs, u32 scale, u32 freq)
{
	unsigned long flags;

	clocksource_arch_init(cs);

	if (WARN_ON_ONCE((unsigned int)cs->id >= CSID_MAX))
		cs->id = CSID_GENERIC;
	if (cs->vdso_clock_mode < 0 || cs->vdso_clock_mode >= VDSO_CLOCKMODE_MAX) {
		pr_warn("clocksource %s registered with invalid VDSO mode %d. Disabling VDSO support.\n",
			cs->name, cs->vdso_clock_mode);
		cs->vdso_clock_mode = VDSO_CLOCKMODE_NONE;
	}

	__clocksource_update_freq_scale(cs, scale, freq);

	mutex_lock(&clocksource_mutex);
	spin_lock_irqsave(&watchdog_lock, flags);
	clocksource_enqueue(cs);
	clocksource_enqueue_watchdog(cs);
	spin_unlock_irqrestore(&watchdog_lock, flags);

	clocksource_select(false);
	clocksource_select_watchdog(false);
	if (cs->flags & CS_FLAG_NONSTOP) {
		if (cs->suspend || cs->resume)
			pr_warn("Nonstop clocksource %s should not supply suspend/resume interfaces\n", cs->name);
		if (!suspend_clocksource || cs->rating > suspend_clocksource->rating)
			suspend_clocksource = cs;
	}
	mutex_unlock(&clocksource_mutex);
	return 0;
}

void clocksource_change_rating(struct clocksource *cs, int rating)
{
	unsigned long flags;

	mutex_lock(&clocksource_mutex);
	spin_lock_irqsave(&watchdog_lock, flags);
	list_del(&cs->list);
	cs->rating = rating;
	clocksource_enqueue(cs);
	spin_unlock_irqrestore(&watchdog_lock, flags);

	clocksource_select(false);
	clocksource_select_watchdog(false);
	clocksource_suspend_select(false);
	mutex_unlock(&clocksource_mutex);
}

static int clocksource_unbind(struct clocksource *cs)
{
	unsigned long flags;

	if (cs == watchdog) {
		clocksource_select_watchdog(true);
		if (cs == watchdog)
			return -EBUSY;
	}
	if (cs == curr_clocksource) {
		clocksource_select(true);
		if (cs == curr_clocksource)
			return -EBUSY;
	}
	if (cs == suspend_clocksource)
		clocksource_suspend_select(true);

	spin_lock_irqsave(&watchdog_lock, flags);
	clocksource_dequeue_watchdog(cs);
	list_del_init(&cs->list);
	spin_unlock_irqrestore(&watchdog_lock, flags);
	return 0;
}

int clocksource_unregister(struct clocksource *cs)
{
	int ret = 0;

	mutex_lock(&clocksource_mutex);
	if (clocksource_registered(cs))
		ret = clocksource_unbind(cs);
	mutex_unlock(&clocksource_mutex);
	return ret;
}

/* Selects from the name given as a write to "current_clocksource" would. */
int clocksource_override(const char *buf, size_t count)
{
	if (!count || count >= sizeof(override_name))
		return -EINVAL;
	if (buf[count - 1] == '\n')
		count--;
	mutex_lock(&clocksource_mutex);
	memcpy(override_name, buf, count);
	override_name[count] = 0;
	clocksource_select(false);
	mutex_unlock(&clocksource_mutex);
	return 0;
}

int clocksource_unbind_by_name(const char *buf, size_t count)
{
	char name[32] = {};
	struct clocksource *cs;
	int ret = -ENODEV;

	if (!count || count >= sizeof(name))
		return -EINVAL;
	if (buf[count - 1] == '\n')
		count--;
	memcpy(name, buf, count);

	mutex_lock(&clocksource_mutex);
	list_for_each_entry(cs, &clocksource_list, list) {
		if (strcmp(cs->name, name))
			continue;
		ret = clocksource_unbind(cs);
		break;
	}
	mutex_unlock(&clocksource_mutex);
	return ret;
}

void clocksource_suspend(void)
{
	struct clocksource *cs;

	list_for_each_entry_reverse(cs, &clocksource_list, list)
		if (cs->suspend)
			cs->suspend(cs);
}

void clocksource_resume(void)
{
	struct clocksource *cs;

	list_for_each_entry(cs, &clocksource_list, list)
		if (cs->resume)
			cs->resume(cs);
	clocksource_touch_watchdog();
}

void clocksource_start_suspend_timing(struct clocksource *cs, u64 start_cycles)
{
	if (!suspend_clocksource)
		return;
	if (suspend_clocksource == cs) {
		suspend_start = start_cycles;
		return;
	}
	if (suspend_clocksource->enable && suspend_clocksource->enable(suspend_clocksource)) {
		pr_warn_once("Failed to enable the non-suspend-able clocksource.\n");
		return;
	}
	suspend_start = suspend_clocksource->read(suspend_clocksource);
}

u64 clocksource_stop_suspend_timing(struct clocksource *cs, u64 cycle_now)
{
	u64 now, nsec = 0;

	if (!suspend_clocksource)
		return 0;
	if (suspend_clocksource == cs)
		now = cycle_now;
	else
		now = suspend_clocksource->read(suspend_clocksource);
	if (now > suspend_start)
		nsec = cycles_to_nsec_safe(suspend_clocksource, suspend_start, now);
	if (suspend_clocksource != cs && suspend_clocksource->disable)
		suspend_clocksource->disable(suspend_clocksource);
	return nsec;
}

__attribute__((weak)) void clocksource_arch_init(struct clocksource *cs)
{
}

int clocksource_done_booting(void)
{
	mutex_lock(&clocksource_mutex);
	curr_clocksource = clocksource_default_clock();
	finished_booting = 1;
	__clocksource_watchdog_kthread();
	clocksource_select(false);
	mutex_unlock(&clocksource_mutex);
	return 0;
}
#ifndef TARVO_HOSTED
fs_initcall(clocksource_done_booting);
#endif

/* Text of "available_clocksource": names in list order, each followed by
 * a blank; in one-shot mode only those valid for high resolution. */
ssize_t clocksource_available_show(char *buf, size_t size)
{
	struct clocksource *cs;
	size_t count = 0;

	mutex_lock(&clocksource_mutex);
	list_for_each_entry(cs, &clocksource_list, list) {
		if (tick_oneshot_mode_active() && !(cs->flags & CS_FLAG_HRES_OK))
			continue;
		count += (size_t)snprintf(buf + count, count < size ? size - count : 0, "%s ", cs->name);
	}
	mutex_unlock(&clocksource_mutex);
	count += (size_t)snprintf(buf + count, count < size ? size - count : 0, "\n");
	return (ssize_t)min(count, size);
}

static int __init boot_override_clocksource(char *str)
{
	mutex_lock(&clocksource_mutex);
	if (str)
		strscpy(override_name, str, sizeof(override_name));
	mutex_unlock(&clocksource_mutex);
	return 1;
}
__setup("clocksource=", boot_override_clocksource);

static int __init boot_override_clock(char *str)
{
	if (str && !strcmp(str, "pmtmr")) {
		pr_warn("clock=pmtmr is deprecated - use clocksource=acpi_pm\n");
		return boot_override_clocksource((char *)"acpi_pm");
	}
	pr_warn("clock= boot option is deprecated - use clocksource=xyz\n");
	return boot_override_clocksource(str);
}
__setup("clock=", boot_override_clock);

/* For tests: forget every registration so each case starts clean. */
void clocksource_reset_for_test(void)
{
	struct clocksource *cs, *tmp;

	list_for_each_entry_safe(cs, tmp, &clocksource_list, list)
		list_del_init(&cs->list);
	INIT_LIST_HEAD(&watchdog_list);
	curr_clocksource = suspend_clocksource = watchdog = nullptr;
	override_name[0] = 0;
	finished_booting = 0;
	watchdog_running = 0;
}

void clocksource_set_finished_booting_for_test(void)
{
	finished_booting = 1;
}
