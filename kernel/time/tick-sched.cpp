// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduled tick: once a processor's tick device runs one-shot, the
 * tick is an hrtimer (high-resolution mode) or programmed directly (low
 * resolution), and it stops while the processor idles. The processor with
 * the timekeeping duty advances jiffies; one that wakes from a stopped tick
 * catches jiffies up in one step.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/jiffies.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timer.h>
#include <tarvo/hrtimer.h>
#include <tarvo/softirq.h>
#include <tarvo/sched.h>
#include <tarvo/tick.h>
#include <tarvo/kstrtox.h>
#include <tarvo/nmi.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/irq_work.h>
#include <tarvo/rcupdate.h>
#include <tarvo/vmstat.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/context_tracking.h>
#include <asm/apic.h>
#include "tick-internal.h"

extern "C" void sched_clock_idle_sleep_event(void);
extern "C" void sched_clock_idle_wakeup_event(void);

DEFINE_PER_CPU(struct tick_sched, tick_cpu_sched);
static ktime_t last_jiffies_update;
bool tick_nohz_enabled = true;
bool tick_nohz_active;
static int sched_skew_tick;
static unsigned int ts_softirq_warnings;

#define MAX_STALLED_JIFFIES 5

static void tick_nohz_full_update_tick(struct tick_sched *ts);
static void __tick_nohz_full_update_tick(struct tick_sched *ts, ktime_t now);

struct tick_sched *tick_get_tick_sched(int cpu)
{
	return &per_cpu(tick_cpu_sched, cpu);
}

/* How often the processor has gone idle (the frequency governor reads it). */
extern "C" unsigned long tick_nohz_get_idle_calls_cpu(int cpu)
{
	return READ_ONCE(tick_get_tick_sched(cpu)->idle_calls);
}

void tick_do_update_jiffies64(ktime_t now)
{
	unsigned long ticks = 1;
	ktime_t delta, nextp;

	if (ktime_before(now, __atomic_load_n(&tick_next_period, __ATOMIC_ACQUIRE)))
		return;

	raw_spin_lock(&jiffies_lock);
	if (ktime_before(now, tick_next_period)) {
		raw_spin_unlock(&jiffies_lock);
		return;
	}
	write_seqcount_begin(&jiffies_seq);

	delta = ktime_sub(now, tick_next_period);
	if (unlikely(delta >= TICK_NSEC)) {
		s64 incr = TICK_NSEC;

		ticks += (unsigned long)(delta / incr);
		last_jiffies_update = ktime_add_ns(last_jiffies_update, incr * (s64)ticks);
	} else {
		last_jiffies_update = ktime_add_ns(last_jiffies_update, TICK_NSEC);
	}

	/* jiffies first, then the next period with release ordering. */
	WRITE_ONCE(jiffies_64, jiffies_64 + ticks);
	nextp = ktime_add_ns(last_jiffies_update, TICK_NSEC);
	__atomic_store_n(&tick_next_period, nextp, __ATOMIC_RELEASE);

	write_seqcount_end(&jiffies_seq);
	calc_global_load();
	raw_spin_unlock(&jiffies_lock);
	update_wall_time();
}

ktime_t tick_init_jiffy_update(void)
{
	ktime_t period;

	raw_spin_lock(&jiffies_lock);
	write_seqcount_begin(&jiffies_seq);
	if (last_jiffies_update == 0) {
		u64 rem = (u64)tick_next_period % TICK_NSEC;

		if (rem)
			tick_next_period += (ktime_t)(TICK_NSEC - rem);
		last_jiffies_update = tick_next_period;
	}
	period = last_jiffies_update;
	write_seqcount_end(&jiffies_seq);
	raw_spin_unlock(&jiffies_lock);
	return period;
}

void tick_sched_do_timer(struct tick_sched *ts, ktime_t now)
{
	int cpu = smp_processor_id();

	if (unlikely(tick_do_timer_cpu == TICK_DO_TIMER_NONE)) {
		WARN_ON_ONCE(tick_nohz_full_running);
		tick_do_timer_cpu = cpu;
	}

	if (tick_do_timer_cpu == cpu)
		tick_do_update_jiffies64(now);

	/* A stuck duty holder must not stop jiffies for everyone. */
	if (ts->last_tick_jiffies != jiffies) {
		ts->stalled_jiffies = 0;
		ts->last_tick_jiffies = READ_ONCE(jiffies);
	} else if (++ts->stalled_jiffies == MAX_STALLED_JIFFIES) {
		tick_do_update_jiffies64(now);
		ts->stalled_jiffies = 0;
		ts->last_tick_jiffies = READ_ONCE(jiffies);
	}

	if (ts->inidle)
		ts->got_idle_tick = 1;
}

