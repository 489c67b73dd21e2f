// SPDX-License-Identifier: GPL-2.0
/* Reading which system call another task sleeps in. */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/syscall_info.h>
#include <tarvo/thread_info.h>
#include <asm/ptrace.h>

static DECLARE_COMPLETION(sleeper_go);

static int sleeper(void *arg)
{
	wait_for_completion(&sleeper_go);
	return 0;
}

static void sleeping_tasks_report_their_call_and_arguments(struct ktest *t)
{
	struct syscall_info info;

	/* A kernel thread is in no system call. */
	KTEST_EXPECT_EQ(t, task_current_syscall(current, &info), 0);
	KTEST_EXPECT_EQ(t, info.data.nr, -1);

	reinit_completion(&sleeper_go);
	struct task_struct *k = kthread_create(sleeper, nullptr, "sc_sleeper");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (IS_ERR(k))
		return;
	wake_up_process(k);
	/* Woken but not yet off the processor's queue: running, so not readable. */
	if (READ_ONCE(k->__state) == TASK_RUNNING)
		KTEST_EXPECT_EQ(t, task_current_syscall(k, &info), -EAGAIN);
	unsigned long deadline = jiffies + 10 * HZ;
	while (READ_ONCE(k->__state) != TASK_UNINTERRUPTIBLE && time_before(jiffies, deadline))
		schedule_timeout_uninterruptible(1);
	KTEST_EXPECT_EQ(t, READ_ONCE(k->__state), (unsigned int)TASK_UNINTERRUPTIBLE);

	KTEST_EXPECT_EQ(t, task_current_syscall(k, &info), 0);
	KTEST_EXPECT_EQ(t, info.data.nr, -1);
	KTEST_EXPECT_EQ(t, info.data.args[0], 0ULL);

	/* As if it slept in a 64-bit call, then in a 32-bit one. */
	struct pt_regs *regs = task_pt_regs(k);
	regs->orig_ax = 7;
	regs->di = 1, regs->si = 2, regs->dx = 3, regs->r10 = 4, regs->r8 = 5, regs->r9 = 6;
	regs->bx = 0x1111111100000011UL, regs->cx = 12, regs->bp = 16, regs->sp = 0x7000, regs->ip = 0x401000;
	KTEST_EXPECT_EQ(t, task_current_syscall(k, &info), 0);
	KTEST_EXPECT_EQ(t, info.data.nr, 7);
	KTEST_EXPECT(t, info.data.args[0] == 1 && info.data.args[3] == 4 && info.data.args[5] == 6);
	KTEST_EXPECT(t, info.sp == 0x7000 && info.data.instruction_pointer == 0x401000);
	task_thread_info(k)->status |= TS_COMPAT;
	KTEST_EXPECT_EQ(t, task_current_syscall(k, &info), 0);
	KTEST_EXPECT(t, info.data.args[0] == 0x11 && info.data.args[1] == 12 && info.data.args[5] == 16);
	task_thread_info(k)->status &= ~TS_COMPAT;
	regs->orig_ax = -1;

	complete(&sleeper_go);
}

KTEST_SUITE(syscall_info, KTEST_CASE(sleeping_tasks_report_their_call_and_arguments));
