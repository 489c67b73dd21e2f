// SPDX-License-Identifier: GPL-2.0
/*
 * Tasks RCU flavours: grace periods whose readers are whole stretches of
 * task execution. "RCU Tasks" waits until every task that was runnable at
 * the start has switched voluntarily or left the run queue; "RCU Tasks
 * Rude" until every online CPU has been through a context switch; "RCU
 * Tasks Trace" until every task has left its trace read-side sections. The
 * three share one engine: callback queues, a grace-period kthread each,
 * barriers and synchronous waits. Callbacks go to CPU 0's queue until its
 * lock is contended too often within one jiffy; then every CPU queues on
 * its own, until few callbacks are left and the queues collapse to CPU 0
 * again.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/sprintf.h>
#include <tarvo/init.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rcupdate_wait.h>
#include <tarvo/rcupdate_trace.h>
#include <tarvo/rcu_segcblist.h>
#include <tarvo/srcu.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/stop_machine.h>
#include <tarvo/softirq.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/wait.h>
#include <tarvo/bug.h>
#include "rcu.h"

extern int rcu_scheduler_active;
extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

/* Calls f on every task (the task list never shrinks: tasks stay after they die). */
template <typename F>
static void for_each_task(F f)
{
	for_each_task_call([](struct task_struct *p, void *arg) { (*(F *)arg)(p); }, &f);
}

template <typename F>
static void wait_event_idle_timeout_loop(struct wait_queue_head *wq, F cond, long timeout)
{
	struct wait_queue_entry wait;

	init_wait_entry(&wait, 0);
	for (;;) {
		prepare_to_wait(wq, &wait, TASK_IDLE);
		if (cond() || timeout <= 0)
			break;
		timeout = schedule_timeout(timeout);
	}
	finish_wait(wq, &wait);
}
extern int rcu_task_stall_timeout;
extern int rcu_task_stall_info;
extern int rcu_task_stall_info_mult;
extern int rcu_task_enqueue_lim;
extern int rcu_task_contend_lim;
extern int rcu_task_collapse_lim;

enum rtgs_state {
	RTGS_INIT, RTGS_WAIT_WAIT_CBS, RTGS_WAIT_GP, RTGS_PRE_WAIT_GP, RTGS_SCAN_TASKLIST, RTGS_POST_SCAN_TASKLIST,
	RTGS_WAIT_SCAN_HOLDOUTS, RTGS_SCAN_HOLDOUTS, RTGS_POST_GP, RTGS_WAIT_READERS, RTGS_INVOKE_CBS, RTGS_WAIT_CBS,
};
static const char *const rcu_tasks_gp_state_names[] = {
	"RTGS_INIT", "RTGS_WAIT_WAIT_CBS", "RTGS_WAIT_GP", "RTGS_PRE_WAIT_GP", "RTGS_SCAN_TASKLIST",
	"RTGS_POST_SCAN_TASKLIST", "RTGS_WAIT_SCAN_HOLDOUTS", "RTGS_SCAN_HOLDOUTS", "RTGS_POST_GP",
	"RTGS_WAIT_READERS", "RTGS_INVOKE_CBS", "RTGS_WAIT_CBS",
};

struct rcu_tasks;
typedef void (*rcu_tasks_gp_func_t)(struct rcu_tasks *rtp);

/* One callback queue of a flavour. */
struct rcu_tasks_percpu {
	struct rcu_segcblist cblist;
	raw_spinlock_t lock;
	unsigned long rtp_jiffies;	/* jiffy whose lock contentions are being counted */
	unsigned long rtp_n_lock_retries;
	struct rcu_head barrier_q_head;
	int cpu;
	struct rcu_tasks *rtpp;
};
typedef void (*holdouts_func_t)(struct list_head *hop, bool ndrpt, bool *frptp);

struct rcu_tasks {
	struct wait_queue_head cbs_wq;
	raw_spinlock_t cbs_gbl_lock;	/* changes of the queue layout */
	struct rcu_tasks_percpu rtpcpu[NR_CPUS];
	int percpu_enqueue_shift;	/* CPU >> shift is the queue to enqueue on */
	int percpu_enqueue_lim;	/* queues enqueued on */
	int percpu_dequeue_lim;	/* queues scanned */
	unsigned long percpu_dequeue_gpseq;	/* RCU cookie after which only CPU 0 is scanned */
	struct mutex tasks_gp_mutex;
	int gp_state;
	int gp_sleep;
	int init_fract;
	unsigned long gp_jiffies;
	unsigned long gp_start;
	unsigned long tasks_gp_seq;
	unsigned long n_ipis;
	unsigned long n_ipis_fails;
	struct task_struct *kthread_ptr;
	rcu_tasks_gp_func_t gp_func;
	void (*pregp_func)(struct list_head *hop);
	void (*pertask_func)(struct task_struct *t, struct list_head *hop);
	void (*postscan_func)(struct list_head *hop);
	holdouts_func_t holdouts_func;
	void (*postgp_func)(struct rcu_tasks *rtp);
	call_rcu_func_t call_func;
	struct mutex barrier_q_mutex;
	atomic_t barrier_q_count;
	struct completion barrier_q_completion;
	unsigned long barrier_q_seq;
	const char *name;
	const char *kname;
};

