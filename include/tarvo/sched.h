/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>
#include <tarvo/thread_info.h>
#include <tarvo/rbtree.h>
#include <tarvo/plist.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/irq_work.h>
#include <tarvo/hrtimer.h>
#include <tarvo/restart_block.h>
#include <tarvo/sched/cputime.h>
#include <uapi/tarvo/sched.h>
#include <tarvo/sched/load.h>

#define TASK_RUNNING 0x00000000
#define TASK_INTERRUPTIBLE 0x00000001
#define TASK_UNINTERRUPTIBLE 0x00000002
#define __TASK_STOPPED 0x00000004
#define __TASK_TRACED 0x00000008
#define EXIT_DEAD 0x00000010
#define EXIT_ZOMBIE 0x00000020
#define TASK_PARKED 0x00000040
#define TASK_DEAD 0x00000080
#define TASK_WAKEKILL 0x00000100
#define TASK_WAKING 0x00000200
#define TASK_NOLOAD 0x00000400
#define TASK_NEW 0x00000800
#define TASK_RTLOCK_WAIT 0x00001000
#define TASK_FROZEN 0x00008000
#define TASK_KILLABLE (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
#define TASK_NORMAL (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)
#define TASK_REPORT_MAX 0x100

#define PF_IDLE 0x00000002
#define PF_EXITING 0x00000004
#define PF_IO_WORKER 0x00000010
#define PF_WQ_WORKER 0x00000020
#define PF_KTHREAD 0x00200000
#define PF_NO_SETAFFINITY 0x04000000

#define TASK_COMM_LEN 16
#define STACK_END_MAGIC 0x57AC6E9D

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400
#define CLONE_SIGHAND 0x00000800
#define CLONE_UNTRACED 0x00800000

/* Calls from outside [offset, offset + len) become SIGSYS while the byte
 * at selector (if any) says so. */
struct syscall_user_dispatch {
	char __user *selector;
	unsigned long offset;
	unsigned long len;
	bool on_dispatch;
};

struct thread_struct {
	unsigned long sp;
	unsigned long fsbase;
	unsigned long gsbase;
	unsigned long cr3;	/* page tables to run on; 0: the kernel's own */
};

/* Priorities: 0..99 real time (lower is more urgent), 100..139 nice -20..19. */
#define MAX_NICE 19
#define MIN_NICE -20
#define NICE_WIDTH (MAX_NICE - MIN_NICE + 1)
#define MAX_RT_PRIO 100
#define MAX_DL_PRIO 0
#define MAX_PRIO (MAX_RT_PRIO + NICE_WIDTH)
#define DEFAULT_PRIO (MAX_RT_PRIO + NICE_WIDTH / 2)
#define NICE_TO_PRIO(nice) ((nice) + DEFAULT_PRIO)
#define PRIO_TO_NICE(prio) ((prio) - DEFAULT_PRIO)
#define MAX_USER_RT_PRIO 100

struct sched_statistics {
	u64 wait_start, wait_max, wait_count, wait_sum;
	u64 iowait_count, iowait_sum;
	u64 sleep_start, sleep_max, sum_sleep_runtime;
	u64 block_start, block_max, sum_block_runtime;
	u64 exec_max, slice_max;
	u64 nr_migrations_cold, nr_failed_migrations_affine, nr_failed_migrations_running,
		nr_failed_migrations_hot, nr_forced_migrations;
	u64 nr_wakeups, nr_wakeups_sync, nr_wakeups_migrate, nr_wakeups_local, nr_wakeups_remote,
		nr_wakeups_affine, nr_wakeups_affine_attempts, nr_wakeups_passive, nr_wakeups_idle;
};

struct cfs_rq;
struct rt_rq;
struct sched_class;
struct task_group;
struct mm_struct;

