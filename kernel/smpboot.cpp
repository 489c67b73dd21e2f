// SPDX-License-Identifier: GPL-2.0
/*
 * Per-processor hot-plug threads, the idle tasks of the secondary
 * processors, and the small state machine with which a dying processor and
 * the one taking it down agree on the moment of death.
 */
#include <tarvo/kernel.h>
#include <tarvo/smpboot.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/preempt.h>
#include <tarvo/atomic.h>
#include <tarvo/delay.h>
#include <tarvo/jiffies.h>
#include <tarvo/timer.h>
#include <tarvo/cpu.h>
#include <tarvo/printk.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/completion.h>
#include <asm/processor.h>

/* ---- idle tasks ---- */

static DEFINE_PER_CPU(struct task_struct *, idle_threads);

extern "C" struct task_struct *fork_idle(int cpu);

extern "C" struct task_struct *idle_thread_get(unsigned int cpu)
{
	struct task_struct *tsk = per_cpu(idle_threads, cpu);
	if (!tsk)
		return ERR_PTR(-ENOMEM);
	return tsk;
}

extern "C" void idle_thread_set_boot_cpu(void)
{
	per_cpu(idle_threads, smp_processor_id()) = current;
}

extern "C" void idle_threads_init(void)
{
	unsigned int cpu, boot_cpu = smp_processor_id();

	/* Process 1 calls this: the boot processor's idle task is the scheduler's. */
	if (!per_cpu(idle_threads, boot_cpu))
		per_cpu(idle_threads, boot_cpu) = idle_task(boot_cpu);
	for_each_possible_cpu(cpu) {
		if (cpu == boot_cpu || per_cpu(idle_threads, cpu))
			continue;
		struct task_struct *tsk = fork_idle(cpu);
		if (IS_ERR(tsk)) {
			pr_err("SMP: fork_idle() failed for CPU %u\n", cpu);
			continue;
		}
		per_cpu(idle_threads, cpu) = tsk;
	}
}

/* ---- per-processor hot-plug threads ---- */

static LIST_HEAD(hotplug_threads);
static DEFINE_MUTEX(smpboot_threads_lock);

struct smpboot_thread_data {
	unsigned int cpu;
	unsigned int status;
	struct smp_hotplug_thread *ht;
};

enum {
	HP_THREAD_NONE = 0,
	HP_THREAD_ACTIVE,
	HP_THREAD_PARKED,
};

static struct task_struct **ht_slot(struct smp_hotplug_thread *ht, unsigned int cpu)
{
	return per_cpu_ptr(ht->store, cpu);
}

static int smpboot_thread_fn(void *data)
{
	struct smpboot_thread_data *td = (struct smpboot_thread_data *)data;
	struct smp_hotplug_thread *ht = td->ht;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		preempt_disable();
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (ht->cleanup && td->status != HP_THREAD_NONE)
				ht->cleanup(td->cpu, cpu_online(td->cpu));
			kfree(td);
			return 0;
		}
		if (kthread_should_park()) {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (ht->park && td->status == HP_THREAD_ACTIVE) {
				BUG_ON(td->cpu != (unsigned int)smp_processor_id());
				ht->park(td->cpu);
				td->status = HP_THREAD_PARKED;
			}
			kthread_parkme();
			continue;
		}

		BUG_ON(td->cpu != (unsigned int)smp_processor_id());

		switch (td->status) {
		case HP_THREAD_NONE:
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (ht->setup)
				ht->setup(td->cpu);
			td->status = HP_THREAD_ACTIVE;
			continue;
		case HP_THREAD_PARKED:
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			if (ht->unpark)
				ht->unpark(td->cpu);
			td->status = HP_THREAD_ACTIVE;
			continue;
		}

		if (!ht->thread_should_run(td->cpu)) {
			preempt_enable_no_resched();
			schedule();
		} else {
			__set_current_state(TASK_RUNNING);
			preempt_enable();
			ht->thread_fn(td->cpu);
		}
	}
}