static void set_tasks_gp_state(struct rcu_tasks *rtp, int newstate)
{
	rtp->gp_state = newstate;
	rtp->gp_jiffies = jiffies;
}

static const char *tasks_gp_state_getname(struct rcu_tasks *rtp)
{
	int i = READ_ONCE(rtp->gp_state);

	if (i < 0 || i >= (int)ARRAY_SIZE(rcu_tasks_gp_state_names))
		return "???";
	return rcu_tasks_gp_state_names[i];
}

/* Queue counts adjust under contention unless rcupdate.rcu_task_enqueue_lim fixed them. */
static bool rcu_task_cb_adjust;

static int ilog2_int(unsigned int v)
{
	int r = -1;

	while (v) {
		v >>= 1;
		r++;
	}
	return r;
}

static int order_base_2_int(unsigned int v)
{
	return v <= 1 ? 0 : ilog2_int(v - 1) + 1;
}

static void cblist_init_generic(struct rcu_tasks *rtp)
{
	unsigned long flags;
	bool adjust = false;
	int lim, shift;

	raw_spin_lock_irqsave(&rtp->cbs_gbl_lock, flags);
	if (rcu_task_enqueue_lim < 0) {
		rcu_task_enqueue_lim = 1;
		rcu_task_cb_adjust = true;
		adjust = true;
	} else if (rcu_task_enqueue_lim == 0) {
		rcu_task_enqueue_lim = 1;
	}
	lim = rcu_task_enqueue_lim;
	if (lim > (int)nr_cpu_ids)
		lim = (int)nr_cpu_ids;
	shift = ilog2_int(nr_cpu_ids / lim);
	if (((nr_cpu_ids - 1) >> shift) >= (unsigned int)lim)
		shift++;
	WRITE_ONCE(rtp->percpu_enqueue_shift, shift);
	WRITE_ONCE(rtp->percpu_dequeue_lim, lim);
	__atomic_store_n(&rtp->percpu_enqueue_lim, lim, __ATOMIC_RELEASE);
	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++) {
		struct rcu_tasks_percpu *rtpcp = &rtp->rtpcpu[cpu];

		if (cpu)
			raw_spin_lock_init(&rtpcp->lock);
		raw_spin_lock(&rtpcp->lock);
		if (!rcu_segcblist_is_enabled(&rtpcp->cblist))
			rcu_segcblist_init(&rtpcp->cblist);
		rtpcp->cpu = cpu;
		rtpcp->rtpp = rtp;
		raw_spin_unlock(&rtpcp->lock);
	}
	raw_spin_unlock_irqrestore(&rtp->cbs_gbl_lock, flags);
	if (adjust)
		pr_info("%s: Setting adjustable number of callback queues.\n", "cblist_init_generic");
	pr_info("%s: Setting shift to %d and lim to %d.\n", rtp->name, shift, lim);
}

