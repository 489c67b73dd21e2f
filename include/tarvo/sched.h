/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>
#include <tarvo/thread_info.h>

#define TASK_RUNNING 0x00000000
#define TASK_INTERRUPTIBLE 0x00000001
#define TASK_UNINTERRUPTIBLE 0x00000002
#define TASK_DEAD 0x00000080

#define PF_IDLE 0x00000002
#define PF_EXITING 0x00000004
#define PF_KTHREAD 0x00200000
#define PF_NO_SETAFFINITY 0x04000000

#define TASK_COMM_LEN 16
#define STACK_END_MAGIC 0x57AC6E9D

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400
#define CLONE_SIGHAND 0x00000800
#define CLONE_UNTRACED 0x00800000

struct thread_struct {
	unsigned long sp;
	unsigned long fsbase;
	unsigned long gsbase;
	unsigned long cr3;	/* page tables to run on; 0: the kernel's own */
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
	struct ring3_task *ring3;	/* test-only: a task of the ring-3 harness */
	/* Read-copy update (kernel/rcu/): read-side nesting, and where a task
	 * that was switched out inside a read-side section is queued. */
	int rcu_read_lock_nesting;
	u8 rcu_read_unlock_special;	/* RCU_SPECIAL_* */
	bool rcu_blocks_gp;
	struct list_head rcu_node_entry;
	struct rcu_node *rcu_blocked_node;
	/* membarrier (kernel/sched/membarrier.cpp): registration state of the
	 * thread group's address space, kept on the group leader until address
	 * spaces exist. */
	int membarrier_state;
};


extern struct task_struct init_task;
extern struct task_struct *current_task;
extern struct task_struct *kthreadd_task;

static __always_inline struct task_struct *get_current(void) { return current_task; }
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
static inline pid_t current_pid(void) { return current_task ? current_task->pid : 0; }

extern "C" {
void sched_init(void);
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

#define set_current_state(state) (current->__state = (state))
#define __set_current_state(state) (current->__state = (state))

static inline void get_task_comm_copy(char *buf, const struct task_struct *t)
{
	for (int i = 0; i < TASK_COMM_LEN; i++)
		buf[i] = t->comm[i];
}
