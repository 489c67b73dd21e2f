/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The scheduler's own header: run queues, the per-class sub-queues, the
 * class operation table and the helpers every class shares.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/spinlock.h>
#include <tarvo/rbtree.h>
#include <tarvo/cpumask.h>
#include <tarvo/bitmap.h>
#include <tarvo/irqflags.h>
#include <tarvo/bug.h>
#include <tarvo/printk.h>
#include <tarvo/ktime.h>
#include <tarvo/plist.h>
#include <tarvo/irq_work.h>
#include <tarvo/stop_machine.h>
#include <tarvo/hrtimer.h>
#include <tarvo/list.h>
#include <tarvo/atomic.h>
#include "sched_math.h"
#include "cpupri.h"
#include "cpudeadline.h"
#include <tarvo/stop_machine.h>
#include <tarvo/smp_call.h>
#include <tarvo/irq_work.h>
#include <tarvo/rcupdate.h>
#include <tarvo/sched/topology.h>
#include <tarvo/cpufreq.h>

#define SCHED_CAPACITY_SHIFT 10
#define SCHED_CAPACITY_SCALE (1L << SCHED_CAPACITY_SHIFT)
#define NICE_0_LOAD_SHIFT (SCHED_FIXEDPOINT_SHIFT + SCHED_FIXEDPOINT_SHIFT)
#define NICE_0_LOAD (1L << NICE_0_LOAD_SHIFT)
#define HZ 250
#ifndef TICK_NSEC
#define TICK_NSEC ((NSEC_PER_SEC + HZ / 2) / HZ)	/* as in jiffies.h */
#endif
#define BW_SHIFT 20
#define BW_UNIT (1 << BW_SHIFT)
#define RUNTIME_INF ((u64)~0ULL)
#define RETRY_TASK ((struct task_struct *)-1UL)

/* Enqueue, dequeue and wake flags. */
#define DEQUEUE_SLEEP 0x01
#define DEQUEUE_SAVE 0x02
#define DEQUEUE_MOVE 0x04
#define DEQUEUE_NOCLOCK 0x08
#define ENQUEUE_WAKEUP 0x01
#define ENQUEUE_RESTORE 0x02
#define ENQUEUE_MOVE 0x04
#define ENQUEUE_NOCLOCK 0x08
#define ENQUEUE_HEAD 0x10
#define ENQUEUE_REPLENISH 0x20
#define ENQUEUE_MIGRATED 0x40
#define WF_EXEC 0x02
#define WF_FORK 0x04
#define WF_TTWU 0x08
#define WF_SYNC 0x10
#define WF_MIGRATED 0x20

#define TASK_ON_RQ_QUEUED 1
#define TASK_ON_RQ_MIGRATING 2

/* Clock-update state. */
#define RQCF_REQ_SKIP 0x01
#define RQCF_ACT_SKIP 0x02
#define RQCF_UPDATED 0x04

struct rq;
struct rq_flags {
	unsigned long flags;
	unsigned int clock_update_flags;
};

/* Scheduler features: a table of named switches (see features.h). */
#define SCHED_FEAT(name, enabled) __SCHED_FEAT_##name,
enum {
#include "features.h"
	__SCHED_FEAT_NR,
};
#undef SCHED_FEAT
extern unsigned int sysctl_sched_features;
extern const char *const sched_feat_names[__SCHED_FEAT_NR];
#define sched_feat(x) (!!(sysctl_sched_features & (1U << __SCHED_FEAT_##x)))

struct cfs_rq {
	struct load_weight load;
	unsigned int nr_running;
	unsigned int h_nr_running;
	unsigned int idle_nr_running;
	unsigned int idle_h_nr_running;
	u64 exec_clock;
	u64 min_vruntime;
	struct rb_root_cached tasks_timeline;
	struct sched_entity *curr;
	struct sched_entity *next;
	struct sched_entity *last;
	struct sched_entity *skip;
	unsigned int nr_spread_over;
	struct sched_avg avg;
	struct rq *rq;
	int idle;

	/* Group scheduling: the group this queue belongs to and its place in
	 * the processor's list of queues that carry load. */
	struct task_group *tg;
	int on_list;
	struct list_head leaf_cfs_rq_list;
	unsigned long tg_load_avg_contrib;
	long propagate;
	long prop_runnable_sum;
	/* The queue's share of the top queue's load, refreshed once a jiffy. */
	unsigned long h_load;
	u64 last_h_load_update;
	struct sched_entity *h_load_next;
	struct {
		raw_spinlock_t lock;
		int nr;
		unsigned long load_avg;
		unsigned long util_avg;
		unsigned long runnable_avg;
	} removed;

	/* Bandwidth: the local slice and the throttled state. */
	int runtime_enabled;
	s64 runtime_remaining;
	u64 throttled_pelt_idle;
	u64 throttled_clock;
	u64 throttled_clock_pelt;
	u64 throttled_clock_pelt_time;
	int throttled;
	int throttle_count;
	struct list_head throttled_list;
};

/* A task group's quota of processor time per period, shared by its queues. */
struct cfs_bandwidth {
	raw_spinlock_t lock;
	ktime_t period;
	u64 quota;
	u64 runtime;
	u64 burst;
	u64 runtime_snap;
	s64 hierarchical_quota;
	u8 idle;
	u8 period_active;
	u8 slack_started;
	struct hrtimer period_timer;
	struct hrtimer slack_timer;
	struct list_head throttled_cfs_rq;
	int nr_periods;
	int nr_throttled;
	int nr_burst;
	u64 throttled_time;
	u64 burst_time;
};