struct sched_entity {
	struct load_weight load;
	struct rb_node run_node;
	struct list_head group_node;
	unsigned int on_rq;
	u64 exec_start;
	u64 sum_exec_runtime;
	u64 vruntime;
	u64 prev_sum_exec_runtime;
	u64 nr_migrations;
	int depth;
	struct sched_entity *parent;
	struct cfs_rq *cfs_rq;
	struct cfs_rq *my_q;
	unsigned long runnable_weight;
	struct sched_avg avg;
};

struct sched_rt_entity {
	struct list_head run_list;
	unsigned long timeout;
	unsigned long watchdog_stamp;
	unsigned int time_slice;
	unsigned short on_rq;
	unsigned short on_list;
	struct sched_rt_entity *back;
};

struct sched_dl_entity {
	struct rb_node rb_node;
	u64 dl_runtime;		/* maximum runtime per instance */
	u64 dl_deadline;	/* relative deadline */
	u64 dl_period;
	u64 dl_bw;		/* runtime / period, 20 fraction bits */
	u64 dl_density;		/* runtime / deadline, 20 fraction bits */
	s64 runtime;		/* remaining runtime of this instance */
	u64 deadline;		/* absolute deadline of this instance */
	unsigned int flags;
	unsigned int dl_throttled : 1, dl_yielded : 1, dl_non_contending : 1, dl_overrun : 1;
	struct list_head throttle_node;	/* on the queue's list while throttled */
	struct hrtimer dl_timer;	/* replenishment at the next period */
	struct hrtimer inactive_timer;	/* a blocked task's zero-lag time */
};

/* Queue-wait and run statistics kept per task and per queue. */
struct sched_info {
	unsigned long pcount;
	unsigned long long run_delay;
	unsigned long long last_arrival;
	unsigned long long last_queued;
};

struct task_struct {
	unsigned int __state;
	unsigned int flags;
	void *stack;
	struct thread_struct thread;	/* thread.sp is read by the switch code */
	pid_t pid;
	pid_t tgid;
	int prio;
	int on_rq;
	int exit_code;
	unsigned long stack_canary;
	struct list_head run_list;
	struct list_head tasks;
	struct task_struct *real_parent;
	char comm[TASK_COMM_LEN];

