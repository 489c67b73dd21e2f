// SPDX-License-Identifier: GPL-2.0
/*
 * Clocks that measure consumed processor time, per thread and per process,
 * in three flavours (user + system, user, exact run time), and POSIX timers
 * on them. CPU time only moves while a task runs, so armed timers are
 * checked from the tick of the running task.
 *
 * Until processes have their own signal state, a process is its thread
 * group (tasks sharing a tgid) and armed timers sit on one queue. The tick
 * also holds a process to its limits on CPU time and on real-time run time.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include <tarvo/spinlock.h>
#include <tarvo/list.h>
#include <tarvo/jiffies.h>
#include <tarvo/time.h>
#include <tarvo/time64.h>
#include <tarvo/ktime.h>
#include <tarvo/posix-timers.h>
#include <tarvo/hrtimer.h>
#include <tarvo/restart_block.h>
#include <tarvo/tick.h>
#include <uapi/tarvo/resource.h>
#include <uapi/tarvo/sched.h>

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);
extern "C" struct task_struct *find_task_by_pid_ns(pid_t nr, void *ns);
extern "C" int signal_pending_state(unsigned int state, struct task_struct *p);
extern "C" int force_sig(int sig);

static DEFINE_RAW_SPINLOCK(cpu_timers_lock);
static LIST_HEAD(cpu_timers_armed);

/* The task a clock measures (thread clock) or the leader of the process. */
static struct task_struct *task_for_clock(const clockid_t clock, bool gettime)
{
	const bool thread = CPUCLOCK_PERTHREAD(clock);
	const pid_t upid = CPUCLOCK_PID(clock);
	struct task_struct *p;

	if (CPUCLOCK_WHICH(clock) >= CPUCLOCK_MAX)
		return nullptr;
	if (upid == 0)
		return thread ? current : (current->tgid == current->pid ? current : find_task_by_pid_ns(current->tgid, nullptr));

	p = find_task_by_pid_ns(upid, nullptr);
	if (!p || (p->__state == TASK_DEAD))
		return nullptr;
	/* A thread's clock is seen only inside its own process. */
	if (thread)
		return p->tgid == current->tgid ? p : nullptr;
	/* One's own thread id names one's process. */
	if (gettime && p == current)
		return find_task_by_pid_ns(current->tgid, nullptr);
	return p->tgid == p->pid ? p : nullptr;
}

static u64 cpu_clock_sample(int which, struct task_struct *p)
{
	switch (which) {
	case CPUCLOCK_PROF:
		return p->utime + p->stime;
	case CPUCLOCK_VIRT:
		return p->utime;
	default:
		return task_sched_runtime(p);
	}
}

struct group_sum {
	pid_t tgid;
	int which;
	u64 sum;
};

static void add_thread(struct task_struct *p, void *arg)
{
	struct group_sum *g = (struct group_sum *)arg;

	if (p->tgid == g->tgid && p->pid)
		g->sum += cpu_clock_sample(g->which, p);
}

static u64 cpu_clock_sample_group(int which, struct task_struct *p)
{
	struct group_sum g = { p->tgid, which, 0 };

	for_each_task_call(add_thread, &g);
	return g.sum;
}

static u64 sample_clock(const clockid_t clock, struct task_struct *p)
{
	int which = (int)CPUCLOCK_WHICH(clock);

	return CPUCLOCK_PERTHREAD(clock) ? cpu_clock_sample(which, p) : cpu_clock_sample_group(which, p);
}

/* ---- clocks ---- */

static int posix_cpu_clock_getres(const clockid_t which_clock, struct timespec64 *tp)
{
	if (!task_for_clock(which_clock, false))
		return -EINVAL;
	*tp = ns_to_timespec64(CPUCLOCK_WHICH(which_clock) == CPUCLOCK_SCHED ? 1 : TICK_NSEC);
	return 0;
}

static int posix_cpu_clock_set(const clockid_t clock, const struct timespec64 *tp)
{
	/* A clock that exists still cannot be set. */
	return task_for_clock(clock, false) ? -EPERM : -EINVAL;
}