static void call_rcu_tasks_generic(struct rcu_head *rhp, rcu_callback_t func, struct rcu_tasks *rtp)
{
	struct rcu_tasks_percpu *rtpcp;
	unsigned long flags;
	bool havekthread = READ_ONCE(rtp->kthread_ptr) != nullptr;
	bool needadjust = false;
	bool needwake;

	rhp->next = nullptr;
	rhp->func = func;
	local_irq_save(flags);
	/* A collapse to CPU 0 waits for enqueuers still using the other queues through this. */
	rcu_read_lock();
	int qcpu = smp_processor_id() >> READ_ONCE(rtp->percpu_enqueue_shift);
	if (qcpu >= (int)nr_cpu_ids)
		qcpu = (int)nr_cpu_ids - 1;
	rtpcp = &rtp->rtpcpu[qcpu];
	if (!raw_spin_trylock(&rtpcp->lock)) {
		unsigned long j = jiffies;

		raw_spin_lock(&rtpcp->lock);
		if (rtpcp->rtp_jiffies != j) {
			rtpcp->rtp_jiffies = j;
			rtpcp->rtp_n_lock_retries = 0;
		}
		if (rcu_task_cb_adjust && ++rtpcp->rtp_n_lock_retries > (unsigned long)rcu_task_contend_lim &&
		    READ_ONCE(rtp->percpu_enqueue_lim) != (int)nr_cpu_ids)
			needadjust = true;
	}
	if (!rcu_segcblist_is_enabled(&rtpcp->cblist)) {
		raw_spin_unlock(&rtpcp->lock);
		cblist_init_generic(rtp);
		raw_spin_lock(&rtpcp->lock);
	}
	needwake = rcu_segcblist_empty(&rtpcp->cblist);
	rcu_segcblist_enqueue(&rtpcp->cblist, rhp);
	raw_spin_unlock(&rtpcp->lock);
	if (unlikely(needadjust)) {
		raw_spin_lock(&rtp->cbs_gbl_lock);
		if (rtp->percpu_enqueue_lim != (int)nr_cpu_ids) {
			WRITE_ONCE(rtp->percpu_enqueue_shift, 0);
			WRITE_ONCE(rtp->percpu_dequeue_lim, (int)nr_cpu_ids);
			__atomic_store_n(&rtp->percpu_enqueue_lim, (int)nr_cpu_ids, __ATOMIC_RELEASE);
			pr_info("Switching %s to per-CPU callback queuing.\n", rtp->name);
		}
		raw_spin_unlock(&rtp->cbs_gbl_lock);
	}
	rcu_read_unlock();
	local_irq_restore(flags);
	if (needwake && havekthread)
		wake_up(&rtp->cbs_wq);
}

/*
 * Bit 0: callbacks exist; bit 1: a grace period is needed. With few
 * callbacks left, enqueueing returns to CPU 0's queue; once an RCU grace
 * period has passed with the other queues empty, only that one is scanned.
 */
static int rcu_tasks_need_gpcb(struct rcu_tasks *rtp)
{
	int dequeue_limit = __atomic_load_n(&rtp->percpu_dequeue_lim, __ATOMIC_ACQUIRE);
	long ncbs = 0, ncbsnz = 0;
	unsigned long flags;
	int needgpcb = 0;

	for (int cpu = 0; cpu < dequeue_limit; cpu++) {
		struct rcu_tasks_percpu *rtpcp = &rtp->rtpcpu[cpu];

		if (!rcu_segcblist_n_cbs(&rtpcp->cblist))
			continue;
		raw_spin_lock_irqsave(&rtpcp->lock, flags);
		long n = rcu_segcblist_n_cbs(&rtpcp->cblist);
		ncbs += n;
		if (cpu)
			ncbsnz += n;
		rcu_segcblist_advance(&rtpcp->cblist, rcu_seq_current(&rtp->tasks_gp_seq));
		rcu_segcblist_accelerate(&rtpcp->cblist, rcu_seq_snap(&rtp->tasks_gp_seq));
		if (rcu_segcblist_pend_cbs(&rtpcp->cblist))
			needgpcb |= 0x3;
		if (!rcu_segcblist_empty(&rtpcp->cblist))
			needgpcb |= 0x1;
		raw_spin_unlock_irqrestore(&rtpcp->lock, flags);
	}
	if (rcu_task_cb_adjust && ncbs <= rcu_task_collapse_lim) {
		raw_spin_lock_irqsave(&rtp->cbs_gbl_lock, flags);
		if (rtp->percpu_enqueue_lim > 1) {
			WRITE_ONCE(rtp->percpu_enqueue_shift, order_base_2_int(nr_cpu_ids));
			__atomic_store_n(&rtp->percpu_enqueue_lim, 1, __ATOMIC_RELEASE);
			rtp->percpu_dequeue_gpseq = get_state_synchronize_rcu();
			pr_info("Starting switch %s to CPU-0 callback queuing.\n", rtp->name);
		}
		raw_spin_unlock_irqrestore(&rtp->cbs_gbl_lock, flags);
	}
	if (rcu_task_cb_adjust && !ncbsnz && poll_state_synchronize_rcu(rtp->percpu_dequeue_gpseq)) {
		raw_spin_lock_irqsave(&rtp->cbs_gbl_lock, flags);
		if (rtp->percpu_enqueue_lim < rtp->percpu_dequeue_lim) {
			WRITE_ONCE(rtp->percpu_dequeue_lim, 1);
			pr_info("Completing switch %s to CPU-0 callback queuing.\n", rtp->name);
		}
		for (int cpu = rtp->percpu_dequeue_lim; cpu < (int)nr_cpu_ids; cpu++)
			WARN_ON_ONCE(rcu_segcblist_n_cbs(&rtp->rtpcpu[cpu].cblist));
		raw_spin_unlock_irqrestore(&rtp->cbs_gbl_lock, flags);
	}
	return needgpcb;
}

