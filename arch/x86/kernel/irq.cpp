// SPDX-License-Identifier: GPL-2.0
/*
 * x86 device-interrupt dispatch: a vector is looked up in this processor's
 * vector table and its descriptor's flow handler runs; system vectors run
 * their handlers directly. Also the per-processor statistics rows of
 * /proc/interrupts and the interrupt start-up.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/ratelimit.h>
#include <tarvo/softirq.h>
#include <tarvo/seq_file.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/delay.h>
#include <tarvo/rcupdate.h>
#include <asm/desc.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/ptrace.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/io_apic.h>
#include <asm/i8259.h>
#include <asm/idtentry.h>
#include <asm/x86_init.h>
#include <asm/irq_regs.h>
#include <asm/irq_stack.h>

#define vector_irq (vector_irq_of[smp_processor_id()])
static sysvec_handler_t sysvec_handlers[NR_VECTORS];
static vector_handler_t vector_handlers[NR_VECTORS];
unsigned long vector_deliveries[NR_VECTORS];
DEFINE_PER_CPU(struct pt_regs *, __irq_regs);

void sysvec_install(unsigned int vector, sysvec_handler_t handler)
{
	if (vector < NR_VECTORS) {
		sysvec_handlers[vector] = handler;
		if (vector >= FIRST_SYSTEM_VECTOR || vector == IRQ_MOVE_CLEANUP_VECTOR)
			set_bit(vector, system_vectors);
	}
}

/* A handler that takes a vector outright, before the interrupt core; the
 * local APIC is acknowledged after it. */
int request_vector_handler(unsigned vector, vector_handler_t handler)
{
	if (vector < FIRST_EXTERNAL_VECTOR || vector >= NR_VECTORS)
		return -EINVAL;
	if (vector_handlers[vector])
		return -EBUSY;
	vector_handlers[vector] = handler;
	return 0;
}

bool vector_handler_registered(unsigned int vector)
{
	return vector < NR_VECTORS && vector_handlers[vector];
}

void ack_bad_irq(unsigned int irq)
{
	static DEFINE_RATELIMIT_STATE(rs, 1250, 10);
	if (__ratelimit(&rs))
		pr_err("unexpected IRQ trap at vector %02x\n", irq);
	if (apic_is_enabled())
		apic_eoi();
}

static void __common_interrupt(struct pt_regs *regs, unsigned int vector)
{
	struct pt_regs *old_regs = this_cpu_read(__irq_regs);
	this_cpu_write(__irq_regs, regs);
	vector_deliveries[vector]++;
	if (vector_handlers[vector]) {
		vector_handlers[vector](regs, vector);
		if (apic_is_enabled())
			apic_eoi();
	} else if (sysvec_handlers[vector]) {
		sysvec_handlers[vector](regs);
	} else {
		struct irq_desc *desc = vector_irq[vector];
		if (desc && desc != VECTOR_SHUTDOWN && desc != VECTOR_RETRIGGERED) {
			desc->handle_irq(desc);
		} else {
			if (apic_is_enabled())
				apic_eoi();
			if (desc == VECTOR_UNUSED) {
				static DEFINE_RATELIMIT_STATE(rs, 1250, 10);
				if (__ratelimit(&rs))
					pr_emerg("%s: %d.%u No irq handler for vector\n", __func__, smp_processor_id(),
						 vector);
			} else {
				vector_irq[vector] = VECTOR_UNUSED;
			}
		}
	}
	this_cpu_write(__irq_regs, old_regs);
}

/* Entered with interrupts off for every vector from 0x20, inside the
 * hard-interrupt level of the entry (which runs softirqs on its way out). */
void handle_irq_vector(struct pt_regs *regs, unsigned vector)
{
	__common_interrupt(regs, vector & 0xff);
}

/* System vectors without a descriptor. */
void (*x86_platform_ipi_callback)(void);
static void dummy_handler(void) { }
void (*kvm_posted_intr_wakeup_handler)(void) = dummy_handler;

static void sysvec_x86_platform_ipi(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].x86_platform_ipis++;
	if (x86_platform_ipi_callback)
		x86_platform_ipi_callback();
}

static void sysvec_thermal(struct pt_regs *regs)
{
	irq_stat[smp_processor_id()].irq_thermal_count++;
	pr_err("CPU%d: Unexpected LVT thermal interrupt!\n", smp_processor_id());
	apic_eoi();
}

/*
 * The hypervisor's wake-up hook for blocked virtual processors. Clearing it
 * waits for a grace period, so no processor still runs the old one when a
 * module that installed it goes away.
 */
