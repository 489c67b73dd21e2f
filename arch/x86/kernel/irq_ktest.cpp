// SPDX-License-Identifier: GPL-2.0
/*
 * Device interrupts delivered for real: the CMOS clock's periodic interrupt
 * on IRQ 8 in shared, threaded and one-shot forms, freeing while a thread
 * runs, nested disable, a stuck line taken out by the spurious detector,
 * and the timer on IRQ 0.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/smp.h>
#include <tarvo/delay.h>
#include <tarvo/sched.h>
#include <tarvo/seq_file.h>
#include <tarvo/string.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/irq_work.h>
#include <tarvo/timekeeping.h>
#include <tarvo/stacktrace.h>
#include <tarvo/syscore_ops.h>
#include <tarvo/kallsyms.h>
#include <asm/io.h>
#include <asm/irq_stack.h>
#include <asm/irq.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/io_apic.h>
#include <asm/irq_remapping.h>
#include <asm/msr.h>

#define RTC_IRQ 8

static u8 cmos_read(u8 reg)
{
	outb(reg | 0x80, 0x70);
	return inb(0x71);
}

static void cmos_write(u8 reg, u8 val)
{
	outb(reg | 0x80, 0x70);
	outb(val, 0x71);
}

/* Periodic interrupt at 1024 Hz (rate 6). */
static void rtc_periodic(bool on)
{
	unsigned long flags;
	local_irq_save(flags);
	if (on)
		cmos_write(0x0a, (cmos_read(0x0a) & 0xf0) | 6);
	u8 b = cmos_read(0x0b);
	cmos_write(0x0b, on ? (b | 0x40) : (b & ~0x40));
	cmos_read(0x0c);
	local_irq_restore(flags);
}

/* Waits up to `ms` milliseconds for a condition, letting threads run. */
template <typename F> static bool wait_for(F cond, int ms)
{
	for (int i = 0; i < ms * 4; i++) {
		if (cond())
			return true;
		schedule();
		udelay(250);
	}
	return cond();
}

static volatile int count_a, count_b, thread_count;
static int dev_a, dev_b;

static irqreturn_t rtc_ack_handler(int irq, void *dev)
{
	if (!(cmos_read(0x0c) & 0x40))
		return IRQ_NONE;
	count_a = count_a + 1;
	return IRQ_HANDLED;
}

static irqreturn_t count_only(int irq, void *dev)
{
	count_b = count_b + 1;
	return IRQ_NONE;
}

static void rtc_shared_handlers_both_run(struct ktest *t)
{
	count_a = 0;
	count_b = 0;
	KTEST_EXPECT_EQ(t, 0, request_irq(RTC_IRQ, count_only, IRQR_SHARED, "rtc-b", &dev_b));
	KTEST_EXPECT_EQ(t, 0, request_irq(RTC_IRQ, rtc_ack_handler, IRQR_SHARED, "rtc-a", &dev_a));
	unsigned int before = kstat_irqs_usr(RTC_IRQ);
	rtc_periodic(true);
	/* A loaded host may hold the guest up: bound the wait generously. */
	KTEST_EXPECT(t, wait_for([] { return count_a >= 20; }, 5000));
	rtc_periodic(false);
	KTEST_EXPECT(t, count_b >= count_a);
	KTEST_EXPECT(t, kstat_irqs_usr(RTC_IRQ) - before >= 20);
	/* The table shows the line with both handlers. */
	static char buf[512];
	struct seq_file m;
	seq_file_init(&m, buf, sizeof(buf));
	loff_t pos = 0;
	show_interrupts(&m, &pos);
	for (pos = RTC_IRQ; pos <= RTC_IRQ; pos++)
		show_interrupts(&m, &pos);
	KTEST_EXPECT(t, strstr(buf, "CPU0") != nullptr);
	KTEST_EXPECT(t, strstr(buf, "  rtc-b, rtc-a\n") != nullptr);
	free_irq(RTC_IRQ, &dev_a);
	free_irq(RTC_IRQ, &dev_b);
	KTEST_EXPECT(t, irq_to_desc(RTC_IRQ)->action == nullptr);
}

static irqreturn_t rtc_wake_primary(int irq, void *dev)
{
	if (!(cmos_read(0x0c) & 0x40))
		return IRQ_NONE;
	return IRQ_WAKE_THREAD;
}

static irqreturn_t rtc_thread(int irq, void *dev)
{
	thread_count = thread_count + 1;
	return IRQ_HANDLED;
}

