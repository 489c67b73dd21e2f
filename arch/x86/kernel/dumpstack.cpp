// SPDX-License-Identifier: GPL-2.0
/* Stack dumps by frame pointer: every function keeps one. */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <asm/page_types.h>

static bool on_stack(unsigned long addr, unsigned long lo, unsigned long hi)
{
	return addr >= lo && addr + 16 <= hi;
}

extern "C" void dump_stack(void)
{
	unsigned long *fp = (unsigned long *)__builtin_frame_address(0);
	struct task_struct *tsk = current;
	unsigned long lo = (unsigned long)tsk->stack, hi = lo + THREAD_SIZE;

	pr_emerg("CPU: 0 PID: %d Comm: %.16s %s\n", tsk->pid, tsk->comm, print_tainted());
	pr_emerg("Call Trace:\n");
	for (int depth = 0; depth < 32 && on_stack((unsigned long)fp, lo, hi); depth++) {
		unsigned long ret = fp[1];
		if (!ret)
			break;
		pr_emerg(" %pB\n", (void *)ret);
		unsigned long *next = (unsigned long *)fp[0];
		if (next <= fp)
			break;
		fp = next;
	}
}
