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
#include <tarvo/panic.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/init.h>
#include <tarvo/sprintf.h>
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

/* The CPU's rcuc thread has not run for this long while the CPU was busy. */
#define RCUC_STARVATION_JIFFIES (2 * HZ)

static void print_cpu_stall_info(int cpu)
{
	struct rcu_data *rdp = &rcu_data_percpu[cpu];
	struct rcu_node *rnp = rdp->mynode;
	unsigned long behind = (rcu_state.gp_seq - rdp->gp_seq) >> 2;
	char buf[32] = "";

	touch_nmi_watchdog();
	unsigned long j = jiffies - READ_ONCE(rdp->rcuc_activity);
	if (per_cpu(rcu_cpu_kthread_task, cpu) && cpu_online(cpu) && !READ_ONCE(rdp->idle) &&
	    j > RCUC_STARVATION_JIFFIES)
		snprintf(buf, sizeof(buf), " rcuc=%ld jiffies(starved)", (long)j);
	pr_err("\t%d-%c%c%c%c: (%lu %s) idle=%04x/%ld/%#lx softirq=%u/%u fqs=%ld%s%s\n", cpu,
	       rdp->online ? '.' : 'O', (rnp->qsmaskinit & rdp->grpmask) ? '.' : 'o',
	       (rnp->qsmaskinitnext & rdp->grpmask) ? '.' : 'N', '.', behind ? behind : rdp->ticks_this_gp,
	       behind ? "GPs behind" : "ticks this GP", rcu_dynticks_snap(rdp) & 0xffff, rdp->idle ? 0L : 1L,
	       (unsigned long)rdp->irq_nesting_idle, 0U, 0U,
	       (long)(rcu_state.n_force_qs - rcu_state.n_force_qs_gpstart), buf,
	       rcu_is_gp_kthread_starving(nullptr) && rcu_dynticks_in_eqs(rcu_dynticks_snap(rdp)) ? " (false positive?)" : "");
}

/* The stacks of the CPUs that still owe the grace period a quiescent state. */
static void rcu_dump_cpu_stacks(void)
{
	struct rcu_node *rnp;

	rcu_for_each_leaf_node(rnp) {
		unsigned long flags;

		raw_spin_lock_irqsave(&rnp->lock, flags);
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			if (!(rnp->qsmask & rcu_data_percpu[cpu].grpmask))
				continue;
			if (!cpu_online(cpu))
				pr_err("Offline CPU %d blocking current GP.\n", cpu);
			else if (cpu == smp_processor_id())
				dump_stack();
			else
				trigger_single_cpu_backtrace(cpu);
		}
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
}

/* The kthread waits for a forcing pass whose timer should long have woken it. */
static void rcu_check_gp_kthread_expired_fqs_timer(void)
{
	struct task_struct *gpk = READ_ONCE(rcu_state.gp_kthread);
	short gs = __atomic_load_n(&rcu_state.gp_state, __ATOMIC_ACQUIRE);
	unsigned long jiffies_fqs = READ_ONCE(rcu_state.jiffies_force_qs);

	if (gs != RCU_GP_WAIT_FQS || !time_after(jiffies, jiffies_fqs + RCU_KTHREAD_STARVATION_JIFFIES) || !gpk ||
	    READ_ONCE(gpk->on_rq))
		return;
	int cpu = (int)task_cpu(gpk);
	pr_err("%s kthread timer wakeup didn't happen for %ld jiffies! g%ld f%#x %s(%d) ->state=%#x\n",
	       rcu_state.name, (long)(jiffies - jiffies_fqs), (long)rcu_state.gp_seq,
	       (unsigned int)(unsigned short)rcu_state.gp_flags, gp_state_getname(RCU_GP_WAIT_FQS), RCU_GP_WAIT_FQS,
	       READ_ONCE(gpk->__state));
	pr_err("\tPossible timer handling issue on cpu=%d timer-softirq=%u\n", cpu, 0U);
}

/* With "rcutree.rcu_kick_kthreads", a grace period that takes too long wakes its kthread. */
static void rcu_stall_kick_kthreads(void)
{
	static bool warned;
	struct task_struct *gpk = READ_ONCE(rcu_state.gp_kthread);
	unsigned long j = READ_ONCE(rcu_state.jiffies_kick_kthreads);

	if (!READ_ONCE(rcu_kick_kthreads))
		return;
	if (time_after(jiffies, j) && gpk && (rcu_gp_in_progress() || READ_ONCE(rcu_state.gp_flags))) {
		if (!warned) {
			warned = true;
			WARN(1, "Kicking %s grace-period kthread\n", rcu_state.name);
		}
		wake_up_process(gpk);
		WRITE_ONCE(rcu_state.jiffies_kick_kthreads, j + HZ);
	}
}

