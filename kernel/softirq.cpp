// SPDX-License-Identifier: GPL-2.0
/*
 * Softirqs, tasklets and the hard-interrupt levels around them.
 *
 * A pass clears the pending mask, enables interrupts and runs the pending
 * vectors lowest first. Work raised meanwhile gets another pass, at most
 * MAX_SOFTIRQ_RESTART in all and for MAX_SOFTIRQ_TIME_NS, and only while no
 * task waits for the processor; the rest goes to ksoftirqd, so a flood of
 * softirqs cannot starve tasks.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/softirq.h>
#include <tarvo/hardirq.h>
#include <tarvo/irqflags.h>
#include <tarvo/preempt.h>
#include <tarvo/sched.h>
#include <tarvo/ktime.h>
#include <tarvo/context_tracking.h>
#include <tarvo/bug.h>
#include <tarvo/percpu.h>
#include <tarvo/sprintf.h>
#include <tarvo/smpboot.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/kthread.h>
#include <tarvo/tick.h>
#include <asm/hw_irq.h>

/* Set by "threadirqs" in the interrupt core, when it is there. */
extern bool force_irqthreads __attribute__((weak));

const char *const softirq_to_name[NR_SOFTIRQS] = {
	"HI", "TIMER", "NET_TX", "NET_RX", "BLOCK", "IRQ_POLL", "TASKLET", "SCHED", "HRTIMER", "RCU",
};

static struct softirq_action softirq_vec[NR_SOFTIRQS];
DEFINE_PER_CPU(unsigned int[NR_SOFTIRQS], softirq_stat);
DEFINE_PER_CPU(struct task_struct *, ksoftirqd);

/* This processor's pending mask; only its owner changes it, with interrupts off. */
static inline u16 &softirq_pending_mask(void)
{
	return irq_stat[smp_processor_id()].__softirq_pending;
}

