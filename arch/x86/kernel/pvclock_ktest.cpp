// SPDX-License-Identifier: GPL-2.0
/*
 * The paravirtual clock over records this suite writes itself, standing in
 * for the hypervisor: the factor comes from the TSC calibration, the base
 * from the monotonic clock. The clock source built on them must carry the
 * timekeeper, the time page must be readable through CPU 0's record, and a
 * reader must never see a record half rewritten.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <tarvo/timekeeping.h>
#include <tarvo/clocksource.h>
#include <tarvo/delay.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/string.h>
#include <uapi/tarvo/time.h>
#include <asm/processor.h>
#include <asm/tsc.h>
#include <asm/pvclock.h>
#include <asm/vdso_datapage.h>
#include <asm/hyperv_timer.h>

static struct pvclock_vsyscall_time_info records[NR_CPUS] __attribute__((aligned(4096)));
static struct pvclock_wall_clock wall;

/* The writer's side of the version protocol. */
static void publish(struct pvclock_vcpu_time_info *p, u64 tsc, u64 ns, u32 mul, s8 shift, u8 flags)
{
	__atomic_store_n(&p->version, p->version + 1, __ATOMIC_RELAXED);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	p->tsc_timestamp = tsc;
	p->system_time = ns;
	p->tsc_to_system_mul = mul;
	p->tsc_shift = shift;
	p->flags = flags;
	__atomic_thread_fence(__ATOMIC_RELEASE);
	__atomic_store_n(&p->version, p->version + 1, __ATOMIC_RELAXED);
}

/* The 32.32 factor and shift turning TSC counts into nanoseconds. */
static void tsc_factor(u32 *mul, s8 *shift)
{
	int s = 0;

	while (((u64)tsc_khz << s) <= 1000000)
		s++;
	*shift = (s8)s;
	*mul = (u32)((1000000ULL << 32) / ((u64)tsc_khz << s));
}

static void publish_all(u8 flags)
{
	u32 mul;
	s8 shift;
	tsc_factor(&mul, &shift);
	unsigned long irqflags;
	local_irq_save(irqflags);
	u64 tsc = rdtsc_ordered();
	u64 ns = ktime_get_ns();
	for (auto &r : records)
		publish(&r.pvti, tsc, ns, mul, shift, flags);
	struct timespec64 real;
	ktime_get_real_ts64(&real);
	u64 boot_real = (u64)timespec64_to_ns(&real) - ns;
	wall.version++;
	__atomic_thread_fence(__ATOMIC_RELEASE);
	wall.sec = (u32)(boot_real / NSEC_PER_SEC);
	wall.nsec = (u32)(boot_real % NSEC_PER_SEC);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	wall.version++;
	local_irq_restore(irqflags);
}

static long no_fallback(long nr, long a1, long a2) { return -ENOSYS; }

/* The monotonic clock read from the time page as user space reads it lies
 * between two kernel reads. */
static bool user_read_between_kernel_reads(const struct vdso_env *env)
{
	struct timespec64 before, after;
	struct vdso_ts v;

	ktime_get_ts64(&before);
	long r = vdso_clock_gettime(_vdso_data, CLOCK_MONOTONIC, &v, env);
	ktime_get_ts64(&after);
	s64 vns = v.tv_sec * (s64)NSEC_PER_SEC + v.tv_nsec;
	return r == 0 && vns >= timespec64_to_ns(&before) && vns <= timespec64_to_ns(&after);
}