/* Runs the callbacks of one queue whose grace period has ended. */
static void rcu_tasks_invoke_cbs_one(struct rcu_tasks *rtp, struct rcu_tasks_percpu *rtpcp)
{
	struct rcu_cblist rcl;
	struct rcu_head *rhp;
	unsigned long flags;
	long len = 0;

	if (rcu_segcblist_empty(&rtpcp->cblist))
		return;
	rcu_cblist_init(&rcl);
	raw_spin_lock_irqsave(&rtpcp->lock, flags);
	rcu_segcblist_advance(&rtpcp->cblist, rcu_seq_current(&rtp->tasks_gp_seq));
	rcu_segcblist_extract_done_cbs(&rtpcp->cblist, &rcl);
	raw_spin_unlock_irqrestore(&rtpcp->lock, flags);
	while ((rhp = rcu_cblist_dequeue(&rcl))) {
		len++;
		if (!rhp->func) {
			pr_info("%s: callback %p has no function\n", rtp->kname, rhp);
			continue;	/* never called without a function */
		}
		local_bh_disable();
		rhp->func(rhp);
		local_bh_enable();
		cond_resched();
	}
	raw_spin_lock_irqsave(&rtpcp->lock, flags);
	rcu_segcblist_add_len(&rtpcp->cblist, -len);
	rcu_segcblist_accelerate(&rtpcp->cblist, rcu_seq_snap(&rtp->tasks_gp_seq));
	raw_spin_unlock_irqrestore(&rtpcp->lock, flags);
}

static void rcu_tasks_invoke_cbs(struct rcu_tasks *rtp)
{
	int dequeue_limit = __atomic_load_n(&rtp->percpu_dequeue_lim, __ATOMIC_ACQUIRE);

	for (int cpu = 0; cpu < dequeue_limit; cpu++)
		rcu_tasks_invoke_cbs_one(rtp, &rtp->rtpcpu[cpu]);
}

static void rcu_tasks_one_gp(struct rcu_tasks *rtp, bool midboot)
{
	int needgpcb;

	mutex_lock(&rtp->tasks_gp_mutex);
	if (midboot) {
		needgpcb = 0x2;
	} else {
		set_tasks_gp_state(rtp, RTGS_WAIT_CBS);
		wait_event_idle(rtp->cbs_wq, (needgpcb = rcu_tasks_need_gpcb(rtp)));
	}
	if (needgpcb & 0x2) {
		set_tasks_gp_state(rtp, RTGS_WAIT_GP);
		rtp->gp_start = jiffies;
		rcu_seq_start(&rtp->tasks_gp_seq);
		rtp->gp_func(rtp);
		rcu_seq_end(&rtp->tasks_gp_seq);
	}
	set_tasks_gp_state(rtp, RTGS_INVOKE_CBS);
	rcu_tasks_invoke_cbs(rtp);
	mutex_unlock(&rtp->tasks_gp_mutex);
}

static int rcu_tasks_kthread(void *arg)
{
	struct rcu_tasks *rtp = (struct rcu_tasks *)arg;

	WRITE_ONCE(rtp->kthread_ptr, current);
	for (;;) {
		rcu_tasks_one_gp(rtp, false);
		schedule_timeout_idle(rtp->gp_sleep);
	}
	return 0;
}

static void synchronize_rcu_tasks_generic(struct rcu_tasks *rtp)
{
	if (WARN_ONCE(!rcu_scheduler_active, "synchronize_%s() called too soon", rtp->name))
		return;
	if (READ_ONCE(rtp->kthread_ptr)) {
		struct rcu_synchronize rs[1];

		__wait_rcu_gp(false, 1, &rtp->call_func, rs);
		return;
	}
	rcu_tasks_one_gp(rtp, true);
}

static void rcu_barrier_tasks_generic_cb(struct rcu_head *rhp)
{
	struct rcu_tasks *rtp = container_of(rhp, struct rcu_tasks_percpu, barrier_q_head)->rtpp;

	if (atomic_dec_and_test(&rtp->barrier_q_count))
		complete(&rtp->barrier_q_completion);
}

