// SPDX-License-Identifier: GPL-2.0
/*
 * The local APIC timer: one clock event device per CPU, periodic, one-shot
 * or TSC-deadline. The boot CPU calibrates the bus clock once against the
 * running tick (cross-checked with the PM timer); every CPU then registers
 * its own copy. A CPU whose timer cannot be used still registers a dummy
 * device so that the broadcast device carries its tick.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/clockchips.h>
#include <tarvo/tick.h>
#include <asm/ptrace.h>
#include <tarvo/jiffies.h>
#include <tarvo/irqflags.h>
#include <asm/apic.h>
#include <asm/apic_timer.h>
#include "apic_timer_calc.h"
#include <asm/cpufeature.h>
#include <asm/hpet.h>
#include <asm/hw_irq.h>
#include <asm/irq_vectors.h>
#include <asm/pmtimer.h>
#include <asm/processor.h>
#include <asm/tsc.h>

u32 lapic_timer_period;

static DEFINE_PER_CPU(struct clock_event_device, lapic_events);

static int lapic_next_event(unsigned long delta, struct clock_event_device *evt);
static int lapic_next_deadline(unsigned long delta, struct clock_event_device *evt);
static int lapic_timer_set_periodic(struct clock_event_device *evt);
static int lapic_timer_set_oneshot(struct clock_event_device *evt);
static int lapic_timer_shutdown(struct clock_event_device *evt);
static void lapic_timer_broadcast(const struct cpumask *mask);

static struct clock_event_device lapic_clockevent = {
	.event_handler = nullptr,
	.set_next_event = lapic_next_event,
	.set_next_ktime = nullptr,
	.next_event = 0,
	.max_delta_ns = 0,
	.min_delta_ns = 0,
	.mult = 1,
	.shift = 32,
	.state_use_accessors = CLOCK_EVT_STATE_DETACHED,
	.features = CE_FEAT_PERIODIC | CE_FEAT_ONESHOT | CE_FEAT_STOPS_IDLE | CE_FEAT_DUMMY,
	.retries = 0,
	.set_state_periodic = lapic_timer_set_periodic,
	.set_state_oneshot = lapic_timer_set_oneshot,
	.set_state_oneshot_stopped = lapic_timer_shutdown,
	.set_state_shutdown = lapic_timer_shutdown,
	.tick_resume = nullptr,
	.broadcast = lapic_timer_broadcast,
	.suspend = nullptr,
	.resume = nullptr,
	.min_delta_ticks = 0,
	.max_delta_ticks = 0,
	.name = "lapic",
	.rating = 100,
	.irq = -1,
	.bound_on = -1,
	.cpumask = nullptr,
	.list = {},
	.owner = nullptr,
};

static bool cpu_has_tsc_deadline(void)
{
	return boot_cpu_has(X86_FEATURE_TSC_DEADLINE_TIMER);
}

/* Always-running APIC timer: CPUID 6, EAX bit 2. */
static bool cpu_has_arat(void)
{
	u32 a, b, c, d;
	cpuid(0, &a, &b, &c, &d);
	if (a < 6)
		return false;
	return cpuid_eax(6) & (1u << 2);
}

static bool cpu_has_tsc(void)
{
	return cpuid_edx(1) & (1u << 4);
}

/* ---- device operations ---- */

static int lapic_next_event(unsigned long delta, struct clock_event_device *evt)
{
	apic_write(APIC_TMICT, (u32)delta);
	return 0;
}

static int lapic_next_deadline(unsigned long delta, struct clock_event_device *evt)
{
	asm volatile("mfence; lfence" : : : "memory");
	u64 tsc = rdtsc();
	wrmsrl(MSR_IA32_TSC_DEADLINE, tsc + lapic_deadline_cycles(delta));
	return 0;
}

