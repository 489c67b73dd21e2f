// SPDX-License-Identifier: GPL-2.0
/*
 * Task dumps for the log: one task's state line and stack, and every task
 * of a given state, as the panic path, the hung-task detector and the stall
 * reports print them.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/nmi.h>
#include <tarvo/rcupdate.h>
#include <asm/stacktrace.h>
#include "sched.h"

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);

static constexpr char task_state_letters[] = "RSDTtXZPI";

/* Index into the letters: the highest of the low seven state bits, with the
 * idle and lock-waiting forms folded onto the letters users know. */
unsigned int task_state_index(const struct task_struct *p)
{
	unsigned int state = READ_ONCE(p->__state);

	if (state & (TASK_RTLOCK_WAIT | TASK_FROZEN))
		state = TASK_UNINTERRUPTIBLE;
	if ((state & TASK_IDLE) == TASK_IDLE)
		return 8;
	state &= 0x7f;
	return state ? 1 + (unsigned int)__fls(state) : 0;
}

char task_state_to_char(const struct task_struct *p)
{
	return task_state_letters[task_state_index(p)];
}

void sched_show_task(struct task_struct *p)
{
	/* A task whose stack is gone has nothing left to show. */
	if (!p->stack)
		return;

	pr_info("task:%-15.15s state:%c", p->comm, task_state_to_char(p));
	if (task_is_running(p))
		pr_cont("  running task    ");
	struct task_struct *parent = p->real_parent;
	pr_cont(" stack:%-5lu pid:%-5d ppid:%-6d flags:0x%08lx\n", 0UL, p->pid,
		(READ_ONCE(p->__state) & TASK_DEAD) || !parent ? 0 : parent->pid,
		READ_ONCE(p->thread_info.flags));
	show_stack(p, nullptr, KERN_INFO);
}

namespace {
struct state_filter {
	unsigned int filter;
};
}

static bool state_filter_match(unsigned long filter, const struct task_struct *p)
{
	unsigned int state = READ_ONCE(p->__state);

	if (!filter)
		return true;
	if (!(state & filter))
		return false;
	/* Asked for the uninterruptible sleepers: the idle waiters are not. */
	if (filter == TASK_UNINTERRUPTIBLE && (state & TASK_NOLOAD))
		return false;
	return true;
}

static void show_one(struct task_struct *p, void *arg)
{
	auto *sf = static_cast<struct state_filter *>(arg);

	touch_nmi_watchdog();
	if (state_filter_match(sf->filter, p))
		sched_show_task(p);
}

void show_state_filter(unsigned int state_filter)
{
	struct state_filter sf = { state_filter };

	rcu_read_lock();
	for_each_task_call(show_one, &sf);
	rcu_read_unlock();
	if (!state_filter)
		sysrq_sched_debug_show();
}