static void tick_sched_handle(struct tick_sched *ts)
{
	/* Run outside an interrupt (nothing to charge the tick to): only
	 * note that the stopped tick must be programmed again. */
	if (!get_irq_regs()) {
		ts->next_tick = 0;
		return;
	}
	if (ts->tick_stopped) {
		touch_softlockup_watchdog_sched();
		if (current && (current->flags & PF_IDLE))
			ts->idle_jiffies++;
		ts->next_tick = 0;
	}
	update_process_times(tick_interrupted_user_mode());
	profile_tick(CPU_PROFILING);
}

static enum hrtimer_restart tick_sched_timer(struct hrtimer *timer)
{
	struct tick_sched *ts = container_of(timer, struct tick_sched, sched_timer);
	ktime_t now = ktime_get();

	tick_sched_do_timer(ts, now);
	tick_sched_handle(ts);

	if (unlikely(ts->tick_stopped))
		return HRTIMER_NORESTART;
	hrtimer_forward(timer, now, TICK_NSEC);
	return HRTIMER_RESTART;
}

static void tick_nohz_activate(struct tick_sched *ts, enum tick_nohz_mode mode)
{
	if (!tick_nohz_enabled)
		return;
	ts->nohz_mode = mode;
	if (!tick_nohz_active) {
		tick_nohz_active = true;
		timers_update_nohz();
	}
}

void tick_setup_sched_timer(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	ktime_t now = ktime_get();

	hrtimer_init(&ts->sched_timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS_HARD);
	ts->sched_timer.function = tick_sched_timer;

	hrtimer_set_expires(&ts->sched_timer, tick_init_jiffy_update());
	if (sched_skew_tick) {
		u64 offset = TICK_NSEC >> 1;

		offset /= num_possible_cpus();
		offset *= (u64)smp_processor_id();
		hrtimer_add_expires_ns(&ts->sched_timer, offset);
	}
	hrtimer_forward(&ts->sched_timer, now, TICK_NSEC);
	hrtimer_start_expires(&ts->sched_timer, HRTIMER_MODE_ABS_PINNED_HARD);
	tick_nohz_activate(ts, NOHZ_MODE_HIGHRES);
}

void tick_cancel_sched_timer(int cpu)
{
	struct tick_sched *ts = &per_cpu(tick_cpu_sched, cpu);
	ktime_t idle_sleeptime = ts->idle_sleeptime, iowait_sleeptime = ts->iowait_sleeptime;
	unsigned long idle_calls = ts->idle_calls, idle_sleeps = ts->idle_sleeps;

	if (ts->sched_timer.base)
		hrtimer_cancel(&ts->sched_timer);
	memset(ts, 0, sizeof(*ts));
	ts->idle_sleeptime = idle_sleeptime;
	ts->iowait_sleeptime = iowait_sleeptime;
	ts->idle_calls = idle_calls;
	ts->idle_sleeps = idle_sleeps;
}

void tick_clock_notify(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		__atomic_fetch_or(&per_cpu(tick_cpu_sched, cpu).check_clocks, 1UL, __ATOMIC_SEQ_CST);
}

void tick_oneshot_notify(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);

	__atomic_fetch_or(&ts->check_clocks, 1UL, __ATOMIC_SEQ_CST);
}

static void tick_nohz_handler(struct clock_event_device *dev)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	ktime_t now = ktime_get();

	dev->next_event = KTIME_MAX;
	tick_sched_do_timer(ts, now);
	tick_sched_handle(ts);

	if (unlikely(ts->tick_stopped)) {
		tick_program_event(KTIME_MAX, 1);
		return;
	}
	hrtimer_forward(&ts->sched_timer, now, TICK_NSEC);
	tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
}