struct autogroup;

/* A group of tasks sharing processor time: one fair queue and one entity per
 * processor (no entity for the root group). The control-group state that
 * will own a group is not here yet: groups are made and moved through the
 * functions below. */
struct task_group {
	struct sched_entity **se;
	struct cfs_rq **cfs_rq;
	unsigned long shares;
	int idle;
	atomic_long_t load_avg;
	struct rcu_head rcu;
	struct list_head list;
	struct task_group *parent;
	struct list_head siblings;
	struct list_head children;
	struct autogroup *autogroup;
	struct cfs_bandwidth cfs_bandwidth;
};

/* One list per real-time priority and a bitmap of the non-empty ones. */
struct rt_prio_array {
	DECLARE_BITMAP(bitmap, MAX_RT_PRIO + 1);
	struct list_head queue[MAX_RT_PRIO];
};

struct rt_bandwidth {
	raw_spinlock_t rt_runtime_lock;
	u64 rt_period;
	u64 rt_runtime;
};

struct rt_rq {
	struct rt_prio_array active;
	unsigned int rt_nr_running;
	unsigned int rr_nr_running;
	struct { int curr; int next; } highest_prio;
	unsigned int rt_nr_migratory;
	unsigned int rt_nr_total;
	int overloaded;
	int rt_queued;
	int rt_throttled;
	u64 rt_time;
	u64 rt_runtime;
	u64 rt_period_start;	/* run-queue clock at the start of the current period */
	raw_spinlock_t rt_runtime_lock;
	struct plist_head pushable_tasks;	/* queued, not running, may move: best first */
};

struct dl_bw {
	raw_spinlock_t lock;
	u64 bw;		/* admissible bandwidth per CPU, -1 for no limit */
	u64 total_bw;	/* admitted so far */
};

struct dl_rq {
	struct rb_root_cached root;
	unsigned int dl_nr_running;
	struct { u64 curr; u64 next; } earliest_dl;
	unsigned int dl_nr_migratory;
	int overloaded;
	struct rb_root_cached pushable_dl_tasks_root;
	u64 running_bw;
	u64 this_bw;
	u64 extra_bw;
	u64 max_bw;
	u64 bw_ratio;
};

struct perf_domain;

/*
 * One per partition of the processors: the partition's span and online
 * processors, real-time and deadline overload state, deadline bandwidth, the
 * priority maps and the energy model's performance domains. The default root
 * domain holds every processor that no partition claims.
 */
struct root_domain {
	int refcount;	/* attached run queues and holders; atomic */
	int rto_count;	/* processors with an overloaded real-time queue; atomic */
	struct rcu_head rcu;
	cpumask_t span;
	cpumask_t online;
	int overload;
	int overutilized;
	cpumask_t dlo_mask;
	int dlo_count;
	struct dl_bw dl_bw;
	struct cpudl cpudl;	/* earliest deadline of each processor */
	u64 visit_gen;
	struct irq_work rto_push_work;
	raw_spinlock_t rto_lock;
	int rto_loop;
	int rto_cpu;
	int rto_loop_next;
	int rto_loop_start;
	cpumask_t rto_mask;
	struct cpupri cpupri;	/* real-time priority of each processor */
	unsigned long max_cpu_capacity;
	struct perf_domain *pd;	/* published under RCU; null while energy-aware placement is off */
};
extern struct root_domain def_root_domain;

struct balance_callback {
	struct balance_callback *next;
	void (*func)(struct rq *rq);
};

struct rq {
	raw_spinlock_t __lock;
	unsigned int nr_running;
	unsigned int ttwu_pending;
	u64 nr_switches;
	struct cfs_rq cfs;
	struct rt_rq rt;
	struct dl_rq dl;
	unsigned long nr_uninterruptible;
	struct task_struct *curr;
	struct task_struct *idle;
	struct task_struct *stop;
	unsigned long next_balance;
	unsigned int clock_update_flags;
	u64 clock;
	u64 clock_task;
	u64 clock_pelt;
	unsigned long lost_idle_time;
	u64 clock_pelt_idle;
	u64 clock_idle;
	int nr_iowait;
	u64 last_seen_need_resched_ns;
	int ticks_without_resched;
	struct root_domain *rd;
	struct sched_domain *sd;	/* bottom of the attached domain tree, under RCU */
	unsigned long cpu_capacity;
	unsigned long cpu_capacity_orig;
	struct balance_callback *balance_callback;
	int cpu;
	int online;
	struct list_head cfs_tasks;
	struct sched_avg avg_rt;
	struct sched_avg avg_dl;
	u64 idle_stamp;
	u64 avg_idle;
	u64 max_idle_balance_cost;
	unsigned long calc_load_update;
	long calc_load_active;
	u64 hrtick_time;
	struct cpuidle_state *idle_state;	/* the idle state the processor rests in, or none */
	struct hrtimer hrtick_timer;	/* ends a slice between ticks (tick.cpp) */
	call_single_data_t hrtick_csd;
	struct sched_info rq_sched_info;
	unsigned long long rq_cpu_time;
	unsigned int yld_count;
	unsigned int sched_count;
	unsigned int sched_goidle;
	unsigned int ttwu_count;
	unsigned int ttwu_local;
	unsigned int nr_pinned;
	u64 tick_count;
	/* Pushing the running task away once it may move, and the hot-plug
	 * thread waiting for a dying processor to empty (core.cpp). */
	unsigned int push_busy;
	struct cpu_stop_work push_work;
	struct task_struct *hotplug_wait;
	/* Fair queues carrying load, children before parents. */
	struct list_head leaf_cfs_rq_list;
	struct list_head *tmp_alone_branch;
	/* Load balancing and wake-up placement (fair_balance.cpp). */
	int active_balance;		/* a push by the stopper is pending */
	int push_cpu;			/* where that push goes */
	struct cpu_stop_work active_balance_work;
	unsigned int nohz_flags;	/* kick bits, changed atomically */
	unsigned char nohz_idle_balance;	/* kick bits handed to the softirq */
	unsigned char idle_balance;	/* balancing while idle */
	unsigned int nohz_tick_stopped;
	unsigned int has_blocked_load;
	unsigned long last_blocked_load_update_tick;
	call_single_data_t nohz_csd;
	unsigned long misfit_task_load;
	unsigned int nr_numa_running;
	unsigned int nr_preferred_running;
	unsigned long wake_stamp;
	u64 wake_avg_idle;
};