static int lapic_timer_shutdown(struct clock_event_device *evt)
{
	if (evt->features & CE_FEAT_DUMMY)
		return 0;
	unsigned int v = apic_read(APIC_LVTT);
	v |= APIC_LVT_MASKED | LOCAL_TIMER_VECTOR;
	apic_write(APIC_LVTT, v);
	if ((v & APIC_LVT_TIMER_TSCDEADLINE) == APIC_LVT_TIMER_TSCDEADLINE)
		wrmsrl(MSR_IA32_TSC_DEADLINE, 0);
	else
		apic_write(APIC_TMICT, 0);
	return 0;
}

static int lapic_timer_set_periodic_oneshot(struct clock_event_device *evt, bool oneshot)
{
	if (evt->features & CE_FEAT_DUMMY)
		return 0;
	__setup_APIC_LVTT(lapic_timer_period, oneshot, 1);
	return 0;
}

static int lapic_timer_set_periodic(struct clock_event_device *evt)
{
	return lapic_timer_set_periodic_oneshot(evt, false);
}

static int lapic_timer_set_oneshot(struct clock_event_device *evt)
{
	return lapic_timer_set_periodic_oneshot(evt, true);
}

static void lapic_timer_broadcast(const struct cpumask *mask)
{
	apic->send_IPI_mask(mask, LOCAL_TIMER_VECTOR);
}

/* ---- the interrupt ---- */

static void local_apic_timer_interrupt(void)
{
	struct clock_event_device *evt = this_cpu_ptr(&lapic_events);

	if (!evt->event_handler) {
		pr_warn("Spurious LAPIC timer interrupt on cpu %d\n", smp_processor_id());
		lapic_timer_shutdown(evt);
		return;
	}
	irq_stat[smp_processor_id()].apic_timer_irqs++;
	evt->event_handler(evt);
}

static void sysvec_apic_timer_interrupt(struct pt_regs *regs)
{
	apic_eoi();
	local_apic_timer_interrupt();
}

unsigned long lapic_timer_irqs(unsigned int cpu)
{
	return irq_stat[cpu].apic_timer_irqs;
}

struct clock_event_device *lapic_this_cpu_device(void)
{
	struct clock_event_device *evt = this_cpu_ptr(&lapic_events);
	return evt->name ? evt : nullptr;
}

/* ---- registration ---- */

int lapic_init_clockevent(void)
{
	if (!lapic_timer_period)
		return -1;
	lapic_clockevent.mult = lapic_timer_mult(lapic_timer_period, lapic_clockevent.shift);
	lapic_clockevent.max_delta_ns = clockevent_delta2ns(0x7FFFFFFF, &lapic_clockevent);
	lapic_clockevent.max_delta_ticks = 0x7FFFFFFF;
	lapic_clockevent.min_delta_ns = clockevent_delta2ns(0xF, &lapic_clockevent);
	lapic_clockevent.min_delta_ticks = 0xF;
	return 0;
}

void setup_APIC_timer(void)
{
	struct clock_event_device *levt = this_cpu_ptr(&lapic_events);

	if (cpu_has_arat()) {
		lapic_clockevent.features &= ~CE_FEAT_STOPS_IDLE;
		lapic_clockevent.rating = 150;
	}
	*levt = lapic_clockevent;
	levt->cpumask = cpumask_of(smp_processor_id());
	levt->bound_on = -1;
	INIT_LIST_HEAD(&levt->list);

	if (cpu_has_tsc_deadline()) {
		levt->name = "lapic-deadline";
		levt->features &= ~(CE_FEAT_PERIODIC | CE_FEAT_DUMMY);
		levt->set_next_event = lapic_next_deadline;
		clockevents_config_and_register(levt, tsc_khz * (1000 / TSC_DIVISOR), 0xF, ~0UL);
	} else {
		clockevents_register_device(levt);
	}
}

/* A refined TSC frequency reaches the deadline device of this CPU; other
 * CPUs take it when they next register. */
void lapic_update_tsc_freq(void)
{
	if (!cpu_has_tsc_deadline())
		return;
	struct clock_event_device *levt = this_cpu_ptr(&lapic_events);
	if (levt->name)
		clockevents_update_freq(levt, tsc_khz * (1000 / TSC_DIVISOR));
}

/* ---- boot-time calibration ---- */

