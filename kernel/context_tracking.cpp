// SPDX-License-Identifier: GPL-2.0
/*
 * Context tracking: every transition between kernel, user, idle, interrupt
 * and NMI context is one atomic addition to this processor's state word,
 * so RCU sees the context and its own counter change together.
 */
#include <tarvo/kernel.h>
#include <tarvo/context_tracking.h>
#include <tarvo/percpu.h>
#include <tarvo/sched.h>
#include <tarvo/bug.h>
#include <tarvo/irqflags.h>

/* One record per processor; each starts in kernel code with RCU watching. */
DEFINE_PER_CPU(struct context_tracking, context_tracking) = {
	.active = false,
	.recursion = 0,
	.state = { RCU_DYNTICKS_IDX },
	.dynticks_nesting = 1,
	.dynticks_nmi_nesting = DYNTICK_IRQ_NONIDLE,
};
int context_tracking_key;

static struct context_tracking *this_ct(void)
{
	return this_cpu_ptr(&context_tracking);
}

static int ct_state_inc(int incby)
{
	return atomic_add_return(incby, &this_ct()->state);
}

/* Leaving an extended quiescent state: RCU watches from here on. */
static void ct_kernel_enter_state(int offset)
{
	int seq = ct_state_inc(offset);
	WARN_ON_ONCE(!(seq & RCU_DYNTICKS_IDX));
}

/* Entering one: RCU stops watching. */
static void ct_kernel_exit_state(int offset)
{
	int seq = ct_state_inc(offset);
	WARN_ON_ONCE(seq & RCU_DYNTICKS_IDX);
}

static void ct_kernel_exit(bool user, int offset)
{
	struct context_tracking *ct = this_ct();
	WARN_ON_ONCE(ct->dynticks_nmi_nesting != DYNTICK_IRQ_NONIDLE);
	WARN_ON_ONCE(ct->dynticks_nesting <= 0);
	if (ct->dynticks_nesting != 1) {
		ct->dynticks_nesting--;
		return;
	}
	WRITE_ONCE(ct->dynticks_nmi_nesting, 0);
	WRITE_ONCE(ct->dynticks_nesting, 0);
	ct_kernel_exit_state(offset);
}

static void ct_kernel_enter(bool user, int offset)
{
	struct context_tracking *ct = this_ct();
	long oldval = ct->dynticks_nesting;
	WARN_ON_ONCE(oldval < 0);
	if (oldval) {
		ct->dynticks_nesting++;
		return;
	}
	ct_kernel_enter_state(offset);
	WRITE_ONCE(ct->dynticks_nesting, 1);
	WARN_ON_ONCE(ct->dynticks_nmi_nesting);
	WRITE_ONCE(ct->dynticks_nmi_nesting, DYNTICK_IRQ_NONIDLE);
}

extern "C" void ct_idle_enter(void)
{
	ct_kernel_exit(false, RCU_DYNTICKS_IDX + CONTEXT_IDLE);
}

extern "C" void ct_idle_exit(void)
{
	ct_kernel_enter(false, RCU_DYNTICKS_IDX - CONTEXT_IDLE);
}

/* Interrupts and NMIs nest: one arriving while RCU does not watch counts
 * 1 and makes it watch; any other counts 2. */
extern "C" void ct_nmi_enter(void)
{
	struct context_tracking *ct = this_ct();
	long incby = 2;
	WARN_ON_ONCE(ct->dynticks_nmi_nesting < 0);
	if (!rcu_is_watching_ct()) {
		ct_kernel_enter_state(RCU_DYNTICKS_IDX);
		incby = 1;
	}
	WRITE_ONCE(ct->dynticks_nmi_nesting, ct->dynticks_nmi_nesting + incby);
}

extern "C" void ct_nmi_exit(void)
{
	struct context_tracking *ct = this_ct();
	WARN_ON_ONCE(ct->dynticks_nmi_nesting <= 0);
	WARN_ON_ONCE(!rcu_is_watching_ct());
	if (ct->dynticks_nmi_nesting != 1) {
		WRITE_ONCE(ct->dynticks_nmi_nesting, ct->dynticks_nmi_nesting - 2);
		return;
	}
	WRITE_ONCE(ct->dynticks_nmi_nesting, 0);
	ct_kernel_exit_state(RCU_DYNTICKS_IDX);
}

extern "C" void rcu_irq_enter(void);
extern "C" void rcu_irq_exit(void);
extern "C" void ct_irq_enter(void)
{
	ct_nmi_enter();
	rcu_irq_enter();
}
extern "C" void ct_irq_exit(void)
{
	rcu_irq_exit();
	ct_nmi_exit();
}

static bool context_tracking_recursion_enter(void)
{
	struct context_tracking *ct = this_ct();
	int recursion = ++ct->recursion;
	if (recursion == 1)
		return true;
	WARN_ONCE(recursion < 1, "Invalid context tracking recursion value %d\n", recursion);
	ct->recursion--;
	return false;
}

extern "C" void __ct_user_enter(enum ctx_state state)
{
	struct context_tracking *ct = this_ct();
	WARN_ON_ONCE(current->flags & PF_KTHREAD);
	if (!context_tracking_recursion_enter())
		return;
	if ((atomic_read(&ct->state) & CT_STATE_MASK) != state) {
		if (ct->active)
			ct_kernel_exit(true, RCU_DYNTICKS_IDX + state);
		else
			atomic_add(state, &ct->state);
	}
	ct->recursion--;
}

extern "C" void __ct_user_exit(enum ctx_state state)
{
	struct context_tracking *ct = this_ct();
	if (!context_tracking_recursion_enter())
		return;
	if ((atomic_read(&ct->state) & CT_STATE_MASK) == state) {
		if (ct->active)
			ct_kernel_enter(true, RCU_DYNTICKS_IDX - state);
		else
			atomic_add(-(int)state, &ct->state);
	}
	ct->recursion--;
}

/* From hard or soft interrupt or NMI context the task's context does not
 * change: nothing to do there. */
#define CT_IRQ_CONTEXT_MASK 0xffff00

extern "C" void ct_user_enter(enum ctx_state state)
{
	if (preempt_count() & CT_IRQ_CONTEXT_MASK)
		return;
	unsigned long flags;
	local_irq_save(flags);
	__ct_user_enter(state);
	local_irq_restore(flags);
}

extern "C" void ct_user_exit(enum ctx_state state)
{
	if (preempt_count() & CT_IRQ_CONTEXT_MASK)
		return;
	unsigned long flags;
	local_irq_save(flags);
	__ct_user_exit(state);
	local_irq_restore(flags);
}

/*
 * Start-up: track this processor's user/kernel transitions from now on.
 * Tasks that are already running went to user mode untracked, so the
 * first call complains when any exists besides the initial one.
 */
extern "C" void ct_cpu_track_user(int cpu)
{
	static bool initialized;
	struct context_tracking *ct = per_cpu_ptr(&context_tracking, cpu);

	if (!ct->active) {
		ct->active = true;
		__atomic_add_fetch(&context_tracking_key, 1, __ATOMIC_SEQ_CST);
	}
	if (initialized)
		return;
	initialized = true;
	if (find_task_by_pid_ns(1, nullptr))
		pr_warn_once("context tracking: tasks already ran before tracking started\n");
}
