// SPDX-License-Identifier: GPL-2.0
/*
 * RCU CPU stall warnings. A grace period that lasts longer than the stall
 * timeout is reported from the tick: by the CPU that still owes a quiescent
 * state itself, or by another CPU when readers or CPUs hold it up; the
 * warning then re-arms for three timeouts later.
 */
#define pr_fmt(fmt) "rcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/moduleparam.h>
#include <tarvo/jiffies.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/sched.h>
#include <tarvo/stacktrace.h>
#include <tarvo/nmi.h>
#include "rcu.h"
#include "tree.h"

int rcu_cpu_stall_timeout = 21;
int rcu_cpu_stall_suppress;
unsigned long rcu_stall_reports;

#define RCUPDATE_PARAM(name, type, perm) __module_param_call("rcupdate.", name, &param_ops_##type, &name, perm, -1, 0)
RCUPDATE_PARAM(rcu_cpu_stall_timeout, int, 0644);
RCUPDATE_PARAM(rcu_cpu_stall_suppress, int, 0644);

extern "C" int rcu_jiffies_till_stall_check(void)
{
	int till_stall_check = READ_ONCE(rcu_cpu_stall_timeout);

	if (till_stall_check < 3) {
		WRITE_ONCE(rcu_cpu_stall_timeout, 3);
		till_stall_check = 3;
	} else if (till_stall_check > 300) {
		WRITE_ONCE(rcu_cpu_stall_timeout, 300);
		till_stall_check = 300;
	}
	return till_stall_check * HZ;
}

void record_gp_stall_check_time(void)
{
	unsigned long j = jiffies;

	WRITE_ONCE(rcu_state.gp_start, j);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	WRITE_ONCE(rcu_state.jiffies_stall, j + rcu_jiffies_till_stall_check());
}

static unsigned long rcu_total_cbs(void)
{
	unsigned long n = 0;

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		n += rcu_segcblist_n_cbs(&rcu_data_percpu[cpu].cblist);
	return n;
}

/* The grace-period kthread has not made progress for this long: it is not getting the processor. */
#define RCU_KTHREAD_STARVATION_JIFFIES (2 * HZ)

static const char *gp_state_getname(short gs)
{
	if (gs < 0 || gs >= (short)ARRAY_SIZE(gp_state_names))
		return "???";
	return gp_state_names[gs];
}

static bool rcu_is_gp_kthread_starving(unsigned long *jp)
{
	unsigned long j = jiffies - READ_ONCE(rcu_state.gp_activity);

	if (jp)
		*jp = j;
	return j > RCU_KTHREAD_STARVATION_JIFFIES;
}

/* Reports a grace-period kthread that has not run for too long, with its stack, and kicks it. */
static void rcu_check_gp_kthread_starvation(void)
{
	struct task_struct *gpk = READ_ONCE(rcu_state.gp_kthread);
	unsigned long j;

	if (!rcu_is_gp_kthread_starving(&j))
		return;
	int cpu = gpk ? (int)task_cpu(gpk) : -1;
	short gs = READ_ONCE(rcu_state.gp_state);
	pr_err("%s kthread starved for %ld jiffies! g%ld f%#x %s(%d) ->state=%#x ->cpu=%d\n", rcu_state.name,
	       (long)j, (long)rcu_seq_current(&rcu_state.gp_seq), (unsigned int)(unsigned short)READ_ONCE(rcu_state.gp_flags),
	       gp_state_getname(gs), gs, gpk ? READ_ONCE(gpk->__state) : ~0U, cpu);
	if (!gpk)
		return;
	pr_err("\tUnless %s kthread gets sufficient CPU time, OOM is now expected behavior.\n", rcu_state.name);
	pr_err("RCU grace-period kthread stack dump:\n");
	if (gpk != current) {
		unsigned long entries[16];
		unsigned int n = stack_trace_save_tsk(gpk, entries, ARRAY_SIZE(entries), 0);

		stack_trace_print(entries, n, 0);
	} else {
		dump_stack();
	}
	if (cpu >= 0) {
		if (!cpu_online(cpu)) {
			pr_err("RCU GP kthread last ran on offline CPU %d.\n", cpu);
		} else {
			pr_err("Stack dump where RCU GP kthread last ran:\n");
			if (cpu == smp_processor_id())
				dump_stack();
			else
				trigger_single_cpu_backtrace(cpu);
		}
	}
	wake_up_process(gpk);
}