static irqreturn_t rtc_thread_acks(int irq, void *dev)
{
	cmos_read(0x0c);
	thread_count = thread_count + 1;
	return IRQ_HANDLED;
}

static void rtc_threaded_and_oneshot(struct ktest *t)
{
	/* A primary handler that wakes the thread. */
	thread_count = 0;
	KTEST_EXPECT_EQ(t, 0, request_threaded_irq(RTC_IRQ, rtc_wake_primary, rtc_thread, IRQR_ONESHOT, "rtc-t", &dev_a));
	rtc_periodic(true);
	KTEST_EXPECT(t, wait_for([] { return thread_count >= 10; }, 500));
	rtc_periodic(false);
	free_irq(RTC_IRQ, &dev_a);
	/* Thread only: the line stays masked until the thread has run. */
	thread_count = 0;
	KTEST_EXPECT_EQ(t, 0, request_threaded_irq(RTC_IRQ, nullptr, rtc_thread_acks, IRQR_ONESHOT, "rtc-o", &dev_b));
	rtc_periodic(true);
	KTEST_EXPECT(t, wait_for([] { return thread_count >= 10; }, 500));
	rtc_periodic(false);
	struct irq_desc *desc = irq_to_desc(RTC_IRQ);
	KTEST_EXPECT(t, wait_for([desc] { return atomic_read(&desc->threads_active) == 0; }, 100));
	free_irq(RTC_IRQ, &dev_b);
	/* Threaded without one-shot and without a primary handler is refused. */
	KTEST_EXPECT_EQ(t, -EINVAL, request_threaded_irq(RTC_IRQ, nullptr, rtc_thread, 0, "rtc-x", &dev_b));
}

static volatile int slow_running, slow_done, slow_release;
static irqreturn_t slow_thread(int irq, void *dev)
{
	cmos_read(0x0c);
	if (slow_done)
		return IRQ_HANDLED;
	slow_running = 1;
	/* Stay busy while giving way: at the idle policy every yield lets the
	 * test thread run. On another processor nothing else runs beside it,
	 * so it also waits for the test to be about to free the line. */
	struct sched_attr attr = {};
	attr.sched_policy = SCHED_IDLE;
	sched_setattr_nocheck(current, &attr);
	u64 give_up = ktime_get() + 2 * NSEC_PER_SEC;
	while (!slow_release && ktime_get() < give_up)
		yield();
	for (int i = 0; i < 50; i++)
		yield();
	sched_set_normal(current, 0);
	slow_running = 0;
	slow_done = 1;
	return IRQ_HANDLED;
}

static void free_irq_waits_for_a_running_thread(struct ktest *t)
{
	slow_running = 0;
	slow_done = 0;
	slow_release = 0;
	KTEST_EXPECT_EQ(t, 0, request_threaded_irq(RTC_IRQ, nullptr, slow_thread, IRQR_ONESHOT, "rtc-s", &dev_a));
	rtc_periodic(true);
	KTEST_EXPECT(t, wait_for([] { return slow_running == 1; }, 500));
	rtc_periodic(false);
	slow_release = 1;
	free_irq(RTC_IRQ, &dev_a);
	KTEST_EXPECT_EQ(t, 0, slow_running);
	KTEST_EXPECT_EQ(t, 1, slow_done);
	KTEST_EXPECT_EQ(t, 0, atomic_read(&irq_to_desc(RTC_IRQ)->threads_active));
}

static void disable_and_enable_nest(struct ktest *t)
{
	count_a = 0;
	KTEST_EXPECT_EQ(t, 0, request_irq(RTC_IRQ, rtc_ack_handler, 0, "rtc-d", &dev_a));
	rtc_periodic(true);
	KTEST_EXPECT(t, wait_for([] { return count_a >= 5; }, 500));
	disable_irq(RTC_IRQ);
	disable_irq(RTC_IRQ);
	KTEST_EXPECT_EQ(t, 2, irq_to_desc(RTC_IRQ)->depth);
	int frozen = count_a;
	mdelay(20);
	KTEST_EXPECT_EQ(t, frozen, count_a);
	enable_irq(RTC_IRQ);
	mdelay(20);
	KTEST_EXPECT_EQ(t, frozen, count_a);
	enable_irq(RTC_IRQ);
	cmos_read(0x0c);	/* the edge lost while masked */
	KTEST_EXPECT(t, wait_for([frozen] { return count_a >= frozen + 5; }, 500));
	rtc_periodic(false);
	free_irq(RTC_IRQ, &dev_a);
}