static int posix_cpu_clock_get(const clockid_t clock, struct timespec64 *tp)
{
	struct task_struct *p = task_for_clock(clock, true);

	if (!p)
		return -EINVAL;
	*tp = ns_to_timespec64((s64)sample_clock(clock, p));
	return 0;
}

/* ---- timers ---- */

static int posix_cpu_timer_create(struct k_itimer *new_timer)
{
	struct task_struct *p = task_for_clock(new_timer->it_clock, false);

	if (!p)
		return -EINVAL;
	new_timer->kclock = &clock_posix_cpu;
	new_timer->it_cpu.pid = p->pid;
	new_timer->it_cpu.expires = 0;
	new_timer->it_cpu.queued = false;
	INIT_LIST_HEAD(&new_timer->it_cpu.entry);
	return 0;
}

static void cpu_timers_update_tick_dep(void);

static struct task_struct *timer_task(struct k_itimer *timr)
{
	struct task_struct *p = find_task_by_pid_ns(timr->it_cpu.pid, nullptr);

	return (p && p->__state != TASK_DEAD) ? p : nullptr;
}

static void __arm_timer(struct k_itimer *timr)
{
	if (!timr->it_cpu.queued) {
		list_add_tail(&timr->it_cpu.entry, &cpu_timers_armed);
		timr->it_cpu.queued = true;
		cpu_timers_update_tick_dep();
	}
}

static void disarm_timer(struct k_itimer *timr)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	if (timr->it_cpu.queued) {
		list_del_init(&timr->it_cpu.entry);
		timr->it_cpu.queued = false;
	}
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
}

static void arm_timer(struct k_itimer *timr)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	__arm_timer(timr);
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
}

/* Catch a periodic timer up past now; the skipped periods are overruns. */
static void bump_cpu_timer(struct k_itimer *timer, u64 now)
{
	u64 delta, incr, expires = timer->it_cpu.expires;
	int i;

	if (!timer->it_interval || now < expires)
		return;
	incr = (u64)timer->it_interval;
	delta = now + incr - expires;
	/* Doubling and halving instead of a multiplication that could overflow. */
	for (i = 0; incr < delta - incr; i++)
		incr = incr << 1;
	for (; i >= 0; incr >>= 1, i--) {
		if (delta < incr)
			continue;
		timer->it_cpu.expires += incr;
		timer->it_overrun += 1LL << i;
		delta -= incr;
	}
}

static void cpu_timer_fire(struct k_itimer *timer, u64 now, bool queue_locked)
{
	if ((timer->it_sigev_notify & ~SIGEV_THREAD_ID) == SIGEV_NONE) {
		/* Nobody to tell: the timer only ends. */
		timer->it_cpu.expires = 0;
		return;
	}
	if (timer->it_cpu.sleeper) {
		/* A sleep on this clock: wake the sleeper. */
		timer->it_cpu.expires = 0;
		wake_up_process(timer->it_cpu.sleeper);
		return;
	}
	if (!timer->it_interval) {
		timer->it_cpu.expires = 0;
		posix_cpu_timer_fired(timer);
		return;
	}
	/* Periodic: the signal is taken as delivered at once; re-arm. */
	bump_cpu_timer(timer, now);
	posix_cpu_timer_fired(timer);
	if (queue_locked)
		__arm_timer(timer);
	else
		arm_timer(timer);
}

static int posix_cpu_timer_set(struct k_itimer *timer, int timer_flags, struct itimerspec64 *new_setting,
			       struct itimerspec64 *old)
{
	struct task_struct *p = timer_task(timer);
	u64 old_expires, new_expires, old_incr, val;

	if (!p)
		return -ESRCH;

	new_expires = (u64)ktime_to_ns(timespec64_to_ktime(new_setting->it_value));
	old_incr = (u64)timer->it_interval;
	old_expires = timer->it_cpu.expires;
	disarm_timer(timer);

