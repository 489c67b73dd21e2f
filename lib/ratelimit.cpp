// SPDX-License-Identifier: GPL-2.0
/*
 * Rate limiting: may this event (usually a message) go ahead within a
 * budget of so many events per interval? Callable in any context: the lock
 * is only tried, never waited for, and a busy lock holds the event back.
 */
#include <tarvo/kernel.h>
#include <tarvo/ratelimit.h>
#include <tarvo/irqflags.h>

/* The tick counter; absent from builds without timekeeping, where time
 * stands still. */
extern volatile unsigned long jiffies __weak;

static unsigned long ratelimit_now(void)
{
	return &jiffies ? jiffies : 0;
}

int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	int interval = READ_ONCE(rs->interval);
	int burst = READ_ONCE(rs->burst);
	unsigned long flags;
	int ret;

	if (!interval)
		return 1;

	local_irq_save(flags);
	if (!raw_spin_trylock(&rs->lock)) {
		local_irq_restore(flags);
		return 0;
	}

	unsigned long now = ratelimit_now();
	if (!rs->begin)
		rs->begin = now;

	if ((long)(rs->begin + interval - now) < 0) {
		if (rs->missed && !(rs->flags & RATELIMIT_REPORT_AT_EXIT)) {
			_printk_deferred(KERN_WARNING "%s: %d callbacks suppressed\n", func, rs->missed);
			rs->missed = 0;
		}
		rs->begin = now;
		rs->printed = 0;
	}
	if (burst > 0 && rs->printed < burst) {
		rs->printed++;
		ret = 1;
	} else {
		rs->missed++;
		ret = 0;
	}
	raw_spin_unlock(&rs->lock);
	local_irq_restore(flags);
	return ret;
}