extern struct rq runqueues[NR_CPUS];
#define cpu_rq(cpu) (&runqueues[(cpu)])
#define this_rq() cpu_rq(smp_processor_id())
#define task_rq(p) cpu_rq(task_cpu(p))
#define cpu_curr(cpu) (cpu_rq(cpu)->curr)

struct sched_class {
	void (*enqueue_task)(struct rq *rq, struct task_struct *p, int flags);
	void (*dequeue_task)(struct rq *rq, struct task_struct *p, int flags);
	void (*yield_task)(struct rq *rq);
	bool (*yield_to_task)(struct rq *rq, struct task_struct *p);
	void (*check_preempt_curr)(struct rq *rq, struct task_struct *p, int flags);
	struct task_struct *(*pick_next_task)(struct rq *rq);
	void (*put_prev_task)(struct rq *rq, struct task_struct *p);
	void (*set_next_task)(struct rq *rq, struct task_struct *p, bool first);
	int (*balance)(struct rq *rq, struct task_struct *prev, struct rq_flags *rf);
	int (*select_task_rq)(struct task_struct *p, int task_cpu, int flags);
	struct task_struct *(*pick_task)(struct rq *rq);
	void (*migrate_task_rq)(struct task_struct *p, int new_cpu);
	void (*task_woken)(struct rq *this_rq, struct task_struct *task);
	void (*set_cpus_allowed)(struct task_struct *p, const struct cpumask *newmask, u32 flags);
	void (*rq_online)(struct rq *rq);
	void (*rq_offline)(struct rq *rq);
	struct rq *(*find_lock_rq)(struct task_struct *p, struct rq *rq);
	void (*task_tick)(struct rq *rq, struct task_struct *p, int queued);
	void (*task_fork)(struct task_struct *p);
	void (*task_dead)(struct task_struct *p);
	void (*switched_from)(struct rq *this_rq, struct task_struct *task);
	void (*switched_to)(struct rq *this_rq, struct task_struct *task);
	void (*prio_changed)(struct rq *this_rq, struct task_struct *task, int oldprio);
	unsigned int (*get_rr_interval)(struct rq *rq, struct task_struct *task);
	void (*update_curr)(struct rq *rq);
	void (*task_change_group)(struct task_struct *p);
};

/* The five classes lie in this array, highest priority first. */
extern struct sched_class __sched_classes[5];
#define stop_sched_class (__sched_classes[0])
#define dl_sched_class (__sched_classes[1])
#define rt_sched_class (__sched_classes[2])
#define fair_sched_class (__sched_classes[3])
#define idle_sched_class (__sched_classes[4])
#define __sched_class_highest (&__sched_classes[0])
#define __sched_class_lowest (&__sched_classes[5])
#define for_class_range(class, _from, _to) for (class = (_from); class < (_to); class++)
#define for_each_class(class) for_class_range(class, __sched_class_highest, __sched_class_lowest)
#define sched_class_above(a, b) ((a) < (b))

void init_stop_class(struct sched_class *c);
void init_dl_class(struct sched_class *c);
void init_rt_class(struct sched_class *c);
void init_fair_class(struct sched_class *c);
void init_idle_class(struct sched_class *c);

static inline int fair_policy(int policy) { return policy == SCHED_NORMAL || policy == SCHED_BATCH; }
static inline int rt_policy(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }
static inline int dl_policy(int policy) { return policy == SCHED_DEADLINE; }
static inline int idle_policy(int policy) { return policy == SCHED_IDLE; }
static inline bool valid_policy(int policy)
{
	return idle_policy(policy) || fair_policy(policy) || rt_policy(policy) || dl_policy(policy);
}
static inline int rt_prio(int prio) { return prio < MAX_RT_PRIO; }
static inline int dl_prio(int prio) { return prio < MAX_DL_PRIO; }
static inline int rt_task(const struct task_struct *p) { return rt_prio(p->prio); }
static inline int dl_task(const struct task_struct *p) { return dl_prio(p->prio); }
static inline int task_has_rt_policy(const struct task_struct *p) { return rt_policy(p->policy); }
static inline int task_has_dl_policy(const struct task_struct *p) { return dl_policy(p->policy); }
static inline int task_has_idle_policy(const struct task_struct *p) { return idle_policy(p->policy); }
static inline int task_on_rq_queued(const struct task_struct *p) { return READ_ONCE(p->on_rq) == TASK_ON_RQ_QUEUED; }
static inline int task_on_rq_migrating(const struct task_struct *p) { return READ_ONCE(p->on_rq) == TASK_ON_RQ_MIGRATING; }
static inline int task_running(struct rq *rq, struct task_struct *p) { return p->on_cpu; }
static inline int task_current(struct rq *rq, struct task_struct *p) { return rq->curr == p; }
static inline bool sched_stop_runnable(struct rq *rq) { return rq->stop && task_on_rq_queued(rq->stop); }

