// SPDX-License-Identifier: GPL-2.0
/* Crash-kernel entry and the crash stop of the other processors. */
#include <tarvo/kernel.h>
#include <tarvo/kexec.h>
#include <tarvo/panic.h>
#include <tarvo/preempt.h>
#include <tarvo/sched.h>
#include <tarvo/smp.h>
#include <asm/smp.h>

bool kexec_crash_loaded(void)
{
	return false;
}

void __crash_kexec(struct pt_regs *regs)
{
	/* Nothing loaded: the caller goes on with its own shut-down. */
}

void crash_kexec(struct pt_regs *regs)
{
	__crash_kexec(regs);
}

bool kexec_should_crash(struct task_struct *p)
{
	if (crash_kexec_post_notifiers)
		return false;
	return in_interrupt() || !p->pid || p->pid == 1 || panic_on_oops;
}

/* Stops the other processors once per boot: through the crash stop, which
 * saves their registers, where the platform has one. */
void crash_smp_send_stop(void)
{
	static bool cpus_stopped;

	if (cpus_stopped)
		return;
	if (smp_ops.crash_stop_other_cpus)
		smp_ops.crash_stop_other_cpus();
	else
		smp_send_stop();
	cpus_stopped = true;
}
