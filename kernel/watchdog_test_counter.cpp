// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only cycle counter for the hard-lockup detector ("watchdog_test_pmu"
 * on the command line): this machine has no performance-monitoring unit.
 * Each CPU's counter counts TSC cycles; when `period` cycles have passed, an
 * overflow is due and is delivered as a self-NMI. Due overflows are found
 * by polling: from a per-CPU hrtimer while interrupts are on, and from the
 * test's own loops while they are off (the hardware would keep counting).
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/percpu.h>
#include <tarvo/slab.h>
#include <tarvo/smp.h>
#include <tarvo/hrtimer.h>
#include <tarvo/errno.h>
#include <asm/apic.h>
#include <asm/nmi.h>
#include <asm/tsc.h>
#include "watchdog_counter.h"
#include <asm/irq_vectors.h>


struct test_counter {
	struct watchdog_counter ev;
	u64 next_tsc;
	bool enabled;
	bool pending;
	struct hrtimer poll_timer;
};

static DEFINE_PER_CPU(struct test_counter *, test_counter);

void watchdog_test_counter_poll(void)
{
	struct test_counter *tc = this_cpu_read(test_counter);

	if (!tc || !READ_ONCE(tc->enabled) || tc->pending)
		return;
	u64 now = rdtsc();
	if (now < tc->next_tsc)
		return;
	tc->next_tsc = now + tc->ev.period;
	tc->ev.interrupts++;
	WRITE_ONCE(tc->pending, true);
	apic->send_IPI(smp_processor_id(), NMI_VECTOR);
}

static int test_counter_nmi(unsigned int type, struct pt_regs *regs)
{
	struct test_counter *tc = this_cpu_read(test_counter);

	if (!tc || !READ_ONCE(tc->pending))
		return NMI_DONE;
	WRITE_ONCE(tc->pending, false);
	tc->ev.overflow(&tc->ev, regs);
	return NMI_HANDLED;
}

static enum hrtimer_restart test_counter_poll_fn(struct hrtimer *t)
{
	struct test_counter *tc = container_of(t, struct test_counter, poll_timer);

	watchdog_test_counter_poll();
	hrtimer_forward_now(t, ns_to_ktime(10 * NSEC_PER_MSEC));
	return READ_ONCE(tc->enabled) ? HRTIMER_RESTART : HRTIMER_NORESTART;
}

static struct watchdog_counter *test_counter_create(unsigned int cpu, u64 period, watchdog_overflow_fn fn,
						     long *err)
{
	struct test_counter *tc = (struct test_counter *)kzalloc(sizeof(*tc), GFP_ATOMIC);

	if (!tc) {
		*err = -ENOMEM;
		return nullptr;
	}
	tc->ev.cpu = cpu;
	tc->ev.period = period;
	tc->ev.overflow = fn;
	hrtimer_init(&tc->poll_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	tc->poll_timer.function = test_counter_poll_fn;
	return &tc->ev;
}

static void test_counter_enable(struct watchdog_counter *ev)
{
	struct test_counter *tc = container_of(ev, struct test_counter, ev);

	tc->next_tsc = rdtsc() + ev->period;
	tc->pending = false;
	this_cpu_write(test_counter, tc);
	WRITE_ONCE(tc->enabled, true);
	hrtimer_start(&tc->poll_timer, ns_to_ktime(10 * NSEC_PER_MSEC), HRTIMER_MODE_REL_PINNED_HARD);
}

static void test_counter_disable(struct watchdog_counter *ev)
{
	struct test_counter *tc = container_of(ev, struct test_counter, ev);

	WRITE_ONCE(tc->enabled, false);
	hrtimer_cancel(&tc->poll_timer);
	if (per_cpu(test_counter, ev->cpu) == tc)
		per_cpu(test_counter, ev->cpu) = nullptr;
}

static void test_counter_release(struct watchdog_counter *ev)
{
	struct test_counter *tc = container_of(ev, struct test_counter, ev);

	if (READ_ONCE(tc->enabled))
		test_counter_disable(ev);
	kfree(tc);
}

static const struct watchdog_counter_ops test_counter_ops = {
	.create = test_counter_create,
	.enable = test_counter_enable,
	.disable = test_counter_disable,
	.release = test_counter_release,
};

static int __init watchdog_test_pmu_setup(char *str)
{
	watchdog_counter_backend = &test_counter_ops;
	register_nmi_handler(NMI_LOCAL, test_counter_nmi, 0, "watchdog_test");
	return 1;
}
__setup("watchdog_test_pmu", watchdog_test_pmu_setup);
