// SPDX-License-Identifier: GPL-2.0
/*
 * Cross-processor function calls. Every processor has a lock-less queue of
 * call descriptors, interrupt work and remote wake-ups; many push, only the
 * owner drains, and only the push that finds the queue empty sends the
 * interrupt. A descriptor's lock bit is the whole handshake: the requester
 * sets it, the target clears it with a release store (after the call for a
 * waited call, before it for an asynchronous one, so the function may reuse
 * the descriptor).
 */
#include <tarvo/kernel.h>
#include <tarvo/smp.h>
#include <tarvo/cpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/preempt.h>
#include <tarvo/irqflags.h>
#include <tarvo/hardirq.h>
#include <tarvo/softirq.h>
#include <tarvo/slab.h>
#include <tarvo/llist.h>
#include <tarvo/mm.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/nodemask.h>
#include <tarvo/moduleparam.h>
#include <asm/processor.h>

unsigned int setup_max_cpus = NR_CPUS;

struct call_function_data {
	call_single_data_t *csd;	/* one per target processor */
	cpumask_var_t cpumask;
	cpumask_var_t cpumask_ipi;
};

static DEFINE_PER_CPU_ALIGNED(struct call_function_data, cfd_data);
static DEFINE_PER_CPU(struct llist_head, call_single_queue);
static DEFINE_PER_CPU(call_single_data_t, csd_data);

/* Remote wake-ups, when the scheduler queues them here. */
extern "C" __weak void sched_ttwu_pending(void *arg);

extern "C" int smpcfd_prepare_cpu(unsigned int cpu)
{
	struct call_function_data *cfd = &per_cpu(cfd_data, cpu);

	if (!zalloc_cpumask_var_node(&cfd->cpumask, GFP_KERNEL, cpu_to_node(cpu)))
		return -ENOMEM;
	if (!zalloc_cpumask_var_node(&cfd->cpumask_ipi, GFP_KERNEL, cpu_to_node(cpu))) {
		free_cpumask_var(cfd->cpumask);
		return -ENOMEM;
	}
	cfd->csd = (call_single_data_t *)kcalloc(nr_cpu_ids, sizeof(call_single_data_t), GFP_KERNEL);
	if (!cfd->csd) {
		free_cpumask_var(cfd->cpumask);
		free_cpumask_var(cfd->cpumask_ipi);
		return -ENOMEM;
	}
	return 0;
}

extern "C" int smpcfd_dead_cpu(unsigned int cpu)
{
	struct call_function_data *cfd = &per_cpu(cfd_data, cpu);

	free_cpumask_var(cfd->cpumask);
	free_cpumask_var(cfd->cpumask_ipi);
	kfree(cfd->csd);
	cfd->csd = nullptr;
	return 0;
}

static void __flush_smp_call_function_queue(bool warn_cpu_offline);

extern "C" int smpcfd_dying_cpu(unsigned int cpu)
{
	/* Calls sent just before this processor left the online mask may
	 * not have raised their interrupt yet: run them now, quietly. */
	__flush_smp_call_function_queue(false);
	irq_work_run();
	return 0;
}

extern "C" void __init call_function_init(void)
{
	unsigned int i;

	for_each_possible_cpu(i)
		init_llist_head(&per_cpu(call_single_queue, i));
	BUG_ON(smpcfd_prepare_cpu(smp_processor_id()));
}

static unsigned int csd_flags(const struct __call_single_data *csd)
{
	return (unsigned int)atomic_read_acquire(&csd->node.flags);
}

static void csd_lock_wait(struct __call_single_data *csd)
{
	while (csd_flags(csd) & CSD_FLAG_LOCK)
		cpu_relax();
}

static void csd_lock(struct __call_single_data *csd)
{
	csd_lock_wait(csd);
	atomic_set(&csd->node.flags, atomic_read(&csd->node.flags) | CSD_FLAG_LOCK);
	/* The lock store is ordered before the fields that follow. */
	smp_wmb();
}