static void rcu_barrier_tasks_generic(struct rcu_tasks *rtp)
{
	unsigned long flags, s = rcu_seq_snap(&rtp->barrier_q_seq);

	mutex_lock(&rtp->barrier_q_mutex);
	if (rcu_seq_done(&rtp->barrier_q_seq, s)) {
		smp_mb();
		mutex_unlock(&rtp->barrier_q_mutex);
		return;
	}
	rcu_seq_start(&rtp->barrier_q_seq);
	init_completion(&rtp->barrier_q_completion);
	atomic_set(&rtp->barrier_q_count, 2);
	int dequeue_limit = __atomic_load_n(&rtp->percpu_dequeue_lim, __ATOMIC_ACQUIRE);
	for (int cpu = 0; cpu < dequeue_limit; cpu++) {
		struct rcu_tasks_percpu *rtpcp = &rtp->rtpcpu[cpu];

		rtpcp->barrier_q_head.func = rcu_barrier_tasks_generic_cb;
		raw_spin_lock_irqsave(&rtpcp->lock, flags);
		if (rcu_segcblist_is_enabled(&rtpcp->cblist) && rcu_segcblist_entrain(&rtpcp->cblist, &rtpcp->barrier_q_head))
			atomic_inc(&rtp->barrier_q_count);
		raw_spin_unlock_irqrestore(&rtpcp->lock, flags);
	}
	if (atomic_add_return(-2, &rtp->barrier_q_count) == 0)
		complete(&rtp->barrier_q_completion);
	else if (READ_ONCE(rtp->kthread_ptr))
		wake_up(&rtp->cbs_wq);
	wait_for_completion(&rtp->barrier_q_completion);
	rcu_seq_end(&rtp->barrier_q_seq);
	mutex_unlock(&rtp->barrier_q_mutex);
}

/* Holdout-scanning wait shared by the classic and trace flavours. */
static void rcu_tasks_wait_gp(struct rcu_tasks *rtp)
{
	LIST_HEAD(holdouts);
	bool reported = false;

	set_tasks_gp_state(rtp, RTGS_PRE_WAIT_GP);
	rtp->pregp_func(&holdouts);
	set_tasks_gp_state(rtp, RTGS_SCAN_TASKLIST);
	if (rtp->pertask_func) {
		rcu_read_lock();
		for_each_task([rtp, &holdouts](struct task_struct *t) { rtp->pertask_func(t, &holdouts); });
		rcu_read_unlock();
	}
	set_tasks_gp_state(rtp, RTGS_POST_SCAN_TASKLIST);
	rtp->postscan_func(&holdouts);

	unsigned long lastreport = jiffies, lastinfo = jiffies;
	int rtsi = READ_ONCE(rcu_task_stall_info);
	int fract = rtp->init_fract;

	while (!list_empty(&holdouts)) {
		bool firstreport = true, needreport;
		int rtst;

		set_tasks_gp_state(rtp, RTGS_WAIT_SCAN_HOLDOUTS);
		schedule_timeout_idle(fract);
		if (fract < HZ)
			fract++;
		rtst = READ_ONCE(rcu_task_stall_timeout);
		needreport = rtst > 0 && time_after(jiffies, lastreport + rtst);
		if (needreport) {
			lastreport = jiffies;
			reported = true;
		}
		set_tasks_gp_state(rtp, RTGS_SCAN_HOLDOUTS);
		rtp->holdouts_func(&holdouts, needreport, &firstreport);
		if (rtsi > 0 && !reported && time_after(jiffies, lastinfo + rtsi)) {
			lastinfo = jiffies;
			rtsi = rtsi * rcu_task_stall_info_mult;
			pr_info("%s: %s grace period %lu is %lu jiffies old.\n", "rcu_tasks_wait_gp", rtp->kname,
				rtp->tasks_gp_seq, jiffies - rtp->gp_start);
		}
	}
	set_tasks_gp_state(rtp, RTGS_POST_GP);
	rtp->postgp_func(rtp);
}

/* ---- RCU Tasks: voluntary context switches ---- */

static struct rcu_tasks rcu_tasks;
static struct srcu_struct tasks_rcu_exit_srcu;

static void rcu_tasks_pregp_step(struct list_head *hop)
{
	synchronize_rcu();
}

static void rcu_tasks_pertask(struct task_struct *t, struct list_head *hop)
{
	if (t != current && READ_ONCE(t->on_rq) && !(t->flags & PF_IDLE) && READ_ONCE(t->__state) != TASK_DEAD) {
		t->rcu_tasks_nvcsw = READ_ONCE(t->nvcsw);
		WRITE_ONCE(t->rcu_tasks_holdout, true);
		list_add(&t->rcu_tasks_holdout_list, hop);
	}
}

static void rcu_tasks_postscan(struct list_head *hop)
{
	synchronize_srcu(&tasks_rcu_exit_srcu);
}

