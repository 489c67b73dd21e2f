// SPDX-License-Identifier: GPL-2.0
/*
 * Full dynamic ticks: on a processor listed with "nohz_full=", the tick
 * stops while a single task runs there and no one holds a dependency on
 * it; a dependency, or a second runnable task, brings it back. Without the
 * option (or on the timekeeping processor) a busy processor keeps ticking.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/tick.h>
#include <tarvo/delay.h>
#include <tarvo/context_tracking.h>
#include "../rcu/rcu3_ktest_util.h"

static struct {
	int stop;
	int running[2];
} spin;

/* Busy in the kernel, as a lone task would be in user mode, for at most
 * ten seconds. */
static int spinner(void *arg)
{
	long i = (long)arg;
	unsigned long end = jiffies + 10 * HZ;

	WRITE_ONCE(spin.running[i], 1);
	while (!READ_ONCE(spin.stop) && time_before(jiffies, end))
		cpu_relax();
	WRITE_ONCE(spin.running[i], 0);
	return 0;
}

static int full_cpu(void)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (tick_nohz_full_cpu((int)cpu) && cpu_online(cpu))
			return (int)cpu;
	return -1;
}

static bool stopped_for(int cpu, unsigned int ms)
{
	/* Something else may wake there for a moment: a stop that lasts. */
	bool ok = ktest_wait_until([cpu] { return tick_nohz_tick_stopped_cpu(cpu); }, 2000) &&
	       ({
		       bool held = true;
		       for (unsigned int i = 0; i < ms && held; i++) {
			       udelay(1000);
			       held = tick_nohz_tick_stopped_cpu(cpu);
		       }
		       held;
	       });
	if (!ok)
		pr_info("tick_nohz_full: CPU%d still ticks, dependencies %#x, mode %d\n", cpu,
			atomic_read(&tick_get_tick_sched(cpu)->tick_dep_mask), tick_get_tick_sched(cpu)->nohz_mode);
	return ok;
}

static void lone_task_stops_the_tick_until_a_dependency(struct ktest *t)
{
	int cpu = full_cpu();

	if (cpu < 0) {
		/* No option, or only the timekeeper listed: nobody is exempt. */
		for (unsigned int c = 0; c < nr_cpu_ids; c++)
			KTEST_EXPECT(t, !tick_nohz_full_cpu((int)c));
		return;
	}
	KTEST_EXPECT(t, !tick_nohz_full_cpu(tick_do_timer_cpu));
	/* Its user/kernel changes are tracked, the timekeeper's are not. */
	KTEST_EXPECT(t, per_cpu(context_tracking, cpu).active);
	KTEST_EXPECT(t, !per_cpu(context_tracking, 0).active);
	KTEST_EXPECT(t, !tick_nohz_cpu_hotpluggable((unsigned int)tick_do_timer_cpu));
	KTEST_EXPECT(t, tick_nohz_cpu_hotpluggable((unsigned int)cpu));

	spin.stop = 0;
	ktest_spawn_on(cpu, spinner, (void *)0L);
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(spin.running[0]) == 1; }, 1000));
	KTEST_EXPECT(t, stopped_for(cpu, 5));

	/* A processor dependency restarts it at once; cleared, it stops again. */
	tick_nohz_dep_set_cpu(cpu, TICK_DEP_BIT_POSIX_TIMER);
	KTEST_EXPECT(t, ktest_wait_until([cpu] { return !tick_nohz_tick_stopped_cpu(cpu); }, 1000));
	tick_nohz_dep_clear_cpu(cpu, TICK_DEP_BIT_POSIX_TIMER);
	KTEST_EXPECT(t, stopped_for(cpu, 5));

	/* So does the global one. */
	tick_nohz_dep_set(TICK_DEP_BIT_CLOCK_UNSTABLE);
	KTEST_EXPECT(t, ktest_wait_until([cpu] { return !tick_nohz_tick_stopped_cpu(cpu); }, 1000));
	tick_nohz_dep_clear(TICK_DEP_BIT_CLOCK_UNSTABLE);
	KTEST_EXPECT(t, stopped_for(cpu, 5));

	/* A second task queued there needs the tick to share the processor
	 * (the first one never offers it: the second runs after it). */
	ktest_spawn_on(cpu, spinner, (void *)1L);
	KTEST_EXPECT(t, ktest_wait_until([cpu] { return !tick_nohz_tick_stopped_cpu(cpu); }, 1000));

	WRITE_ONCE(spin.stop, 1);
	KTEST_EXPECT(t, ktest_wait_until([] { return !READ_ONCE(spin.running[0]) && !READ_ONCE(spin.running[1]); },
					 12000));
}

KTEST_SUITE(tick_nohz_full,
	KTEST_CASE(lone_task_stops_the_tick_until_a_dependency));