	val = sample_clock(timer->it_clock, p);
	if (old) {
		if (old_expires == 0) {
			old->it_value = {};
		} else {
			bump_cpu_timer(timer, val);
			old_expires = timer->it_cpu.expires;
			old->it_value = ns_to_timespec64(old_expires > val ? (s64)(old_expires - val) : 1);
		}
		old->it_interval = ns_to_timespec64((s64)old_incr);
	}

	if (new_expires != 0 && !(timer_flags & TIMER_ABSTIME))
		new_expires += val;
	timer->it_cpu.expires = new_expires;
	timer->it_interval = timespec64_to_ktime(new_setting->it_interval);
	timer->it_requeue_pending = (timer->it_requeue_pending + 2) & ~1;
	timer->it_overrun_last = 0;
	timer->it_overrun = -1;

	if (new_expires != 0) {
		if (val < new_expires)
			arm_timer(timer);
		else
			/* Already due: it fires before this call returns. */
			cpu_timer_fire(timer, val, false);
	}
	return 0;
}

static void posix_cpu_timer_get(struct k_itimer *timer, struct itimerspec64 *itp)
{
	struct task_struct *p = timer_task(timer);
	u64 now, expires = timer->it_cpu.expires;

	if (!p)
		return;
	itp->it_interval = ktime_to_timespec64(timer->it_interval);
	if (!expires)
		return;
	now = sample_clock(timer->it_clock, p);
	itp->it_value = ns_to_timespec64(now < expires ? (s64)(expires - now) : 1);
}

static int posix_cpu_timer_del(struct k_itimer *timer)
{
	disarm_timer(timer);
	timer->it_cpu.expires = 0;
	return 0;
}

static void posix_cpu_timer_rearm(struct k_itimer *timer)
{
	struct task_struct *p = timer_task(timer);

	if (!p)
		return;
	bump_cpu_timer(timer, sample_clock(timer->it_clock, p));
	arm_timer(timer);
}

static void posix_cpu_timer_wait_running(struct k_itimer *timer)
{
	cpu_relax();
}

/* ---- the interval timers ITIMER_PROF and ITIMER_VIRTUAL ---- */

struct cpu_itimer {
	u64 expires;	/* absolute process CPU time in ns, 0: off */
	u64 incr;
};

/* Per process, until processes have signal state of their own. */
static struct cpu_itimers {
	pid_t tgid;
	bool used;
	struct cpu_itimer it[2];
	unsigned long signals[2];	/* SIGPROF, SIGVTALRM deliveries recorded */
	/* Soft and hard limits: CPU time in seconds, real-time run time in µs. */
	u64 cpu_cur, cpu_max, rttime_cur, rttime_max;
} cpu_itimers[64];
static int cpu_itimers_armed, cpu_limits_armed;

/*
 * While any CPU-time timer, interval timer or limit is armed, processors
 * with full dynamic ticks keep their tick: CPU time is checked from it.
 * Called with cpu_timers_lock held whenever one is armed, and from the
 * tick, which lets the dependency go once nothing is armed.
 */
static bool cpu_timers_tick_dep;

static void cpu_timers_update_tick_dep(void)
{
	bool want = !list_empty(&cpu_timers_armed) || cpu_itimers_armed || cpu_limits_armed;

	if (want == cpu_timers_tick_dep)
		return;
	cpu_timers_tick_dep = want;
	if (want)
		tick_nohz_dep_set(TICK_DEP_BIT_POSIX_TIMER);
	else
		tick_nohz_dep_clear(TICK_DEP_BIT_POSIX_TIMER);
}

static struct cpu_itimers *cpu_itimers_of(pid_t tgid, bool create)
{
	struct cpu_itimers *free_slot = nullptr;

	for (auto &c : cpu_itimers) {
		if (c.used && c.tgid == tgid)
			return &c;
		if (!c.used && !free_slot)
			free_slot = &c;
	}
	if (!create || !free_slot)
		return nullptr;
	*free_slot = {};
	free_slot->used = true;
	free_slot->tgid = tgid;
	free_slot->cpu_cur = free_slot->cpu_max = RLIM_INFINITY;
	free_slot->rttime_cur = free_slot->rttime_max = RLIM_INFINITY;
	return free_slot;
}