extern "C" {

void open_softirq(int nr, void (*action)(void))
{
	softirq_vec[nr].action = action;
}

unsigned long local_softirq_pending(void)
{
	return READ_ONCE(softirq_pending_mask());
}

static void wakeup_softirqd(void)
{
	struct task_struct *tsk = this_cpu_read(ksoftirqd);
	if (tsk)
		wake_up_process(tsk);
}

/* Work other than HI and TASKLET is left to a running ksoftirqd. */
static bool ksoftirqd_running(unsigned long pending)
{
	if (pending & SOFTIRQ_NOW_MASK)
		return false;
	struct task_struct *tsk = this_cpu_read(ksoftirqd);
	return tsk && tsk->__state == TASK_RUNNING && !__kthread_should_park(tsk);
}

void __raise_softirq_irqoff(unsigned int nr)
{
	softirq_pending_mask() |= (u16)(1U << nr);
}

void raise_softirq_irqoff(unsigned int nr)
{
	__raise_softirq_irqoff(nr);
	/* Outside interrupt context nothing else would run it soon. */
	if (!in_interrupt())
		wakeup_softirqd();
}

void raise_softirq(unsigned int nr)
{
	unsigned long flags;
	local_irq_save(flags);
	raise_softirq_irqoff(nr);
	local_irq_restore(flags);
}

static void handle_softirqs(bool ksirqd)
{
	u64 end = ktime_get() + MAX_SOFTIRQ_TIME_NS;
	int max_restart = MAX_SOFTIRQ_RESTART;
	unsigned long pending = local_softirq_pending();

	__preempt_count_add(SOFTIRQ_OFFSET);
restart:
	softirq_pending_mask() = 0;
	local_irq_enable();
	for (unsigned int nr = 0; pending; nr++, pending >>= 1) {
		if (!(pending & 1))
			continue;
		struct softirq_action *h = &softirq_vec[nr];
		int prev_count = preempt_count();
		this_cpu_inc(softirq_stat[nr]);
		if (h->action)
			h->action();
		if (unlikely(prev_count != preempt_count())) {
			pr_err("softirq: huh, entered softirq %u %s %p with preempt_count %08x, exited with %08x?\n", nr,
			       softirq_to_name[nr], (void *)h->action, prev_count, preempt_count());
			preempt_count_set(prev_count);
		}
	}
	local_irq_disable();

	pending = local_softirq_pending();
	if (pending) {
		if ((s64)(ktime_get() - end) < 0 && !need_resched() && --max_restart)
			goto restart;
		wakeup_softirqd();
	}
	__preempt_count_sub(SOFTIRQ_OFFSET);
	WARN_ON_ONCE(in_interrupt());
}

void __do_softirq(void)
{
	handle_softirqs(false);
}

/* From process context; there is no separate interrupt stack yet, so the
 * pass runs on the task's stack. */
void do_softirq(void)
{
	unsigned long flags;
	if (in_interrupt())
		return;
	local_irq_save(flags);
	unsigned long pending = local_softirq_pending();
	if (pending && !ksoftirqd_running(pending))
		__do_softirq();
	local_irq_restore(flags);
}

void __local_bh_enable_ip(unsigned long ip, unsigned int cnt)
{
	WARN_ON_ONCE(in_hardirq());
	__preempt_count_sub((int)cnt - 1);
	if (unlikely(!in_interrupt() && local_softirq_pending()))
		do_softirq();
	preempt_count_sub(1);
}

void _local_bh_enable(void)
{
	WARN_ON_ONCE(in_hardirq());
	__preempt_count_sub(SOFTIRQ_DISABLE_OFFSET);
}

void local_bh_disable(void)
{
	__preempt_count_add(SOFTIRQ_DISABLE_OFFSET);
	barrier();
}

void local_bh_enable(void)
{
	__local_bh_enable_ip(0, SOFTIRQ_DISABLE_OFFSET);
}

void irq_enter_rcu(void)
{
	__preempt_count_add(HARDIRQ_OFFSET);
	/* The first interrupt out of idle brings a stopped tick's jiffies up to date. */
	if (is_idle_task(current) && irq_count() == HARDIRQ_OFFSET)
		tick_irq_enter();
}

void irq_enter(void)
{
	ct_irq_enter();
	irq_enter_rcu();
}

static void invoke_softirq(void)
{
	unsigned long pending = local_softirq_pending();
	if (ksoftirqd_running(pending))
		return;
	if (&force_irqthreads && force_irqthreads && this_cpu_read(ksoftirqd))
		wakeup_softirqd();
	else
		handle_softirqs(false);
}

void irq_exit_rcu(void)
{
	local_irq_disable();
	__preempt_count_sub(HARDIRQ_OFFSET);
	if (!in_interrupt() && local_softirq_pending())
		invoke_softirq();
	if ((is_idle_task(current) || tick_nohz_full_cpu(smp_processor_id())) && !in_hardirq())
		tick_nohz_irq_exit();
}

void irq_exit(void)
{
	irq_exit_rcu();
	ct_irq_exit();
}

/* ---- Tasklets ---- */

struct tasklet_head {
	struct tasklet_struct *head;
	struct tasklet_struct **tail;
};

static DEFINE_PER_CPU(struct tasklet_head, tasklet_vec);
static DEFINE_PER_CPU(struct tasklet_head, tasklet_hi_vec);

/* vec is the per-processor list itself; this processor's copy is taken with interrupts off. */
static void __tasklet_schedule_common(struct tasklet_struct *t, struct tasklet_head *vec, unsigned int nr)
{
	unsigned long flags;
	local_irq_save(flags);
	struct tasklet_head *head = this_cpu_ptr(vec);
	t->next = nullptr;
	*head->tail = t;
	head->tail = &t->next;
	raise_softirq_irqoff(nr);
	local_irq_restore(flags);
}

void __tasklet_schedule(struct tasklet_struct *t)
{
	__tasklet_schedule_common(t, &tasklet_vec, TASKLET_SOFTIRQ);
}

void __tasklet_hi_schedule(struct tasklet_struct *t)
{
	__tasklet_schedule_common(t, &tasklet_hi_vec, HI_SOFTIRQ);
}

static bool tasklet_trylock(struct tasklet_struct *t)
{
	return !test_and_set_bit(TASKLET_STATE_RUN, &t->state);
}

static bool tasklet_clear_sched(struct tasklet_struct *t)
{
	return test_and_clear_bit(TASKLET_STATE_SCHED, &t->state);
}

void tasklet_unlock(struct tasklet_struct *t)
{
	__atomic_fetch_and(&t->state, ~(1UL << TASKLET_STATE_RUN), __ATOMIC_RELEASE);
}

/* A waiter gives the processor up until the bit is clear. */
void tasklet_unlock_wait(struct tasklet_struct *t)
{
	while (test_bit(TASKLET_STATE_RUN, &t->state))
		schedule();
}

void tasklet_unlock_spin_wait(struct tasklet_struct *t)
{
	while (test_bit(TASKLET_STATE_RUN, &t->state))
		cpu_relax();
}

static void tasklet_action_common(struct tasklet_head *tl_head, unsigned int softirq_nr)
{
	local_irq_disable();
	struct tasklet_struct *list = tl_head->head;
	tl_head->head = nullptr;
	tl_head->tail = &tl_head->head;
	local_irq_enable();

	while (list) {
		struct tasklet_struct *t = list;
		list = list->next;

		if (tasklet_trylock(t)) {
			if (!atomic_read(&t->count)) {
				if (tasklet_clear_sched(t)) {
					if (t->use_callback)
						t->callback(t);
					else
						t->func(t->data);
				} else {
					WARN_ONCE(1, "tasklet SCHED state not set: %s %pS\n",
						  t->use_callback ? "callback" : "func",
						  t->use_callback ? (void *)t->callback : (void *)t->func);
				}
				tasklet_unlock(t);
				continue;
			}
			tasklet_unlock(t);
		}

		local_irq_disable();
		t->next = nullptr;
		*tl_head->tail = t;
		tl_head->tail = &t->next;
		__raise_softirq_irqoff(softirq_nr);
		local_irq_enable();
	}
}

static void tasklet_action(void)
{
	tasklet_action_common(this_cpu_ptr(&tasklet_vec), TASKLET_SOFTIRQ);
}

static void tasklet_hi_action(void)
{
	tasklet_action_common(this_cpu_ptr(&tasklet_hi_vec), HI_SOFTIRQ);
}

void tasklet_setup(struct tasklet_struct *t, void (*callback)(struct tasklet_struct *))
{
	t->next = nullptr;
	t->state = 0;
	atomic_set(&t->count, 0);
	t->callback = callback;
	t->use_callback = true;
	t->data = 0;
}

void tasklet_init(struct tasklet_struct *t, void (*func)(unsigned long), unsigned long data)
{
	t->next = nullptr;
	t->state = 0;
	atomic_set(&t->count, 0);
	t->func = func;
	t->use_callback = false;
	t->data = data;
}

void tasklet_kill(struct tasklet_struct *t)
{
	if (in_interrupt())
		pr_notice("softirq: Attempt to kill tasklet from interrupt\n");
	while (test_and_set_bit(TASKLET_STATE_SCHED, &t->state)) {
		while (test_bit(TASKLET_STATE_SCHED, &t->state))
			schedule();
	}
	tasklet_unlock_wait(t);
	tasklet_clear_sched(t);
}

void __init softirq_init(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		per_cpu(tasklet_vec, cpu).tail = &per_cpu(tasklet_vec, cpu).head;
		per_cpu(tasklet_hi_vec, cpu).tail = &per_cpu(tasklet_hi_vec, cpu).head;
	}
	open_softirq(TASKLET_SOFTIRQ, tasklet_action);
	open_softirq(HI_SOFTIRQ, tasklet_hi_action);
}

