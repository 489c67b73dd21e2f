// SPDX-License-Identifier: GPL-2.0
/*
 * STAND-IN, to be replaced by the generic processor code (hot-plug state
 * machine, idle threads and cross-CPU calls): the least start-up of the
 * other processors and the least cross-CPU function calls that the x86
 * start and IPI code needs to run.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/llist.h>
#include <tarvo/percpu.h>
#include <tarvo/irqflags.h>
#include <tarvo/atomic.h>
#include <tarvo/err.h>

extern "C" struct task_struct *fork_idle(int cpu);

extern "C" {
unsigned int setup_max_cpus = NR_CPUS;
}

struct standin_csd {
	struct llist_node node;
	smp_call_func_t func;
	void *info;
	int done;
	bool owned;	/* freed by the handler: nobody waits */
};

static DEFINE_PER_CPU(struct llist_head, call_single_queue);

void generic_smp_call_function_single_interrupt(void)
{
	struct llist_node *list = llist_del_all(this_cpu_ptr(&call_single_queue));
	list = llist_reverse_order(list);
	while (list) {
		struct standin_csd *csd = container_of(list, struct standin_csd, node);
		list = list->next;
		csd->func(csd->info);
		if (csd->owned)
			kfree(csd);
		else
			__atomic_store_n(&csd->done, 1, __ATOMIC_RELEASE);
	}
}

static void queue_csd(int cpu, struct standin_csd *csd)
{
	llist_add(&csd->node, &per_cpu(call_single_queue, cpu));
}

static void csd_wait(struct standin_csd *csd)
{
	while (!__atomic_load_n(&csd->done, __ATOMIC_ACQUIRE))
		cpu_relax();
}

int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait)
{
	unsigned long flags;
	if (cpu == smp_processor_id()) {
		local_irq_save(flags);
		func(info);
		local_irq_restore(flags);
		return 0;
	}
	if ((unsigned int)cpu >= nr_cpu_ids || !cpu_online(cpu))
		return -ENXIO;
	struct standin_csd on_stack = {};
	struct standin_csd *csd = &on_stack;
	if (!wait) {
		csd = (struct standin_csd *)kzalloc(sizeof(*csd), GFP_ATOMIC);
		if (!csd)
			return -ENOMEM;
		csd->owned = true;
	}
	csd->func = func;
	csd->info = info;
	queue_csd(cpu, csd);
	arch_send_call_function_single_ipi(cpu);
	if (wait)
		csd_wait(csd);
	return 0;
}

void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait)
{
	unsigned int cpu, self = smp_processor_id();
	struct cpumask targets;
	cpumask_and(&targets, mask, cpu_online_mask);
	cpumask_clear_cpu(self, &targets);
	if (cpumask_empty(&targets))
		return;
	struct standin_csd *csds = (struct standin_csd *)kcalloc(nr_cpu_ids, sizeof(*csds), GFP_ATOMIC);
	if (!csds) {
		for_each_cpu(cpu, &targets)
			smp_call_function_single((int)cpu, func, info, wait);
		return;
	}
	for_each_cpu(cpu, &targets) {
		csds[cpu].func = func;
		csds[cpu].info = info;
		csds[cpu].owned = !wait;
		if (!wait) {
			struct standin_csd *c = (struct standin_csd *)kzalloc(sizeof(*c), GFP_ATOMIC);
			if (!c)
				continue;
			*c = csds[cpu];
			queue_csd((int)cpu, c);
		} else {
			queue_csd((int)cpu, &csds[cpu]);
		}
	}
	arch_send_call_function_ipi_mask(&targets);
	if (wait)
		for_each_cpu(cpu, &targets)
			csd_wait(&csds[cpu]);
	kfree(csds);
}

void smp_call_function(smp_call_func_t func, void *info, int wait)
{
	smp_call_function_many(cpu_online_mask, func, info, wait);
}

int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait)
{
	unsigned int cpu = smp_processor_id();
	if (!cpumask_test_cpu(cpu, mask))
		cpu = cpumask_first_and(mask, cpu_online_mask);
	if (cpu >= nr_cpu_ids)
		return -ENXIO;
	return smp_call_function_single((int)cpu, func, info, wait);
}

void on_each_cpu(smp_call_func_t func, void *info, int wait)
{
	unsigned long flags;
	smp_call_function(func, info, wait);
	local_irq_save(flags);
	func(info);
	local_irq_restore(flags);
}

void smp_init(void)
{
	unsigned int cpu;
	pr_info("smp: Bringing up secondary CPUs ...\n");
	for_each_present_cpu(cpu) {
		if (num_online_cpus() >= setup_max_cpus)
			break;
		if (cpu_online(cpu))
			continue;
		struct task_struct *idle = fork_idle((int)cpu);
		if (IS_ERR(idle)) {
			pr_err("SMP: fork_idle() failed for CPU %u\n", cpu);
			continue;
		}
		int err = __cpu_up(cpu, idle);
		if (err)
			pr_err("smp: CPU %u failed to come up (%d)\n", cpu, err);
	}
	unsigned int nodes = 1, cpus = num_online_cpus();
	pr_info("smp: Brought up %d node%s, %d CPU%s\n", nodes, nodes > 1 ? "s" : "", cpus, cpus > 1 ? "s" : "");
	smp_cpus_done(setup_max_cpus);
}
