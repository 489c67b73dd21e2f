// SPDX-License-Identifier: GPL-2.0
/*
 * The time-stamp counter: calibration against the PIT and the HPET or PM
 * timer, the scheduler clock, and the "tsc-early" and "tsc" clocksources,
 * which the clocksource watchdog checks until they prove themselves.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/jiffies.h>
#include <tarvo/ktime.h>
#include <tarvo/delay.h>
#include <tarvo/clocksource.h>
#include <tarvo/timer.h>
#include <tarvo/kstrtox.h>
#include <tarvo/irqflags.h>
#include <asm/io.h>
#include <asm/processor.h>
#include <asm/tsc.h>
#include <asm/hpet.h>
#include <asm/pmtimer.h>
#include <asm/x86_init.h>
#include <asm/vdso_datapage.h>

#undef pr_fmt
#define pr_fmt(fmt) "tsc: " fmt

unsigned int cpu_khz;
unsigned int tsc_khz;
static int tsc_unstable;
int tsc_clocksource_reliable;
static int no_tsc_watchdog;
static unsigned int tsc_early_khz;
static bool use_tsc;

struct cyc2ns {
	struct cyc2ns_data data[2];
	seqcount_t seq;
};
static DEFINE_PER_CPU(struct cyc2ns, cyc2ns) __attribute__((aligned(64)));

static inline u64 mul_u64_u32_shr(u64 a, u32 mul, unsigned int shift)
{
	return (u64)(((unsigned __int128)a * mul) >> shift);
}

static u64 cycles_2_ns(u64 cyc)
{
	struct cyc2ns *c2n = this_cpu_ptr(&cyc2ns);
	struct cyc2ns_data *d;
	unsigned int seq;
	u64 ns;

	preempt_disable();
	do {
		seq = __atomic_load_n(&c2n->seq.sequence, __ATOMIC_ACQUIRE);
		d = &c2n->data[seq & 1];
		ns = d->cyc2ns_offset + mul_u64_u32_shr(cyc, d->cyc2ns_mul, d->cyc2ns_shift);
	} while (read_seqcount_retry(&c2n->seq, seq));
	preempt_enable();
	return ns;
}

void tsc_cyc2ns_scale(unsigned long khz, u64 tsc_now, struct cyc2ns_data *data, u64 ns_now)
{
	clocks_calc_mult_shift(&data->cyc2ns_mul, &data->cyc2ns_shift, (u32)khz, NSEC_PER_MSEC, 0);
	/* Users of the published scale expect a shift below 32. */
	if (data->cyc2ns_shift == 32) {
		data->cyc2ns_shift = 31;
		data->cyc2ns_mul >>= 1;
	}
	data->cyc2ns_offset = ns_now - mul_u64_u32_shr(tsc_now, data->cyc2ns_mul, data->cyc2ns_shift);
}

static void __set_cyc2ns_scale(unsigned long khz, int cpu, u64 tsc_now)
{
	struct cyc2ns *c2n = per_cpu_ptr(&cyc2ns, cpu);
	struct cyc2ns_data data;
	u64 ns_now = cycles_2_ns(tsc_now);

	if (!khz)
		return;
	tsc_cyc2ns_scale(khz, tsc_now, &data, ns_now);

	/* The latch: readers always find one whole copy. */
	write_seqcount_begin(&c2n->seq);
	c2n->data[0] = data;
	write_seqcount_end(&c2n->seq);
	c2n->data[1] = data;
}

static void set_cyc2ns_scale(unsigned long khz, int cpu, u64 tsc_now)
{
	unsigned long flags;

	local_irq_save(flags);
	__set_cyc2ns_scale(khz, cpu, tsc_now);
	local_irq_restore(flags);
}

u64 native_sched_clock(void)
{
	if (likely(use_tsc))
		return cycles_2_ns(rdtsc());
	/* No TSC frequency yet: jiffies are the best we have. */
	return (jiffies_64 - INITIAL_JIFFIES) * (NSEC_PER_SEC / HZ);
}