static void check_holdout_task(struct task_struct *t, bool needreport, bool *firstreport)
{
	if (!READ_ONCE(t->rcu_tasks_holdout) || t->rcu_tasks_nvcsw != READ_ONCE(t->nvcsw) ||
	    !READ_ONCE(t->on_rq)) {
		WRITE_ONCE(t->rcu_tasks_holdout, false);
		list_del_init(&t->rcu_tasks_holdout_list);
		return;
	}
	set_tsk_need_resched(t);	/* ask for a switch soon */
	if (!needreport)
		return;
	if (*firstreport) {
		pr_err("INFO: rcu_tasks detected stalls on tasks:\n");
		*firstreport = false;
	}
	pr_alert("%p: %c%c nvcsw: %lu/%lu holdout: %d idle_cpu: %d/%d\n", t, ".I"[!!(t->flags & PF_IDLE)], '.',
		 t->rcu_tasks_nvcsw, t->nvcsw, t->rcu_tasks_holdout, -1, task_cpu(t));
	pr_info("task:%-15.15s state:%#x pid:%d\n", t->comm, READ_ONCE(t->__state), t->pid);
}

static void check_all_holdout_tasks(struct list_head *hop, bool needreport, bool *firstreport)
{
	struct task_struct *t, *t1;

	list_for_each_entry_safe(t, t1, hop, rcu_tasks_holdout_list) {
		check_holdout_task(t, needreport, firstreport);
		cond_resched();
	}
}

static void rcu_tasks_postgp(struct rcu_tasks *rtp)
{
	synchronize_rcu();
}

/* From the scheduler's switch: a voluntary one is a quiescent state. */
extern "C" void rcu_tasks_qs(struct task_struct *t, bool preempt)
{
	if (!preempt && READ_ONCE(t->rcu_tasks_holdout))
		WRITE_ONCE(t->rcu_tasks_holdout, false);
	if (READ_ONCE(t->trc_reader_special) && !READ_ONCE(t->trc_reader_nesting))
		rcu_read_unlock_trace_special(t);
}

extern "C" void call_rcu_tasks(struct rcu_head *rhp, rcu_callback_t func)
{
	call_rcu_tasks_generic(rhp, func, &rcu_tasks);
}

extern "C" void synchronize_rcu_tasks(void)
{
	synchronize_rcu_tasks_generic(&rcu_tasks);
}

extern "C" void rcu_barrier_tasks(void)
{
	rcu_barrier_tasks_generic(&rcu_tasks);
}

extern "C" void exit_tasks_rcu_start(void)
{
	current->rcu_tasks_idx = (u8)__srcu_read_lock(&tasks_rcu_exit_srcu);
}

extern "C" void exit_tasks_rcu_stop(void)
{
	__srcu_read_unlock(&tasks_rcu_exit_srcu, current->rcu_tasks_idx);
}

extern "C" void exit_tasks_rcu_finish(void)
{
	exit_tasks_rcu_stop();
	struct task_struct *t = current;
	WRITE_ONCE(t->trc_reader_nesting, 0);
	if (READ_ONCE(t->trc_reader_special))
		rcu_read_unlock_trace_special(t);
}

/* ---- RCU Tasks Rude: a context switch on every online CPU ---- */

static struct rcu_tasks rcu_tasks_rude;

static int rcu_tasks_be_rude(void *unused)
{
	return 0;
}

static void rcu_tasks_rude_wait_gp(struct rcu_tasks *rtp)
{
	rtp->n_ipis += num_online_cpus();
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		if (!cpu_online(cpu))
			continue;
		if (stop_one_cpu(cpu, rcu_tasks_be_rude, nullptr) == -ENOENT)
			rtp->n_ipis_fails++;
	}
}

extern "C" void call_rcu_tasks_rude(struct rcu_head *rhp, rcu_callback_t func)
{
	call_rcu_tasks_generic(rhp, func, &rcu_tasks_rude);
}

extern "C" void synchronize_rcu_tasks_rude(void)
{
	synchronize_rcu_tasks_generic(&rcu_tasks_rude);
}

extern "C" void rcu_barrier_tasks_rude(void)
{
	rcu_barrier_tasks_generic(&rcu_tasks_rude);
}

/* ---- RCU Tasks Trace: explicit read-side sections ---- */

static struct rcu_tasks rcu_tasks_trace;
static atomic_t trc_n_readers_need_end;
static struct wait_queue_head trc_wait;

