// SPDX-License-Identifier: GPL-2.0
/*
 * Stall diagnostics while a grace period is held up: what they blame, the
 * dumps of the grace-period machinery, the stall reset after a long pause
 * and the suppression nesting of SysRq and panic.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/jiffies.h>
#include <tarvo/sched.h>
#include <tarvo/kernel.h>
#include "tree.h"
#include "rcu3_ktest_util.h"
#include "rcu.h"

extern "C" {
bool rcu_gp_might_be_stalled(void);
void rcu_cpu_stall_reset(void);
void rcu_sysrq_start(void);
void rcu_sysrq_end(void);
void rcu_fwd_progress_check(unsigned long j);
bool rcu_check_boost_fail(unsigned long gp_state, int *cpup);
}

/*
 * While a switched-out reader alone holds a grace period up, the
 * diagnostics blame it rather than a CPU and dump the machinery; a stall
 * reset holds reports off for three forcing passes; SysRq suppression
 * never lifts a panic's.
 */
static void diagnostics_blame_what_holds_the_grace_period(struct ktest *t)
{
	rcu_read_lock();
	schedule();	/* queued on the leaf: the next grace period waits for this task */
	unsigned long cookie = start_poll_synchronize_rcu();
	int cpu = 0;
	KTEST_EXPECT(t, ktest_wait_until([&cpu] { return rcu_check_boost_fail(0, &cpu); }, 2000));
	KTEST_EXPECT_EQ(t, cpu, -1);
	KTEST_EXPECT(t, rcu_check_boost_fail(0, nullptr));
	KTEST_EXPECT(t, !rcu_gp_might_be_stalled());	/* younger than two seconds */
	show_rcu_gp_kthreads();
	rcu_fwd_progress_check(0);

	rcu_cpu_stall_reset();
	KTEST_EXPECT_EQ(t, READ_ONCE(rcu_state.jiffies_stall), ULONG_MAX);
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rcu_state.nr_fqs_jiffies_stall) == 0; }, 2000));
	KTEST_EXPECT(t, time_after(READ_ONCE(rcu_state.jiffies_stall), jiffies));
	KTEST_EXPECT(t, !time_after(READ_ONCE(rcu_state.jiffies_stall), jiffies + rcu_jiffies_till_stall_check()));
	rcu_read_unlock();
	cond_synchronize_rcu(cookie);
	KTEST_EXPECT(t, !rcu_check_boost_fail(0, nullptr) || rcu_gp_in_progress());

	int old = rcu_cpu_stall_suppress;
	rcu_cpu_stall_suppress = 0;
	rcu_sysrq_start();
	KTEST_EXPECT_EQ(t, rcu_cpu_stall_suppress, 2);
	rcu_sysrq_end();
	KTEST_EXPECT_EQ(t, rcu_cpu_stall_suppress, 0);
	rcu_cpu_stall_suppress = 1;	/* as a panic leaves it */
	rcu_sysrq_start();
	rcu_sysrq_end();
	KTEST_EXPECT_EQ(t, rcu_cpu_stall_suppress, 1);
	rcu_cpu_stall_suppress = old;
}

KTEST_SUITE(rcu_stall_diag, KTEST_CASE(diagnostics_blame_what_holds_the_grace_period));