static irqreturn_t never_mine(int irq, void *dev)
{
	return IRQ_NONE;
}

/* A stuck line: every delivery unclaimed. Raised through its own vector. */
static void stuck_line_is_disabled(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, 0, request_irq(RTC_IRQ, never_mine, 0, "stuck", &dev_a));
	struct irq_desc *desc = irq_to_desc(RTC_IRQ);
	struct irq_cfg *cfg = irq_cfg(RTC_IRQ);
	unsigned int vector = cfg ? cfg->vector : ISA_IRQ_VECTOR(RTC_IRQ);
	/* The vector means this line only on the processor it targets. */
	struct cpumask saved;
	cpumask_copy(&saved, current->cpus_ptr);
	int target = (int)cpumask_first(irq_data_get_effective_affinity_mask(&desc->irq_data));
	if (target < (int)nr_cpu_ids)
		set_cpus_allowed_ptr(current, cpumask_of(target));
	/* A pause of the whole guest on a loaded host restarts the detector's
	 * count, so keep raising until it acts or 20 s have gone by. */
	u64 give_up = ktime_get_ns() + 20 * NSEC_PER_SEC;
	while (!(desc->istate & IRQS_SPURIOUS_DISABLED) && ktime_get_ns() < give_up) {
		for (int i = 0; i < 1000 && !(desc->istate & IRQS_SPURIOUS_DISABLED); i++) {
			if (apic_is_enabled() && cfg) {
				apic->send_IPI_self(vector);
				while (apic_read(APIC_IRR + (vector / 32) * 0x10) & (1U << (vector % 32)))
					cpu_relax();
			} else {
				unsigned long flags;
				local_irq_save(flags);
				generic_handle_irq(RTC_IRQ);
				local_irq_restore(flags);
			}
		}
	}
	set_cpus_allowed_ptr(current, &saved);
	KTEST_EXPECT(t, desc->istate & IRQS_SPURIOUS_DISABLED);
	KTEST_EXPECT(t, irqd_irq_disabled(&desc->irq_data));
	KTEST_EXPECT_EQ(t, 1, desc->depth);
	free_irq(RTC_IRQ, &dev_a);
}

/* Interrupt 0: on the IO-APIC after the timer check, or ticking on the 8259
 * pair when the IO-APIC is not used. */
static void timer_line_matches_the_mode(struct ktest *t)
{
	if (skip_ioapic_setup || !nr_ioapics) {
		unsigned long before = vector_deliveries[ISA_IRQ_VECTOR(0)];
		KTEST_EXPECT(t, wait_for([before] { return vector_deliveries[ISA_IRQ_VECTOR(0)] - before >= 3; }, 1000));
		KTEST_EXPECT(t, !strcmp(irq_get_chip(0)->name, "XT-PIC"));
	} else {
		KTEST_EXPECT(t, !strcmp(irq_get_chip(0)->name, "IO-APIC"));
		KTEST_EXPECT_EQ(t, ISA_IRQ_VECTOR(0), irq_cfg(0)->vector);
		KTEST_EXPECT(t, !strcmp(irq_get_chip(RTC_IRQ)->name, "IO-APIC"));
	}
}

/* What an interrupt handler saw of its stack. */
static struct {
	bool on_irq_stack, inuse;
	bool trace_reaches_the_task;
	int depth;
} seen;

static void look_at_the_stack(struct irq_work *w)
{
	unsigned long begin, end, sp = (unsigned long)__builtin_frame_address(0);
	unsigned long trace[32];
	char sym[KSYM_SYMBOL_LEN];

	seen.on_irq_stack = irq_stack_bounds(&begin, &end) && sp >= begin && sp < end;
	seen.inuse = this_cpu_read(hardirq_stack_inuse);
	seen.depth = (int)stack_trace_save(trace, ARRAY_SIZE(trace), 0);
	for (int i = 0; i < seen.depth; i++) {
		sprint_symbol(sym, trace[i]);
		if (strstr(sym, "interrupts_run_on_their_own_stack"))
			seen.trace_reaches_the_task = true;
	}
}

/* A handler runs on the processor's interrupt stack, and a backtrace taken
 * there crosses back to the interrupted task's frames. */