static void paravirtual_clock_carries_the_timekeeper(struct ktest *t)
{
	publish_all(PVCLOCK_TSC_STABLE_BIT);
	s64 khz = (s64)pvclock_tsc_khz(&records[0].pvti);
	KTEST_EXPECT(t, khz - (s64)tsc_khz < 2 && (s64)tsc_khz - khz < 2);

	KTEST_EXPECT_EQ(t, kvmclock_register_records(&records[1], 1, &wall), -EINVAL);	/* not page aligned */
	KTEST_EXPECT_EQ(t, kvmclock_register_records(records, NR_CPUS, &wall), 0);
	KTEST_EXPECT_EQ(t, kvmclock_register_records(records, NR_CPUS, &wall), -EBUSY);
	KTEST_EXPECT(t, clocksource_current() == &kvm_clock);
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].clock_mode, (s32)VDSO_CLOCKMODE_PVCLOCK);
	KTEST_EXPECT(t, vclock_was_used(VDSO_CLOCKMODE_PVCLOCK));
	KTEST_EXPECT(t, pvclock_get_pvti_cpu0_va() == records);

	/* Time runs on at the same rate, and never backwards. */
	ktime_t prev = ktime_get(), start = prev;
	for (int i = 0; i < 20000; i++) {
		ktime_t now = ktime_get();
		if (now < prev) {
			KTEST_EXPECT(t, false);
			break;
		}
		prev = now;
	}
	/* Ten milliseconds of counts at the records' rate are ten
	 * milliseconds of the clock. */
	u64 rate_khz = (u64)khz;
	u64 tsc0 = rdtsc_ordered();
	ktime_t k0 = ktime_get();
	while (rdtsc_ordered() - tsc0 < rate_khz * 10)
		cpu_relax();
	s64 elapsed = ktime_get() - k0;
	s64 by_tsc = (s64)((rdtsc_ordered() - tsc0) * 1000000 / rate_khz);
	KTEST_EXPECT(t, prev >= start);
	KTEST_EXPECT(t, elapsed >= 10 * (s64)NSEC_PER_MSEC - 100000 && elapsed <= by_tsc + 100000);

	/* User space reads the same time through CPU 0's record. */
	struct vdso_env env = { rdtsc_ordered, &records[0].pvti, nullptr, no_fallback };
	KTEST_EXPECT(t, user_read_between_kernel_reads(&env));

	/*
	 * The wall record plus time since start is the real time. The two
	 * differ by what the records' rate and the previous clock's drifted
	 * apart before the switch; since then both run on the records, so the
	 * difference stays put.
	 */
	struct timespec64 wallnow, real;
	kvm_get_wallclock(&wallnow);
	ktime_get_real_ts64(&real);
	s64 diff0 = timespec64_to_ns(&real) - timespec64_to_ns(&wallnow);
	mdelay(10);
	kvm_get_wallclock(&wallnow);
	ktime_get_real_ts64(&real);
	s64 diff1 = timespec64_to_ns(&real) - timespec64_to_ns(&wallnow);
	if (diff1 - diff0 > (s64)NSEC_PER_MSEC || diff0 - diff1 > (s64)NSEC_PER_MSEC || diff0 > (s64)NSEC_PER_SEC ||
	    diff0 < -(s64)NSEC_PER_SEC)
		pr_err("pvclock: wall clock %lld then %lld ns behind the real time\n", diff0, diff1);
	KTEST_EXPECT(t, diff0 > -(s64)NSEC_PER_SEC && diff0 < (s64)NSEC_PER_SEC);
	KTEST_EXPECT(t, diff1 - diff0 < (s64)NSEC_PER_MSEC && diff0 - diff1 < (s64)NSEC_PER_MSEC);

	/* A paused guest's mark is taken off by the first read. */
	preempt_disable();
	struct pvclock_vcpu_time_info *mine = &records[smp_processor_id()].pvti;
	__atomic_fetch_or(&mine->flags, (u8)PVCLOCK_GUEST_STOPPED, __ATOMIC_RELAXED);
	kvm_clock.read(&kvm_clock);
	KTEST_EXPECT_EQ(t, mine->flags & PVCLOCK_GUEST_STOPPED, 0);
	preempt_enable();

	kvmclock_unregister_records();
	KTEST_EXPECT(t, clocksource_current() != &kvm_clock);
	KTEST_EXPECT(t, ktime_get() >= prev);
}

/*
 * Without the stable flag each CPU's record lags the one before by a
 * microsecond; every CPU reads its own and must never see a time below one
 * already handed out anywhere.
 */
static atomic64_t handed_out;
static atomic_t went_back;

static void read_own_lagging_record(void *arg)
{
	struct pvclock_vcpu_time_info *mine = &records[smp_processor_id()].pvti;
	for (int i = 0; i < 20000; i++) {
		u64 seen = (u64)atomic64_read(&handed_out);
		u64 now = pvclock_clocksource_read(mine);
		if (now < seen)
			atomic_inc(&went_back);
		long old = atomic64_read(&handed_out);
		while ((u64)old < now && !atomic64_try_cmpxchg(&handed_out, &old, (long)now))
			;
	}
}