/*
 * The delay loop counts TSC cycles at the one TSC rate: any processor
 * already calibrated has the answer (a counter's offset does not matter
 * to a delay, so this holds even when the clock source was let go).
 */
extern "C" unsigned long calibrate_delay_is_known(void)
{
	int this_cpu = smp_processor_id();
	unsigned int cpu;

	if (!use_tsc || !tsc_khz)
		return 0;
	for_each_online_cpu(cpu) {
		if ((int)cpu == this_cpu)
			continue;
		unsigned long lpj = cpu_lpj(cpu);
		if (lpj)
			return lpj;
	}
	return 0;
}

u64 native_sched_clock_from_tsc(u64 tsc)
{
	return cycles_2_ns(tsc);
}

extern "C" u64 sched_clock(void)
{
	return native_sched_clock();
}

extern "C" u64 local_clock(void)
{
	return sched_clock();
}

u64 trace_clock_x86_tsc(void)
{
	return rdtsc_ordered();
}

int check_tsc_unstable(void)
{
	return tsc_unstable;
}

/* ---- calibration ---- */

#define MAX_QUICK_PIT_MS 50
#define MAX_QUICK_PIT_ITERATIONS (MAX_QUICK_PIT_MS * PIT_TICK_RATE / 1000 / 256)

static inline int pit_verify_msb(unsigned char val)
{
	inb(0x42);
	return inb(0x42) == val;
}

static inline int pit_expect_msb(unsigned char val, u64 *tscp, unsigned long *deltap)
{
	int count;
	u64 tsc = 0, prev_tsc = 0;

	for (count = 0; count < 50000; count++) {
		if (!pit_verify_msb(val))
			break;
		prev_tsc = tsc;
		tsc = rdtsc();
	}
	*deltap = (unsigned long)(rdtsc() - prev_tsc);
	*tscp = tsc;
	return count > 5;
}

unsigned long quick_pit_calibrate(void)
{
	int i;
	u64 tsc, delta;
	unsigned long d1, d2;

	outb((inb(0x61) & ~0x02) | 0x01, 0x61);
	outb(0xb0, 0x43);
	outb(0xff, 0x42);
	outb(0xff, 0x42);
	pit_verify_msb(0);

	if (pit_expect_msb(0xff, &tsc, &d1)) {
		for (i = 1; i <= (int)MAX_QUICK_PIT_ITERATIONS; i++) {
			if (!pit_expect_msb((unsigned char)(0xff - i), &delta, &d2))
				break;
			delta -= tsc;
			/* An error that can never shrink under 500 ppm: give up quietly. */
			if (i == 1 && d1 + d2 >= (delta * MAX_QUICK_PIT_ITERATIONS) >> 11)
				return 0;
			if (d1 + d2 >= delta >> 11)
				continue;
			if (!pit_verify_msb((unsigned char)(0xfe - i)))
				break;
			goto success;
		}
	}
	pr_info("Fast TSC calibration failed\n");
	return 0;

success:
	delta *= PIT_TICK_RATE;
	delta /= (u64)i * 256 * 1000;
	pr_info("Fast TSC calibration using PIT\n");
	return (unsigned long)delta;
}

/* Count TSC cycles over latch PIT ticks of channel 2; kHz or ~0. */
static unsigned long pit_calibrate_tsc(u32 latch, unsigned long ms, int loopmin)
{
	u64 tsc, t1, t2, delta;
	unsigned long tscmin = ULONG_MAX, tscmax = 0;
	int pitcnt;

	outb((inb(0x61) & ~0x02) | 0x01, 0x61);
	outb(0xb0, 0x43);
	outb(latch & 0xff, 0x42);
	outb((u8)(latch >> 8), 0x42);

	tsc = t1 = t2 = rdtsc();
	pitcnt = 0;
	while ((inb(0x61) & 0x20) == 0) {
		t2 = rdtsc();
		delta = t2 - tsc;
		tsc = t2;
		if ((unsigned long)delta < tscmin)
			tscmin = (unsigned long)delta;
		if ((unsigned long)delta > tscmax)
			tscmax = (unsigned long)delta;
		pitcnt++;
	}
	if (pitcnt < loopmin || tscmax > 10 * tscmin)
		return ULONG_MAX;
	delta = t2 - t1;
	return (unsigned long)(delta / ms);
}