static int __smpboot_create_thread(struct smp_hotplug_thread *ht, unsigned int cpu)
{
	struct task_struct *tsk = *ht_slot(ht, cpu);
	struct smpboot_thread_data *td;

	if (tsk)
		return 0;
	td = (struct smpboot_thread_data *)kzalloc(sizeof(*td), GFP_KERNEL);
	if (!td)
		return -ENOMEM;
	td->cpu = cpu;
	td->ht = ht;

	tsk = kthread_create_on_cpu(smpboot_thread_fn, td, cpu, ht->thread_comm);
	if (IS_ERR(tsk)) {
		kfree(td);
		return PTR_ERR(tsk);
	}
	kthread_set_per_cpu(tsk, cpu);
	/* Parked, so that it starts on its processor once that runs. */
	kthread_park(tsk);
	*ht_slot(ht, cpu) = tsk;
	if (ht->create)
		ht->create(cpu);
	return 0;
}

extern "C" int smpboot_create_threads(unsigned int cpu)
{
	struct smp_hotplug_thread *cur;
	int ret = 0;

	mutex_lock(&smpboot_threads_lock);
	list_for_each_entry(cur, &hotplug_threads, list) {
		ret = __smpboot_create_thread(cur, cpu);
		if (ret)
			break;
	}
	mutex_unlock(&smpboot_threads_lock);
	return ret;
}

static void smpboot_unpark_thread(struct smp_hotplug_thread *ht, unsigned int cpu)
{
	struct task_struct *tsk = *ht_slot(ht, cpu);
	if (!ht->selfparking)
		kthread_unpark(tsk);
}

extern "C" int smpboot_unpark_threads(unsigned int cpu)
{
	struct smp_hotplug_thread *cur;

	mutex_lock(&smpboot_threads_lock);
	list_for_each_entry(cur, &hotplug_threads, list)
		smpboot_unpark_thread(cur, cpu);
	mutex_unlock(&smpboot_threads_lock);
	return 0;
}

extern "C" int smpboot_park_threads(unsigned int cpu)
{
	struct smp_hotplug_thread *cur;

	mutex_lock(&smpboot_threads_lock);
	list_for_each_entry_reverse(cur, &hotplug_threads, list) {
		struct task_struct *tsk = *ht_slot(cur, cpu);
		if (tsk && !cur->selfparking)
			kthread_park(tsk);
	}
	mutex_unlock(&smpboot_threads_lock);
	return 0;
}

static void smpboot_destroy_threads(struct smp_hotplug_thread *ht)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu) {
		struct task_struct *tsk = *ht_slot(ht, cpu);
		if (tsk) {
			kthread_stop(tsk);
			*ht_slot(ht, cpu) = nullptr;
		}
	}
}

extern "C" int smpboot_register_percpu_thread(struct smp_hotplug_thread *plug_thread)
{
	unsigned int cpu;
	int ret = 0;

	cpus_read_lock();
	mutex_lock(&smpboot_threads_lock);
	for_each_online_cpu(cpu) {
		ret = __smpboot_create_thread(plug_thread, cpu);
		if (ret) {
			smpboot_destroy_threads(plug_thread);
			goto out;
		}
		smpboot_unpark_thread(plug_thread, cpu);
	}
	list_add(&plug_thread->list, &hotplug_threads);
out:
	mutex_unlock(&smpboot_threads_lock);
	cpus_read_unlock();
	return ret;
}

extern "C" void smpboot_unregister_percpu_thread(struct smp_hotplug_thread *plug_thread)
{
	cpus_read_lock();
	mutex_lock(&smpboot_threads_lock);
	list_del(&plug_thread->list);
	smpboot_destroy_threads(plug_thread);
	mutex_unlock(&smpboot_threads_lock);
	cpus_read_unlock();
}

/* ---- death reporting ---- */

static DEFINE_PER_CPU(atomic_t, cpu_hotplug_state) = ATOMIC_INIT(CPU_POST_DEAD);

extern "C" int cpu_report_state(int cpu)
{
	return atomic_read(&per_cpu(cpu_hotplug_state, cpu));
}