	/* Entry and exit (arch/x86/entry, kernel/entry). */
	struct thread_info thread_info;
	struct entry_sig_record sig_record;	/* until signal delivery exists */
	struct restart_block restart_block;	/* continuation of an interrupted call */
	/* What keeps the tick of a full-dynamic-tick processor running for this
	 * task, and (on the thread-group leader) for its whole group. */
	atomic_t tick_dep_mask;
	atomic_t group_tick_dep_mask;
	struct ring3_task *ring3;	/* test-only: a task of the ring-3 harness */
	struct mm_struct *mm;		/* the user address space; nullptr for kernel threads */
	struct syscall_user_dispatch syscall_dispatch;
	/* Read-copy update (kernel/rcu/): read-side nesting, and where a task
	 * that was switched out inside a read-side section is queued. */
	int rcu_read_lock_nesting;
	u8 rcu_read_unlock_special;	/* RCU_SPECIAL_* */
	bool rcu_blocks_gp;
	bool rcu_blocks_exp;	/* holds up the current expedited grace period */
	struct list_head rcu_node_entry;
	struct rcu_node *rcu_blocked_node;
	/* Tasks RCU flavours (kernel/rcu/tasks.cpp). */
	unsigned long rcu_tasks_nvcsw;
	bool rcu_tasks_holdout;
	u8 rcu_tasks_idx;
	struct list_head rcu_tasks_holdout_list;
	int trc_reader_nesting;	/* Tasks Trace read side */
	bool trc_reader_special;
	bool trc_holdout;
	/* membarrier (kernel/sched/membarrier.cpp): registration state of the
	 * thread group's address space, kept on the group leader until address
	 * spaces exist. */
	int membarrier_state;
	/* Priority inheritance (kernel/locking/rtmutex.cpp): the top waiters of
	 * the rt mutexes this task owns, and the waiter it is blocked on. */
	struct rb_root_cached pi_waiters;
	struct rt_mutex_waiter *pi_blocked_on;
	/* Futexes (kernel/futex/): the robust list, the PI states this task
	 * owns, and the exit state PI lockers synchronise with. */
	struct robust_list_head __user *robust_list;
	struct compat_robust_list_head __user *compat_robust_list;
	struct list_head pi_state_list;
	struct futex_pi_state *pi_state_cache;
	unsigned int futex_state;
	struct mutex futex_exit_mutex;
	/* Scheduler (kernel/sched/). */
	raw_spinlock_t pi_lock;
	int on_cpu;
	int cpu;
	int wake_cpu;
	int recent_used_cpu;
	int static_prio;
	int normal_prio;
	unsigned int rt_priority;
	unsigned int policy;
	int nr_cpus_allowed;
	const struct sched_class *sched_class;
	struct sched_entity se;
	struct sched_rt_entity rt;
	/* Fair group scheduling: the group the task runs in, and the group its
	 * control-group state names (read when it is moved). */
	struct task_group *sched_task_group;
	struct task_group *sched_cgroup_tg;
	struct sched_dl_entity dl;
	struct sched_statistics stats;
	struct sched_info sched_info;
	const cpumask_t *cpus_ptr;
	cpumask_t cpus_mask;
	/* The set user space asked for, kept while the kernel narrowed cpus_mask; else none. */
	cpumask_t *user_cpus_ptr;
	unsigned short migration_disabled;
	/* Wake-up placement and balancing (kernel/sched/fair_balance.cpp). */
	unsigned int wakee_flips;
	unsigned long wakee_flip_decay_ts;
	struct task_struct *last_wakee;
	unsigned char sched_task_hot;	/* moved while cache hot: counted on detach */
	unsigned int sched_reset_on_fork : 1;
	unsigned int sched_contributes_to_load : 1;
	unsigned int in_iowait : 1;
	unsigned long nvcsw, nivcsw;
	u64 utime, stime, gtime;
	struct prev_cputime prev_cputime;	/* the last reported split of utime and stime */
	struct vtime vtime;	/* time since the last kernel/user/guest/idle change */
	u64 start_time;
	struct task_struct *pi_top_task;
	struct list_head preempt_notifiers;
	struct list_head wake_q_next_list;	/* unused slot kept for wake_q users */
	struct wake_q_node { struct wake_q_node *next; } wake_q;
	/* Remote wake-up: the node on the target's call queue, and whether that wake-up moved the task. */
	struct __call_single_node wake_entry;
	unsigned int sched_remote_wakeup : 1;
	/* References held by wake lists and other short-lived users. */
	int usage;
	unsigned int sched_cred_euid;	/* stand-in for credentials: the owner of this task */
	/* Real-time and deadline push/pull, migration-disabled sections and
	 * waited-for affinity changes (kernel/sched/rt.cpp, deadline.cpp, core.cpp). */
	struct plist_node pushable_tasks;
	struct rb_node pushable_dl_tasks;
	struct set_affinity_pending *migration_pending;
	unsigned short migration_flags;
	/* Hung-task detector (kernel/hung_task.cpp): the switch count when last
	 * seen, and the jiffies when it last changed. */
	unsigned long last_switch_count;
	unsigned long last_switch_time;
	/* Pressure stall accounting (kernel/sched/psi.cpp): the states this
	 * task counts in, and whether it is inside a memory stall section. */
	unsigned int psi_flags;
	unsigned int in_memstall : 1;
	/* Direct compaction in progress: a block of the wanted order freed by
	 * this task is handed to it instead of the free lists. */
	struct capture_control *capture_control;
};


extern struct task_struct init_task;
DECLARE_PER_CPU(struct task_struct *, current_task);
extern struct task_struct *kthreadd_task;

static __always_inline struct task_struct *get_current(void) { return this_cpu_read(current_task); }
#define current get_current()