static volatile int lapic_cal_loops;
static long lapic_cal_t1, lapic_cal_t2;
static unsigned long long lapic_cal_tsc1, lapic_cal_tsc2;
static long lapic_cal_pm1, lapic_cal_pm2;
static unsigned long lapic_cal_j1, lapic_cal_j2;

static void lapic_cal_handler(struct clock_event_device *dev)
{
	unsigned long long tsc = cpu_has_tsc() ? rdtsc() : 0;
	unsigned long pm = pmtmr_ioport ? acpi_pm_read_verified() : 0;
	long tapic = apic_read(APIC_TMCCT);

	int loop = lapic_cal_loops;
	lapic_cal_loops = loop + 1;
	switch (loop) {
	case 0:
		lapic_cal_t1 = tapic;
		lapic_cal_tsc1 = tsc;
		lapic_cal_pm1 = (long)pm;
		lapic_cal_j1 = jiffies;
		break;
	case LAPIC_CAL_LOOPS:
		lapic_cal_t2 = tapic;
		lapic_cal_tsc2 = tsc;
		if (pm < (unsigned long)lapic_cal_pm1)
			pm += ACPI_PM_OVRRUN;
		lapic_cal_pm2 = (long)pm;
		lapic_cal_j2 = jiffies;
		break;
	}
}

static bool calibrate_by_pmtimer(long deltapm, long *delta, long *deltatsc)
{
	if (!deltapm)
		return false;
	apic_printk(APIC_VERBOSE, "... PM-Timer delta = %ld\n", deltapm);
	if (lapic_cal_pm_ok(deltapm)) {
		apic_printk(APIC_VERBOSE, "... PM-Timer result ok\n");
		return true;
	}
	pr_warn("APIC calibration not consistent with PM-Timer: %ldms instead of 100ms\n",
		lapic_cal_pm_ms(deltapm));
	long res = lapic_cal_pm_adjust(*delta, deltapm);
	pr_info("APIC delta adjusted to PM-Timer: %lu (%ld)\n", res, *delta);
	*delta = res;
	if (cpu_has_tsc()) {
		res = lapic_cal_pm_adjust(*deltatsc, deltapm);
		apic_printk(APIC_VERBOSE, "TSC delta adjusted to PM-Timer: %lu (%ld)\n", res, *deltatsc);
		*deltatsc = res;
	}
	return true;
}

static void lapic_cal_wait_tick(u64 *tsc_ref, u64 tsc_perj, unsigned long *jif_ref)
{
	if (tsc_perj) {
		while (rdtsc() - *tsc_ref < tsc_perj)
			cpu_relax();
		*tsc_ref += tsc_perj;
	} else {
		while (READ_ONCE(jiffies) == *jif_ref)
			cpu_relax();
		*jif_ref = READ_ONCE(jiffies);
	}
}