void kvm_set_posted_intr_wakeup_handler(void (*handler)(void))
{
	if (handler) {
		WRITE_ONCE(kvm_posted_intr_wakeup_handler, handler);
	} else {
		WRITE_ONCE(kvm_posted_intr_wakeup_handler, dummy_handler);
		synchronize_rcu();
	}
}

/* The two notification vectors take the simple form (see below). */
static void sysvec_kvm_posted_intr_ipi(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].kvm_posted_intr_ipis++;
}

static void sysvec_kvm_posted_intr_wakeup_ipi(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].kvm_posted_intr_wakeup_ipis++;
	READ_ONCE(kvm_posted_intr_wakeup_handler)();
}

static void sysvec_kvm_posted_intr_nested_ipi(struct pt_regs *regs)
{
	apic_eoi();
	irq_stat[smp_processor_id()].kvm_posted_intr_nested_ipis++;
}

/*
 * The simple system-vector form: the posted-interrupt notifications must
 * cost as little as possible, so they run inline on the interrupted stack
 * one hard-interrupt level up, without the tick and RCU work of a full
 * interrupt entry and without running softirqs on the way out. Returns
 * false for every other vector, which takes the full form.
 */
bool sysvec_run_simple(struct pt_regs *regs, unsigned long vector)
{
	sysvec_handler_t fn;

	irq_stat[smp_processor_id()].kvm_cpu_l1tf_flush_l1d = 1;
	if (vector >= NR_VECTORS || vector_handlers[vector])
		return false;
	if (vector == POSTED_INTR_VECTOR)
		fn = sysvec_kvm_posted_intr_ipi;
	else if (vector == POSTED_INTR_NESTED_VECTOR)
		fn = sysvec_kvm_posted_intr_nested_ipi;
	else
		return false;

	struct pt_regs *old_regs = this_cpu_read(__irq_regs);
	this_cpu_write(__irq_regs, regs);
	preempt_count_set(preempt_count() + HARDIRQ_OFFSET);
	vector_deliveries[vector]++;
	fn(regs);
	preempt_count_set(preempt_count() - HARDIRQ_OFFSET);
	this_cpu_write(__irq_regs, old_regs);
	return true;
}

/* The architecture rows of /proc/interrupts. */
int arch_show_interrupts(struct seq_file *p, int prec)
{
	unsigned int j;
	struct row {
		const char *label;
		unsigned int irq_cpustat::*field;
		const char *desc;
	};
	static const struct row rows[] = {
		{ "NMI", &irq_cpustat::__nmi_count, "  Non-maskable interrupts\n" },
		{ "LOC", &irq_cpustat::apic_timer_irqs, "  Local timer interrupts\n" },
		{ "SPU", &irq_cpustat::irq_spurious_count, "  Spurious interrupts\n" },
		{ "PMI", &irq_cpustat::apic_perf_irqs, "  Performance monitoring interrupts\n" },
		{ "IWI", &irq_cpustat::apic_irq_work_irqs, "  IRQ work interrupts\n" },
		{ "RTR", &irq_cpustat::icr_read_retry_count, "  APIC ICR read retries\n" },
		{ "PLT", &irq_cpustat::x86_platform_ipis, "  Platform interrupts\n" },
		{ "RES", &irq_cpustat::irq_resched_count, "  Rescheduling interrupts\n" },
		{ "CAL", &irq_cpustat::irq_call_count, "  Function call interrupts\n" },
		{ "TLB", &irq_cpustat::irq_tlb_count, "  TLB shootdowns\n" },
		{ "TRM", &irq_cpustat::irq_thermal_count, "  Thermal event interrupts\n" },
		{ "THR", &irq_cpustat::irq_threshold_count, "  Threshold APIC interrupts\n" },
		{ "DFR", &irq_cpustat::irq_deferred_error_count, "  Deferred Error APIC interrupts\n" },
	};
	for (const struct row &r : rows) {
		if (r.field == &irq_cpustat::x86_platform_ipis && !x86_platform_ipi_callback)
			continue;
		seq_printf(p, "%*s: ", prec, r.label);
		for_each_online_cpu(j)
			seq_printf(p, "%10u ", irq_stat[j].*r.field);
		seq_puts(p, r.desc);
	}
	seq_printf(p, "%*s: ", prec, "MCE");
	for_each_online_cpu(j)
		seq_printf(p, "%10u ", 0u);
	seq_puts(p, "  Machine check exceptions\n");
	seq_printf(p, "%*s: ", prec, "MCP");
	for_each_online_cpu(j)
		seq_printf(p, "%10u ", 0u);
	seq_puts(p, "  Machine check polls\n");
	seq_printf(p, "%*s: %10u\n", prec, "ERR", (unsigned int)__atomic_load_n(&irq_err_count, __ATOMIC_RELAXED));
	seq_printf(p, "%*s: %10u\n", prec, "MIS", (unsigned int)__atomic_load_n(&irq_mis_count, __ATOMIC_RELAXED));
	static const struct row posted[] = {
		{ "PIN", &irq_cpustat::kvm_posted_intr_ipis, "  Posted-interrupt notification event\n" },
		{ "NPI", &irq_cpustat::kvm_posted_intr_nested_ipis, "  Nested posted-interrupt event\n" },
		{ "PIW", &irq_cpustat::kvm_posted_intr_wakeup_ipis, "  Posted-interrupt wakeup event\n" },
	};
	for (const struct row &r : posted) {
		seq_printf(p, "%*s: ", prec, r.label);
		for_each_online_cpu(j)
			seq_printf(p, "%10u ", irq_stat[j].*r.field);
		seq_puts(p, r.desc);
	}
	return 0;
}