/* which: 0 profiling (ITIMER_PROF's clock), 1 virtual (ITIMER_VIRTUAL's). */
static u64 itimer_sample(int which)
{
	return cpu_clock_sample_group(which == 0 ? CPUCLOCK_PROF : CPUCLOCK_VIRT, current);
}

int get_cpu_itimer(int which, struct itimerspec64 *value)
{
	unsigned long flags;
	u64 val = 0, interval = 0;

	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	struct cpu_itimers *c = cpu_itimers_of(current->tgid, false);
	if (c && c->it[which].expires) {
		u64 now = itimer_sample(which);

		/* Already due: one tick to go. */
		val = c->it[which].expires > now ? c->it[which].expires - now : TICK_NSEC;
	}
	if (c)
		interval = c->it[which].incr;
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
	value->it_value = ns_to_timespec64((s64)val);
	value->it_interval = ns_to_timespec64((s64)interval);
	return 0;
}

int set_cpu_itimer(int which, const struct itimerspec64 *value, struct itimerspec64 *ovalue)
{
	u64 nval = (u64)ktime_to_ns(timespec64_to_ktime(value->it_value));
	u64 ninterval = (u64)ktime_to_ns(timespec64_to_ktime(value->it_interval));
	unsigned long flags;

	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	struct cpu_itimers *c = cpu_itimers_of(current->tgid, nval != 0);
	if (!c) {
		raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
		if (ovalue)
			*ovalue = {};
		return nval ? -EAGAIN : 0;
	}
	u64 now = itimer_sample(which);
	u64 oval = c->it[which].expires, ointerval = c->it[which].incr;

	if (oval)
		oval = oval > now ? oval - now : TICK_NSEC;
	if (nval)
		nval += now;
	if (!c->it[which].expires != !nval)
		cpu_itimers_armed += nval ? 1 : -1;
	cpu_timers_update_tick_dep();
	c->it[which].expires = nval;
	c->it[which].incr = ninterval;
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);

	if (ovalue) {
		ovalue->it_value = ns_to_timespec64((s64)oval);
		ovalue->it_interval = ns_to_timespec64((s64)ointerval);
	}
	return 0;
}

/* Test view of the signal's least form. */
unsigned long cpu_itimer_signals(pid_t tgid, int which)
{
	/* Also after the process has gone, until its slot is taken again. */
	for (auto &c : cpu_itimers)
		if (c.tgid == tgid && (c.used || c.signals[0] || c.signals[1]))
			return c.signals[which];
	return 0;
}

static void check_cpu_itimers(struct task_struct *tsk)
{
	struct cpu_itimers *c = cpu_itimers_of(tsk->tgid, false);

	if (!c)
		return;
	for (int which = 0; which < 2; which++) {
		struct cpu_itimer *it = &c->it[which];

		if (!it->expires)
			continue;
		u64 now = cpu_clock_sample_group(which == 0 ? CPUCLOCK_PROF : CPUCLOCK_VIRT, tsk);
		if (now < it->expires)
			continue;
		it->expires = it->incr ? it->expires + it->incr : 0;
		if (!it->expires)
			cpu_itimers_armed--;
		c->signals[which]++;
	}
}

/* ---- resource limits on CPU time ---- */

static u64 secs_to_ns_sat(u64 secs)
{
	return secs >= U64_MAX / NSEC_PER_SEC ? U64_MAX : secs * NSEC_PER_SEC;
}

static void count_limits(void)
{
	int n = 0;

	for (auto &c : cpu_itimers)
		if (c.used && (c.cpu_cur != RLIM_INFINITY || c.rttime_cur != RLIM_INFINITY))
			n++;
	WRITE_ONCE(cpu_limits_armed, n);
	cpu_timers_update_tick_dep();
}

/* The limits a process's CPU time is held to: RLIMIT_CPU in seconds,
 * RLIMIT_RTTIME in microseconds; the soft one may not pass the hard one. */