/* The outermost unlock of a reader that a grace period is waiting for. */
extern "C" void rcu_read_unlock_trace_special(struct task_struct *t)
{
	WRITE_ONCE(t->trc_reader_special, false);
	if (__atomic_exchange_n(&t->trc_holdout, false, __ATOMIC_SEQ_CST) &&
	    atomic_dec_and_test(&trc_n_readers_need_end))
		wake_up(&trc_wait);
}

static void trc_serialize(void *unused)
{
	smp_mb();
}

/* Every CPU's earlier stores, reader nesting counts included, are visible after this. */
static void rcu_tasks_trace_ipi_all(struct rcu_tasks *rtp)
{
	rtp->n_ipis += num_online_cpus();
	smp_call_function(trc_serialize, nullptr, 1);
	smp_mb();
}

static void rcu_tasks_trace_pregp_step(struct list_head *hop)
{
	atomic_set(&trc_n_readers_need_end, 1);
	rcu_tasks_trace_ipi_all(&rcu_tasks_trace);
	rcu_read_lock();
	for_each_task([](struct task_struct *t) {
		if (READ_ONCE(t->__state) == TASK_DEAD || t->trc_holdout)
			return;
		/* Mark first, then look: a reader leaving meanwhile sees the mark. */
		WRITE_ONCE(t->trc_reader_special, true);
		smp_mb();
		if (READ_ONCE(t->trc_reader_nesting) > 0) {
			atomic_inc(&trc_n_readers_need_end);
			WRITE_ONCE(t->trc_holdout, true);
			smp_mb();
			if (!READ_ONCE(t->trc_reader_nesting) &&
			    __atomic_exchange_n(&t->trc_holdout, false, __ATOMIC_SEQ_CST))
				atomic_dec(&trc_n_readers_need_end);
		} else {
			WRITE_ONCE(t->trc_reader_special, false);
		}
	});
	rcu_read_unlock();
}

static void rcu_tasks_trace_postscan(struct list_head *hop)
{
	/* Tasks exiting meanwhile cleared their state in exit_tasks_rcu_finish. */
}

static void check_all_holdout_tasks_trace(struct list_head *hop, bool needreport, bool *firstreport)
{
}

static void rcu_tasks_trace_postgp(struct rcu_tasks *rtp)
{
	int firstreport = 1;

	if (!atomic_dec_and_test(&trc_n_readers_need_end)) {
		for (;;) {
			set_tasks_gp_state(rtp, RTGS_WAIT_READERS);
			long tmo = READ_ONCE(rcu_task_stall_timeout);
			wait_event_idle_timeout_loop(&trc_wait, [] { return atomic_read(&trc_n_readers_need_end) == 0; },
						     tmo > 0 ? tmo : MAX_SCHEDULE_TIMEOUT);
			if (!atomic_read(&trc_n_readers_need_end))
				break;
			if (firstreport) {
				pr_err("INFO: rcu_tasks_trace detected stalls on tasks:\n");
				firstreport = 0;
			}
			rcu_read_lock();
			for_each_task([](struct task_struct *t) {
				if (READ_ONCE(t->trc_holdout))
					pr_alert("P%d: nesting: %d\n", t->pid, READ_ONCE(t->trc_reader_nesting));
			});
			rcu_read_unlock();
		}
	}
	rcu_tasks_trace_ipi_all(rtp);
}

extern "C" void call_rcu_tasks_trace(struct rcu_head *rhp, rcu_callback_t func)
{
	call_rcu_tasks_generic(rhp, func, &rcu_tasks_trace);
}

extern "C" void synchronize_rcu_tasks_trace(void)
{
	synchronize_rcu_tasks_generic(&rcu_tasks_trace);
}

extern "C" void rcu_barrier_tasks_trace(void)
{
	rcu_barrier_tasks_generic(&rcu_tasks_trace);
}

/* ---- set-up and diagnostics ---- */

static void rcu_tasks_init_one(struct rcu_tasks *rtp, const char *name, const char *kname,
			       rcu_tasks_gp_func_t gp_func, call_rcu_func_t call_func)
{
	init_waitqueue_head(&rtp->cbs_wq);
	raw_spin_lock_init(&rtp->cbs_gbl_lock);
	raw_spin_lock_init(&rtp->rtpcpu[0].lock);
	mutex_init(&rtp->tasks_gp_mutex);
	mutex_init(&rtp->barrier_q_mutex);
	rtp->barrier_q_seq = (0UL - 50UL) << RCU_SEQ_CTR_SHIFT;
	rtp->name = name;
	rtp->kname = kname;
	rtp->gp_func = gp_func;
	rtp->call_func = call_func;
	cblist_init_generic(rtp);
}