static void tick_nohz_switch_to_nohz(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	ktime_t next;

	if (!tick_nohz_enabled)
		return;
	if (tick_switch_to_oneshot(tick_nohz_handler))
		return;

	hrtimer_init(&ts->sched_timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS_HARD);
	next = tick_init_jiffy_update();
	hrtimer_set_expires(&ts->sched_timer, next);
	hrtimer_forward(&ts->sched_timer, ktime_get(), TICK_NSEC);
	tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
	tick_nohz_activate(ts, NOHZ_MODE_LOWRES);
}

int tick_check_oneshot_change(int allow_nohz)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);

	if (!(__atomic_fetch_and(&ts->check_clocks, ~1UL, __ATOMIC_SEQ_CST) & 1))
		return 0;
	if (ts->nohz_mode != NOHZ_MODE_INACTIVE)
		return 0;
	if (!timekeeping_valid_for_hres() || !tick_is_oneshot_available())
		return 0;
	if (!allow_nohz)
		return 1;
	tick_nohz_switch_to_nohz();
	return 0;
}

/* ---- stopping and restarting in idle ---- */

extern "C" {
bool rcu_needs_cpu(void);
bool sched_needs_tick(void);
}

static ktime_t tick_nohz_next_event(struct tick_sched *ts, int cpu)
{
	u64 basemono, next_tick, delta, expires;
	unsigned long basejiff;
	unsigned int seq;

	do {
		seq = read_seqcount_begin(&jiffies_seq);
		basemono = (u64)last_jiffies_update;
		basejiff = jiffies;
	} while (read_seqcount_retry(&jiffies_seq, seq));
	ts->last_jiffies = basejiff;
	ts->timer_expires_base = basemono;

	if (rcu_needs_cpu() || irq_work_needs_cpu() || sched_needs_tick() ||
	    (local_softirq_pending() & (1UL << TIMER_SOFTIRQ))) {
		next_tick = basemono + TICK_NSEC;
	} else {
		next_tick = get_next_timer_interrupt(basejiff, basemono);
		ts->next_timer = next_tick;
	}

	delta = next_tick - basemono;
	if (delta <= (u64)TICK_NSEC) {
		timer_clear_idle();
		if (!ts->tick_stopped) {
			ts->timer_expires = 0;
			return 0;
		}
	}

	delta = KTIME_MAX;
	if (cpu == tick_do_timer_cpu || (tick_do_timer_cpu == TICK_DO_TIMER_NONE && ts->do_timer_last))
		delta = timekeeping_max_deferment();

	if (delta < (u64)(KTIME_MAX - (ktime_t)basemono))
		expires = basemono + delta;
	else
		expires = KTIME_MAX;

	ts->timer_expires = min(expires, next_tick);
	return (ktime_t)ts->timer_expires;
}

static void tick_nohz_stop_tick(struct tick_sched *ts, int cpu)
{
	struct clock_event_device *dev = this_cpu_ptr(&tick_cpu_device)->evtdev;
	u64 expires = ts->timer_expires;

	ts->timer_expires_base = 0;

	if (cpu == tick_do_timer_cpu) {
		tick_do_timer_cpu = TICK_DO_TIMER_NONE;
		ts->do_timer_last = 1;
	} else if (tick_do_timer_cpu != TICK_DO_TIMER_NONE) {
		ts->do_timer_last = 0;
	}

	if (ts->tick_stopped && (ktime_t)expires == ts->next_tick) {
		if ((ktime_t)expires == KTIME_MAX || ts->next_tick == hrtimer_get_expires(&ts->sched_timer))
			return;
		WARN_ONCE(1, "basemono: %llu ts->next_tick: %llu dev->next_event: %llu timer->active: %d timer->expires: %llu\n",
			  (unsigned long long)ts->timer_expires_base, (unsigned long long)ts->next_tick,
			  (unsigned long long)dev->next_event, hrtimer_active(&ts->sched_timer),
			  (unsigned long long)hrtimer_get_expires(&ts->sched_timer));
	}

	if (!ts->tick_stopped) {
		calc_load_nohz_start();
		quiet_vmstat();
		ts->last_tick = hrtimer_get_expires(&ts->sched_timer);
		ts->tick_stopped = 1;
	}

	ts->next_tick = (ktime_t)expires;
	if (unlikely((ktime_t)expires == KTIME_MAX)) {
		if (ts->nohz_mode == NOHZ_MODE_HIGHRES)
			hrtimer_cancel(&ts->sched_timer);
		else
			tick_program_event(KTIME_MAX, 1);
		return;
	}
	if (ts->nohz_mode == NOHZ_MODE_HIGHRES) {
		hrtimer_start(&ts->sched_timer, (ktime_t)expires, HRTIMER_MODE_ABS_PINNED_HARD);
	} else {
		hrtimer_set_expires(&ts->sched_timer, (ktime_t)expires);
		tick_program_event((ktime_t)expires, 1);
	}
}

