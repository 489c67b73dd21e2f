// SPDX-License-Identifier: GPL-2.0
/*
 * The timer wheel's entries from the tick and the soft interrupt, and the
 * sleeping operations built on it.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/sched.h>
#include <tarvo/softirq.h>
#include <tarvo/hrtimer.h>
#include <tarvo/timer.h>
#include <tarvo/jiffies.h>
#include <tarvo/tick.h>
#include <tarvo/time.h>
#include "timer_internal.h"

extern "C" {
void account_process_tick(struct task_struct *p, int user_tick);
void rcu_sched_clock_irq(int user);
void irq_work_tick(void);
void scheduler_tick(void);
void run_posix_cpu_timers(void);
__attribute__((weak)) void posix_cputimers_init_work(void) {}
}

void update_process_times(int user_tick)
{
	struct task_struct *p = current;

	account_process_tick(p, user_tick);
	hrtimer_run_queues();
	if (timers_due())
		raise_softirq(TIMER_SOFTIRQ);
	rcu_sched_clock_irq(user_tick);
	irq_work_tick();
	scheduler_tick();
	run_posix_cpu_timers();
}

static void run_timer_softirq_action(void)
{
	run_timer_softirq();
}

void timers_update_nohz(void)
{
	timers_nohz_active = true;
}

void init_timers(void)
{
	int cpu;

	for_each_possible_cpu(cpu)
		init_timer_cpu(cpu);
	posix_cputimers_init_work();
	open_softirq(TIMER_SOFTIRQ, run_timer_softirq_action);
}

struct process_timer {
	struct timer_list timer;
	struct task_struct *task;
};

static void process_timeout(struct timer_list *t)
{
	struct process_timer *timeout = from_timer(timeout, t, timer);

	wake_up_process(timeout->task);
}

signed long schedule_timeout(signed long timeout)
{
	struct process_timer timer;
	unsigned long expire;

	if (timeout == MAX_SCHEDULE_TIMEOUT) {
		schedule();
		return timeout;
	}
	if (timeout < 0) {
		pr_err("schedule_timeout: wrong timeout value %lx\n", (unsigned long)timeout);
		dump_stack();
		__set_current_state(TASK_RUNNING);
		return 0;
	}

	expire = (unsigned long)timeout + jiffies;
	timer.task = current;
	timer_setup_on_stack(&timer.timer, process_timeout, 0);
	timer.timer.expires = expire;
	__mod_timer_notpending(&timer.timer);
	schedule();
	timer_delete_sync(&timer.timer);
	destroy_timer_on_stack(&timer.timer);

	timeout = (signed long)(expire - jiffies);
	return timeout < 0 ? 0 : timeout;
}

signed long schedule_timeout_interruptible(signed long timeout)
{
	__set_current_state(TASK_INTERRUPTIBLE);
	return schedule_timeout(timeout);
}

signed long schedule_timeout_killable(signed long timeout)
{
	__set_current_state(0x102);
	return schedule_timeout(timeout);
}

signed long schedule_timeout_uninterruptible(signed long timeout)
{
	__set_current_state(TASK_UNINTERRUPTIBLE);
	return schedule_timeout(timeout);
}

signed long schedule_timeout_idle(signed long timeout)
{
	__set_current_state(0x402);
	return schedule_timeout(timeout);
}

void msleep(unsigned int msecs)
{
	unsigned long timeout = msecs_to_jiffies(msecs) + 1;

	while (timeout)
		timeout = (unsigned long)schedule_timeout_uninterruptible((signed long)timeout);
}

unsigned long msleep_interruptible(unsigned int msecs)
{
	unsigned long timeout = msecs_to_jiffies(msecs) + 1;

	/* No signals exist yet: the sleep is never cut short. */
	while (timeout)
		timeout = (unsigned long)schedule_timeout_interruptible((signed long)timeout);
	return jiffies_to_msecs(timeout);
}

void usleep_range_state(unsigned long min, unsigned long max, unsigned int state)
{
	ktime_t exp = ktime_add_us(ktime_get(), min);
	u64 delta = (u64)(max - min) * NSEC_PER_USEC;

	for (;;) {
		__set_current_state(state);
		if (!schedule_hrtimeout_range(&exp, delta, HRTIMER_MODE_ABS))
			break;
	}
}
