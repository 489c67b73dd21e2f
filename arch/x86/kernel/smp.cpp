// SPDX-License-Identifier: GPL-2.0
/*
 * Inter-processor interrupts: the operation table through which the
 * generic code reaches the processors, the handlers of the reschedule,
 * call-function and reboot vectors, and stopping every other processor at
 * reboot or halt, with an NMI for those that ignore the interrupt.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/delay.h>
#include <tarvo/irqflags.h>
#include <tarvo/atomic.h>
#include <tarvo/preempt.h>
#include <tarvo/reboot.h>
#include <asm/apic.h>
#include <asm/processor.h>
#include <asm/hw_irq.h>
#include <asm/irq_vectors.h>
#include <asm/nmi.h>
#include <asm/smp.h>


struct smp_ops smp_ops = {
	.smp_prepare_boot_cpu = native_smp_prepare_boot_cpu,
	.smp_prepare_cpus = native_smp_prepare_cpus,
	.smp_cpus_done = native_smp_cpus_done,
	.stop_other_cpus = native_stop_other_cpus,
	.crash_stop_other_cpus = nullptr,
	.smp_send_reschedule = native_smp_send_reschedule,
	.cpu_up = native_cpu_up,
	.cpu_disable = native_cpu_disable,
	.cpu_die = native_cpu_die,
	.play_dead = native_play_dead,
	.send_call_func_ipi = native_send_call_func_ipi,
	.send_call_func_single_ipi = native_send_call_func_single_ipi,
};

extern "C" {
void smp_prepare_boot_cpu(void) { smp_ops.smp_prepare_boot_cpu(); }
void smp_prepare_cpus(unsigned int max_cpus) { smp_ops.smp_prepare_cpus(max_cpus); }
void smp_cpus_done(unsigned int max_cpus) { smp_ops.smp_cpus_done(max_cpus); }
/* Nothing on this machine depends on whether sibling threads run. */
void arch_smt_update(void) { }
int __cpu_up(unsigned int cpu, struct task_struct *tidle) { return smp_ops.cpu_up(cpu, tidle); }
int __cpu_disable(void) { return smp_ops.cpu_disable(); }
void __cpu_die(unsigned int cpu)
{
	if (smp_ops.cpu_die)
		smp_ops.cpu_die(cpu);
}
void play_dead(void) { smp_ops.play_dead(); }
void smp_send_reschedule(int cpu) { smp_ops.smp_send_reschedule(cpu); }
void arch_send_call_function_single_ipi(int cpu) { smp_ops.send_call_func_single_ipi(cpu); }
void arch_send_call_function_ipi_mask(const struct cpumask *mask) { smp_ops.send_call_func_ipi(mask); }
void stop_other_cpus(void) { smp_ops.stop_other_cpus(1); }
void smp_send_stop(void) { smp_ops.stop_other_cpus(0); }
}

atomic_t stopping_cpu = ATOMIC_INIT(-1);
struct cpumask cpus_stop_mask;
bool smp_no_nmi_ipi;

static void sysvec_reschedule_ipi(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].irq_resched_count++;
	scheduler_ipi();
}

static void __sysvec_call_function(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].irq_call_count++;
	generic_smp_call_function_interrupt();
}

static void __sysvec_call_function_single(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].irq_call_count++;
	generic_smp_call_function_single_interrupt();
}

/* Parks this processor for good: off the online mask, its APIC quiet. */
void __noreturn stop_this_cpu(void *dummy)
{
	local_irq_disable();
	unsigned int cpu = smp_processor_id();
	set_cpu_online(cpu, false);
	disable_local_APIC();
	/* Tell the stopping processor that this one is done. */
	cpumask_clear_cpu(cpu, &cpus_stop_mask);
	for (;;)
		asm volatile("hlt" ::: "memory");
}

static void __sysvec_reboot(struct pt_regs *regs)
{
	apic_eoi();
	stop_this_cpu(nullptr);
}

static int smp_stop_nmi_callback(unsigned int val, struct pt_regs *regs)
{
	if (smp_processor_id() == atomic_read(&stopping_cpu))
		return NMI_HANDLED;
	stop_this_cpu(nullptr);
}

static int __init nonmi_ipi_setup(char *str)
{
	smp_no_nmi_ipi = true;
	return 1;
}
__setup("nonmi_ipi", nonmi_ipi_setup);

extern unsigned int tsc_khz;

/* Waits in 1 us steps while the mask is not empty, at most usecs (none:
 * without limit). The limit is kept by the time-stamp counter where it is
 * known, so that slow steps do not stretch it. */
static void wait_for_stopped(unsigned long usecs, bool forever)
{
	u64 start = rdtsc_ordered(), limit = (u64)tsc_khz * usecs / 1000;
	unsigned long steps = 0;
	while (!cpumask_empty(&cpus_stop_mask)) {
		if (!forever && (tsc_khz ? rdtsc_ordered() - start >= limit : steps >= usecs))
			break;
		udelay(1);
		steps++;
	}
}

void native_stop_other_cpus(int wait)
{
	unsigned long flags;

	if (reboot_force)
		return;
	int old = -1, self = smp_processor_id();
	if (!atomic_try_cmpxchg(&stopping_cpu, &old, self))
		return;

	cpumask_copy(&cpus_stop_mask, cpu_online_mask);
	cpumask_clear_cpu(self, &cpus_stop_mask);
	if (!cpumask_empty(&cpus_stop_mask)) {
		apic->send_IPI_mask(&cpus_stop_mask, REBOOT_VECTOR);
		/* One second for everyone; the NMI step is tried regardless of wait. */
		wait_for_stopped(1000000, false);
	}

	if (!cpumask_empty(&cpus_stop_mask)) {
		if (!smp_no_nmi_ipi &&
		    !register_nmi_handler(NMI_LOCAL, smp_stop_nmi_callback, NMI_FLAG_FIRST, "smp_stop")) {
			pr_emerg("Shutting down cpus with NMI\n");
			unsigned int cpu;
			for_each_cpu(cpu, &cpus_stop_mask)
				apic->send_IPI(cpu, NMI_VECTOR);
		}
		wait_for_stopped(10000, wait);
	}

	local_irq_save(flags);
	disable_local_APIC();
	local_irq_restore(flags);

	cpumask_clear(&cpus_stop_mask);
}

static int __init smp_install_ipi_vectors(void)
{
	sysvec_install(RESCHEDULE_VECTOR, sysvec_reschedule_ipi);
	sysvec_install(CALL_FUNCTION_VECTOR, __sysvec_call_function);
	sysvec_install(CALL_FUNCTION_SINGLE_VECTOR, __sysvec_call_function_single);
	sysvec_install(REBOOT_VECTOR, __sysvec_reboot);
	return 0;
}
early_initcall(smp_install_ipi_vectors);