static void tick_nohz_restart(struct tick_sched *ts, ktime_t now)
{
	hrtimer_cancel(&ts->sched_timer);
	hrtimer_set_expires(&ts->sched_timer, ts->last_tick);
	hrtimer_forward(&ts->sched_timer, now, TICK_NSEC);
	if (ts->nohz_mode == NOHZ_MODE_HIGHRES)
		hrtimer_start_expires(&ts->sched_timer, HRTIMER_MODE_ABS_PINNED_HARD);
	else
		tick_program_event(hrtimer_get_expires(&ts->sched_timer), 1);
	ts->next_tick = 0;
}

static void tick_nohz_restart_sched_tick(struct tick_sched *ts, ktime_t now)
{
	tick_do_update_jiffies64(now);
	timer_clear_idle();
	calc_load_nohz_stop();
	touch_softlockup_watchdog_sched();
	ts->tick_stopped = 0;
	tick_nohz_restart(ts, now);
}

/* Soft interrupts that a processor on its way down may leave pending:
 * their work moves with the processor's timers and callbacks. */
#define SOFTIRQ_HOTPLUG_SAFE_MASK \
	((1UL << TIMER_SOFTIRQ) | (1UL << IRQ_POLL_SOFTIRQ) | (1UL << HRTIMER_SOFTIRQ) | (1UL << RCU_SOFTIRQ))

static bool can_stop_idle_tick(int cpu, struct tick_sched *ts)
{
	if (unlikely(!cpu_online((unsigned int)cpu))) {
		if (cpu == tick_do_timer_cpu)
			tick_do_timer_cpu = TICK_DO_TIMER_NONE;
		ts->next_tick = 0;
		return false;
	}
	if (unlikely(ts->nohz_mode == NOHZ_MODE_INACTIVE))
		return false;
	if (need_resched())
		return false;
	if (unlikely(local_softirq_pending())) {
		unsigned long pending = local_softirq_pending();

		if (!cpu_active((unsigned int)cpu))
			pending &= ~SOFTIRQ_HOTPLUG_SAFE_MASK;
		if (pending && ts_softirq_warnings < 10) {
			pr_warn("NOHZ tick-stop error: local softirq work is pending, handler #%02x!!!\n",
				(unsigned int)pending);
			ts_softirq_warnings++;
			return false;
		}
	}
	if (tick_nohz_full_enabled()) {
		/* Someone must keep time for the processors that do not tick. */
		if (cpu == tick_do_timer_cpu)
			return false;
		if (WARN_ON_ONCE(tick_do_timer_cpu == TICK_DO_TIMER_NONE))
			return false;
	}
	return true;
}

/* Idle time runs from idle entry to the next interrupt or idle exit; it
 * counts as I/O wait while a task of this processor waits for I/O. */
static void tick_nohz_start_idle(struct tick_sched *ts)
{
	ts->idle_entrytime = ktime_get();
	ts->idle_active = 1;
	sched_clock_idle_sleep_event();
}

static void tick_nohz_stop_idle(struct tick_sched *ts, ktime_t now)
{
	ktime_t delta = ktime_sub(now, ts->idle_entrytime);

	if (nr_iowait_cpu(smp_processor_id()) > 0)
		ts->iowait_sleeptime = ktime_add(ts->iowait_sleeptime, delta);
	else
		ts->idle_sleeptime = ktime_add(ts->idle_sleeptime, delta);
	ts->idle_entrytime = now;
	ts->idle_active = 0;
	sched_clock_idle_wakeup_event();
}

__attribute__((weak)) void account_idle_ticks(unsigned long ticks)
{
}