static void csd_unlock(struct __call_single_data *csd)
{
	WARN_ON(!(csd_flags(csd) & CSD_FLAG_LOCK));
	__atomic_store_n(&csd->node.flags.counter, 0, __ATOMIC_RELEASE);
}

extern "C" void __smp_call_single_queue(int cpu, struct llist_node *node)
{
	/* Only the push that finds the queue empty interrupts the target. */
	if (llist_add(node, &per_cpu(call_single_queue, cpu)))
		arch_send_call_function_single_ipi(cpu);
}

static int generic_exec_single(int cpu, struct __call_single_data *csd)
{
	if (cpu == smp_processor_id()) {
		smp_call_func_t func = csd->func;
		void *info = csd->info;
		unsigned long flags;

		csd_unlock(csd);
		local_irq_save(flags);
		func(info);
		local_irq_restore(flags);
		return 0;
	}
	if ((unsigned int)cpu >= nr_cpu_ids || !cpu_online(cpu)) {
		csd_unlock(csd);
		return -ENXIO;
	}
	__smp_call_single_queue(cpu, &csd->node.llist);
	return 0;
}

static bool in_task_context(void)
{
	return !(preempt_count() & (HARDIRQ_MASK | SOFTIRQ_OFFSET | NMI_MASK));
}

extern "C" int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait)
{
	call_single_data_t csd_stack = { .node = { { nullptr }, { CSD_FLAG_LOCK | CSD_TYPE_SYNC }, 0, 0 },
					 .func = nullptr, .info = nullptr };
	struct __call_single_data *csd;
	int this_cpu, err;

	preempt_disable();
	this_cpu = smp_processor_id();
	/* Waiting with interrupts off can deadlock against another waiter. */
	WARN_ON_ONCE(cpu_online(this_cpu) && irqs_disabled() && !oops_in_progress);
	WARN_ON_ONCE(!in_task_context());

	csd = &csd_stack;
	if (!wait) {
		csd = this_cpu_ptr(&csd_data);
		csd_lock(csd);
	}
	csd->func = func;
	csd->info = info;
	err = generic_exec_single(cpu, csd);
	if (wait)
		csd_lock_wait(csd);
	preempt_enable();
	return err;
}

extern "C" int smp_call_function_single_async(int cpu, struct __call_single_data *csd)
{
	int err;

	preempt_disable();
	if (csd_flags(csd) & CSD_FLAG_LOCK) {
		err = -EBUSY;
		goto out;
	}
	atomic_set(&csd->node.flags, CSD_FLAG_LOCK);
	smp_wmb();
	err = generic_exec_single(cpu, csd);
out:
	preempt_enable();
	return err;
}