static noinline void interrupts_run_on_their_own_stack(struct ktest *t)
{
	static struct irq_work work = IRQ_WORK_INIT_HARD(look_at_the_stack);

	memset(&seen, 0, sizeof(seen));
	irq_work_queue(&work);
	irq_work_sync(&work);
	KTEST_EXPECT(t, seen.on_irq_stack);
	KTEST_EXPECT(t, seen.inuse);
	KTEST_EXPECT(t, !this_cpu_read(hardirq_stack_inuse));
	if (!seen.trace_reaches_the_task)
		ktest_fail(t, __FILE__, __LINE__, "%d frames, none in the test", seen.depth);
}

/* The local APIC registers that survive system sleep. */
static const struct {
	u32 reg;
	const char *name;
} lapic_saved[] = {
	{ APIC_TASKPRI, "TPR" }, { APIC_SPIV, "SPIV" }, { APIC_LVTT, "LVTT" },	  { APIC_LVT0, "LVT0" },
	{ APIC_LVT1, "LVT1" },	 { APIC_LVTERR, "LVTERR" }, { APIC_TDCR, "TDCR" }, { APIC_LVTPC, "LVTPC" },
	{ APIC_LVTTHMR, "LVTTHMR" }, { APIC_LDR, "LDR" },
};

/* Sleep and wake through the system-core callbacks: the local APIC is off
 * while asleep, comes back with every register as it was (whatever was
 * written meanwhile), and device and timer interrupts flow again. */
static void sleep_and_wake_keep_interrupts_flowing(struct ktest *t)
{
	u32 before[ARRAY_SIZE(lapic_saved)];
	unsigned long flags;

	KTEST_EXPECT_EQ(t, 0, request_irq(RTC_IRQ, rtc_ack_handler, 0, "rtc-pm", &dev_a));
	migrate_disable();
	unsigned int cpu = smp_processor_id();
	local_irq_save(flags);
	for (size_t i = 0; i < ARRAY_SIZE(lapic_saved); i++)
		before[i] = apic_read(lapic_saved[i].reg);
	bool local_timer = !(before[2] & APIC_LVT_MASKED);
	KTEST_EXPECT_EQ(t, 0, syscore_suspend());
	bool was_off = !(apic_read(APIC_SPIV) & APIC_SPIV_APIC_ENABLED);
	apic_write(APIC_TASKPRI, 0x20);
	apic_write(APIC_TDCR, before[6] ^ 0x1);
	syscore_resume();
	u32 after[ARRAY_SIZE(lapic_saved)];
	for (size_t i = 0; i < ARRAY_SIZE(lapic_saved); i++)
		after[i] = apic_read(lapic_saved[i].reg);
	local_irq_restore(flags);

	KTEST_EXPECT(t, was_off);
	for (size_t i = 0; i < ARRAY_SIZE(lapic_saved); i++)
		if (after[i] != before[i])
			ktest_fail(t, __FILE__, __LINE__, "%s %#x after wake, %#x before", lapic_saved[i].name, after[i],
				   before[i]);

	unsigned int ticks = irq_stat[cpu].apic_timer_irqs;
	count_a = 0;
	rtc_periodic(true);
	KTEST_EXPECT(t, wait_for([] { return count_a >= 5; }, 500));
	rtc_periodic(false);
	if (local_timer)
		KTEST_EXPECT(t, wait_for([cpu, ticks] { return irq_stat[cpu].apic_timer_irqs != ticks; }, 500));
	migrate_enable();
	free_irq(RTC_IRQ, &dev_a);
}

/* Without the x2APIC feature the switch-over leaves the local APIC in
 * xAPIC mode and says so in its state; no remapping unit is enabled. */
static atomic_t x2apic_on_cpus, xapic_on_cpus;

static void read_apic_mode(void *unused)
{
	u64 base = native_read_msr(MSR_IA32_APICBASE);
	if (base & X2APIC_ENABLE)
		atomic_inc(&x2apic_on_cpus);
	if (base & MSR_IA32_APICBASE_ENABLE)
		atomic_inc(&xapic_on_cpus);
}