static void tick_nohz_account_idle_time(struct tick_sched *ts, ktime_t now)
{
	unsigned long ticks;

	ts->idle_exittime = now;
	ticks = jiffies - ts->idle_jiffies;
	if (ticks && ticks < LONG_MAX)
		account_idle_ticks(ticks);
}

void tick_nohz_idle_enter(void)
{
	struct tick_sched *ts;

	local_irq_disable();
	ts = this_cpu_ptr(&tick_cpu_sched);
	WARN_ON_ONCE(ts->timer_expires_base);
	ts->inidle = 1;
	tick_nohz_start_idle(ts);
	local_irq_enable();
}

void tick_nohz_idle_stop_tick(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	int cpu = smp_processor_id();
	ktime_t expires;

	if (ts->timer_expires_base)
		expires = (ktime_t)ts->timer_expires;
	else if (can_stop_idle_tick(cpu, ts))
		expires = tick_nohz_next_event(ts, cpu);
	else
		return;

	ts->idle_calls++;
	if (expires > 0LL) {
		int was_stopped = ts->tick_stopped;

		tick_nohz_stop_tick(ts, cpu);
		ts->idle_sleeps++;
		ts->idle_expires = expires;
		if (!was_stopped && ts->tick_stopped) {
			ts->idle_jiffies = ts->last_jiffies;
			nohz_balance_enter_idle(cpu);
		}
	} else {
		ts->timer_expires_base = 0;
	}
}

void tick_nohz_idle_retain_tick(void)
{
	this_cpu_ptr(&tick_cpu_sched)->timer_expires_base = 0;
	timer_clear_idle();
}

bool tick_nohz_idle_got_tick(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);

	if (ts->got_idle_tick) {
		ts->got_idle_tick = 0;
		return true;
	}
	return false;
}

/*
 * How long this processor may expect to sleep from idle entry; the time to
 * the tick device's next event goes to *delta_next. The computed stop is
 * kept for the tick_nohz_idle_stop_tick() that follows.
 */
ktime_t tick_nohz_get_sleep_length(ktime_t *delta_next)
{
	struct clock_event_device *dev = this_cpu_ptr(&tick_cpu_device)->evtdev;
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	int cpu = smp_processor_id();
	ktime_t now = ts->idle_entrytime;
	ktime_t next_event;

	WARN_ON_ONCE(!ts->inidle);
	*delta_next = ktime_sub(dev->next_event, now);
	if (!can_stop_idle_tick(cpu, ts))
		return *delta_next;
	next_event = tick_nohz_next_event(ts, cpu);
	if (!next_event)
		return *delta_next;
	next_event = min_t(u64, (u64)next_event, hrtimer_next_event_without(&ts->sched_timer));
	return ktime_sub(next_event, now);
}

void tick_nohz_idle_restart_tick(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);

	if (ts->tick_stopped) {
		ktime_t now = ktime_get();

		tick_nohz_restart_sched_tick(ts, now);
		tick_nohz_account_idle_time(ts, now);
	}
}

void tick_nohz_idle_exit(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	bool idle_active, tick_stopped;
	ktime_t now = 0;

	local_irq_disable();
	WARN_ON_ONCE(!ts->inidle);
	WARN_ON_ONCE(ts->timer_expires_base);
	ts->inidle = 0;
	idle_active = ts->idle_active;
	tick_stopped = ts->tick_stopped;
	if (idle_active || tick_stopped)
		now = ktime_get();
	if (idle_active)
		tick_nohz_stop_idle(ts, now);
	if (tick_stopped) {
		if (tick_nohz_full_cpu(smp_processor_id()))
			__tick_nohz_full_update_tick(ts, now);
		else
			tick_nohz_restart_sched_tick(ts, now);
		tick_nohz_account_idle_time(ts, now);
	}
	local_irq_enable();
}

void tick_irq_enter(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);
	ktime_t now;

	tick_check_oneshot_broadcast_this_cpu();
	if (!ts->idle_active && !ts->tick_stopped)
		return;
	now = ktime_get();
	if (ts->idle_active)
		tick_nohz_stop_idle(ts, now);
	if (ts->tick_stopped) {
		ts->idle_waketime = now;
		tick_do_update_jiffies64(now);
		touch_softlockup_watchdog_sched();
	}
}