int set_process_cpu_rlimit(struct task_struct *tsk, unsigned int resource, u64 cur, u64 max)
{
	unsigned long flags;

	if ((resource != RLIMIT_CPU && resource != RLIMIT_RTTIME) || cur > max)
		return -EINVAL;
	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	struct cpu_itimers *c = cpu_itimers_of(tsk->tgid, cur != RLIM_INFINITY);
	if (c) {
		if (resource == RLIMIT_CPU) {
			c->cpu_cur = cur;
			c->cpu_max = max;
		} else {
			c->rttime_cur = cur;
			c->rttime_max = max;
		}
		count_limits();
	}
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
	return c || cur == RLIM_INFINITY ? 0 : -EAGAIN;
}

/* Signals at their least: recorded on the running task of the process and
 * acted on as it returns to user mode. */
static void limit_signal(struct task_struct *tsk, int sig)
{
	force_sig(sig);
}

static void check_rlimits(struct task_struct *tsk, struct cpu_itimers *c)
{
	/* Real-time run time since the task last slept, in ticks. */
	if (c->rttime_cur != RLIM_INFINITY && (tsk->policy == SCHED_FIFO || tsk->policy == SCHED_RR)) {
		u64 rttime = (u64)tsk->rt.timeout * (USEC_PER_SEC / HZ);

		if (c->rttime_max != RLIM_INFINITY && rttime >= c->rttime_max) {
			limit_signal(tsk, SIGKILL);
			return;
		}
		if (rttime >= c->rttime_cur) {
			limit_signal(tsk, SIGXCPU);
			/* Another one for each further second. */
			c->rttime_cur += USEC_PER_SEC;
		}
	}
	if (c->cpu_cur != RLIM_INFINITY) {
		u64 ptime = cpu_clock_sample_group(CPUCLOCK_PROF, tsk);

		if (c->cpu_max != RLIM_INFINITY && ptime >= secs_to_ns_sat(c->cpu_max)) {
			limit_signal(tsk, SIGKILL);
			return;
		}
		if (ptime >= secs_to_ns_sat(c->cpu_cur)) {
			limit_signal(tsk, SIGXCPU);
			c->cpu_cur++;
		}
	}
}

struct group_alive {
	struct task_struct *exiting;
	pid_t tgid;
	bool others;
};

static void note_alive(struct task_struct *p, void *arg)
{
	struct group_alive *g = (struct group_alive *)arg;

	if (p != g->exiting && p->tgid == g->tgid && p->pid && p->__state != TASK_DEAD)
		g->others = true;
}

/*
 * A task leaves: timers on its thread clocks can fire no more. When it is
 * the last of its process, the process's timers, interval timers and limits
 * go too, so that a later process with the same id starts clean.
 */
void posix_cpu_timers_exit(struct task_struct *tsk)
{
	struct group_alive g = { tsk, tsk->tgid, false };
	struct k_itimer *timr, *tmp;
	unsigned long flags;

	if (list_empty(&cpu_timers_armed) && !READ_ONCE(cpu_itimers_armed) && !READ_ONCE(cpu_limits_armed)) {
		bool any = false;
		for (auto &c : cpu_itimers)
			any |= c.used && c.tgid == tsk->tgid;
		if (!any)
			return;
	}
	for_each_task_call(note_alive, &g);
	raw_spin_lock_irqsave(&cpu_timers_lock, flags);
	list_for_each_entry_safe(timr, tmp, &cpu_timers_armed, it_cpu.entry) {
		bool thread = CPUCLOCK_PERTHREAD(timr->it_clock);

		if (thread ? timr->it_cpu.pid == tsk->pid : (!g.others && timr->it_cpu.pid == tsk->tgid)) {
			list_del_init(&timr->it_cpu.entry);
			timr->it_cpu.queued = false;
		}
	}
	struct cpu_itimers *c = g.others ? nullptr : cpu_itimers_of(tsk->tgid, false);
	if (c) {
		for (auto &it : c->it)
			if (it.expires)
				cpu_itimers_armed--;
		c->it[0] = c->it[1] = {};
		c->used = false;
		count_limits();
	}
	raw_spin_unlock_irqrestore(&cpu_timers_lock, flags);
}