static void print_cpu_stall_info(int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	struct rcu_node *rnp = rdp->mynode;
	unsigned long behind = (rcu_state.gp_seq - rdp->gp_seq) >> 2;

	pr_err("\t%d-%c%c%c%c: (%lu %s) idle=%04x/%ld/%#lx softirq=%u/%u fqs=%ld%s%s\n", cpu,
	       rdp->online ? '.' : 'O', (rnp->qsmaskinit & rdp->grpmask) ? '.' : 'o',
	       (rnp->qsmaskinitnext & rdp->grpmask) ? '.' : 'N', '.', behind ? behind : rdp->ticks_this_gp,
	       behind ? "GPs behind" : "ticks this GP", rdp->idle ? 0 : 1, 1L, 0UL, 0U, 0U, 0L, "",
	       rcu_is_gp_kthread_starving(nullptr) && rcu_dynticks_in_eqs(rcu_dynticks_snap(rdp)) ? " (false positive?)" : "");
}

static void rcu_rearm_stall(void)
{
	WRITE_ONCE(rcu_state.jiffies_stall, jiffies + 3 * rcu_jiffies_till_stall_check() + 3);
}

static void print_cpu_stall(unsigned long gps)
{
	if (READ_ONCE(rcu_cpu_stall_suppress))
		return;
	pr_err("INFO: %s self-detected stall on CPU\n", rcu_state.name);
	print_cpu_stall_info(smp_processor_id());
	pr_cont("\t(t=%lu jiffies g=%ld q=%lu ncpus=%d)\n", jiffies - gps, (long)rcu_state.gp_seq, rcu_total_cbs(),
		(int)num_online_cpus());
	rcu_check_gp_kthread_starvation();
	rcu_stall_reports++;
	if ((long)(jiffies - READ_ONCE(rcu_state.jiffies_stall)) >= 0)
		rcu_rearm_stall();
	/* Force a context switch: the next chance for a quiescent state. */
	set_tsk_need_resched(current);
}

static void print_other_cpu_stall(unsigned long gp_seq, unsigned long gps)
{
	struct rcu_node *rnp;
	struct task_struct *t;
	int ndetected = 0;

	if (READ_ONCE(rcu_cpu_stall_suppress))
		return;
	pr_err("INFO: %s detected stalls on CPUs/tasks:\n", rcu_state.name);
	rcu_for_each_leaf_node(rnp) {
		raw_spin_lock(&rnp->lock);
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			if (rnp->qsmask & rcu_data_percpu[cpu].grpmask) {
				print_cpu_stall_info(cpu);
				ndetected++;
			}
		}
		if (rnp->gp_blocked) {
			int n = 0;
			pr_err("\tTasks blocked on level-%d rcu_node (CPUs %d-%d):", rnp->level, rnp->grplo, rnp->grphi);
			list_for_each_entry(t, &rnp->blkd_tasks, rcu_node_entry) {
				if (!t->rcu_blocks_gp)
					continue;
				if (n++ == 8)
					break;
				pr_cont(" P%d/%d:%c%c%c%c", t->pid, t->rcu_read_lock_nesting, 'b', '.', '.', 'l');
				ndetected++;
			}
			pr_cont("\n");
		}
		raw_spin_unlock(&rnp->lock);
	}
	pr_cont("\t(detected by %d, t=%ld jiffies, g=%ld, q=%lu ncpus=%d)\n", smp_processor_id(),
		(long)(jiffies - gps), (long)rcu_state.gp_seq, rcu_total_cbs(), (int)num_online_cpus());
	if (!ndetected) {
		if (rcu_state.gp_seq != gp_seq)
			pr_err("INFO: Stall ended before state dump start\n");
	}
	rcu_check_gp_kthread_starvation();
	rcu_stall_reports++;
	if ((long)(jiffies - READ_ONCE(rcu_state.jiffies_stall)) >= 0)
		rcu_rearm_stall();
}