static void lagging_records_never_go_backwards(struct ktest *t)
{
	u32 mul;
	s8 shift;
	tsc_factor(&mul, &shift);
	u64 tsc = rdtsc_ordered(), ns = ktime_get_ns();
	for (int cpu = 0; cpu < NR_CPUS; cpu++)
		publish(&records[cpu].pvti, tsc, ns - (u64)cpu * 1000, mul, shift, 0);
	pvclock_set_flags(0);
	pvclock_resume();
	atomic64_set(&handed_out, 0);
	atomic_set(&went_back, 0);
	on_each_cpu(read_own_lagging_record, nullptr, 1);
	KTEST_EXPECT_EQ(t, atomic_read(&went_back), 0);
	pvclock_resume();
}

/*
 * A writer on another CPU keeps rewriting a record between two
 * descriptions of the same line, their base points a second apart. A
 * reader that mixed the two would be a second off.
 */
static int rewrite_record(void *arg)
{
	u32 mul;
	s8 shift;
	tsc_factor(&mul, &shift);
	u64 tsc = records[0].pvti.tsc_timestamp, ns = records[0].pvti.system_time;
	u64 one_second = (u64)tsc_khz * 1000;
	u64 step_ns = pvclock_scale_delta(one_second, mul, shift);
	for (unsigned long i = 0; !kthread_should_stop(); i++) {
		if (i & 1)
			publish(&records[0].pvti, tsc - one_second, ns - step_ns, mul, shift, PVCLOCK_TSC_STABLE_BIT);
		else
			publish(&records[0].pvti, tsc, ns, mul, shift, PVCLOCK_TSC_STABLE_BIT);
	}
	return 0;
}

static void reader_never_sees_a_half_written_record(struct ktest *t)
{
	if (num_online_cpus() < 2) {
		pr_info("ktest: pvclock: one processor, no concurrent writer\n");
		return;
	}
	publish_all(PVCLOCK_TSC_STABLE_BIT);
	pvclock_set_flags(PVCLOCK_TSC_STABLE_BIT);
	/* This suite stays where it is, the writer runs elsewhere. */
	cpumask_t saved;
	cpumask_copy(&saved, current->cpus_ptr);
	int me = raw_smp_processor_id();
	set_cpus_allowed_ptr(current, cpumask_of(me));
	int other = cpumask_any_but(cpu_online_mask, (unsigned int)me);
	struct task_struct *w = kthread_create_on_cpu(rewrite_record, nullptr, (unsigned int)other, "pvwriter");
	KTEST_EXPECT(t, !IS_ERR(w));
	if (IS_ERR(w)) {
		set_cpus_allowed_ptr(current, &saved);
		return;
	}
	wake_up_process(w);
	/* Mixing the two descriptions is a second off: a read then lies a
	 * second behind the one before or after it. */
	u32 start_version = READ_ONCE(records[0].pvti.version);
	u64 deadline = ktime_get_ns() + 50 * NSEC_PER_MSEC, give_up = deadline + 5 * NSEC_PER_SEC;
	u64 prev = pvclock_clocksource_read(&records[0].pvti);
	int bad = 0;
	unsigned long reads = 0;
	for (;;) {
		u64 now = ktime_get_ns();
		if (now > give_up ||
		    (now > deadline && READ_ONCE(records[0].pvti.version) - start_version >= 2000))
			break;
		u64 pv = pvclock_clocksource_read(&records[0].pvti);
		if (pv + NSEC_PER_MSEC < prev)
			bad++;
		prev = pv;
		reads++;
	}
	u32 rewrites = (READ_ONCE(records[0].pvti.version) - start_version) / 2;
	kthread_stop(w);
	set_cpus_allowed_ptr(current, &saved);
	pr_info("ktest: pvclock: %lu reads on CPU %d against %u rewrites on CPU %d\n", reads, me, rewrites, other);
	KTEST_EXPECT_EQ(t, bad, 0);
	KTEST_EXPECT(t, rewrites >= 1000);
	pvclock_set_flags(0);
}

/* ---- the Hyper-V reference page, written here in the hypervisor's place ---- */

static u64 hv_scale;
static s64 hv_offset;
static unsigned long register_reads;

/* The count register: the same line as the page describes. */
static u64 fake_ref_count(void)
{
	register_reads++;
	return (u64)(((unsigned __int128)rdtsc_ordered() * hv_scale) >> 64) + (u64)hv_offset;
}