/*
 * From the tick of the running task, interrupts off: timers on its thread
 * clocks and on its process's clocks that are due now fire. A periodic one
 * re-queued at the tail is not looked at twice: its expiry is ahead.
 */
extern "C" void run_posix_cpu_timers(void)
{
	struct task_struct *tsk = current;
	struct k_itimer *timr, *tmp;

	if (list_empty(&cpu_timers_armed) && !READ_ONCE(cpu_itimers_armed) && !READ_ONCE(cpu_limits_armed)) {
		if (READ_ONCE(cpu_timers_tick_dep)) {
			raw_spin_lock(&cpu_timers_lock);
			cpu_timers_update_tick_dep();
			raw_spin_unlock(&cpu_timers_lock);
		}
		return;
	}
	if (!tsk || (tsk->flags & (PF_IDLE | PF_EXITING)))
		return;

	raw_spin_lock(&cpu_timers_lock);
	if (cpu_itimers_armed)
		check_cpu_itimers(tsk);
	if (cpu_limits_armed) {
		struct cpu_itimers *c = cpu_itimers_of(tsk->tgid, false);
		if (c)
			check_rlimits(tsk, c);
	}
	list_for_each_entry_safe(timr, tmp, &cpu_timers_armed, it_cpu.entry) {
		struct task_struct *p = find_task_by_pid_ns(timr->it_cpu.pid, nullptr);
		bool mine = CPUCLOCK_PERTHREAD(timr->it_clock) ? p == tsk : (p && p->tgid == tsk->tgid);

		/* A timer being changed right now is looked at on the next tick. */
		if (!mine || !spin_trylock(&timr->it_lock))
			continue;
		u64 now = sample_clock(timr->it_clock, p);
		if (now >= timr->it_cpu.expires) {
			list_del_init(&timr->it_cpu.entry);
			timr->it_cpu.queued = false;
			cpu_timer_fire(timr, now, true);
		}
		spin_unlock(&timr->it_lock);
	}
	cpu_timers_update_tick_dep();
	raw_spin_unlock(&cpu_timers_lock);
}

/* ---- sleeping on a CPU clock ---- */

/*
 * A timer on the stack whose expiry wakes the sleeper. CPU time moves only
 * while the measured task runs, so the timer is checked from its ticks.
 */
static int do_cpu_nanosleep(const clockid_t which_clock, int flags, const struct timespec64 *rqtp)
{
	struct itimerspec64 it = {};
	struct k_itimer timer = {};
	unsigned long irqflags;
	int error;

	spin_lock_init(&timer.it_lock);
	timer.it_clock = which_clock;
	timer.it_overrun = -1;
	error = posix_cpu_timer_create(&timer);
	if (error)
		return error;
	timer.it_cpu.sleeper = current;
	it.it_value = *rqtp;

	spin_lock_irqsave(&timer.it_lock, irqflags);
	error = posix_cpu_timer_set(&timer, flags, &it, nullptr);
	if (error) {
		spin_unlock_irqrestore(&timer.it_lock, irqflags);
		return error;
	}
	while (!signal_pending_state(TASK_INTERRUPTIBLE, current)) {
		if (timer.it_cpu.expires == 0) {
			/* Fired. */
			posix_cpu_timer_del(&timer);
			spin_unlock_irqrestore(&timer.it_lock, irqflags);
			return 0;
		}
		set_current_state(TASK_INTERRUPTIBLE);
		spin_unlock_irqrestore(&timer.it_lock, irqflags);
		schedule();
		spin_lock_irqsave(&timer.it_lock, irqflags);
	}

	/* Cut short: take the timer down and see what was left. */
	struct itimerspec64 zero = {}, left = {};
	u64 expires = timer.it_cpu.expires;
	posix_cpu_timer_set(&timer, 0, &zero, &left);
	posix_cpu_timer_del(&timer);
	spin_unlock_irqrestore(&timer.it_lock, irqflags);
	if (!left.it_value.tv_sec && !left.it_value.tv_nsec)
		return 0;

	struct restart_block *restart = &current->restart_block;
	restart->nanosleep.expires = expires;
	if (restart->nanosleep.type != TT_NONE)
		return nanosleep_copyout(restart, &left.it_value);
	return -ERESTART_RESTARTBLOCK;
}

