// SPDX-License-Identifier: GPL-2.0
/*
 * The timer list report: every processor's high-resolution timers, its
 * hrtimer statistics and dynamic-tick state, and the clock event devices.
 * It is a sequence of sections (header, one per processor, tick-device
 * header, one tick device per processor) shown one position at a time, so
 * that the file can be read in chunks; the same text goes to the kernel log
 * on request.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/spinlock.h>
#include <tarvo/jiffies.h>
#include <tarvo/hrtimer.h>
#include <tarvo/tick.h>
#include <tarvo/clockchips.h>
#include <tarvo/timekeeping.h>
#include <tarvo/seq_file.h>
#include <tarvo/nmi.h>
#include "timer_list.h"

#define SEQ_printf seq_printf_or_log

static void print_name_offset(struct seq_file *m, void *sym)
{
	SEQ_printf(m, "%ps", sym);
}

static void print_timer(struct seq_file *m, struct hrtimer *taddr, struct hrtimer *timer, int idx, u64 now)
{
	SEQ_printf(m, " #%d: <%p>, ", idx, taddr);
	print_name_offset(m, (void *)timer->function);
	SEQ_printf(m, ", S:%02x", timer->state);
	SEQ_printf(m, "\n");
	SEQ_printf(m, " # expires at %llu-%llu nsecs [in %lld to %lld nsecs]\n",
		   (unsigned long long)ktime_to_ns(hrtimer_get_softexpires(timer)),
		   (unsigned long long)ktime_to_ns(hrtimer_get_expires(timer)),
		   (long long)(ktime_to_ns(hrtimer_get_softexpires(timer)) - (s64)now),
		   (long long)(ktime_to_ns(hrtimer_get_expires(timer)) - (s64)now));
}

/* The lock is not held while printing: the queue is walked again per entry. */
static void print_active_timers(struct seq_file *m, struct hrtimer_clock_base *base, u64 now)
{
	struct hrtimer *timer, tmp;
	unsigned long next = 0, i;
	struct timerqueue_node *curr;
	unsigned long flags;

next_one:
	i = 0;
	touch_nmi_watchdog();
	raw_spin_lock_irqsave(&base->cpu_base->lock, flags);

	curr = timerqueue_getnext(&base->active);
	while (curr && i < next) {
		curr = timerqueue_iterate_next(curr);
		i++;
	}
	if (curr) {
		timer = container_of(curr, struct hrtimer, node);
		tmp = *timer;
		raw_spin_unlock_irqrestore(&base->cpu_base->lock, flags);

		print_timer(m, timer, &tmp, (int)i, now);
		next++;
		goto next_one;
	}
	raw_spin_unlock_irqrestore(&base->cpu_base->lock, flags);
}

static void print_base(struct seq_file *m, struct hrtimer_clock_base *base, u64 now)
{
	SEQ_printf(m, "  .base:       %p\n", base);
	SEQ_printf(m, "  .index:      %d\n", base->index);
	SEQ_printf(m, "  .resolution: %u nsecs\n", hrtimer_resolution);
	SEQ_printf(m, "  .get_time:   ");
	print_name_offset(m, (void *)base->get_time);
	SEQ_printf(m, "\n");
	SEQ_printf(m, "  .offset:     %llu nsecs\n", (unsigned long long)ktime_to_ns(base->offset));
	SEQ_printf(m, "active timers:\n");
	print_active_timers(m, base, now + (u64)ktime_to_ns(base->offset));
}

static void print_cpu(struct seq_file *m, int cpu, u64 now)
{
	struct hrtimer_cpu_base *cpu_base = &per_cpu(hrtimer_bases, cpu);
	struct tick_sched *ts = tick_get_tick_sched(cpu);

	SEQ_printf(m, "cpu: %d\n", cpu);
	for (int i = 0; i < HRTIMER_MAX_CLOCK_BASES; i++) {
		SEQ_printf(m, " clock %d:\n", i);
		print_base(m, cpu_base->clock_base + i, now);
	}

#define P(x) SEQ_printf(m, "  .%-15s: %llu\n", #x, (unsigned long long)(cpu_base->x))
#define P_ns(x) SEQ_printf(m, "  .%-15s: %llu nsecs\n", #x, (unsigned long long)ktime_to_ns(cpu_base->x))
	P_ns(expires_next);
	P(hres_active);
	P(nr_events);
	P(nr_retries);
	P(nr_hangs);
	P(max_hang_time);
#undef P
#undef P_ns

#define P(x) SEQ_printf(m, "  .%-15s: %llu\n", #x, (unsigned long long)(ts->x))
#define P_ns(x) SEQ_printf(m, "  .%-15s: %llu nsecs\n", #x, (unsigned long long)ktime_to_ns(ts->x))
	P(nohz_mode);
	P_ns(last_tick);
	P(tick_stopped);
	P(idle_jiffies);
	P(idle_calls);
	P(idle_sleeps);
	P_ns(idle_entrytime);
	P_ns(idle_waketime);
	P_ns(idle_exittime);
	P_ns(idle_sleeptime);
	P_ns(iowait_sleeptime);
	P(last_jiffies);
	P(next_timer);
	P_ns(idle_expires);
	SEQ_printf(m, "jiffies: %llu\n", (unsigned long long)jiffies);
#undef P
#undef P_ns
	SEQ_printf(m, "\n");
}

