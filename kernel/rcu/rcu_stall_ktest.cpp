// SPDX-License-Identifier: GPL-2.0
/*
 * Stall warnings: a reader that was switched out inside its section, and
 * then spins with preemption off through a whole stall timeout, holds up
 * the grace period and is reported as a blocked task. Booted with
 * "rcupdate.rcu_cpu_stall_timeout=3"; with a longer timeout the case only
 * checks the clamping, since waiting out 21 seconds would cost too much.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/jiffies.h>
#include <tarvo/sched.h>
#include <tarvo/preempt.h>
#include "tree.h"
#include "rcu3_ktest_util.h"
#include <tarvo/smp.h>
#include <tarvo/timer.h>
#include "rcu.h"

static void blocked_reader_stall_is_reported(struct ktest *t)
{
	KTEST_EXPECT(t, rcu_jiffies_till_stall_check() >= 3 * HZ);
	if (rcu_cpu_stall_timeout > 3)
		return;

	rcu_read_lock();
	unsigned long cookie = start_poll_synchronize_rcu();
	/* Switched out inside the section: the grace period that starts now waits for us. */
	/* (The grace-period thread may start it from another processor: wait by time.) */
	unsigned long until = jiffies + HZ;
	while (!rcu_gp_in_progress() && time_before(jiffies, until))
		yield();
	KTEST_EXPECT(t, rcu_gp_in_progress());

	unsigned long before = rcu_stall_reports;
	unsigned long end = jiffies + rcu_jiffies_till_stall_check() + 2 * HZ;
	preempt_disable();
	while (READ_ONCE(rcu_stall_reports) == before && (long)(jiffies - end) < 0)
		cpu_relax();
	preempt_enable();
	rcu_read_unlock();
	KTEST_EXPECT_EQ(t, READ_ONCE(rcu_stall_reports), before + 1);
	/* The grace period still ends once the reader has gone. */
	cond_synchronize_rcu(cookie);
	KTEST_EXPECT(t, poll_state_synchronize_rcu(cookie));
}

static volatile bool spin_done, spinning;
static unsigned long spin_before;

/* Holds its CPU with preemption off until its own tick reports the stall. */
static int preempt_off_spinner(void *)
{
	unsigned long end = jiffies + rcu_jiffies_till_stall_check() + 2 * HZ;

	preempt_disable();
	WRITE_ONCE(spinning, true);
	while (READ_ONCE(rcu_stall_reports) == spin_before && (long)(jiffies - end) < 0)
		cpu_relax();
	preempt_enable();
	WRITE_ONCE(spin_done, true);
	return 0;
}

static void preempt_off_spinner_stall_is_reported(struct ktest *t)
{
	int cpu = ktest_other_cpu(smp_processor_id());

	if (rcu_cpu_stall_timeout > 3 || cpu < 0)
		return;
	spin_done = spinning = false;
	spin_before = rcu_stall_reports;
	ktest_spawn_on(cpu, preempt_off_spinner, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return spinning; }, 2000));
	unsigned long cookie = start_poll_synchronize_rcu();
	KTEST_EXPECT(t, ktest_wait_until([] { return spin_done; }, 30000));
	KTEST_EXPECT_EQ(t, READ_ONCE(rcu_stall_reports), spin_before + 1);
	cond_synchronize_rcu(cookie);
}

/* An expedited grace period held off by a CPU that cannot reach a quiescent state. */
static volatile bool exp_returned;
static int exp_spinner(void *)
{
	preempt_disable();
	WRITE_ONCE(spinning, true);
	while (!READ_ONCE(exp_returned) && !READ_ONCE(spin_done))
		cpu_relax();
	preempt_enable();
	return 0;
}

static void expedited_stall_is_reported(struct ktest *t)
{
	int cpu = ktest_other_cpu(smp_processor_id());

	if (rcu_exp_jiffies_till_stall_check() > HZ || cpu < 0)
		return;
	spinning = exp_returned = spin_done = false;
	ktest_spawn_on(cpu, exp_spinner, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return spinning; }, 2000));
	unsigned long seq = READ_ONCE(rcu_state.expedited_sequence);
	/* Let the spinner go after a while; the grace period then ends. */
	static struct timer_list release_timer;
	timer_setup(&release_timer, [](struct timer_list *) { WRITE_ONCE(spin_done, true); }, 0);
	mod_timer(&release_timer, jiffies + 3 * rcu_exp_jiffies_till_stall_check());
	synchronize_rcu_expedited();
	exp_returned = true;
	KTEST_EXPECT(t, spin_done);	/* it could only end after the spinner let go */
	KTEST_EXPECT(t, ULONG_CMP_GE(READ_ONCE(rcu_state.expedited_sequence), seq + 4));
	timer_delete_sync(&release_timer);
}

KTEST_SUITE(rcu_stall, KTEST_CASE(blocked_reader_stall_is_reported),
	    KTEST_CASE(preempt_off_spinner_stall_is_reported),
	    KTEST_CASE(expedited_stall_is_reported));