/* Run-queue locking. */
static inline raw_spinlock_t *__rq_lockp(struct rq *rq) { return &rq->__lock; }
void raw_spin_rq_lock_nested(struct rq *rq, int subclass);
static inline void raw_spin_rq_lock(struct rq *rq) { raw_spin_rq_lock_nested(rq, 0); }
bool raw_spin_rq_trylock(struct rq *rq);
void raw_spin_rq_unlock(struct rq *rq);
static inline void raw_spin_rq_lock_irq(struct rq *rq) { local_irq_disable(); raw_spin_rq_lock(rq); }
static inline void raw_spin_rq_unlock_irq(struct rq *rq) { raw_spin_rq_unlock(rq); local_irq_enable(); }
static inline void lockdep_assert_rq_held(struct rq *rq) { }

static inline void rq_pin_lock(struct rq *rq, struct rq_flags *rf)
{
	rq->clock_update_flags &= (RQCF_REQ_SKIP | RQCF_ACT_SKIP);
	rf->clock_update_flags = 0;
}
static inline void rq_unpin_lock(struct rq *rq, struct rq_flags *rf)
{
	if (rq->clock_update_flags > RQCF_ACT_SKIP)
		rf->clock_update_flags = RQCF_UPDATED;
}
static inline void rq_repin_lock(struct rq *rq, struct rq_flags *rf)
{
	rq->clock_update_flags |= rf->clock_update_flags;
}
static inline void rq_lock_irqsave(struct rq *rq, struct rq_flags *rf)
{
	local_irq_save(rf->flags);
	raw_spin_rq_lock(rq);
	rq_pin_lock(rq, rf);
}
static inline void rq_unlock_irqrestore(struct rq *rq, struct rq_flags *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_rq_unlock(rq);
	local_irq_restore(rf->flags);
}
static inline void rq_lock(struct rq *rq, struct rq_flags *rf)
{
	raw_spin_rq_lock(rq);
	rq_pin_lock(rq, rf);
}
static inline void rq_unlock(struct rq *rq, struct rq_flags *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_rq_unlock(rq);
}
struct rq *__task_rq_lock(struct task_struct *p, struct rq_flags *rf);
struct rq *task_rq_lock(struct task_struct *p, struct rq_flags *rf);
static inline void __task_rq_unlock(struct rq *rq, struct rq_flags *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_rq_unlock(rq);
}
static inline void task_rq_unlock(struct rq *rq, struct task_struct *p, struct rq_flags *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_rq_unlock(rq);
	raw_spin_unlock_irqrestore(&p->pi_lock, rf->flags);
}
void double_rq_lock(struct rq *rq1, struct rq *rq2);
void double_rq_unlock(struct rq *rq1, struct rq *rq2);
int double_lock_balance(struct rq *this_rq, struct rq *busiest);
void double_unlock_balance(struct rq *this_rq, struct rq *busiest);

/* Lock guard for a task's queue: the C++ form of task_rq_lock/unlock. */
class [[nodiscard]] task_rq_guard {
public:
	explicit task_rq_guard(struct task_struct *p) : p_(p) { rq_ = task_rq_lock(p, &rf_); }
	~task_rq_guard() { task_rq_unlock(rq_, p_, &rf_); }
	task_rq_guard(const task_rq_guard &) = delete;
	task_rq_guard &operator=(const task_rq_guard &) = delete;
	struct rq *rq() const { return rq_; }
	struct rq_flags *rf() { return &rf_; }
private:
	struct task_struct *p_;
	struct rq *rq_;
	struct rq_flags rf_;
};

/* Clocks. */
void update_rq_clock(struct rq *rq);
/* The real-time and deadline utilisation averages; 1 when they changed. */
int update_rt_rq_load_avg(u64 now, struct rq *rq, int running);
int update_dl_rq_load_avg(u64 now, struct rq *rq, int running);
static inline u64 rq_clock(struct rq *rq) { return rq->clock; }
static inline u64 rq_clock_task(struct rq *rq) { return rq->clock_task; }
static inline u64 rq_clock_pelt(struct rq *rq) { return rq->clock_pelt - rq->lost_idle_time; }
static inline void rq_clock_skip_update(struct rq *rq) { rq->clock_update_flags |= RQCF_REQ_SKIP; }
static inline void rq_clock_cancel_skipupdate(struct rq *rq) { rq->clock_update_flags &= ~RQCF_REQ_SKIP; }