void tick_nohz_irq_exit(void)
{
	struct tick_sched *ts = this_cpu_ptr(&tick_cpu_sched);

	if (ts->inidle)
		tick_nohz_start_idle(ts);
	else
		tick_nohz_full_update_tick(ts);
}

bool tick_nohz_tick_stopped(void)
{
	return this_cpu_ptr(&tick_cpu_sched)->tick_stopped;
}

bool tick_nohz_tick_stopped_cpu(int cpu)
{
	return per_cpu(tick_cpu_sched, cpu).tick_stopped;
}

unsigned long tick_nohz_get_idle_calls(void)
{
	return this_cpu_ptr(&tick_cpu_sched)->idle_calls;
}

/*
 * Idle or I/O-wait time of a processor in microseconds, with the running
 * measurement included; -1 while dynamic ticks were never activated. The
 * record is only read: its own processor folds the running measurement.
 */
static u64 get_cpu_sleep_time_us(int cpu, bool iowait, u64 *last_update_time)
{
	struct tick_sched *ts = &per_cpu(tick_cpu_sched, cpu);
	ktime_t now, idle;

	if (!tick_nohz_active)
		return (u64)-1;
	now = ktime_get();
	idle = iowait ? READ_ONCE(ts->iowait_sleeptime) : READ_ONCE(ts->idle_sleeptime);
	if (ts->idle_active && (nr_iowait_cpu(cpu) > 0) == iowait) {
		ktime_t delta = ktime_sub(now, READ_ONCE(ts->idle_entrytime));

		if (delta > 0)
			idle = ktime_add(idle, delta);
	}
	if (last_update_time)
		*last_update_time = (u64)ktime_to_us(now);
	return (u64)ktime_to_us(idle);
}

u64 get_cpu_idle_time_us(int cpu, u64 *last_update_time)
{
	return get_cpu_sleep_time_us(cpu, false, last_update_time);
}

u64 get_cpu_iowait_time_us(int cpu, u64 *last_update_time)
{
	return get_cpu_sleep_time_us(cpu, true, last_update_time);
}

ktime_t tick_nohz_get_next_hrtimer(void)
{
	return this_cpu_ptr(&tick_cpu_device)->evtdev->next_event;
}

/* ---- full dynamic ticks ---- */

bool tick_nohz_full_running;
struct cpumask tick_nohz_full_mask;
static atomic_t tick_dep_mask;

static bool check_tick_dependency(atomic_t *dep)
{
	int val = atomic_read(dep);

	/* The first one set names the reason (POSIX timer, perf events,
	 * scheduler, unstable clock, RCU, expedited RCU). */
	return val != 0;
}

/* The thread group's record is kept on its leader until processes have a
 * signal record of their own. */
static struct task_struct *tick_dep_group_leader(struct task_struct *p)
{
	if (p->pid == p->tgid)
		return p;
	return find_task_by_pid_ns(p->tgid, nullptr);
}

static bool can_stop_full_tick(int cpu, struct tick_sched *ts)
{
	if (unlikely(!cpu_online((unsigned int)cpu)))
		return false;
	if (check_tick_dependency(&tick_dep_mask))
		return false;
	if (check_tick_dependency(&ts->tick_dep_mask))
		return false;
	if (check_tick_dependency(&current->tick_dep_mask))
		return false;
	struct task_struct *leader = tick_dep_group_leader(current);
	if (leader && check_tick_dependency(&leader->group_tick_dep_mask))
		return false;
	return true;
}

static void __tick_nohz_full_update_tick(struct tick_sched *ts, ktime_t now)
{
	int cpu = smp_processor_id();

	if (can_stop_full_tick(cpu, ts)) {
		if (tick_nohz_next_event(ts, cpu))
			tick_nohz_stop_tick(ts, cpu);
		else
			ts->timer_expires_base = 0;
	} else if (ts->tick_stopped) {
		tick_nohz_restart_sched_tick(ts, now);
	}
}

/* On the way out of an interrupt of a busy full-dynamic-tick processor. */
static void tick_nohz_full_update_tick(struct tick_sched *ts)
{
	if (!tick_nohz_full_cpu(smp_processor_id()))
		return;
	if (ts->nohz_mode == NOHZ_MODE_INACTIVE && !ts->tick_stopped)
		return;
	__tick_nohz_full_update_tick(ts, ktime_get());
}