static void rcu_rearm_stall(void)
{
	WRITE_ONCE(rcu_state.jiffies_stall, jiffies + 3 * rcu_jiffies_till_stall_check() + 3);
}

static void print_cpu_stall(unsigned long gps)
{
	rcu_stall_kick_kthreads();
	if (READ_ONCE(rcu_cpu_stall_suppress))
		return;
	pr_err("INFO: %s self-detected stall on CPU\n", rcu_state.name);
	print_cpu_stall_info(smp_processor_id());
	pr_cont("\t(t=%lu jiffies g=%ld q=%lu ncpus=%d)\n", jiffies - gps, (long)rcu_state.gp_seq, rcu_total_cbs(),
		(int)num_online_cpus());
	rcu_check_gp_kthread_expired_fqs_timer();
	rcu_check_gp_kthread_starvation();
	rcu_dump_cpu_stacks();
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

	rcu_stall_kick_kthreads();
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
	if (ndetected) {
		rcu_dump_cpu_stacks();
	} else if (rcu_state.gp_seq != gp_seq) {
		pr_err("INFO: Stall ended before state dump start\n");
	} else {
		unsigned long j = jiffies, gpa = READ_ONCE(rcu_state.gp_activity);

		pr_err("All QSes seen, last %s kthread activity %ld (%ld-%ld), jiffies_till_next_fqs=%ld, root ->qsmask %#lx\n",
		       rcu_state.name, (long)(j - gpa), (long)j, (long)gpa, (long)rcu_jiffies_till_next_fqs(),
		       rcu_get_root()->qsmask);
	}
	rcu_check_gp_kthread_expired_fqs_timer();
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

	if ((rcu_stall_is_suppressed() && !READ_ONCE(rcu_kick_kthreads)) || !rcu_gp_in_progress())
		return;
	rcu_stall_kick_kthreads();
	if (READ_ONCE(rcu_state.nr_fqs_jiffies_stall) > 0)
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

/*
 * A grace period is in progress and has run for an eighth of the stall
 * timeout, or at least two seconds.
 */
extern "C" bool rcu_gp_might_be_stalled(void)
{
	unsigned long d = rcu_jiffies_till_stall_check() / 8;

	if (d < 2 * HZ)
		d = 2 * HZ;
	if (!rcu_gp_in_progress())
		return false;
	smp_mb();
	unsigned long j = jiffies;
	smp_mb();
	return !time_before(j, READ_ONCE(rcu_state.gp_start) + d);
}

/*
 * After a long stop (a debugger) jiffies is stale: no stall is judged until
 * three forcing passes have run, the last of which re-arms the deadline.
 */
extern "C" void rcu_cpu_stall_reset(void)
{
	WRITE_ONCE(rcu_state.nr_fqs_jiffies_stall, 3);
	WRITE_ONCE(rcu_state.jiffies_stall, ULONG_MAX);
}

/* Each forcing pass of the kthread counts down a reset; the last re-arms the deadline. */
void rcu_stall_fqs_pass(void)
{
	int n = READ_ONCE(rcu_state.nr_fqs_jiffies_stall);

	if (n <= 0)
		return;
	if (n == 1)
		WRITE_ONCE(rcu_state.jiffies_stall, jiffies + rcu_jiffies_till_stall_check());
	WRITE_ONCE(rcu_state.nr_fqs_jiffies_stall, n - 1);
}

/* SysRq processing silences reports (2) without clearing a panic's suppression (1). */
extern "C" void rcu_sysrq_start(void)
{
	if (!rcu_cpu_stall_suppress)
		rcu_cpu_stall_suppress = 2;
}

extern "C" void rcu_sysrq_end(void)
{
	if (rcu_cpu_stall_suppress == 2)
		rcu_cpu_stall_suppress = 0;
}

static int rcu_panic(struct notifier_block *, unsigned long, void *)
{
	rcu_cpu_stall_suppress = 1;
	return NOTIFY_DONE;
}

static struct notifier_block rcu_panic_block = { .notifier_call = rcu_panic };

static int check_cpu_stall_init(void)
{
	if (atomic_notifier_chain_register(&panic_notifier_list, &rcu_panic_block))
		pr_warn("%s: could not register the panic notifier\n", __func__);
	return 0;
}
early_initcall(check_cpu_stall_init);

/* The state of the grace-period machinery, for stall and hang reports. */
extern "C" void show_rcu_gp_kthreads(void)
{
	struct task_struct *t = READ_ONCE(rcu_state.gp_kthread);
	unsigned long j = jiffies;
	struct rcu_node *rnp;
	short gs = READ_ONCE(rcu_state.gp_state);

	pr_info("%s: wait state: %s(%d) ->state: %#x ->rt_priority %u delta ->gp_start %lu ->gp_activity %lu "
		"->gp_req_activity %lu ->gp_wake_time %lu ->gp_wake_seq %ld ->gp_seq %ld ->gp_seq_needed %ld "
		"->gp_max %lu ->gp_flags %#x\n",
		rcu_state.name, gp_state_getname(gs), gs, t ? READ_ONCE(t->__state) : 0x1ffffU,
		t ? t->rt_priority : 0xffU, j - rcu_state.gp_start, j - rcu_state.gp_activity,
		j - rcu_state.gp_req_activity, j - rcu_state.gp_wake_time, (long)rcu_state.gp_wake_seq,
		(long)rcu_state.gp_seq, (long)READ_ONCE(rcu_get_root()->gp_seq_needed), rcu_state.gp_max,
		(unsigned int)(unsigned short)rcu_state.gp_flags);
	rcu_for_each_node_breadth_first(rnp) {
		if (ULONG_CMP_GE(READ_ONCE(rcu_state.gp_seq), READ_ONCE(rnp->gp_seq_needed)) &&
		    !READ_ONCE(rnp->qsmask) && !READ_ONCE(rnp->exp_blocked) && !READ_ONCE(rnp->gp_blocked))
			continue;
		pr_info("\trcu_node %d:%d ->gp_seq %ld ->gp_seq_needed %ld ->qsmask %#lx %c%c%c%c ->n_boosts %ld\n",
			rnp->grplo, rnp->grphi, (long)READ_ONCE(rnp->gp_seq), (long)READ_ONCE(rnp->gp_seq_needed),
			READ_ONCE(rnp->qsmask), '.', '.', READ_ONCE(rnp->exp_blocked) ? 'E' : '.',
			READ_ONCE(rnp->gp_blocked) ? 'G' : '.', 0L);
		if (!rcu_is_leaf_node(rnp))
			continue;
		for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
			struct rcu_data *rdp = &rcu_data_percpu[cpu];

			if (ULONG_CMP_GE(READ_ONCE(rcu_state.gp_seq), READ_ONCE(rdp->gp_seq_needed)))
				continue;
			pr_info("\tcpu %d ->gp_seq_needed %ld\n", cpu, (long)READ_ONCE(rdp->gp_seq_needed));
		}
	}
	unsigned long cbs = 0;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		cbs += READ_ONCE(rcu_data_percpu[cpu].n_cbs_invoked);
	pr_info("RCU callbacks invoked since boot: %lu\n", cbs);
	show_rcu_tasks_gp_kthreads();
}