#define MAX_RETRIES 5
#define TSC_DEFAULT_THRESHOLD 0x20000

static u64 tsc_read_refs(u64 *p, int hpet)
{
	u64 t1, t2;
	u64 thresh = tsc_khz ? tsc_khz >> 5 : TSC_DEFAULT_THRESHOLD;

	for (int i = 0; i < MAX_RETRIES; i++) {
		t1 = rdtsc();
		if (hpet)
			*p = hpet_readl(HPET_COUNTER) & 0xFFFFFFFF;
		else
			*p = acpi_pm_read_early();
		t2 = rdtsc();
		if ((t2 - t1) < thresh)
			return t2;
	}
	return ULLONG_MAX;
}

u64 calc_hpet_ref(u64 deltatsc, u64 hpet1, u64 hpet2, u32 hpet_period_fs)
{
	u64 tmp;

	if (hpet2 < hpet1)
		hpet2 += 0x100000000ULL;
	hpet2 -= hpet1;
	tmp = hpet2 * hpet_period_fs;
	tmp /= 1000000;
	deltatsc *= 1000000;
	return tmp ? deltatsc / tmp : 0;
}

#define PMTMR_TICKS_PER_SEC 3579545

u64 calc_pmtimer_ref(u64 deltatsc, u64 pm1, u64 pm2)
{
	u64 tmp;

	if (!pm1 && !pm2)
		return ULLONG_MAX;
	if (pm2 < pm1)
		pm2 += (u64)ACPI_PM_OVRRUN;
	pm2 -= pm1;
	tmp = pm2 * 1000000000LL;
	tmp /= PMTMR_TICKS_PER_SEC;
	deltatsc *= 1000000;
	return tmp ? deltatsc / tmp : ULLONG_MAX;
}

#define CAL_MS 10
#define CAL_LATCH (PIT_TICK_RATE / (1000 / CAL_MS))
#define CAL_PIT_LOOPS 1000
#define CAL2_MS 50
#define CAL2_LATCH (PIT_TICK_RATE / (1000 / CAL2_MS))
#define CAL2_PIT_LOOPS 5000

static unsigned long pit_hpet_ptimer_calibrate_cpu(void)
{
	u64 tsc1, tsc2, delta, ref1, ref2;
	unsigned long tsc_pit_min = ULONG_MAX, tsc_ref_min = ULONG_MAX;
	unsigned long flags, latch, ms;
	int hpet = is_hpet_enabled(), i, loopmin;

	latch = CAL_LATCH;
	ms = CAL_MS;
	loopmin = CAL_PIT_LOOPS;

	for (i = 0; i < 3; i++) {
		unsigned long tsc_pit_khz;

		local_irq_save(flags);
		tsc1 = tsc_read_refs(&ref1, hpet);
		tsc_pit_khz = pit_calibrate_tsc((u32)latch, ms, loopmin);
		tsc2 = tsc_read_refs(&ref2, hpet);
		local_irq_restore(flags);

		tsc_pit_min = min(tsc_pit_min, tsc_pit_khz);

		if (ref1 == ref2)
			continue;
		if (tsc1 == ULLONG_MAX || tsc2 == ULLONG_MAX)
			continue;

		tsc2 = (tsc2 - tsc1) * 1000000LL;
		if (hpet)
			tsc2 = calc_hpet_ref(tsc2 / 1000000LL, ref1, ref2, hpet_period);
		else
			tsc2 = calc_pmtimer_ref(tsc2 / 1000000LL, ref1, ref2);

		tsc_ref_min = min(tsc_ref_min, (unsigned long)tsc2);

		delta = ((u64)tsc_pit_min) * 100;
		if (tsc_ref_min) {
			delta /= (u32)tsc_ref_min;
			if (delta >= 90 && delta <= 110) {
				pr_info("PIT calibration matches %s. %d loops\n", hpet ? "HPET" : "PMTIMER", i + 1);
				return tsc_ref_min;
			}
		}
		if (i == 1 && tsc_pit_min == ULONG_MAX) {
			latch = CAL2_LATCH;
			ms = CAL2_MS;
			loopmin = CAL2_PIT_LOOPS;
		}
	}

	if (tsc_pit_min == ULONG_MAX) {
		pr_warn("Unable to calibrate against PIT\n");
		if (!hpet && !ref1 && !ref2) {
			pr_notice("No reference (HPET/PMTIMER) available\n");
			return 0;
		}
		if (tsc_ref_min == ULONG_MAX) {
			pr_warn("HPET/PMTIMER calibration failed\n");
			return 0;
		}
		pr_info("using %s reference calibration\n", hpet ? "HPET" : "PMTIMER");
		return tsc_ref_min;
	}
	if (!hpet && !ref1 && !ref2) {
		pr_info("Using PIT calibration value\n");
		return tsc_pit_min;
	}
	if (tsc_ref_min == ULONG_MAX) {
		pr_warn("HPET/PMTIMER calibration failed. Using PIT calibration.\n");
		return tsc_pit_min;
	}
	pr_warn("PIT calibration deviates from %s: %lu %lu\n", hpet ? "HPET" : "PMTIMER", tsc_pit_min, tsc_ref_min);
	pr_info("Using PIT calibration value\n");
	return tsc_pit_min;
}