static void print_tickdevice(struct seq_file *m, struct tick_device *td, int cpu)
{
	struct clock_event_device *dev = td->evtdev;

	touch_nmi_watchdog();
	SEQ_printf(m, "Tick Device: mode:     %d\n", td->mode);
	if (cpu < 0)
		SEQ_printf(m, "Broadcast device\n");
	else
		SEQ_printf(m, "Per CPU device: %d\n", cpu);

	SEQ_printf(m, "Clock Event Device: ");
	if (!dev) {
		SEQ_printf(m, "<NULL>\n");
		return;
	}
	SEQ_printf(m, "%s\n", dev->name);
	SEQ_printf(m, " max_delta_ns:   %llu\n", (unsigned long long)dev->max_delta_ns);
	SEQ_printf(m, " min_delta_ns:   %llu\n", (unsigned long long)dev->min_delta_ns);
	SEQ_printf(m, " mult:           %u\n", dev->mult);
	SEQ_printf(m, " shift:          %u\n", dev->shift);
	SEQ_printf(m, " mode:           %d\n", clockevent_get_state(dev));
	SEQ_printf(m, " next_event:     %lld nsecs\n", (long long)ktime_to_ns(dev->next_event));

	SEQ_printf(m, " set_next_event: ");
	print_name_offset(m, (void *)dev->set_next_event);
	SEQ_printf(m, "\n");
	if (dev->set_state_shutdown) {
		SEQ_printf(m, " shutdown:       ");
		print_name_offset(m, (void *)dev->set_state_shutdown);
		SEQ_printf(m, "\n");
	}
	if (dev->set_state_periodic) {
		SEQ_printf(m, " periodic:       ");
		print_name_offset(m, (void *)dev->set_state_periodic);
		SEQ_printf(m, "\n");
	}
	if (dev->set_state_oneshot) {
		SEQ_printf(m, " oneshot:        ");
		print_name_offset(m, (void *)dev->set_state_oneshot);
		SEQ_printf(m, "\n");
	}
	if (dev->set_state_oneshot_stopped) {
		SEQ_printf(m, " oneshot stopped: ");
		print_name_offset(m, (void *)dev->set_state_oneshot_stopped);
		SEQ_printf(m, "\n");
	}
	if (dev->tick_resume) {
		SEQ_printf(m, " resume:         ");
		print_name_offset(m, (void *)dev->tick_resume);
		SEQ_printf(m, "\n");
	}
	SEQ_printf(m, " event_handler:  ");
	print_name_offset(m, (void *)dev->event_handler);
	SEQ_printf(m, "\n");
	SEQ_printf(m, "\n");
	SEQ_printf(m, " retries:        %lu\n", dev->retries);

	if (cpu >= 0) {
		/* No wake-up devices here. */
		SEQ_printf(m, "Wakeup Device: %s\n", "<NULL>");
	}
	SEQ_printf(m, "\n");
}

static void timer_list_show_tickdevices_header(struct seq_file *m)
{
	print_tickdevice(m, tick_get_broadcast_device(), -1);
	SEQ_printf(m, "tick_broadcast_mask: %*pb\n", cpumask_pr_args(tick_get_broadcast_mask()));
	SEQ_printf(m, "tick_broadcast_oneshot_mask: %*pb\n", cpumask_pr_args(tick_get_broadcast_oneshot_mask()));
	SEQ_printf(m, "\n");
}

static inline void timer_list_header(struct seq_file *m, u64 now)
{
	SEQ_printf(m, "Timer List Version: v0.9\n");
	SEQ_printf(m, "HRTIMER_MAX_CLOCK_BASES: %d\n", HRTIMER_MAX_CLOCK_BASES);
	SEQ_printf(m, "now at %lld nsecs\n", (unsigned long long)now);
	SEQ_printf(m, "\n");
}

void sysrq_timer_list_show(void)
{
	u64 now = (u64)ktime_to_ns(ktime_get());
	unsigned int cpu;

	timer_list_header(nullptr, now);
	for_each_online_cpu(cpu)
		print_cpu(nullptr, (int)cpu, now);
	timer_list_show_tickdevices_header(nullptr);
	for_each_online_cpu(cpu)
		print_tickdevice(nullptr, tick_get_device((int)cpu), (int)cpu);
}

/* ---- the sequence-file side ---- */

int timer_list_show(struct seq_file *m, void *v)
{
	struct timer_list_iter *iter = (struct timer_list_iter *)v;

	if (iter->cpu == -1 && !iter->second_pass)
		timer_list_header(m, iter->now);
	else if (!iter->second_pass)
		print_cpu(m, iter->cpu, iter->now);
	else if (iter->cpu == -1 && iter->second_pass)
		timer_list_show_tickdevices_header(m);
	else
		print_tickdevice(m, tick_get_device(iter->cpu), iter->cpu);
	return 0;
}

static void *move_iter(struct timer_list_iter *iter, loff_t offset)
{
	for (; offset; offset--) {
		iter->cpu = (int)cpumask_next(iter->cpu, cpu_online_mask);
		if ((unsigned int)iter->cpu >= nr_cpu_ids) {
			if (!iter->second_pass) {
				iter->cpu = -1;
				iter->second_pass = true;
			} else {
				return nullptr;
			}
		}
	}
	return iter;
}

void *timer_list_start(struct seq_file *file, loff_t *offset)
{
	struct timer_list_iter *iter = (struct timer_list_iter *)file->private_;

	if (!*offset)
		iter->now = (u64)ktime_to_ns(ktime_get());
	iter->cpu = -1;
	iter->second_pass = false;
	return move_iter(iter, *offset);
}

void *timer_list_next(struct seq_file *file, void *v, loff_t *offset)
{
	struct timer_list_iter *iter = (struct timer_list_iter *)file->private_;

	++*offset;
	return move_iter(iter, 1);
}

void timer_list_stop(struct seq_file *seq, void *v)
{
}