static void fill_reference_page(void)
{
	struct ms_hyperv_tsc_page *pg = hv_get_tsc_page();
	hv_scale = (u64)(((unsigned __int128)10000 << 64) / tsc_khz);	/* 100 ns units */
	u64 tsc = rdtsc_ordered();
	hv_offset = (s64)(ktime_get_ns() / 100) - (s64)(((unsigned __int128)tsc * hv_scale) >> 64);
	pg->tsc_sequence = 0;
	__atomic_thread_fence(__ATOMIC_RELEASE);
	pg->tsc_scale = hv_scale;
	pg->tsc_offset = hv_offset;
	__atomic_thread_fence(__ATOMIC_RELEASE);
	pg->tsc_sequence = 5;
}

static bool never_backwards(int n)
{
	ktime_t prev = ktime_get();
	for (int i = 0; i < n; i++) {
		ktime_t now = ktime_get();
		if (now < prev)
			return false;
		prev = now;
	}
	return true;
}

static void hyperv_reference_page_ranks_and_falls_back(struct ktest *t)
{
	u64 (*saved_read)(void) = hv_read_reference_counter;
	hv_read_reference_counter = fake_ref_count;
	fill_reference_page();

	/* With a TSC the guest may use, the page ranks below it. */
	ms_hyperv.features = HV_MSR_REFERENCE_TSC_AVAILABLE | HV_MSR_TIME_REF_COUNT_AVAILABLE |
			     HV_ACCESS_TSC_INVARIANT;
	hv_init_clocksource();
	KTEST_EXPECT_EQ(t, hyperv_cs_tsc.rating, 250);
	KTEST_EXPECT_EQ(t, hyperv_cs_msr.rating, 250);
	hv_remove_clocksource();

	ms_hyperv.features = HV_MSR_REFERENCE_TSC_AVAILABLE | HV_MSR_TIME_REF_COUNT_AVAILABLE;
	hv_init_clocksource();
	KTEST_EXPECT(t, clocksource_current() == &hyperv_cs_tsc);
	KTEST_EXPECT_EQ(t, _vdso_data[CS_HRES_COARSE].clock_mode, (s32)VDSO_CLOCKMODE_HVCLOCK);
	KTEST_EXPECT(t, vclock_was_used(VDSO_CLOCKMODE_HVCLOCK));
	KTEST_EXPECT(t, never_backwards(20000));

	/* User space reads the page the same way. */
	struct vdso_env env = { rdtsc_ordered, nullptr, hv_get_tsc_page(), no_fallback };
	KTEST_EXPECT(t, user_read_between_kernel_reads(&env));
	struct vdso_ts v;

	/* An invalid page sends the clock to the register, seamlessly;
	 * user space then takes the system call. */
	register_reads = 0;
	hv_get_tsc_page()->tsc_sequence = 0;
	KTEST_EXPECT(t, never_backwards(2000));
	KTEST_EXPECT(t, register_reads >= 2000);
	KTEST_EXPECT_EQ(t, vdso_clock_gettime(_vdso_data, CLOCK_MONOTONIC, &v, &env), -ENOSYS);
	hv_get_tsc_page()->tsc_sequence = 6;

	/* The scheduler clock counts nanoseconds since it was installed. */
	/* Units, not precision: each scheduler-clock read is bracketed by two
	 * kernel reads, so a vCPU held up between reads widens the bounds. */
	u64 k0a = ktime_get_ns(), s0 = hv_sched_clock_read(), k0b = ktime_get_ns();
	mdelay(2);
	u64 k1a = ktime_get_ns(), s1 = hv_sched_clock_read(), k1b = ktime_get_ns();
	u64 ds = s1 - s0, lo = k1a - k0b, hi = k1b - k0a;
	KTEST_EXPECT(t, ds + lo / 4 >= lo && ds <= hi + hi / 4);
	hv_remove_clocksource();
	KTEST_EXPECT(t, clocksource_current() != &hyperv_cs_tsc);

	/* Only the register: the register clock source. */
	ms_hyperv.features = HV_MSR_TIME_REF_COUNT_AVAILABLE;
	hv_init_clocksource();
	KTEST_EXPECT(t, clocksource_current() == &hyperv_cs_msr);
	KTEST_EXPECT(t, never_backwards(2000));
	hv_remove_clocksource();
	KTEST_EXPECT(t, clocksource_current() != &hyperv_cs_msr);

	ms_hyperv.features = 0;
	hv_read_reference_counter = saved_read;
}

KTEST_SUITE(pvclock,
	    KTEST_CASE(paravirtual_clock_carries_the_timekeeper),
	    KTEST_CASE(lagging_records_never_go_backwards),
	    KTEST_CASE(reader_never_sees_a_half_written_record),
	    KTEST_CASE(hyperv_reference_page_ranks_and_falls_back));
