// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler at its least: one run queue served round-robin, the idle
 * task when it is empty, and switching only where a task gives the
 * processor up. Classes, time slices and preemption come later.
 */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <tarvo/string.h>
#include <tarvo/irqflags.h>
#include <tarvo/rcupdate.h>
#include <asm/page_types.h>

extern "C" char init_thread_union[];
extern "C" struct task_struct *__switch_to_asm(struct task_struct *prev, struct task_struct *next);

struct task_struct init_task = {
	TASK_RUNNING, PF_KTHREAD | PF_IDLE, init_thread_union, {}, 0, 0, 120, 0, 0, 0,
	LIST_HEAD_INIT(init_task.run_list), LIST_HEAD_INIT(init_task.tasks), &init_task, "swapper/0",
};
struct task_struct *current_task = &init_task;
static LIST_HEAD(runqueue);

static_assert(__builtin_offsetof(struct task_struct, thread.sp) == TASK_threadsp);
static_assert(__builtin_offsetof(struct task_struct, stack) == TASK_stack);
static_assert(__builtin_offsetof(struct task_struct, thread.cr3) == TASK_cr3);

extern "C" struct task_struct *__switch_to(struct task_struct *prev, struct task_struct *next)
{
	current_task = next;
	return prev;
}

static void enqueue_task(struct task_struct *p)
{
	if (p->on_rq || p == &init_task)
		return;
	list_add_tail(&p->run_list, &runqueue);
	p->on_rq = 1;
}

static void dequeue_task(struct task_struct *p)
{
	if (!p->on_rq)
		return;
	list_del_init(&p->run_list);
	p->on_rq = 0;
}

extern "C" void schedule(void)
{
	unsigned long flags;
	local_irq_save(flags);
	struct task_struct *prev = current;

	rcu_note_context_switch(false);
	if (prev->__state == TASK_RUNNING) {
		if (prev->on_rq)
			list_move_tail(&prev->run_list, &runqueue);
	} else {
		dequeue_task(prev);
	}
	struct task_struct *next = list_empty(&runqueue) ? &init_task
							  : list_first_entry(&runqueue, struct task_struct, run_list);
	if (next != prev)
		__switch_to_asm(prev, next);
	local_irq_restore(flags);
}

extern "C" void schedule_preempt_disabled(void)
{
	schedule();
}

/* First thing a new task runs, on its own stack. */
extern "C" void schedule_tail(struct task_struct *prev)
{
	(void)prev;
	local_irq_enable();
}

extern "C" int wake_up_process(struct task_struct *p)
{
	unsigned long flags;
	local_irq_save(flags);
	int woke = p->__state != TASK_RUNNING || !p->on_rq;
	p->__state = TASK_RUNNING;
	enqueue_task(p);
	local_irq_restore(flags);
	return woke;
}

void wake_up_new_task(struct task_struct *p)
{
	p->__state = TASK_RUNNING;
	enqueue_task(p);
}

extern "C" void sched_init(void)
{
	init_task.on_rq = 0;
}

extern "C" int set_cpus_allowed_ptr(struct task_struct *p, const void *new_mask)
{
	return 0;
}

extern "C" void __noreturn cpu_startup_entry(int state)
{
	for (;;) {
		local_irq_disable();
		if (!list_empty(&runqueue)) {
			local_irq_enable();
			schedule();
			continue;
		}
		/* Nothing to run: rest until an interrupt may have changed that. */
		safe_halt();
	}
}

extern "C" void wait_for_completion(struct completion *x)
{
	unsigned long flags;
	local_irq_save(flags);
	while (!x->done) {
		dequeue_task(current);
		list_add_tail(&current->run_list, &x->waiters);
		current->__state = TASK_UNINTERRUPTIBLE;
		schedule();
	}
	if (x->done != ~0U)
		x->done--;
	local_irq_restore(flags);
}

static void complete_one(struct completion *x)
{
	if (list_empty(&x->waiters))
		return;
	struct task_struct *t = list_first_entry(&x->waiters, struct task_struct, run_list);
	list_del_init(&t->run_list);
	t->on_rq = 0;
	wake_up_process(t);
}

extern "C" void complete(struct completion *x)
{
	unsigned long flags;
	local_irq_save(flags);
	if (x->done != ~0U)
		x->done++;
	complete_one(x);
	local_irq_restore(flags);
}

extern "C" void complete_all(struct completion *x)
{
	unsigned long flags;
	local_irq_save(flags);
	x->done = ~0U;
	while (!list_empty(&x->waiters))
		complete_one(x);
	local_irq_restore(flags);
}