static inline struct thread_info *task_thread_info(struct task_struct *t) { return &t->thread_info; }
#define current_thread_info() task_thread_info(current)
static inline void set_tsk_thread_flag(struct task_struct *t, int flag) { set_bit(flag, &t->thread_info.flags); }
static inline void clear_tsk_thread_flag(struct task_struct *t, int flag) { clear_bit(flag, &t->thread_info.flags); }
static inline bool test_tsk_thread_flag(struct task_struct *t, int flag) { return test_bit(flag, &t->thread_info.flags); }
#define set_thread_flag(f) set_tsk_thread_flag(current, f)
#define clear_thread_flag(f) clear_tsk_thread_flag(current, f)
#define test_thread_flag(f) test_tsk_thread_flag(current, f)
static inline void set_tsk_need_resched(struct task_struct *t) { set_tsk_thread_flag(t, TIF_NEED_RESCHED); }
static inline bool need_resched(void) { return test_thread_flag(TIF_NEED_RESCHED); }
static inline pid_t current_pid(void) { return current ? current->pid : 0; }

extern "C" {
void sched_init(void);
void sched_init_smp(void);
void schedule(void);
void schedule_preempt_disabled(void);
int wake_up_process(struct task_struct *p);
void set_current_state_fn(unsigned int state);
__noreturn void cpu_startup_entry(int state);
__noreturn void do_exit(long code);
pid_t kernel_thread(int (*fn)(void *), void *arg, const char *name, unsigned long flags);
pid_t user_mode_thread(int (*fn)(void *), void *arg, unsigned long flags);
struct task_struct *find_task_by_pid_ns(pid_t nr, void *ns);
int set_cpus_allowed_ptr(struct task_struct *p, const void *new_mask);
int kthreadd(void *unused);
void set_task_stack_end_magic(struct task_struct *tsk);
}

#define set_current_state(state) __atomic_store_n(&current->__state, (state), __ATOMIC_SEQ_CST)
#define __set_current_state(state) WRITE_ONCE(current->__state, (state))
#define set_special_state(state) set_current_state(state)
#define task_is_running(task) (READ_ONCE((task)->__state) == TASK_RUNNING)

/* The reschedule request of a task lives in its entry flags word. */
static inline void clear_tsk_need_resched(struct task_struct *t) { clear_tsk_thread_flag(t, TIF_NEED_RESCHED); }
static inline bool test_tsk_need_resched(struct task_struct *t) { return test_tsk_thread_flag(t, TIF_NEED_RESCHED); }

static inline unsigned int task_cpu(const struct task_struct *p) { return READ_ONCE(p->cpu); }
static inline int task_nice(const struct task_struct *p) { return PRIO_TO_NICE(p->static_prio); }
static inline bool is_idle_task(const struct task_struct *p) { return p->flags & PF_IDLE; }