extern "C" int cpu_check_up_prepare(int cpu)
{
	switch (atomic_read(&per_cpu(cpu_hotplug_state, cpu))) {
	case CPU_POST_DEAD:
		atomic_set(&per_cpu(cpu_hotplug_state, cpu), CPU_UP_PREPARE);
		return 0;
	case CPU_DEAD_FROZEN:
		/* Died after the waiter gave up: the caller may still go on. */
		return -EBUSY;
	case CPU_BROKEN:
		/* Never reported death. */
		return -EAGAIN;
	case CPU_UP_PREPARE:
		/* A previous bring-up timed out. */
		return 0;
	default:
		return -EIO;
	}
}

extern "C" void cpu_set_state_online(int cpu)
{
	(void)atomic_xchg(&per_cpu(cpu_hotplug_state, cpu), CPU_ONLINE);
}

extern "C" bool cpu_wait_death(unsigned int cpu, int seconds)
{
	int jf_left = seconds * HZ;
	int oldstate;
	bool ret = true;
	int sleep_jf = 1;

	if (atomic_read(&per_cpu(cpu_hotplug_state, cpu)) == CPU_DEAD)
		goto update_state;
	udelay(5);

	while (atomic_read(&per_cpu(cpu_hotplug_state, cpu)) != CPU_DEAD) {
		schedule_timeout_uninterruptible(sleep_jf);
		jf_left -= sleep_jf;
		if (jf_left <= 0)
			break;
		sleep_jf = DIV_ROUND_UP(sleep_jf * 11, 10);
	}
update_state:
	oldstate = atomic_read(&per_cpu(cpu_hotplug_state, cpu));
	if (oldstate == CPU_DEAD) {
		smp_mb();
		atomic_set(&per_cpu(cpu_hotplug_state, cpu), CPU_POST_DEAD);
	} else {
		/* Mark it broken, unless it reports death just now. */
		while (!atomic_try_cmpxchg(&per_cpu(cpu_hotplug_state, cpu), &oldstate, CPU_BROKEN)) {
			if (oldstate == CPU_DEAD) {
				smp_mb();
				atomic_set(&per_cpu(cpu_hotplug_state, cpu), CPU_POST_DEAD);
				return true;
			}
		}
		ret = false;
	}
	return ret;
}

extern "C" bool cpu_report_death(void)
{
	int oldstate, newstate;
	int cpu = smp_processor_id();

	oldstate = atomic_read(&per_cpu(cpu_hotplug_state, cpu));
	do {
		newstate = oldstate != CPU_BROKEN ? CPU_DEAD : CPU_DEAD_FROZEN;
	} while (!atomic_try_cmpxchg(&per_cpu(cpu_hotplug_state, cpu), &oldstate, newstate));
	return newstate == CPU_DEAD;
}

/* ---- a function run in process context on a given processor ---- */

struct smp_call_on_cpu_struct {
	struct completion done;
	int (*func)(void *);
	void *data;
	int ret;
	int cpu;	/* physical processor to pin to, or -1 */
};

static int smp_call_on_cpu_callback(void *arg)
{
	struct smp_call_on_cpu_struct *sscs = (struct smp_call_on_cpu_struct *)arg;

	sscs->ret = sscs->func(sscs->data);
	complete(&sscs->done);
	return 0;
}

/*
 * Runs func(par) on cpu in a thread of its own there, so func may sleep,
 * and returns its result. Without hypervisor pinning, phys only records
 * the wish.
 */
extern "C" int smp_call_on_cpu(unsigned int cpu, int (*func)(void *), void *par, bool phys)
{
	struct smp_call_on_cpu_struct sscs = { {}, func, par, 0, phys ? (int)cpu : -1 };

	if (cpu >= nr_cpu_ids || !cpu_online(cpu))
		return -ENXIO;
	init_completion(&sscs.done);
	struct task_struct *t = kthread_create_on_cpu(smp_call_on_cpu_callback, &sscs, cpu, "smp_call_on/%u");
	if (IS_ERR(t))
		return PTR_ERR(t);
	wake_up_process(t);
	wait_for_completion(&sscs.done);
	return sscs.ret;
}
