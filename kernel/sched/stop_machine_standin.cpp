// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in, to be replaced by the stopper threads (kernel/stop_machine.cpp):
 * runs the function at once when it is for this processor, with
 * preemption off; other processors are not reached.
 */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>

extern "C" __attribute__((weak)) int stop_one_cpu(unsigned int cpu, int (*fn)(void *arg), void *arg)
{
	if (cpu != smp_processor_id())
		return -ENOENT;
	preempt_disable();
	int ret = fn(arg);
	preempt_enable();
	return ret;
}