static bool is_intel(void)
{
	u32 a, b, c, d;

	cpuid(0, &a, &b, &c, &d);
	return b == 0x756e6547 && d == 0x49656e69 && c == 0x6c65746e;
}

unsigned long native_calibrate_tsc(void)
{
	u32 eax_denominator, ebx_numerator, ecx_hz, edx;
	unsigned int crystal_khz;

	if (!is_intel() || cpuid_eax(0) < 0x15)
		return 0;
	cpuid(0x15, &eax_denominator, &ebx_numerator, &ecx_hz, &edx);
	if (ebx_numerator == 0 || eax_denominator == 0)
		return 0;
	crystal_khz = ecx_hz / 1000;
	if (crystal_khz == 0 && cpuid_eax(0) >= 0x16)
		crystal_khz = cpuid_eax(0x16) * 1000 * eax_denominator / ebx_numerator;
	if (crystal_khz == 0)
		return 0;
	return crystal_khz * ebx_numerator / eax_denominator;
}

unsigned long native_calibrate_cpu_early(void)
{
	unsigned long flags, fast_calibrate = 0;

	if (is_intel() && cpuid_eax(0) >= 0x16)
		fast_calibrate = cpuid_eax(0x16) * 1000;
	if (!fast_calibrate) {
		local_irq_save(flags);
		fast_calibrate = quick_pit_calibrate();
		local_irq_restore(flags);
	}
	return fast_calibrate;
}

static bool determine_cpu_tsc_frequencies(bool early)
{
	WARN_ON(cpu_khz || tsc_khz);

	if (early) {
		cpu_khz = (unsigned int)x86_platform.calibrate_cpu();
		tsc_khz = tsc_early_khz ? tsc_early_khz : (unsigned int)x86_platform.calibrate_tsc();
	} else {
		cpu_khz = (unsigned int)pit_hpet_ptimer_calibrate_cpu();
	}

	if (tsc_khz == 0)
		tsc_khz = cpu_khz;
	else if ((cpu_khz > tsc_khz ? cpu_khz - tsc_khz : tsc_khz - cpu_khz) * 10 > tsc_khz)
		cpu_khz = tsc_khz;

	if (tsc_khz == 0)
		return false;

	pr_info("Detected %lu.%03lu MHz processor\n", (unsigned long)cpu_khz / 1000, (unsigned long)cpu_khz % 1000);
	if (cpu_khz != tsc_khz)
		pr_info("Detected %lu.%03lu MHz TSC\n", (unsigned long)tsc_khz / 1000, (unsigned long)tsc_khz % 1000);
	return true;
}