/* From the tick, interrupts off. */
void check_cpu_stall(struct rcu_data *rdp)
{
	unsigned long gs1, gs2, gps, js, jn, j;
	struct rcu_node *rnp = rdp->mynode;

	if (READ_ONCE(rcu_cpu_stall_suppress) || !rcu_gp_in_progress())
		return;
	gs1 = READ_ONCE(rcu_state.gp_seq);
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	js = READ_ONCE(rcu_state.jiffies_stall);
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	gps = READ_ONCE(rcu_state.gp_start);
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	gs2 = READ_ONCE(rcu_state.gp_seq);
	j = jiffies;
	if (gs1 != gs2 || (long)(j - js) < 0 || (long)(gps - js) >= 0)
		return;
	jn = j + (~0UL >> 1);
	if (rcu_gp_in_progress() && (READ_ONCE(rnp->qsmask) & rdp->grpmask) &&
	    __atomic_compare_exchange_n(&rcu_state.jiffies_stall, &js, jn, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
		print_cpu_stall(gps);
	} else if (rcu_gp_in_progress() && (long)(j - (js + 2)) >= 0 &&
		   __atomic_compare_exchange_n(&rcu_state.jiffies_stall, &js, jn, false, __ATOMIC_SEQ_CST,
					       __ATOMIC_SEQ_CST)) {
		print_other_cpu_stall(gs2, gps);
	} else {
		return;
	}
	if (READ_ONCE(rcu_state.jiffies_stall) == jn)
		rcu_rearm_stall();
}

/* Expedited stalls, boot-time suppression and panic on stall. */
int rcu_exp_cpu_stall_timeout;
int rcu_cpu_stall_suppress_at_boot;
RCUPDATE_PARAM(rcu_exp_cpu_stall_timeout, int, 0644);
RCUPDATE_PARAM(rcu_cpu_stall_suppress_at_boot, int, 0444);
int sysctl_panic_on_rcu_stall;
int sysctl_max_rcu_stall_to_panic;
static int cpu_stall;

extern "C" int rcu_exp_jiffies_till_stall_check(void)
{
	int cpu_stall_timeout = READ_ONCE(rcu_exp_cpu_stall_timeout);
	int exp_stall_delay_delta = 0;
	int till_stall_check;

	if (!cpu_stall_timeout)
		cpu_stall_timeout = jiffies_to_msecs(rcu_jiffies_till_stall_check());
	till_stall_check = (int)msecs_to_jiffies(cpu_stall_timeout);
	if (till_stall_check < 2)
		till_stall_check = 2;
	else if (till_stall_check > 300 * HZ)
		till_stall_check = 300 * HZ;
	if (rcu_exp_cpu_stall_timeout && (int)jiffies_to_msecs(till_stall_check) != rcu_exp_cpu_stall_timeout)
		WRITE_ONCE(rcu_exp_cpu_stall_timeout, (int)jiffies_to_msecs(till_stall_check));
	return till_stall_check + exp_stall_delay_delta;
}

bool rcu_stall_is_suppressed(void)
{
	return READ_ONCE(rcu_cpu_stall_suppress) ||
	       (rcu_cpu_stall_suppress_at_boot && !rcu_inkernel_boot_has_ended());
}

/* After a stall report: panic when asked, on the configured report. */
void panic_on_rcu_stall(void)
{
	if (++cpu_stall < sysctl_max_rcu_stall_to_panic)
		return;
	if (sysctl_panic_on_rcu_stall)
		panic("RCU Stall\n");
}

/* The whole machine was paused (a stopped guest): no stall warning for the
 * grace period in flight. */
extern "C" void rcu_cpu_stall_reset(void)
{
	WRITE_ONCE(rcu_state.jiffies_stall, jiffies + ULONG_MAX / 2);
}