/* Counts and requests. */
void add_nr_running(struct rq *rq, unsigned int count);
void sub_nr_running(struct rq *rq, unsigned int count);
bool sched_can_stop_tick(struct rq *rq);
void resched_curr(struct rq *rq);
void check_preempt_curr(struct rq *rq, struct task_struct *p, int flags);
void activate_task(struct rq *rq, struct task_struct *p, int flags);
void deactivate_task(struct rq *rq, struct task_struct *p, int flags);
void enqueue_task(struct rq *rq, struct task_struct *p, int flags);
void dequeue_task(struct rq *rq, struct task_struct *p, int flags);
void queue_balance_callback(struct rq *rq, struct balance_callback *head, void (*func)(struct rq *rq));
void set_load_weight(struct task_struct *p, bool update_load);
void __setscheduler_prio(struct task_struct *p, int prio);
int sched_dynamic_mode(const char *str);
void sched_dynamic_update(int mode);
extern int preempt_dynamic_mode;
extern int scheduler_running;
void set_cpus_allowed_common(struct task_struct *p, const struct cpumask *new_mask, u32 flags);
void rq_attach_root(struct rq *rq, struct root_domain *rd);
void init_defrootdomain(void);
int init_rootdomain(struct root_domain *rd);
void sched_get_rd(struct root_domain *rd);
void sched_put_rd(struct root_domain *rd);
void set_rq_online(struct rq *rq);
void set_rq_offline(struct rq *rq);
void dl_clear_root_domain(struct root_domain *rd);

/* Scheduling domains (topology.cpp). */
extern struct mutex sched_domains_mutex;
extern bool sched_smp_initialized;
extern int sched_smt_present;	/* cores with two threads online */
int sched_init_domains(const struct cpumask *cpu_map);
int build_sched_domains(const struct cpumask *cpu_map, struct sched_domain_attr *attr);
void cpu_attach_domain(struct sched_domain *sd, struct root_domain *rd, int cpu);
void asym_cpu_capacity_scan(void);
bool dattrs_equal(struct sched_domain_attr *cur, int idx_cur, struct sched_domain_attr *new_, int idx_new);
void dirty_sched_domain_sysctl(int cpu);
void update_group_capacity(struct sched_domain *sd, int cpu);
extern "C" void sched_init_smp(void);
extern "C" int sched_cpu_activate(unsigned int cpu);
extern "C" int sched_cpu_deactivate(unsigned int cpu);

/* Walk a processor's domains from the bottom up; under RCU. */
#define for_each_domain(cpu, __sd) \
	for (__sd = rcu_dereference(cpu_rq(cpu)->sd); __sd; __sd = __sd->parent)

/* The highest domain of the processor that has the flag, below the first
 * that lacks it (flags shared with the child form a run from the bottom). */
static inline struct sched_domain *highest_flag_domain(int cpu, int flag)
{
	struct sched_domain *sd, *hsd = nullptr;
	for_each_domain(cpu, sd) {
		if (!(sd->flags & flag))
			break;
		hsd = sd;
	}
	return hsd;
}

static inline struct sched_domain *lowest_flag_domain(int cpu, int flag)
{
	struct sched_domain *sd;
	for_each_domain(cpu, sd)
		if (sd->flags & flag)
			break;
	return sd;
}

int nearest_push_target(const struct cpumask *mask, int task_cpu);

/* Energy-aware placement (energy model and estimates). */
struct em_perf_domain;
struct perf_domain {
	struct em_perf_domain *em_pd;
	struct perf_domain *next;
	struct rcu_head rcu;
};
extern int sched_energy_present;
extern bool sched_energy_update;
extern unsigned int sysctl_sched_energy_aware;
static inline bool sched_energy_enabled(void) { return READ_ONCE(sched_energy_present) != 0; }
bool build_perf_domains(const struct cpumask *cpu_map);
void sched_energy_set(bool has_eas);
void rebuild_sched_domains_energy(void);
void destroy_perf_domain_rcu(struct rcu_head *rp);
#define perf_domain_span(pd) (em_span_cpus((pd)->em_pd))

/* What one placement decision knows about a performance domain. */
struct energy_env {
	unsigned long task_busy_time;
	unsigned long pd_busy_time;
	unsigned long cpu_cap;
	unsigned long pd_cap;
};

unsigned long cpu_util_next(int cpu, struct task_struct *p, int dst_cpu);
unsigned long compute_energy(struct energy_env *eenv, struct perf_domain *pd, struct cpumask *pd_cpus,
			     struct task_struct *p, int dst_cpu);

/* Migration, push and hot plug (core.cpp). */
#define SCA_CHECK 0x01
#define SCA_MIGRATE_DISABLE 0x02
#define SCA_MIGRATE_ENABLE 0x04
#define SCA_USER 0x08
/* Narrows p to its mask within subset_mask (new_mask is scratch), remembering the user's mask. */
int restrict_cpus_allowed_ptr(struct task_struct *p, struct cpumask *new_mask, const struct cpumask *subset_mask);
#define MDF_PUSH 0x01	/* a push was asked for while migration was disabled */
static inline bool is_migration_disabled(const struct task_struct *p) { return p->migration_disabled; }
extern struct balance_callback balance_push_callback;
void set_task_cpu(struct task_struct *p, unsigned int new_cpu);
bool is_cpu_allowed(struct task_struct *p, int cpu);
struct task_struct *get_push_task(struct rq *rq);
int push_cpu_stop(void *arg);
struct rq *move_queued_task(struct rq *rq, struct rq_flags *rf, struct task_struct *p, int new_cpu);
void set_rq_online(struct rq *rq);
void set_rq_offline(struct rq *rq);
void sched_hotplug_init(void);
int dl_bw_check_overflow(int cpu);
extern "C" int select_fallback_rq(int cpu, struct task_struct *p);