static void x2apic_stays_off_without_the_feature(struct ktest *t)
{
	/* Every processor brought up took the boot processor's mode. */
	atomic_set(&x2apic_on_cpus, 0);
	atomic_set(&xapic_on_cpus, 0);
	on_each_cpu(read_apic_mode, nullptr, 1);
	KTEST_EXPECT_EQ(t, (int)num_online_cpus(), atomic_read(&xapic_on_cpus));
	KTEST_EXPECT_EQ(t, x2apic_mode ? (int)num_online_cpus() : 0, atomic_read(&x2apic_on_cpus));

	if (boot_cpu_has(X86_FEATURE_X2APIC)) {
		KTEST_EXPECT(t, x2apic_state != X2APIC_DISABLED || !x2apic_mode);
		return;
	}
	KTEST_EXPECT_EQ(t, (int)X2APIC_DISABLED, (int)x2apic_state);
	KTEST_EXPECT_EQ(t, 0, x2apic_mode);
	KTEST_EXPECT_EQ(t, 0ULL, native_read_msr(MSR_IA32_APICBASE) & X2APIC_ENABLE);
	KTEST_EXPECT_EQ(t, 0, irq_remapping_enabled);
	KTEST_EXPECT(t, apic != &apic_x2apic_phys && apic != &apic_x2apic_cluster);
}

static struct {
	int calls;
	bool in_hardirq, on_irq_stack;
} wakeup_seen;

static void test_wakeup_hook(void)
{
	unsigned long begin, end, sp = (unsigned long)__builtin_frame_address(0);

	wakeup_seen.calls++;
	wakeup_seen.in_hardirq = in_hardirq();
	wakeup_seen.on_irq_stack = irq_stack_bounds(&begin, &end) && sp >= begin && sp < end;
}

/* Sends a system vector to this processor and waits for it to be taken. */
static void self_ipi(unsigned int vector)
{
	unsigned long flags;

	local_irq_save(flags);
	apic->send_IPI_self(vector);
	local_irq_restore(flags);
	for (int i = 0; i < 1000 && apic_read(APIC_ISR + (vector / 32) * 0x10) & (1U << (vector % 32)); i++)
		cpu_relax();
}

/* The posted-interrupt vectors: the two notifications count in their inline
 * form, the wake-up vector calls the installed hook in a full interrupt
 * frame, and once the hook is cleared it runs the no-op. */
static void posted_interrupt_vectors(struct ktest *t)
{
	struct irq_cpustat *st;

	migrate_disable();
	st = &irq_stat[smp_processor_id()];
	unsigned int pin = st->kvm_posted_intr_ipis, npi = st->kvm_posted_intr_nested_ipis;
	unsigned int piw;

	st->kvm_cpu_l1tf_flush_l1d = 0;
	self_ipi(POSTED_INTR_VECTOR);
	self_ipi(POSTED_INTR_NESTED_VECTOR);
	KTEST_EXPECT_EQ(t, pin + 1, st->kvm_posted_intr_ipis);
	KTEST_EXPECT_EQ(t, npi + 1, st->kvm_posted_intr_nested_ipis);
	KTEST_EXPECT_EQ(t, 1, st->kvm_cpu_l1tf_flush_l1d);
	KTEST_EXPECT(t, !in_hardirq());

	memset(&wakeup_seen, 0, sizeof(wakeup_seen));
	kvm_set_posted_intr_wakeup_handler(test_wakeup_hook);
	self_ipi(POSTED_INTR_WAKEUP_VECTOR);
	KTEST_EXPECT_EQ(t, 1, wakeup_seen.calls);
	KTEST_EXPECT(t, wakeup_seen.in_hardirq);
	KTEST_EXPECT(t, wakeup_seen.on_irq_stack);

	migrate_enable();
	kvm_set_posted_intr_wakeup_handler(nullptr);
	migrate_disable();
	st = &irq_stat[smp_processor_id()];
	piw = st->kvm_posted_intr_wakeup_ipis;
	self_ipi(POSTED_INTR_WAKEUP_VECTOR);
	KTEST_EXPECT_EQ(t, piw + 1, st->kvm_posted_intr_wakeup_ipis);
	KTEST_EXPECT_EQ(t, 1, wakeup_seen.calls);
	migrate_enable();
}

KTEST_SUITE(irq, KTEST_CASE(interrupts_run_on_their_own_stack), KTEST_CASE(posted_interrupt_vectors),
	    KTEST_CASE(x2apic_stays_off_without_the_feature),
	    KTEST_CASE(sleep_and_wake_keep_interrupts_flowing),
	    KTEST_CASE(rtc_shared_handlers_both_run), KTEST_CASE(rtc_threaded_and_oneshot),
	    KTEST_CASE(free_irq_waits_for_a_running_thread), KTEST_CASE(disable_and_enable_nest),
	    KTEST_CASE(stuck_line_is_disabled), KTEST_CASE(timer_line_matches_the_mode));