/* ---- ksoftirqd ---- */

static int ksoftirqd_should_run(unsigned int cpu)
{
	return local_softirq_pending();
}

static void run_ksoftirqd(unsigned int cpu)
{
	local_irq_disable();
	if (local_softirq_pending()) {
		handle_softirqs(true);
		local_irq_enable();
		cond_resched();
		return;
	}
	local_irq_enable();
}

/* A dead processor's tasklets join the tail of this processor's lists. */
static int takeover_tasklets(unsigned int cpu)
{
	local_irq_disable();
	struct tasklet_head *dead = &per_cpu(tasklet_vec, cpu), *here = this_cpu_ptr(&tasklet_vec);
	if (&dead->head != dead->tail) {
		*here->tail = dead->head;
		here->tail = dead->tail;
		dead->head = nullptr;
		dead->tail = &dead->head;
	}
	raise_softirq_irqoff(TASKLET_SOFTIRQ);

	dead = &per_cpu(tasklet_hi_vec, cpu);
	here = this_cpu_ptr(&tasklet_hi_vec);
	if (&dead->head != dead->tail) {
		*here->tail = dead->head;
		here->tail = dead->tail;
		dead->head = nullptr;
		dead->tail = &dead->head;
	}
	raise_softirq_irqoff(HI_SOFTIRQ);
	local_irq_enable();
	return 0;
}

static struct smp_hotplug_thread softirq_threads = {
	.store = &ksoftirqd,
	.thread_should_run = ksoftirqd_should_run,
	.thread_fn = run_ksoftirqd,
	.thread_comm = "ksoftirqd/%u",
};

void __init spawn_ksoftirqd(void)
{
	cpuhp_setup_state_nocalls(CPUHP_SOFTIRQ_DEAD, "softirq:dead", nullptr, takeover_tasklets);
	BUG_ON(smpboot_register_percpu_thread(&softirq_threads));
}

static int __init spawn_ksoftirqd_initcall(void)
{
	spawn_ksoftirqd();
	return 0;
}
early_initcall(spawn_ksoftirqd_initcall);

} // extern "C"