/* Frequency scaling (cpufreq.cpp): the per-CPU governor hook, called with
 * the queue locked whenever the queue's utilisation changes. */
DECLARE_PER_CPU(struct update_util_data *, cpufreq_update_util_data);
static inline void cpufreq_update_util(struct rq *rq, unsigned int flags)
{
	struct update_util_data *data = READ_ONCE(per_cpu(cpufreq_update_util_data, rq->cpu));
	if (data)
		data->func(data, rq_clock(rq), flags);
}
/* Pressure stall accounting (psi.cpp), with the task's queue locked. */
void psi_enqueue(struct task_struct *p, int flags);
void psi_dequeue(struct task_struct *p, int flags);
void psi_ttwu_dequeue(struct task_struct *p);
void psi_sched_switch(struct task_struct *prev, struct task_struct *next, bool sleep);
extern "C" void psi_init(void);

/* Only the root fair queue's utilisation is the processor's. */
static inline void cfs_rq_util_change(struct cfs_rq *cfs_rq, unsigned int flags)
{
	if (&cfs_rq->rq->cfs == cfs_rq)
		cpufreq_update_util(cfs_rq->rq, flags);
}
enum cpu_util_type {
	FREQUENCY_UTIL,
	ENERGY_UTIL,
};
unsigned long effective_cpu_util(int cpu, unsigned long util_cfs, enum cpu_util_type type, struct task_struct *p);
/* The fair queue's utilisation, or its estimate when larger, within the capacity. */
static inline unsigned long cpu_util_cfs(int cpu)
{
	struct cfs_rq *cfs_rq = &cpu_rq(cpu)->cfs;
	unsigned long util = READ_ONCE(cfs_rq->avg.util_avg);
	if (sched_feat(UTIL_EST)) {
		unsigned long est = READ_ONCE(cfs_rq->avg.util_est.enqueued);
		if (est > util)
			util = est;
	}
	unsigned long cap = cpu_rq(cpu)->cpu_capacity_orig ? cpu_rq(cpu)->cpu_capacity_orig : SCHED_CAPACITY_SCALE;
	return util < cap ? util : cap;
}

static inline void put_prev_task(struct rq *rq, struct task_struct *prev)
{
	BUG_ON(rq->curr != prev);
	prev->sched_class->put_prev_task(rq, prev);
}
static inline void set_next_task(struct rq *rq, struct task_struct *next)
{
	next->sched_class->set_next_task(rq, next, false);
}

/* Fair class. */
extern unsigned int sysctl_sched_latency;
extern unsigned int sysctl_sched_min_granularity;
extern unsigned int sysctl_sched_idle_min_granularity;
extern unsigned int sysctl_sched_wakeup_granularity;
extern unsigned int sched_nr_latency;
extern unsigned int sysctl_sched_tunable_scaling;
extern unsigned int sysctl_sched_child_runs_first;
extern unsigned int sysctl_sched_migration_cost;
void init_cfs_rq(struct cfs_rq *cfs_rq);
u64 sched_slice(struct cfs_rq *cfs_rq, struct sched_entity *se);
void update_sysctl(void);
struct task_struct *pick_next_task_fair(struct rq *rq, struct task_struct *prev, struct rq_flags *rf);
void update_curr_fair_rq(struct rq *rq);
static inline struct task_struct *task_of(struct sched_entity *se) { return container_of(se, struct task_struct, se); }
void reweight_task(struct task_struct *p, int prio);
int sched_balance_newidle(struct rq *rq, struct rq_flags *rf);

/* Load balancing and wake-up placement (fair_balance.cpp). */
struct nohz_state {
	cpumask_t idle_cpus_mask;	/* processors whose tick is stopped */
	int nr_cpus;			/* their count, atomic */
	int has_blocked;		/* some of them may carry blocked load */
	int needs_update;		/* next_balance must be recomputed */
	unsigned long next_balance;	/* earliest next balance among them */
	unsigned long next_blocked;	/* next blocked-load update */
};
extern struct nohz_state nohz;
extern unsigned int sysctl_sched_nr_migrate;
extern unsigned long max_load_balance_interval;
static inline int cpu_of(struct rq *rq) { return rq->cpu; }
void set_task_cpu(struct task_struct *p, unsigned int new_cpu);
int select_task_rq_fair(struct task_struct *p, int prev_cpu, int wake_flags);
int balance_fair(struct rq *rq, struct task_struct *prev, struct rq_flags *rf);
void trigger_load_balance(struct rq *rq);
void update_blocked_averages(int cpu);
void update_max_interval(void);
void __update_idle_core(struct rq *rq);
void nohz_balance_exit_idle(struct rq *rq);
extern "C" void nohz_balance_enter_idle(int cpu);
extern "C" void nohz_run_idle_balance(int cpu);
void _nohz_idle_balance(struct rq *this_rq, unsigned int flags);
void init_sched_fair_balance(void);
void update_overutilized_status(struct rq *rq);