static int __init calibrate_APIC_clock(void)
{
	struct clock_event_device *levt = this_cpu_ptr(&lapic_events);
	u64 tsc_perj = 0, tsc_start = 0;
	unsigned long jif_start;
	long delta, deltatsc;
	bool pm_referenced;

	if (cpu_has_tsc_deadline())
		return 0;

	if (lapic_timer_period) {
		lapic_init_clockevent();
		apic_printk(APIC_VERBOSE, "lapic timer already calibrated %d\n", lapic_timer_period);
		lapic_clockevent.features &= ~CE_FEAT_DUMMY;
		return 0;
	}

	apic_printk(APIC_VERBOSE, "Using local APIC timer interrupts.\ncalibrating APIC timer ...\n");

	local_irq_disable();
	__setup_APIC_LVTT(0xffffffff, 1, 0);
	apic_write(APIC_TMICT, 0xffffffff);
	jif_start = READ_ONCE(jiffies);
	if (tsc_khz) {
		tsc_start = rdtsc();
		tsc_perj = (u64)tsc_khz * 1000 / HZ;
	}
	local_irq_enable();

	lapic_cal_loops = 0;
	while (lapic_cal_loops <= LAPIC_CAL_LOOPS) {
		lapic_cal_wait_tick(&tsc_start, tsc_perj, &jif_start);
		local_irq_disable();
		lapic_cal_handler(nullptr);
		local_irq_enable();
	}

	local_irq_disable();
	delta = lapic_cal_t1 - lapic_cal_t2;
	apic_printk(APIC_VERBOSE, "... lapic delta = %ld\n", delta);
	deltatsc = (long)(lapic_cal_tsc2 - lapic_cal_tsc1);
	pm_referenced = calibrate_by_pmtimer(lapic_cal_pm2 - lapic_cal_pm1, &delta, &deltatsc);

	lapic_timer_period = (u32)(delta * APIC_DIVISOR / LAPIC_CAL_LOOPS);
	lapic_init_clockevent();

	apic_printk(APIC_VERBOSE, "..... delta %ld\n", delta);
	apic_printk(APIC_VERBOSE, "..... mult: %u\n", lapic_clockevent.mult);
	apic_printk(APIC_VERBOSE, "..... calibration result: %u\n", lapic_timer_period);
	if (cpu_has_tsc())
		apic_printk(APIC_VERBOSE, "..... CPU clock speed is %ld.%04ld MHz.\n",
			    (deltatsc / LAPIC_CAL_LOOPS) / (1000000 / HZ), (deltatsc / LAPIC_CAL_LOOPS) % (1000000 / HZ));
	apic_printk(APIC_VERBOSE, "..... host bus clock speed is %u.%04u MHz.\n",
		    lapic_timer_period / (1000000 / HZ), lapic_timer_period % (1000000 / HZ));

	if (lapic_timer_period < LAPIC_MIN_PERIOD) {
		local_irq_enable();
		pr_warn("APIC frequency too slow, disabling apic timer\n");
		return -1;
	}

	levt->features &= ~CE_FEAT_DUMMY;

	/* Without the PM timer as a witness, run the timer against the tick. */
	if (!pm_referenced && global_clock_event) {
		apic_printk(APIC_VERBOSE, "... verify APIC timer\n");
		/* The device is not registered yet: borrow it for the run. */
		*levt = lapic_clockevent;
		levt->features &= ~CE_FEAT_DUMMY;
		levt->event_handler = lapic_cal_handler;
		lapic_timer_set_periodic(levt);
		lapic_cal_loops = -1;
		local_irq_enable();
		while (lapic_cal_loops <= LAPIC_CAL_LOOPS)
			cpu_relax();
		local_irq_disable();
		lapic_timer_shutdown(levt);
		levt->event_handler = nullptr;

		unsigned long deltaj = lapic_cal_j2 - lapic_cal_j1;
		apic_printk(APIC_VERBOSE, "... jiffies delta = %lu\n", deltaj);
		if (lapic_cal_jiffies_ok(deltaj))
			apic_printk(APIC_VERBOSE, "... jiffies result ok\n");
		else
			levt->features |= CE_FEAT_DUMMY;
	}
	local_irq_enable();

	if (levt->features & CE_FEAT_DUMMY) {
		pr_warn("APIC timer disabled due to verification failure\n");
		return -1;
	}
	return 0;
}

static void amd_e400_c1e_apic_setup(void)
{
	/* No processor here needs the C1E work-around: nothing to set up. */
}

void __init setup_boot_APIC_clock(void)
{
	sysvec_install(LOCAL_TIMER_VECTOR, sysvec_apic_timer_interrupt);

	if (disable_apic_timer) {
		pr_info("Disabling APIC timer\n");
		if (num_possible_cpus() > 1) {
			lapic_clockevent.mult = 1;
			setup_APIC_timer();
		}
		return;
	}

	if (calibrate_APIC_clock()) {
		if (num_possible_cpus() > 1)
			setup_APIC_timer();
		return;
	}

	lapic_clockevent.features &= ~CE_FEAT_DUMMY;
	setup_APIC_timer();
	amd_e400_c1e_apic_setup();
}

void setup_secondary_APIC_clock(void)
{
	setup_APIC_timer();
	amd_e400_c1e_apic_setup();
}
