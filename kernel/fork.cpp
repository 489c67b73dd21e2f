// SPDX-License-Identifier: GPL-2.0
/* Creating tasks: at its least, kernel threads with their own stacks. */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/futex.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/page.h>
#include <tarvo/irqflags.h>
#include <tarvo/posix-timers.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>

extern "C" void ret_from_fork(void);

static pid_t next_pid = 1;
static LIST_HEAD(task_list);

extern "C" void set_task_stack_end_magic(struct task_struct *tsk)
{
	*(unsigned long *)tsk->stack = STACK_END_MAGIC;
}

/* The frame __switch_to_asm pops on the first switch to a new task. */
struct fork_frame {
	unsigned long r15, r14, r13, r12, bx, bp;
	unsigned long ret_addr;
};

static struct task_struct *copy_process(int (*fn)(void *), void *arg, const char *name, unsigned long flags)
{
	struct task_struct *p = (struct task_struct *)kzalloc(sizeof(*p), GFP_KERNEL);
	if (!p)
		return ERR_PTR(-ENOMEM);
	p->stack = (void *)__get_free_pages(GFP_KERNEL, THREAD_SIZE_ORDER);
	if (!p->stack) {
		kfree(p);
		return ERR_PTR(-ENOMEM);
	}
	set_task_stack_end_magic(p);
	p->flags = PF_KTHREAD;
	p->real_parent = current;
	INIT_LIST_HEAD(&p->run_list);
	futex_init_task(p);
	/* Scheduling attributes come from the parent. */
	p->static_prio = current->static_prio;
	p->normal_prio = current->normal_prio;
	p->rt_priority = current->rt_priority;
	p->policy = current->policy;
	p->sched_reset_on_fork = current->sched_reset_on_fork;
	p->sched_cred_euid = current->sched_cred_euid;
	cpumask_copy(&p->cpus_mask, &current->cpus_mask);
	p->cpus_ptr = &p->cpus_mask;
	p->nr_cpus_allowed = current->nr_cpus_allowed;
	if (current->flags & PF_IDLE) {
		/* Children of the boot task may run anywhere. */
		cpumask_copy(&p->cpus_mask, cpu_possible_mask);
		p->nr_cpus_allowed = cpumask_weight(cpu_possible_mask);
		p->policy = SCHED_NORMAL;
		p->static_prio = p->normal_prio = DEFAULT_PRIO;
	}
	int err = dup_user_cpus_ptr(p, current, NUMA_NO_NODE);
	if (!err)
		err = sched_fork(flags, p);
	if (err) {
		release_user_cpus_ptr(p);
		free_pages((unsigned long)p->stack, THREAD_SIZE_ORDER);
		kfree(p);
		return ERR_PTR(err);
	}
	strscpy(p->comm, name, sizeof(p->comm));

	/* Room for a user register frame at the top, then the switch frame.
	 * The user frame says "no system call" until a user entry fills it. */
	struct pt_regs *user_regs = task_pt_regs(p);
	memset(user_regs, 0, sizeof(*user_regs));
	user_regs->orig_ax = -1;
	unsigned long top = (unsigned long)user_regs;
	struct fork_frame *frame = (struct fork_frame *)top - 1;
	memset(frame, 0, sizeof(*frame));
	frame->bx = (unsigned long)fn;
	frame->r12 = (unsigned long)arg;
	frame->ret_addr = (unsigned long)ret_from_fork;
	p->thread.sp = (unsigned long)frame;

	unsigned long irqf;
	local_irq_save(irqf);
	p->pid = p->tgid = next_pid++;
	list_add_tail(&p->tasks, &task_list);
	local_irq_restore(irqf);
	sched_cgroup_fork(p, nullptr);
	return p;
}

static int idle_never_runs(void *unused) { return 0; }

/* The idle task of another processor: built like a kernel thread, never
 * woken; the processor starts on its stack and enters its idle loop. */
extern "C" struct task_struct *fork_idle(int cpu)
{
	struct task_struct *p = copy_process(idle_never_runs, nullptr, "swapper", 0);
	if (IS_ERR(p))
		return p;
	init_idle(p, cpu);
	return p;
}

extern "C" pid_t kernel_thread(int (*fn)(void *), void *arg, const char *name, unsigned long flags)
{
	struct task_struct *p = copy_process(fn, arg, name, flags);
	if (IS_ERR(p))
		return (pid_t)PTR_ERR(p);
	wake_up_new_task(p);
	return p->pid;
}

/* A kernel thread that will turn into a user process by executing a
 * program; until then it is an ordinary kernel thread. */
extern "C" pid_t user_mode_thread(int (*fn)(void *), void *arg, unsigned long flags)
{
	struct task_struct *p = copy_process(fn, arg, "init", flags);
	if (IS_ERR(p))
		return (pid_t)PTR_ERR(p);
	p->flags &= ~PF_KTHREAD;
	wake_up_new_task(p);
	return p->pid;
}

extern "C" struct task_struct *find_task_by_pid_ns(pid_t nr, void *ns)
{
	struct task_struct *p;
	if (nr == 0)
		return &init_task;
	list_for_each_entry(p, &task_list, tasks)
		if (p->pid == nr)
			return p;
	return nullptr;
}

/* Calls fn for every task, in creation order. */
extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg)
{
	struct task_struct *p;
	fn(&init_task, arg);
	list_for_each_entry(p, &task_list, tasks)
		fn(p, arg);
}

extern "C" void exit_tasks_rcu_start(void);
extern "C" void exit_tasks_rcu_finish(void);
extern "C" void exit_rcu(void);

extern "C" void __noreturn do_exit(long code)
{
	struct task_struct *tsk = current;
	tsk->exit_code = (int)code;
	tsk->flags |= PF_EXITING;
	futex_exit_release(tsk);
	posix_cpu_timers_exit(tsk);
	exit_tasks_rcu_start();
	exit_tasks_rcu_finish();
	exit_rcu();
	local_irq_disable();
	tsk->__state = TASK_DEAD;
	schedule();
	BUG();
}

extern "C" void __noreturn kthread_exit_from_fn(int ret)
{
	do_exit(ret);
}