/* Raising it is the point: the interrupt's exit looks at the tick again. */
static void nohz_full_kick_func(struct irq_work *work)
{
}

static DEFINE_PER_CPU(struct irq_work, nohz_full_kick_work) = IRQ_WORK_INIT_HARD(nohz_full_kick_func);

static void tick_nohz_full_kick(void)
{
	if (!tick_nohz_full_cpu(smp_processor_id()))
		return;
	irq_work_queue(this_cpu_ptr(&nohz_full_kick_work));
}

void tick_nohz_full_kick_cpu(int cpu)
{
	if (!tick_nohz_full_cpu(cpu))
		return;
	irq_work_queue_on(&per_cpu(nohz_full_kick_work, cpu), cpu);
}

static void tick_nohz_kick_task(struct task_struct *tsk)
{
	/* Either the setter sees the task queued here, or the task's
	 * processor sees the new bit at its next switch (full ordering of
	 * the atomic OR). */
	if (!READ_ONCE(tsk->on_rq))
		return;
	int cpu = task_cpu(tsk);
	preempt_disable();
	if (cpu_online((unsigned int)cpu)) {
		if (cpu == smp_processor_id())
			tick_nohz_full_kick();
		else
			tick_nohz_full_kick_cpu(cpu);
	}
	preempt_enable();
}

static void tick_nohz_full_kick_all(void)
{
	if (!tick_nohz_full_running)
		return;
	preempt_disable();
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpumask_test_cpu(cpu, &tick_nohz_full_mask) && cpu_online(cpu))
			tick_nohz_full_kick_cpu((int)cpu);
	preempt_enable();
}

void tick_nohz_dep_set(enum tick_dep_bits bit)
{
	if (!atomic_fetch_or(1 << bit, &tick_dep_mask))
		tick_nohz_full_kick_all();
}

void tick_nohz_dep_clear(enum tick_dep_bits bit)
{
	atomic_fetch_and(~(1 << bit), &tick_dep_mask);
}

void tick_nohz_dep_set_cpu(int cpu, enum tick_dep_bits bit)
{
	struct tick_sched *ts = tick_get_tick_sched(cpu);

	if (atomic_fetch_or(1 << bit, &ts->tick_dep_mask))
		return;
	preempt_disable();
	if (cpu == smp_processor_id()) {
		tick_nohz_full_kick();
	} else if (!WARN_ON_ONCE(in_nmi())) {
		/* An NMI cannot send the kick: the bit waits for the next look. */
		tick_nohz_full_kick_cpu(cpu);
	}
	preempt_enable();
}

void tick_nohz_dep_clear_cpu(int cpu, enum tick_dep_bits bit)
{
	atomic_fetch_and(~(1 << bit), &tick_get_tick_sched(cpu)->tick_dep_mask);
}

void tick_nohz_dep_set_task(struct task_struct *tsk, enum tick_dep_bits bit)
{
	if (!atomic_fetch_or(1 << bit, &tsk->tick_dep_mask))
		tick_nohz_kick_task(tsk);
}

void tick_nohz_dep_clear_task(struct task_struct *tsk, enum tick_dep_bits bit)
{
	atomic_fetch_and(~(1 << bit), &tsk->tick_dep_mask);
}

struct tick_dep_group_kick {
	pid_t tgid;
};

static void tick_dep_kick_group_member(struct task_struct *p, void *arg)
{
	if (p->tgid == ((struct tick_dep_group_kick *)arg)->tgid)
		tick_nohz_kick_task(p);
}

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

void tick_nohz_dep_set_signal(struct task_struct *tsk, enum tick_dep_bits bit)
{
	struct task_struct *leader = tick_dep_group_leader(tsk);
	struct tick_dep_group_kick k = { tsk->tgid };

	if (!leader || atomic_fetch_or(1 << bit, &leader->group_tick_dep_mask))
		return;
	if (tick_nohz_full_running)
		for_each_task_call(tick_dep_kick_group_member, &k);
}

void tick_nohz_dep_clear_signal(struct task_struct *tsk, enum tick_dep_bits bit)
{
	struct task_struct *leader = tick_dep_group_leader(tsk);

	if (leader)
		atomic_fetch_and(~(1 << bit), &leader->group_tick_dep_mask);
}