extern "C" {
void scheduler_tick(void);
void sched_tick(void);
int wake_up_state(struct task_struct *p, unsigned int state);
int try_to_wake_up(struct task_struct *p, unsigned int state, int wake_flags);
void wake_up_new_task(struct task_struct *p);
int sched_fork(unsigned long clone_flags, struct task_struct *p);
void sched_post_fork(struct task_struct *p);
void sched_cgroup_fork(struct task_struct *p, void *kargs);
void sched_exec(void);
void init_idle(struct task_struct *idle, int cpu);
void schedule_idle(void);
void preempt_schedule(void);
void preempt_schedule_notrace(void);
void preempt_schedule_irq(void);
void io_schedule(void);
long io_schedule_timeout(long timeout);
int io_schedule_prepare(void);
void io_schedule_finish(int token);
int __cond_resched(void);
int _cond_resched(void);
void set_user_nice(struct task_struct *p, long nice);
int can_nice(const struct task_struct *p, long nice);
int task_prio(const struct task_struct *p);
int idle_cpu(int cpu);
struct rq;
/* The tick stopped on this idle processor: it joins the idle balancing set. */
void nohz_balance_enter_idle(int cpu);
struct task_struct *idle_task(int cpu);
int task_curr(const struct task_struct *p);
unsigned int nr_running(void);
u64 nr_context_switches(void);
unsigned int nr_iowait(void);
unsigned int nr_iowait_cpu(int cpu);
bool single_task_running(void);
int sched_setscheduler(struct task_struct *p, int policy, const struct sched_param *param);
int sched_setscheduler_nocheck(struct task_struct *p, int policy, const struct sched_param *param);
int sched_setattr(struct task_struct *p, const struct sched_attr *attr);
int sched_setattr_nocheck(struct task_struct *p, const struct sched_attr *attr);
void sched_set_fifo(struct task_struct *p);
void sched_set_fifo_low(struct task_struct *p);
void sched_set_normal(struct task_struct *p, int nice);
/* Log dumps: one task's state and stack; every task whose state shares a
 * bit with the filter (0: all of them, then the run queues). */
void sched_show_task(struct task_struct *p);
void show_state_filter(unsigned int state_filter);
unsigned int task_state_index(const struct task_struct *p);
char task_state_to_char(const struct task_struct *p);
long sched_setaffinity(pid_t pid, const struct cpumask *new_mask);
long sched_getaffinity(pid_t pid, struct cpumask *mask);
void yield(void);
long do_sched_yield(void);
int yield_to(struct task_struct *p, bool preempt);
void resched_cpu(int cpu);
bool preempt_model_none(void);
bool preempt_model_voluntary(void);
bool preempt_model_full(void);
u64 sched_clock_cpu(int cpu);
u64 running_clock(void);
void sched_clock_init(void);
void sched_clock_init_late(void);
void sched_clock_tick(void);
void clear_sched_clock_stable(void);
int sched_clock_stable(void);
u64 task_sched_runtime(struct task_struct *p);
/* Sections in which the current task may be preempted but stays on this processor. */
void migrate_disable(void);
void migrate_enable(void);
void do_set_cpus_allowed(struct task_struct *p, const struct cpumask *new_mask);
/* The user's requested mask across kernel restrictions: copied at fork, freed at teardown. */
int dup_user_cpus_ptr(struct task_struct *dst, struct task_struct *src, int node);
void release_user_cpus_ptr(struct task_struct *p);
/* Narrow p to the processors that can run its code, and give it back the user's mask. */
void force_compatible_cpus_allowed_ptr(struct task_struct *p);
void relax_compatible_cpus_allowed_ptr(struct task_struct *p);
int __sched_setaffinity(struct task_struct *p, const struct cpumask *mask);
int dl_task_check_affinity(struct task_struct *p, const struct cpumask *mask);
int cpuset_cpumask_can_shrink(const struct cpumask *cur, const struct cpumask *trial);
/* NUMA placement: move p to a processor, or exchange the processors of two tasks. */
int migrate_task_to(struct task_struct *p, int target_cpu);
int migrate_swap(struct task_struct *cur, struct task_struct *p, int target_cpu, int curr_cpu);
int task_can_attach(struct task_struct *p, const struct cpumask *cs_effective_cpus);
}
/* The root domains were rebuilt: admitted deadline bandwidth is counted again. */
void dl_rebuild_root_domains(void);
extern "C" {
void calc_global_load(void);
/* The tick of this processor stops or restarts: its load is folded aside meanwhile. */
void calc_load_nohz_start(void);
void calc_load_nohz_stop(void);
void get_avenrun(unsigned long *loads, unsigned long offset, int shift);
long schedule_timeout(long timeout);
/* Sends the reschedule interrupt to the processor p runs on, if that is another one. */
void kick_process(struct task_struct *p);
void wake_up_if_idle(int cpu);
/* Waits until p is off every processor in match_state (0: any); 0 if the state changed. */
unsigned long wait_task_inactive(struct task_struct *p, unsigned int match_state);
int task_call_func(struct task_struct *p, int (*func)(struct task_struct *, void *), void *arg);
}
#define cond_resched() _cond_resched()

static inline void get_task_comm_copy(char *buf, const struct task_struct *t)
{
	for (int i = 0; i < TASK_COMM_LEN; i++)
		buf[i] = t->comm[i];
}