static long posix_cpu_nsleep_restart(struct restart_block *restart)
{
	clockid_t which_clock = restart->nanosleep.clockid;
	struct timespec64 t = ns_to_timespec64((s64)restart->nanosleep.expires);

	return do_cpu_nanosleep(which_clock, TIMER_ABSTIME, &t);
}

static int posix_cpu_nsleep(const clockid_t which_clock, int flags, const struct timespec64 *rqtp)
{
	/* A thread cannot wait for its own CPU time: it would never come. */
	if (CPUCLOCK_PERTHREAD(which_clock) &&
	    (CPUCLOCK_PID(which_clock) == 0 || CPUCLOCK_PID(which_clock) == current->pid))
		return -EINVAL;
	int error = do_cpu_nanosleep(which_clock, flags, rqtp);
	if (error == -ERESTART_RESTARTBLOCK) {
		struct restart_block *restart = &current->restart_block;

		if (flags & TIMER_ABSTIME)
			return -ERESTARTNOHAND;
		restart->nanosleep.clockid = which_clock;
		set_restart_fn(restart, posix_cpu_nsleep_restart);
	}
	return error;
}

/* ---- the fixed ids of the caller's own clocks ---- */

#define PROCESS_CLOCK MAKE_PROCESS_CPUCLOCK(0, CPUCLOCK_SCHED)
#define THREAD_CLOCK MAKE_THREAD_CPUCLOCK(0, CPUCLOCK_SCHED)

static int process_cpu_clock_getres(const clockid_t which_clock, struct timespec64 *tp)
{
	return posix_cpu_clock_getres(PROCESS_CLOCK, tp);
}
static int process_cpu_clock_get(const clockid_t which_clock, struct timespec64 *tp)
{
	return posix_cpu_clock_get(PROCESS_CLOCK, tp);
}
static int process_cpu_nsleep(const clockid_t which_clock, int flags, const struct timespec64 *rqtp)
{
	return posix_cpu_nsleep(PROCESS_CLOCK, flags, rqtp);
}
static int process_cpu_timer_create(struct k_itimer *timer)
{
	timer->it_clock = PROCESS_CLOCK;
	return posix_cpu_timer_create(timer);
}
static int thread_cpu_clock_getres(const clockid_t which_clock, struct timespec64 *tp)
{
	return posix_cpu_clock_getres(THREAD_CLOCK, tp);
}
static int thread_cpu_clock_get(const clockid_t which_clock, struct timespec64 *tp)
{
	return posix_cpu_clock_get(THREAD_CLOCK, tp);
}
static int thread_cpu_timer_create(struct k_itimer *timer)
{
	timer->it_clock = THREAD_CLOCK;
	return posix_cpu_timer_create(timer);
}

const struct k_clock clock_posix_cpu = {
	.clock_getres = posix_cpu_clock_getres,
	.clock_set = posix_cpu_clock_set,
	.clock_get_timespec = posix_cpu_clock_get,
	.timer_create = posix_cpu_timer_create,
	.nsleep = posix_cpu_nsleep,
	.timer_set = posix_cpu_timer_set,
	.timer_del = posix_cpu_timer_del,
	.timer_get = posix_cpu_timer_get,
	.timer_rearm = posix_cpu_timer_rearm,
	.timer_wait_running = posix_cpu_timer_wait_running,
};

const struct k_clock clock_process = {
	.clock_getres = process_cpu_clock_getres,
	.clock_get_timespec = process_cpu_clock_get,
	.timer_create = process_cpu_timer_create,
	.nsleep = process_cpu_nsleep,
};

const struct k_clock clock_thread = {
	.clock_getres = thread_cpu_clock_getres,
	.clock_get_timespec = thread_cpu_clock_get,
	.timer_create = thread_cpu_timer_create,
};