/* A task that needs the tick was switched in on a processor whose tick is
 * stopped. */
void __tick_nohz_task_switch(void)
{
	struct tick_sched *ts;

	if (!tick_nohz_full_cpu(smp_processor_id()))
		return;
	ts = this_cpu_ptr(&tick_cpu_sched);
	if (!ts->tick_stopped)
		return;
	struct task_struct *leader = tick_dep_group_leader(current);
	if (atomic_read(&current->tick_dep_mask) || (leader && atomic_read(&leader->group_tick_dep_mask)))
		tick_nohz_full_kick();
}

void tick_nohz_full_setup(const struct cpumask *cpumask)
{
	cpumask_copy(&tick_nohz_full_mask, cpumask);
	tick_nohz_full_running = true;
}

bool tick_nohz_cpu_hotpluggable(unsigned int cpu)
{
	/* The timekeeper stays: nobody else ticks for the others. */
	return !(tick_nohz_full_running && tick_do_timer_cpu == (int)cpu);
}

static int tick_nohz_cpu_down(unsigned int cpu)
{
	return tick_nohz_cpu_hotpluggable(cpu) ? 0 : -EBUSY;
}

void tick_nohz_init(void)
{
	if (!tick_nohz_full_running)
		return;
	/* The kick is a self-interrupt through the local APIC. */
	if (!boot_cpu_has(X86_FEATURE_APIC)) {
		pr_warn("NO_HZ: Can't run full dynticks because arch doesn't support irq work self-IPIs\n");
		cpumask_clear(&tick_nohz_full_mask);
		tick_nohz_full_running = false;
		return;
	}
	int cpu = smp_processor_id();
	if (cpumask_test_cpu(cpu, &tick_nohz_full_mask)) {
		pr_warn("NO_HZ: Clearing %d from nohz_full range for timekeeping\n", cpu);
		cpumask_clear_cpu(cpu, &tick_nohz_full_mask);
	}
	for (unsigned int c = 0; c < nr_cpu_ids; c++)
		if (cpumask_test_cpu(c, &tick_nohz_full_mask))
			ct_cpu_track_user((int)c);
	pr_info("NO_HZ: Full dynticks CPUs: %*pbl.\n", cpumask_pr_args(&tick_nohz_full_mask));
}

/* The hot-plug states exist once the core is up. */
static int __init tick_nohz_full_hotplug_init(void)
{
	if (!tick_nohz_full_running)
		return 0;
	if (cpuhp_setup_state_nocalls(CPUHP_AP_ONLINE_DYN, "kernel/nohz:predown", nullptr, tick_nohz_cpu_down) < 0)
		pr_warn("NO_HZ: cannot register the hot-plug state\n");
	return 0;
}
early_initcall(tick_nohz_full_hotplug_init);

static int __init setup_tick_nohz(char *str)
{
	if (!str)
		return 0;
	switch (str[0]) {
	case 'y': case 'Y': case 't': case 'T': case '1':
		tick_nohz_enabled = true;
		return 1;
	case 'n': case 'N': case 'f': case 'F': case '0':
		tick_nohz_enabled = false;
		return 1;
	case 'o': case 'O':
		if (str[1] == 'n' || str[1] == 'N') {
			tick_nohz_enabled = true;
			return 1;
		}
		if (str[1] == 'f' || str[1] == 'F') {
			tick_nohz_enabled = false;
			return 1;
		}
	}
	return 0;
}
__setup("nohz=", setup_tick_nohz);

static int __init skew_tick(char *str)
{
	sched_skew_tick = str ? (int)simple_strtol(str, nullptr, 0) : 0;
	return 0;
}
early_param("skew_tick", skew_tick);

/*
 * A timer was queued for an idle CPU whose tick may be stopped: an
 * interrupt makes it look at its next event again.
 */
void wake_up_nohz_cpu(int cpu)
{
	if (cpu == smp_processor_id() || !cpu_online((unsigned int)cpu))
		return;
	if (tick_nohz_full_cpu(cpu))
		tick_nohz_full_kick_cpu(cpu);
	else if (per_cpu(tick_cpu_sched, cpu).inidle)
		smp_send_reschedule(cpu);
}