/* Legacy interrupts on the 8259 pair until the IO-APIC takes them. */
void __init init_ISA_irqs(void)
{
	init_bsp_APIC();
	legacy_pic->init(0);
	for (unsigned int irq = 0; irq < nr_legacy_irqs(); irq++) {
		irq_set_chip_and_handler(irq, legacy_pic->chip, handle_level_irq);
		irq_set_status_flags(irq, IRQ_LEVEL);
	}
}

extern "C" void __init init_IRQ(void)
{
	if (irq_init_percpu_irqstack(smp_processor_id()))
		pr_warn("CPU%d: no hard-interrupt stack, interrupts stay on the task stack\n", smp_processor_id());
	for (unsigned int i = 0; i < nr_legacy_irqs(); i++)
		vector_irq[ISA_IRQ_VECTOR(i)] = irq_to_desc(i);
	x86_init.irqs.pre_vector_init();
	/* The vectors the descriptor table claims for the system. */
	set_bit(IA32_SYSCALL_VECTOR, system_vectors);
	for (unsigned int v = FIRST_SYSTEM_VECTOR; v < NR_VECTORS; v++)
		set_bit(v, system_vectors);
	vector_install_system_vectors();
	apic_install_system_vectors();
	sysvec_install(X86_PLATFORM_IPI_VECTOR, sysvec_x86_platform_ipi);
	sysvec_install(THERMAL_APIC_VECTOR, sysvec_thermal);
	sysvec_install(POSTED_INTR_VECTOR, sysvec_kvm_posted_intr_ipi);
	sysvec_install(POSTED_INTR_WAKEUP_VECTOR, sysvec_kvm_posted_intr_wakeup_ipi);
	sysvec_install(POSTED_INTR_NESTED_VECTOR, sysvec_kvm_posted_intr_nested_ipi);
	lapic_assign_system_vectors();
	if (!nr_ioapics && nr_legacy_irqs()) {
		if (request_irq(2, no_action, IRQR_NO_THREAD, "cascade", nullptr))
			pr_err("%s: request_irq() failed\n", "cascade");
	}
	idt_setup_apic_and_irq_gates();
}

/* Entering the interrupt mode once the clocks are there. */
extern "C" void __init x86_intr_mode_init(void)
{
	timer_check_claim_irq0();
	x86_init.irqs.intr_mode_select();
	x86_init.irqs.intr_mode_init();
	timer_check_release_irq0();
	apic_smt_update();
	x86_create_pci_msi_domain();
}

/*
 * Called on a processor going offline, interrupts off: its interrupts move to
 * the processors that stay, and any interrupt already raised here but not yet
 * taken is sent again to its new target.
 */
void fixup_irqs(void)
{
	irq_migrate_all_off_this_cpu();

	/* Let interrupts already on their way here arrive. */
	mdelay(1);

	for (unsigned int vector = FIRST_EXTERNAL_VECTOR; vector < NR_VECTORS; vector++) {
		struct irq_desc *desc = vector_irq[vector];
		if (desc == VECTOR_UNUSED || desc == VECTOR_SHUTDOWN || desc == VECTOR_RETRIGGERED)
			continue;

		u32 irr = apic_read(APIC_IRR + (vector / 32) * 0x10);
		if (irr & (1U << (vector % 32))) {
			raw_spin_lock(&desc->lock);
			struct irq_data *data = irq_desc_get_irq_data(desc);
			struct irq_chip *chip = data->chip;
			if (chip && chip->irq_retrigger) {
				chip->irq_retrigger(data);
				vector_irq[vector] = VECTOR_RETRIGGERED;
			}
			raw_spin_unlock(&desc->lock);
		}
		if (vector_irq[vector] != VECTOR_RETRIGGERED)
			vector_irq[vector] = VECTOR_UNUSED;
	}
}
