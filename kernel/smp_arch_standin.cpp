// SPDX-License-Identifier: GPL-2.0
/*
 * STAND-IN, to be replaced: the architecture's processor start and stop,
 * its interrupt senders, and the idle-task fork, as the generic hot-plug
 * code calls them. All weak, so that the real ones take over as they land;
 * until then no secondary processor starts and calls stay local.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpu.h>
#include <tarvo/smp_call.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <asm/page_types.h>

extern "C" {

__weak int __cpu_up(unsigned int cpu, struct task_struct *tidle)
{
	return -ENOSYS;
}

__weak int __cpu_disable(void)
{
	return -ENOSYS;
}

__weak void __cpu_die(unsigned int cpu) {}
__weak void arch_smt_update(void) {}
__weak bool topology_is_primary_thread(unsigned int cpu) { return true; }
__weak bool topology_smt_supported(void) { return false; }
__weak void arch_send_call_function_single_ipi(int cpu) {}
__weak void arch_send_call_function_ipi_mask(const struct cpumask *mask) {}
__weak void smp_cpus_done(unsigned int max_cpus) {}
__weak void arch_disable_smp_support(void) {}

/* An idle task for a processor that has not started: a stack and the
 * scheduler's idle set-up, never queued. */
__weak struct task_struct *fork_idle(int cpu)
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
	INIT_LIST_HEAD(&p->run_list);
	INIT_LIST_HEAD(&p->tasks);
	p->real_parent = current;
	p->static_prio = p->normal_prio = p->prio = DEFAULT_PRIO;
	init_idle(p, cpu);
	return p;
}

}