static void tsc_enable_sched_clock(void)
{
	loops_per_jiffy = (unsigned long)tsc_khz * 1000 / HZ;
	/* Busy waits count TSC cycles from here on: the loop's speed under
	 * emulation says nothing about time. */
	use_tsc_delay();
	seqcount_init(&this_cpu_ptr(&cyc2ns)->seq);
	__set_cyc2ns_scale(tsc_khz, smp_processor_id(), rdtsc());
	use_tsc = true;
}

void tsc_early_init(void)
{
	if (!(cpuid_edx(1) & (1U << 4)))
		return;
	if (!determine_cpu_tsc_frequencies(true))
		return;
	tsc_enable_sched_clock();
}

/* ---- the clocksources ---- */

static u64 read_tsc(struct clocksource *cs)
{
	return rdtsc_ordered();
}

static void tsc_cs_mark_unstable(struct clocksource *cs)
{
	if (tsc_unstable)
		return;
	tsc_unstable = 1;
	pr_info("Marking TSC unstable due to clocksource watchdog\n");
}

static void tsc_cs_tick_stable(struct clocksource *cs)
{
}

static int tsc_cs_enable(struct clocksource *cs)
{
	vclocks_set_used(VDSO_CLOCKMODE_TSC);
	return 0;
}

static struct clocksource clocksource_tsc_early = {
	.read = read_tsc,
	.mask = CLOCKSOURCE_MASK(64),
	.uncertainty_margin = 32 * NSEC_PER_MSEC,
	.name = "tsc-early",
	.rating = 299,
	.vdso_clock_mode = VDSO_CLOCKMODE_TSC,
	.flags = CS_FLAG_CONTINUOUS | CS_FLAG_MUST_VERIFY,
	.enable = tsc_cs_enable,
	.mark_unstable = tsc_cs_mark_unstable,
	.tick_stable = tsc_cs_tick_stable,
};

static struct clocksource clocksource_tsc = {
	.read = read_tsc,
	.mask = CLOCKSOURCE_MASK(64),
	.name = "tsc",
	.rating = 300,
	.vdso_clock_mode = VDSO_CLOCKMODE_TSC,
	.flags = CS_FLAG_CONTINUOUS | CS_FLAG_HRES_OK | CS_FLAG_MUST_VERIFY | CS_FLAG_VERIFY_PERCPU,
	.enable = tsc_cs_enable,
	.mark_unstable = tsc_cs_mark_unstable,
	.tick_stable = tsc_cs_tick_stable,
};

void mark_tsc_unstable(const char *reason)
{
	if (tsc_unstable)
		return;
	tsc_unstable = 1;
	pr_info("Marking TSC unstable due to %s\n", reason);
	clocksource_mark_unstable(&clocksource_tsc_early);
	clocksource_mark_unstable(&clocksource_tsc);
}

int unsynchronized_tsc(void)
{
	if (!(cpuid_edx(1) & (1U << 4)) || tsc_unstable)
		return 1;
	if (tsc_clocksource_reliable)
		return 0;
	if (!is_intel() && num_possible_cpus() > 1)
		return 1;
	return 0;
}

static void tsc_disable_clocksource_watchdog(void)
{
	clocksource_tsc_early.flags &= ~CS_FLAG_MUST_VERIFY;
	clocksource_tsc.flags &= ~CS_FLAG_MUST_VERIFY;
}

/* The refinement runs from a timer, one second after its first reading. */
static void tsc_refine_calibration_work(struct timer_list *unused);
static DEFINE_TIMER(tsc_irqwork, tsc_refine_calibration_work);

static void schedule_refine(unsigned long delay)
{
	mod_timer(&tsc_irqwork, jiffies + delay);
}