static long rcu_tasks_n_cbs(struct rcu_tasks *rtp)
{
	long n = 0;

	for (int cpu = 0; cpu < (int)nr_cpu_ids; cpu++)
		n += rcu_segcblist_n_cbs(&rtp->rtpcpu[cpu].cblist);
	return n;
}

static void show_rcu_tasks_generic_gp_kthread(struct rcu_tasks *rtp, const char *s)
{
	pr_info("%s: %s(%d) since %lu g:%lu i:%lu/%lu %c%c %s\n", rtp->kname, tasks_gp_state_getname(rtp),
		READ_ONCE(rtp->gp_state), jiffies - READ_ONCE(rtp->gp_jiffies), READ_ONCE(rtp->tasks_gp_seq),
		READ_ONCE(rtp->n_ipis_fails), READ_ONCE(rtp->n_ipis), ".k"[!!READ_ONCE(rtp->kthread_ptr)],
		".C"[rcu_tasks_n_cbs(rtp) > 0], s);
}

extern "C" void show_rcu_tasks_classic_gp_kthread(void) { show_rcu_tasks_generic_gp_kthread(&rcu_tasks, ""); }
extern "C" void show_rcu_tasks_rude_gp_kthread(void) { show_rcu_tasks_generic_gp_kthread(&rcu_tasks_rude, ""); }
extern "C" void show_rcu_tasks_trace_gp_kthread(void)
{
	char buf[64];

	snprintf(buf, sizeof(buf), "N%d h:%lu/%lu/%lu", atomic_read(&trc_n_readers_need_end), 0UL, 0UL, 0UL);
	show_rcu_tasks_generic_gp_kthread(&rcu_tasks_trace, buf);
}

extern "C" void show_rcu_tasks_gp_kthreads(void)
{
	show_rcu_tasks_classic_gp_kthread();
	show_rcu_tasks_rude_gp_kthread();
	show_rcu_tasks_trace_gp_kthread();
}

static void rcu_spawn_tasks_kthread_generic(struct rcu_tasks *rtp)
{
	if (kernel_thread(rcu_tasks_kthread, rtp, rtp->kname, 0) < 0)
		WARN_ONCE(1, "%s: Could not start %s grace-period kthread, OOM is now expected behavior\n", __func__,
			  rtp->name);
}

/* Early in boot, before any flavour is used: queues and hooks. */
static int __init rcu_tasks_init_early(void)
{
	rcu_tasks_init_one(&rcu_tasks, "RCU Tasks", "rcu_tasks", rcu_tasks_wait_gp, call_rcu_tasks);
	rcu_tasks.gp_sleep = HZ / 10;
	rcu_tasks.init_fract = HZ / 10;
	rcu_tasks.pregp_func = rcu_tasks_pregp_step;
	rcu_tasks.pertask_func = rcu_tasks_pertask;
	rcu_tasks.postscan_func = rcu_tasks_postscan;
	rcu_tasks.holdouts_func = check_all_holdout_tasks;
	rcu_tasks.postgp_func = rcu_tasks_postgp;

	rcu_tasks_init_one(&rcu_tasks_rude, "RCU Tasks Rude", "rcu_tasks_rude", rcu_tasks_rude_wait_gp,
			   call_rcu_tasks_rude);
	rcu_tasks_rude.gp_sleep = HZ / 10;

	rcu_tasks_init_one(&rcu_tasks_trace, "RCU Tasks Trace", "rcu_tasks_trace", rcu_tasks_wait_gp,
			   call_rcu_tasks_trace);
	rcu_tasks_trace.gp_sleep = 1;
	rcu_tasks_trace.init_fract = 1;
	rcu_tasks_trace.pregp_func = rcu_tasks_trace_pregp_step;
	rcu_tasks_trace.postscan_func = rcu_tasks_trace_postscan;
	rcu_tasks_trace.holdouts_func = check_all_holdout_tasks_trace;
	rcu_tasks_trace.postgp_func = rcu_tasks_trace_postgp;
	init_waitqueue_head(&trc_wait);
	return 0;
}
pure_initcall(rcu_tasks_init_early);

/* Kernel threads may end as soon as the early initcalls have run. */
static int __init rcu_tasks_exit_srcu_init(void)
{
	return init_srcu_struct(&tasks_rcu_exit_srcu);
}
early_initcall(rcu_tasks_exit_srcu_init);

static int __init rcu_init_tasks_generic(void)
{
	rcu_spawn_tasks_kthread_generic(&rcu_tasks);
	rcu_spawn_tasks_kthread_generic(&rcu_tasks_rude);
	rcu_spawn_tasks_kthread_generic(&rcu_tasks_trace);
	return 0;
}
core_initcall(rcu_init_tasks_generic);