static void smp_call_function_many_cond(const struct cpumask *mask, smp_call_func_t func, void *info,
					unsigned int scf_flags, smp_cond_func_t cond_func)
{
	unsigned int cpu, this_cpu = smp_processor_id();
	int last_cpu = -1;
	struct call_function_data *cfd;
	bool wait = scf_flags & SCF_WAIT;
	int nr_cpus = 0;
	bool run_remote = false;
	bool run_local = false;

	WARN_ON_ONCE(!in_task_context());

	if ((scf_flags & SCF_RUN_LOCAL) && cpumask_test_cpu(this_cpu, mask))
		run_local = true;

	cpu = cpumask_first_and(mask, cpu_online_mask);
	if (cpu == this_cpu)
		cpu = cpumask_next_and(cpu, mask, cpu_online_mask);
	if ((unsigned int)cpu < nr_cpu_ids)
		run_remote = true;

	if (run_remote) {
		cfd = this_cpu_ptr(&cfd_data);
		cpumask_and(cfd->cpumask, mask, cpu_online_mask);
		__cpumask_clear_cpu(this_cpu, cfd->cpumask);
		cpumask_clear(cfd->cpumask_ipi);
		for_each_cpu(cpu, cfd->cpumask) {
			call_single_data_t *csd = &cfd->csd[cpu];

			if (cond_func && !cond_func(cpu, info))
				continue;
			csd_lock(csd);
			if (wait)
				atomic_set(&csd->node.flags, atomic_read(&csd->node.flags) | CSD_TYPE_SYNC);
			csd->func = func;
			csd->info = info;
			if (llist_add(&csd->node.llist, &per_cpu(call_single_queue, cpu))) {
				__cpumask_set_cpu(cpu, cfd->cpumask_ipi);
				nr_cpus++;
				last_cpu = cpu;
			}
		}
		/* One target: the single-call interrupt; more: one multi-destination send. */
		if (nr_cpus == 1)
			arch_send_call_function_single_ipi(last_cpu);
		else if (nr_cpus > 1)
			arch_send_call_function_ipi_mask(cfd->cpumask_ipi);
	}

	if (run_local && (!cond_func || cond_func(this_cpu, info))) {
		unsigned long flags;
		local_irq_save(flags);
		func(info);
		local_irq_restore(flags);
	}

	if (run_remote && wait) {
		for_each_cpu(cpu, cfd->cpumask)
			csd_lock_wait(&cfd->csd[cpu]);
	}
}

extern "C" void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait)
{
	smp_call_function_many_cond(mask, func, info, wait ? SCF_WAIT : 0, nullptr);
}

extern "C" void smp_call_function(smp_call_func_t func, void *info, int wait)
{
	preempt_disable();
	smp_call_function_many(cpu_online_mask, func, info, wait);
	preempt_enable();
}

extern "C" void on_each_cpu_cond_mask(smp_cond_func_t cond_func, smp_call_func_t func, void *info, bool wait,
				      const struct cpumask *mask)
{
	unsigned int scf_flags = SCF_RUN_LOCAL;

	if (wait)
		scf_flags |= SCF_WAIT;
	preempt_disable();
	smp_call_function_many_cond(mask, func, info, scf_flags, cond_func);
	preempt_enable();
}

extern "C" int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait)
{
	unsigned int cpu;
	int ret;

	preempt_disable();
	/* This processor, then one on this memory node, then any online one. */
	cpu = smp_processor_id();
	if (cpumask_test_cpu(cpu, mask))
		goto call;
	{
		int node = cpu_to_node(cpu);
		for_each_cpu_and(cpu, mask, cpu_online_mask) {
			if (cpu_to_node(cpu) == node)
				goto call;
		}
	}
	cpu = cpumask_any_and(mask, cpu_online_mask);
call:
	ret = smp_call_function_single(cpu, func, info, wait);
	preempt_enable();
	return ret;
}

static void do_nothing(void *unused) {}

extern "C" void kick_all_cpus_sync(void)
{
	smp_mb();
	smp_call_function(do_nothing, nullptr, 1);
}