/* Called when callbacks do not seem to make progress. */
extern "C" void rcu_fwd_progress_check(unsigned long j)
{
	bool any = false;

	if (rcu_gp_in_progress()) {
		pr_info("%s: GP age %lu jiffies\n", "rcu_fwd_progress_check", jiffies - READ_ONCE(rcu_state.gp_start));
		show_rcu_gp_kthreads();
	} else {
		pr_info("%s: Last GP end %lu jiffies ago\n", "rcu_fwd_progress_check", jiffies - READ_ONCE(rcu_state.gp_end));
	}
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		long n = rcu_segcblist_n_cbs(&rcu_data_percpu[cpu].cblist);

		if (!n)
			continue;
		if (!any)
			pr_info("%s: callbacks", "rcu_fwd_progress_check");
		any = true;
		pr_cont(" %d: %lu", cpu, (unsigned long)n);
	}
	if (any)
		pr_cont("\n");
}

/*
 * Who holds up the grace period: false when some CPU still owes it a
 * quiescent state (the first such CPU goes to *cpup), true when only
 * readers switched out in their sections do.
 */
extern "C" bool rcu_check_boost_fail(unsigned long gp_state, int *cpup)
{
	bool blocked = false;
	struct rcu_node *rnp;

	rcu_for_each_leaf_node(rnp) {
		unsigned long flags;

		if (!cpup) {
			if (READ_ONCE(rnp->qsmask))
				return false;
			if (READ_ONCE(rnp->gp_blocked))
				blocked = true;
			continue;
		}
		*cpup = -1;
		raw_spin_lock_irqsave(&rnp->lock, flags);
		if (rnp->gp_blocked)
			blocked = true;
		if (rnp->qsmask) {
			for (int cpu = rnp->grplo; cpu <= rnp->grphi; cpu++) {
				if (rnp->qsmask & rcu_data_percpu[cpu].grpmask) {
					*cpup = cpu;
					break;
				}
			}
			raw_spin_unlock_irqrestore(&rnp->lock, flags);
			return false;
		}
		raw_spin_unlock_irqrestore(&rnp->lock, flags);
	}
	return blocked;
}
