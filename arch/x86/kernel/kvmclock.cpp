// SPDX-License-Identifier: GPL-2.0
/*
 * The paravirtual clock source: each CPU reads the time record the
 * hypervisor keeps for it. Whoever detects the hypervisor hands the records
 * over here; the clock counts in nanoseconds.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/clocksource.h>
#include <tarvo/preempt.h>
#include <tarvo/smp.h>
#include <tarvo/printk.h>
#include <asm/pvclock.h>
#include <asm/vdso_datapage.h>

static struct pvclock_vsyscall_time_info *hvclock_mem;
static unsigned int hvclock_nr;
static struct pvclock_wall_clock *wall_clock;

static struct pvclock_vcpu_time_info *this_cpu_pvti(void)
{
	unsigned int cpu = raw_smp_processor_id();

	return &hvclock_mem[cpu < hvclock_nr ? cpu : 0].pvti;
}

static u64 kvm_clock_read(struct clocksource *cs)
{
	preempt_disable();
	u64 ret = pvclock_clocksource_read(this_cpu_pvti());
	preempt_enable();
	return ret;
}

static int kvm_cs_enable(struct clocksource *cs)
{
	vclocks_set_used(VDSO_CLOCKMODE_PVCLOCK);
	return 0;
}

struct clocksource kvm_clock = {
	.read = kvm_clock_read,
	.mask = CLOCKSOURCE_MASK(64),
	.name = "kvm-clock",
	.rating = 400,
	.flags = CS_FLAG_CONTINUOUS,
	.enable = kvm_cs_enable,
};

/* Wall time: the boot-time wall record plus this CPU's time since boot. */
void kvm_get_wallclock(struct timespec64 *now)
{
	pvclock_read_wallclock(wall_clock, this_cpu_pvti(), now);
}

/*
 * records: one per CPU (CPU 0's first, page aligned so that it can be shown
 * to user space); wall: the wall time at start. With the stable flag on
 * CPU 0's record the clock trusts it, and user space may read the record
 * itself.
 */
int kvmclock_register_records(struct pvclock_vsyscall_time_info *records, unsigned int nr,
			      struct pvclock_wall_clock *wall)
{
	if (!records || !nr || !wall || ((unsigned long)records & 4095))
		return -EINVAL;
	if (hvclock_mem)
		return -EBUSY;
	hvclock_mem = records;
	hvclock_nr = nr;
	wall_clock = wall;

	bool stable = __atomic_load_n(&records[0].pvti.flags, __ATOMIC_RELAXED) & PVCLOCK_TSC_STABLE_BIT;
	pvclock_set_flags(stable ? PVCLOCK_TSC_STABLE_BIT : 0);
	kvm_clock.vdso_clock_mode = stable ? VDSO_CLOCKMODE_PVCLOCK : VDSO_CLOCKMODE_NONE;
	if (pvclock_get_pvti_cpu0_va() != records)
		pvclock_set_pvti_cpu0_va(records);
	pr_info("kvm-clock: cpu 0, record at %p, %s\n", records, stable ? "stable" : "not stable");
	return clocksource_register_hz(&kvm_clock, NSEC_PER_SEC);
}

void kvmclock_unregister_records(void)
{
	if (!hvclock_mem)
		return;
	clocksource_unregister(&kvm_clock);
	pvclock_resume();
	hvclock_mem = nullptr;
	hvclock_nr = 0;
	wall_clock = nullptr;
}