/* Real-time class. */
extern int sysctl_sched_rt_period;
extern int sysctl_sched_rt_runtime;
extern int sysctl_sched_rr_timeslice;
extern struct rt_bandwidth def_rt_bandwidth;
#define RR_TIMESLICE (100 * HZ / 1000)
void init_rt_rq(struct rt_rq *rt_rq);
void init_rt_bandwidth(struct rt_bandwidth *rt_b, u64 period, u64 runtime);
static inline u64 global_rt_period(void) { return (u64)sysctl_sched_rt_period * NSEC_PER_USEC; }
static inline u64 global_rt_runtime(void)
{
	if (sysctl_sched_rt_runtime < 0)
		return RUNTIME_INF;
	return (u64)sysctl_sched_rt_runtime * NSEC_PER_USEC;
}
void rt_period_tick(struct rq *rq);
void rto_push_irq_work_func(struct irq_work *work);

/* Deadline class. */
void init_dl_rq(struct dl_rq *dl_rq);
void init_dl_bw(struct dl_bw *dl_b);
void init_dl_entity(struct sched_dl_entity *dl_se);
void __setparam_dl(struct task_struct *p, const struct sched_attr *attr);
void __getparam_dl(struct task_struct *p, struct sched_attr *attr);
bool __checkparam_dl(const struct sched_attr *attr);
bool dl_param_changed(struct task_struct *p, const struct sched_attr *attr);
int sched_dl_overflow(struct task_struct *p, int policy, const struct sched_attr *attr);
void __dl_clear_params(struct task_struct *p);
void init_dl_inactive_task_timer(struct sched_dl_entity *dl_se);
/* The idle loop (idle.cpp). The polling flag tells wakers that the idle
 * loop watches need-resched and needs no interrupt. */
static inline void __current_set_polling(void) { set_thread_flag(TIF_POLLING_NRFLAG); }
static inline void current_clr_polling(void)
{
	clear_thread_flag(TIF_POLLING_NRFLAG);
	smp_mb();
}
/* Both return whether a reschedule is due, tested after the change (full barrier between). */
static inline bool current_set_polling_and_test(void)
{
	__current_set_polling();
	smp_mb();
	return need_resched();
}
static inline bool current_clr_polling_and_test(void)
{
	current_clr_polling();
	return need_resched();
}
struct cpuidle_state;
struct cpuidle_driver;
struct cpuidle_device;
void do_idle(void);
extern "C" void default_idle_call(void);
int call_cpuidle(struct cpuidle_driver *drv, struct cpuidle_device *dev, int next_state);
void cpu_idle_poll_ctrl(bool enable);
unsigned long cpu_idle_poll_count(int cpu);
extern int cpu_idle_force_poll;
void play_idle_precise(u64 duration_ns, u64 latency_ns);
void sched_idle_set_state(struct cpuidle_state *idle_state);
/* The tick's scheduler side (tick.cpp). */
void hrtick_start(struct rq *rq, u64 delay);
bool hrtick_enabled(struct rq *rq);
void hrtick_clear(struct rq *rq);
void hrtick_rq_init(struct rq *rq);
static inline bool hrtick_enabled_fair(struct rq *rq) { return sched_feat(HRTICK) && hrtick_enabled(rq); }
static inline bool hrtick_enabled_dl(struct rq *rq) { return sched_feat(HRTICK_DL) && hrtick_enabled(rq); }
void sched_tick_start(int cpu);
void sched_tick_stop(int cpu);
int sched_tick_offload_init(void);
void sched_tick_remote_counts(int cpu, unsigned long *runs, unsigned long *ticks);
int sched_tick_remote_state(int cpu);
u64 cpu_resched_latency(struct rq *rq);
void resched_latency_warn(int cpu, u64 latency);
extern int sysctl_resched_latency_warn_ms, sysctl_resched_latency_warn_once;
void dl_replenish_tick(struct rq *rq);
bool dl_has_throttled(struct rq *rq);
/* Wakes an idle processor whose tick may be stopped. */
void wake_up_nohz_cpu(int cpu);
extern unsigned int sysctl_sched_dl_period_max;
extern unsigned int sysctl_sched_dl_period_min;
static inline u64 to_ratio(u64 period, u64 runtime)
{
	if (runtime == RUNTIME_INF)
		return BW_UNIT;
	if (period == 0)
		return 0;
	return (runtime << BW_SHIFT) / period;
}
static inline int dl_bandwidth_enabled(void) { return sysctl_sched_rt_runtime >= 0; }
static inline int dl_time_before(u64 a, u64 b) { return (s64)(a - b) < 0; }
int dl_bw_alloc(int cpu, u64 dl_bw);
int dl_bw_free(int cpu, u64 dl_bw);
void dl_add_task_root_domain(struct task_struct *p);
extern "C" int dl_cpuset_cpumask_can_shrink(const struct cpumask *cur, const struct cpumask *trial);

/* Idle and stop. */
void sched_set_stop_task(int cpu, struct task_struct *stop);
struct task_struct *pick_next_task_idle(struct rq *rq);

/* Accounting. */
void account_process_tick(struct task_struct *p, int user_tick);
void calc_global_load_tick(struct rq *this_rq);
long calc_load_fold_active(struct rq *this_rq, long adjust);
void calc_load_migrate(struct rq *rq);
void calc_load_nohz_remote(struct rq *rq);
/* The global count folded so far, the next window's start, and the two side counters of tickless folds. */
extern long calc_load_tasks;
extern unsigned long calc_load_update;
extern long calc_load_nohz[2];
extern int calc_load_idx;
extern unsigned long avenrun[3];