static void tsc_refine_calibration_work(struct timer_list *unused)
{
	static u64 tsc_start = ULLONG_MAX, ref_start;
	static int hpet;
	u64 tsc_stop, ref_stop, delta;
	unsigned long freq;

	if (tsc_unstable)
		goto unreg;

	if (tsc_start == ULLONG_MAX) {
restart:
		hpet = is_hpet_enabled();
		tsc_start = tsc_read_refs(&ref_start, hpet);
		schedule_refine(HZ);
		return;
	}

	tsc_stop = tsc_read_refs(&ref_stop, hpet);
	if (ref_start == ref_stop)
		goto out;
	if (tsc_stop == ULLONG_MAX)
		goto restart;

	delta = tsc_stop - tsc_start;
	if (hpet)
		freq = (unsigned long)calc_hpet_ref(delta, ref_start, ref_stop, hpet_period);
	else
		freq = (unsigned long)calc_pmtimer_ref(delta, ref_start, ref_stop);

	if ((tsc_khz > freq ? tsc_khz - freq : freq - tsc_khz) > tsc_khz / 100)
		goto out;

	tsc_khz = (unsigned int)freq;
	pr_info("Refined TSC clocksource calibration: %lu.%03lu MHz\n", (unsigned long)tsc_khz / 1000,
		(unsigned long)tsc_khz % 1000);
	{
		unsigned int cpu;
		for_each_possible_cpu(cpu)
			set_cyc2ns_scale(tsc_khz, (int)cpu, tsc_stop);
	}
out:
	if (tsc_unstable)
		goto unreg;
	clocksource_register_khz(&clocksource_tsc, tsc_khz);
unreg:
	clocksource_unregister(&clocksource_tsc_early);
}

static int __init init_tsc_clocksource(void)
{
	if (!(cpuid_edx(1) & (1U << 4)) || !tsc_khz)
		return 0;
	if (tsc_unstable) {
		clocksource_unregister(&clocksource_tsc_early);
		return 0;
	}
	schedule_refine(0);
	return 0;
}
device_initcall(init_tsc_clocksource);

/* The other processors read the clock with the boot processor's scale until they recalibrate. */
static void cyc2ns_init_secondary_cpus(void)
{
	unsigned int cpu, this_cpu = smp_processor_id();
	struct cyc2ns *c2n = this_cpu_ptr(&cyc2ns);

	for_each_possible_cpu(cpu) {
		if (cpu == this_cpu)
			continue;
		struct cyc2ns *other = per_cpu_ptr(&cyc2ns, cpu);
		seqcount_init(&other->seq);
		other->data[0] = c2n->data[0];
		other->data[1] = c2n->data[1];
	}
}

void tsc_init(void)
{
	if (!(cpuid_edx(1) & (1U << 4)))
		return;

	if (!tsc_khz) {
		if (!determine_cpu_tsc_frequencies(false)) {
			mark_tsc_unstable("could not calculate TSC khz");
			return;
		}
		tsc_enable_sched_clock();
	}
	lpj_fine = (unsigned long)tsc_khz * 1000 / HZ;
	use_tsc_delay();
	cyc2ns_init_secondary_cpus();
	tsc_store_and_check_tsc_adjust(true);

	if (unsynchronized_tsc()) {
		mark_tsc_unstable("TSCs unsynchronized");
		return;
	}
	if (tsc_clocksource_reliable || no_tsc_watchdog)
		tsc_disable_clocksource_watchdog();

	clocksource_register_khz(&clocksource_tsc_early, tsc_khz);
}

static int __init tsc_setup(char *str)
{
	if (!str)
		return 1;
	if (!strcmp(str, "reliable"))
		tsc_clocksource_reliable = 1;
	if (!strcmp(str, "unstable"))
		mark_tsc_unstable("boot parameter");
	if (!strcmp(str, "nowatchdog"))
		no_tsc_watchdog = 1;
	return 1;
}
__setup("tsc=", tsc_setup);

static int __init notsc_setup(char *str)
{
	mark_tsc_unstable("boot parameter notsc");
	return 1;
}
__setup("notsc", notsc_setup);

static int __init tsc_early_khz_setup(char *buf)
{
	unsigned long long v;

	if (!buf || kstrtoull(buf, 0, &v))
		return -EINVAL;
	tsc_early_khz = (unsigned int)v;
	return 0;
}
early_param("tsc_early_khz", tsc_early_khz_setup);