static void __flush_smp_call_function_queue(bool warn_cpu_offline)
{
	static bool warned;
	struct llist_head *head = this_cpu_ptr(&call_single_queue);
	struct llist_node *entry, *prev;
	struct __call_single_data *csd, *csd_next;

	entry = llist_del_all(head);
	entry = llist_reverse_order(entry);

	if (unlikely(warn_cpu_offline && !cpu_online(smp_processor_id()) && !warned && entry)) {
		warned = true;
		WARN(1, "IPI on offline CPU %d\n", smp_processor_id());
		llist_for_each_entry(csd, entry, node.llist) {
			unsigned int type = csd_flags(csd) & CSD_FLAG_TYPE_MASK;
			if (type == CSD_TYPE_ASYNC || type == CSD_TYPE_SYNC)
				pr_warn("smp: IPI callback %pS sent to offline CPU\n", (void *)csd->func);
			else if (type == CSD_TYPE_TTWU)
				pr_warn("smp: IPI task-wakeup sent to offline CPU\n");
			else
				pr_warn("smp: IPI callback, unknown type %d, sent to offline CPU\n", type);
		}
	}

	/* Waited calls first: their requesters spin. */
	prev = nullptr;
	llist_for_each_entry_safe(csd, csd_next, entry, node.llist) {
		if ((csd_flags(csd) & CSD_FLAG_TYPE_MASK) == CSD_TYPE_SYNC) {
			smp_call_func_t func = csd->func;
			void *info = csd->info;

			if (prev)
				prev->next = &csd_next->node.llist;
			else
				entry = &csd_next->node.llist;
			func(info);
			csd_unlock(csd);
		} else {
			prev = &csd->node.llist;
		}
	}
	if (!entry)
		return;

	/* Then everything but wake-ups. */
	prev = nullptr;
	llist_for_each_entry_safe(csd, csd_next, entry, node.llist) {
		unsigned int type = csd_flags(csd) & CSD_FLAG_TYPE_MASK;

		if (type == CSD_TYPE_TTWU) {
			prev = &csd->node.llist;
			continue;
		}
		if (prev)
			prev->next = &csd_next->node.llist;
		else
			entry = &csd_next->node.llist;

		if (type == CSD_TYPE_ASYNC) {
			smp_call_func_t func = csd->func;
			void *info = csd->info;
			csd_unlock(csd);
			func(info);
		} else if (type == CSD_TYPE_IRQ_WORK) {
			irq_work_single(csd);
		}
	}
	if (!entry)
		return;
	if (sched_ttwu_pending)
		sched_ttwu_pending(entry);
	else
		WARN_ONCE(1, "smp: wake-up queued with no scheduler to take it\n");
}

extern "C" void generic_smp_call_function_single_interrupt(void)
{
	__flush_smp_call_function_queue(true);
}

extern "C" void flush_smp_call_function_queue(void)
{
	unsigned long flags;

	if (llist_empty(this_cpu_ptr(&call_single_queue)))
		return;
	local_irq_save(flags);
	__flush_smp_call_function_queue(true);
	if (local_softirq_pending())
		do_softirq();
	local_irq_restore(flags);
}

extern "C" void wake_up_all_idle_cpus(void)
{
	/* The scheduler's idle wake-up comes with remote wake-ups. */
}

/* ---- boot settings ---- */

static int __init nosmp(char *str)
{
	setup_max_cpus = 0;
	arch_disable_smp_support();
	return 0;
}
early_param("nosmp", nosmp);

static int __init nrcpus(char *str)
{
	int nr_cpus;

	if (get_option(&str, &nr_cpus) && nr_cpus > 0 && (unsigned int)nr_cpus < nr_cpu_ids)
		nr_cpu_ids = nr_cpus;
	return 0;
}
early_param("nr_cpus", nrcpus);

static int __init maxcpus(char *str)
{
	int n = 0;
	get_option(&str, &n);
	setup_max_cpus = n;
	if (setup_max_cpus == 0)
		arch_disable_smp_support();
	return 0;
}
early_param("maxcpus", maxcpus);

extern "C" void __init setup_nr_cpu_ids(void)
{
	nr_cpu_ids = find_last_bit(cpumask_bits(cpu_possible_mask), NR_CPUS) + 1;
}

extern "C" void idle_threads_init(void);
void cpuhp_threads_init(void);

extern "C" void __init smp_init(void)
{
	int num_nodes, num_cpus;

	idle_threads_init();
	cpuhp_threads_init();

	pr_info("smp: Bringing up secondary CPUs ...\n");
	bringup_nonboot_cpus(setup_max_cpus);

	num_nodes = num_node_state(N_ONLINE);
	num_cpus = num_online_cpus();
	pr_info("smp: Brought up %d node%s, %d CPU%s\n", num_nodes, num_nodes > 1 ? "s" : "", num_cpus,
		num_cpus > 1 ? "s" : "");
	smp_cpus_done(setup_max_cpus);
}