/* Statistics switches. */
extern bool sched_schedstats;
static inline bool schedstat_enabled(void) { return sched_schedstats; }
#define schedstat_inc(var) do { if (schedstat_enabled()) { var++; } } while (0)
#define schedstat_add(var, amt) do { if (schedstat_enabled()) { var += (amt); } } while (0)
#define schedstat_set(var, val) do { if (schedstat_enabled()) { var = (val); } } while (0)

/* Time stand-ins until the timer subsystem provides jiffies to the scheduler. */
extern "C" u64 sched_clock(void);
unsigned long sched_jiffies(void);

/* Readable state (debug.cpp): show routines writing into a seq_file, or to
 * the kernel log when it is null. */
struct seq_file;
void sched_feat_show(struct seq_file *m);
void sched_dynamic_show(struct seq_file *m);
void *sched_debug_start(struct seq_file *file, loff_t *offset);
void *sched_debug_next(struct seq_file *file, void *data, loff_t *offset);
void sched_debug_stop(struct seq_file *file, void *data);
int sched_debug_show(struct seq_file *m, void *v);
int show_schedstat(struct seq_file *seq, void *v);
void sysrq_sched_debug_show(void);
void print_cfs_rq(struct seq_file *m, int cpu, struct cfs_rq *cfs_rq);
void print_cfs_stats(struct seq_file *m, int cpu);
void print_rt_rq(struct seq_file *m, int cpu, struct rt_rq *rt_rq);
void print_dl_rq(struct seq_file *m, int cpu, struct dl_rq *dl_rq);
void print_numa_stats(struct seq_file *m, int node, unsigned long tsf, unsigned long tpf, unsigned long gsf,
		      unsigned long gpf);
void proc_sched_show_task(struct task_struct *p, void *ns, struct seq_file *m);
void proc_sched_set_task(struct task_struct *p);

/* Task groups (core_group.cpp, fair_group.cpp, fair_bandwidth.cpp). */
#define ROOT_TASK_GROUP_LOAD NICE_0_LOAD
#define MIN_SHARES (1UL << 1)
#define MAX_SHARES (1UL << 18)
extern struct task_group root_task_group;
extern struct list_head task_groups;
extern raw_spinlock_t task_group_lock;
typedef int (*tg_visitor)(struct task_group *, void *);
int walk_tg_tree_from(struct task_group *from, tg_visitor down, tg_visitor up, void *data);
static inline int tg_nop(struct task_group *tg, void *data) { return 0; }
static inline int walk_tg_tree(tg_visitor down, tg_visitor up, void *data)
{
	return walk_tg_tree_from(&root_task_group, down, up, data);
}
struct task_group *sched_create_group(struct task_group *parent);
void sched_online_group(struct task_group *tg, struct task_group *parent);
int sched_release_group(struct task_group *tg);
void sched_destroy_group(struct task_group *tg);
void sched_move_task(struct task_struct *tsk);
int tg_set_cfs_bandwidth(struct task_group *tg, u64 period, u64 quota, u64 burst);
void sched_init_task_groups(void);
void sched_fork_group(struct task_struct *p);
extern bool sched_tg_unified_hierarchy;
static inline struct task_group *task_group(const struct task_struct *p)
{
	return p->sched_task_group ? p->sched_task_group : &root_task_group;
}

int alloc_fair_sched_group(struct task_group *tg, struct task_group *parent);
void free_fair_sched_group(struct task_group *tg);
void online_fair_sched_group(struct task_group *tg);
void unregister_fair_sched_group(struct task_group *tg);
void init_tg_cfs_entry(struct task_group *tg, struct cfs_rq *cfs_rq, struct sched_entity *se, int cpu,
		       struct sched_entity *parent);
int __sched_group_set_shares(struct task_group *tg, unsigned long shares);
int sched_group_set_shares(struct task_group *tg, unsigned long shares);
int sched_group_set_idle(struct task_group *tg, long idle);
void set_task_rq(struct task_struct *p, unsigned int cpu);

extern unsigned int sysctl_sched_cfs_bandwidth_slice;
void init_cfs_bandwidth(struct cfs_bandwidth *cfs_b);
void start_cfs_bandwidth(struct cfs_bandwidth *cfs_b);
void destroy_cfs_bandwidth(struct cfs_bandwidth *cfs_b);
void __refill_cfs_bandwidth_runtime(struct cfs_bandwidth *cfs_b);
void distribute_cfs_runtime(struct cfs_bandwidth *cfs_b);
bool throttle_cfs_rq(struct cfs_rq *cfs_rq);
void unthrottle_cfs_rq(struct cfs_rq *cfs_rq);
void cfs_bandwidth_usage_inc(void);
void cfs_bandwidth_usage_dec(void);
extern int __cfs_bandwidth_used;
static inline bool cfs_bandwidth_used(void) { return __atomic_load_n(&__cfs_bandwidth_used, __ATOMIC_RELAXED) > 0; }
static inline int cfs_rq_throttled(struct cfs_rq *cfs_rq) { return cfs_bandwidth_used() && cfs_rq->throttled; }
static inline int throttled_hierarchy(struct cfs_rq *cfs_rq) { return cfs_bandwidth_used() && cfs_rq->throttle_count; }
static inline struct cfs_bandwidth *tg_cfs_bandwidth(struct task_group *tg) { return &tg->cfs_bandwidth; }
