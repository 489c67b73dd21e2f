// SPDX-License-Identifier: GPL-2.0
/*
 * The APIC drivers: no-op, flat and physical flat (memory-mapped xAPIC),
 * physical and cluster x2APIC, the shared IPI senders, the boot-time driver
 * choice and the IPI entry points of the scheduler and cross-processor
 * calls.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/bitmap.h>
#include <asm/apic.h>
#include <asm/processor.h>
#include "apic_msg.h"

bool x2apic_phys;
u32 x2apic_max_apicid;

void x2apic_set_max_apicid(u32 apicid)
{
	x2apic_max_apicid = apicid;
}
bool apic_use_ipi_shorthand;
unsigned int apic_ipi_shorthand_off;
bool acpi_fadt_apic_physical;
int acpi_fadt_revision;

/* Shared senders of the memory-mapped drivers. */
void __default_send_IPI_shortcut(unsigned int shortcut, int vector)
{
	if (unlikely(vector == 2))	/* NMI shorthands are not allowed */
		return;
	apic_wait_icr_idle();
	apic_write(APIC_ICR, __prepare_ICR(shortcut, vector, APIC_DEST_PHYSICAL));
}

void __default_send_IPI_dest_field(unsigned int dest, int vector, unsigned int mode)
{
	if (unlikely(vector == 2))
		safe_apic_wait_icr_idle();
	else
		apic_wait_icr_idle();
	apic_write(APIC_ICR2, SET_XAPIC_DEST_FIELD(dest));
	apic_write(APIC_ICR, __prepare_ICR(0, vector, mode));
}

void default_send_IPI_single_phys(int cpu, int vector)
{
	unsigned long flags;
	local_irq_save(flags);
	__default_send_IPI_dest_field(x86_cpu_to_apicid[cpu], vector, APIC_DEST_PHYSICAL);
	local_irq_restore(flags);
}

void default_send_IPI_mask_sequence_phys(const struct cpumask *mask, int vector)
{
	unsigned long flags;
	unsigned int cpu;
	local_irq_save(flags);
	for_each_cpu(cpu, mask)
		__default_send_IPI_dest_field(x86_cpu_to_apicid[cpu], vector, APIC_DEST_PHYSICAL);
	local_irq_restore(flags);
}

void default_send_IPI_mask_allbutself_phys(const struct cpumask *mask, int vector)
{
	unsigned int cpu, this_cpu = smp_processor_id();
	unsigned long flags;
	local_irq_save(flags);
	for_each_cpu(cpu, mask) {
		if (cpu == this_cpu)
			continue;
		__default_send_IPI_dest_field(x86_cpu_to_apicid[cpu], vector, APIC_DEST_PHYSICAL);
	}
	local_irq_restore(flags);
}

void default_send_IPI_single(int cpu, int vector)
{
	apic->send_IPI_mask(cpumask_of(cpu), vector);
}

void default_send_IPI_allbutself(int vector)
{
	__default_send_IPI_shortcut(APIC_DEST_ALLBUT, vector);
}

void default_send_IPI_all(int vector)
{
	__default_send_IPI_shortcut(APIC_DEST_ALLINC, vector);
}

void default_send_IPI_self(int vector)
{
	__default_send_IPI_shortcut(APIC_DEST_SELF, vector);
}

int default_apic_id_valid(u32 apicid)
{
	return apicid < 255;
}

int default_cpu_present_to_apicid(int mps_cpu)
{
	if (mps_cpu < (int)NR_CPUS && mps_cpu < (int)num_processors)
		return x86_cpu_to_apicid[mps_cpu];
	return 0xFFFF;
}

int default_check_phys_apicid_present(int phys_apicid)
{
	return test_bit(phys_apicid, phys_cpu_present_map);
}

u32 apic_default_calc_apicid(unsigned int cpu)
{
	return x86_cpu_to_apicid[cpu];
}

u32 apic_flat_calc_apicid(unsigned int cpu)
{
	return 1U << cpu;
}

static int default_phys_pkg_id(int cpuid_apic, int index_msb)
{
	return cpuid_apic >> index_msb;
}

static u32 flat_get_apic_id(unsigned long x)
{
	return (x >> 24) & 0xFF;
}

static u32 set_apic_id(unsigned int id)
{
	return (id & 0xFF) << 24;
}

/* Flat: logical destinations, one bit per processor (up to eight). */
static void flat_send_IPI_mask(const struct cpumask *cpumask, int vector)
{
	unsigned long mask = cpumask_bits(cpumask)[0] & 0xff;
	if (!mask)
		return;
	unsigned long flags;
	local_irq_save(flags);
	__default_send_IPI_dest_field(mask, vector, APIC_DEST_LOGICAL);
	local_irq_restore(flags);
}

static void flat_send_IPI_mask_allbutself(const struct cpumask *cpumask, int vector)
{
	unsigned long mask = cpumask_bits(cpumask)[0] & 0xff;
	mask &= ~(1UL << smp_processor_id());
	if (!mask)
		return;
	unsigned long flags;
	local_irq_save(flags);
	__default_send_IPI_dest_field(mask, vector, APIC_DEST_LOGICAL);
	local_irq_restore(flags);
}

static void flat_init_apic_ldr(void)
{
	unsigned long id = 1UL << smp_processor_id();
	apic_write(APIC_DFR, APIC_DFR_FLAT);
	unsigned long val = apic_read(APIC_LDR) & ~APIC_LDR_MASK;
	val |= SET_APIC_LOGICAL_ID(id);
	apic_write(APIC_LDR, val);
}

static int flat_apic_id_registered(void)
{
	return test_bit(read_apic_id(), phys_cpu_present_map);
}

static int flat_probe(void) { return 1; }
static int flat_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id) { return 1; }

struct apic apic_flat = {
	.eoi_write = native_apic_mem_write,
	.write = native_apic_mem_write,
	.read = native_apic_mem_read,
	.wait_icr_idle = native_apic_wait_icr_idle,
	.safe_wait_icr_idle = native_safe_apic_wait_icr_idle,
	.send_IPI = default_send_IPI_single,
	.send_IPI_mask = flat_send_IPI_mask,
	.send_IPI_mask_allbutself = flat_send_IPI_mask_allbutself,
	.send_IPI_allbutself = default_send_IPI_allbutself,
	.send_IPI_all = default_send_IPI_all,
	.send_IPI_self = default_send_IPI_self,
	.dest_mode_logical = true,
	.calc_dest_apicid = apic_flat_calc_apicid,
	.icr_read = native_apic_icr_read,
	.icr_write = native_apic_icr_write,
	.probe = flat_probe,
	.acpi_madt_oem_check = flat_acpi_madt_oem_check,
	.apic_id_valid = default_apic_id_valid,
	.apic_id_registered = flat_apic_id_registered,
	.init_apic_ldr = flat_init_apic_ldr,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = default_phys_pkg_id,
	.get_apic_id = flat_get_apic_id,
	.set_apic_id = set_apic_id,
	.name = "flat",
};

/* Physical flat: physical destinations, for more than eight processors. */
static int physflat_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id)
{
	if (acpi_fadt_revision >= 3 && acpi_fadt_apic_physical) {
		printk(KERN_DEBUG "system APIC only can use physical flat");
		return 1;
	}
	if (!strncmp(oem_id, "IBM", 3) && !strncmp(oem_table_id, "EXA", 3)) {
		printk(KERN_DEBUG "IBM Summit detected, will use apic physical");
		return 1;
	}
	return 0;
}

static void physflat_init_apic_ldr(void) { }

static int physflat_probe(void)
{
	return apic == &apic_physflat || num_processors > 8;
}

struct apic apic_physflat = {
	.eoi_write = native_apic_mem_write,
	.write = native_apic_mem_write,
	.read = native_apic_mem_read,
	.wait_icr_idle = native_apic_wait_icr_idle,
	.safe_wait_icr_idle = native_safe_apic_wait_icr_idle,
	.send_IPI = default_send_IPI_single_phys,
	.send_IPI_mask = default_send_IPI_mask_sequence_phys,
	.send_IPI_mask_allbutself = default_send_IPI_mask_allbutself_phys,
	.send_IPI_allbutself = default_send_IPI_allbutself,
	.send_IPI_all = default_send_IPI_all,
	.send_IPI_self = default_send_IPI_self,
	.dest_mode_logical = false,
	.calc_dest_apicid = apic_default_calc_apicid,
	.icr_read = native_apic_icr_read,
	.icr_write = native_apic_icr_write,
	.probe = physflat_probe,
	.acpi_madt_oem_check = physflat_acpi_madt_oem_check,
	.apic_id_valid = default_apic_id_valid,
	.apic_id_registered = flat_apic_id_registered,
	.init_apic_ldr = physflat_init_apic_ldr,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = default_phys_pkg_id,
	.get_apic_id = flat_get_apic_id,
	.set_apic_id = set_apic_id,
	.name = "physical flat",
};

/* No APIC at all. */
static bool noop_warned;
static void noop_warn(void)
{
	if (boot_cpu_has(X86_FEATURE_APIC) && !disable_apic && !noop_warned) {
		noop_warned = true;
		WARN_ON_ONCE(1);
	}
}
static u32 noop_apic_read(u32 reg) { noop_warn(); return 0; }
static void noop_apic_write(u32 reg, u32 v) { noop_warn(); }
static void noop_wait(void) { }
static u32 noop_safe_wait(void) { return 0; }
static void noop_send_IPI(int cpu, int vector) { }
static void noop_send_IPI_mask(const struct cpumask *mask, int vector) { }
static void noop_send_IPI_allbutself(int vector) { }
static u64 noop_icr_read(void) { return 0; }
static void noop_icr_write(u32 low, u32 id) { }
static int noop_probe(void) { return 0; }
static int noop_apic_id_registered(void) { return test_bit(0, phys_cpu_present_map); }
static void noop_init_apic_ldr(void) { }
static int noop_phys_pkg_id(int cpuid_apic, int index_msb) { return 0; }
static u32 noop_get_apic_id(unsigned long x) { return 0; }
static int noop_wakeup_secondary_cpu(int apicid, unsigned long start_eip) { return -1; }

struct apic apic_noop = {
	.eoi_write = noop_apic_write,
	.write = noop_apic_write,
	.read = noop_apic_read,
	.wait_icr_idle = noop_wait,
	.safe_wait_icr_idle = noop_safe_wait,
	.send_IPI = noop_send_IPI,
	.send_IPI_mask = noop_send_IPI_mask,
	.send_IPI_mask_allbutself = noop_send_IPI_mask,
	.send_IPI_allbutself = noop_send_IPI_allbutself,
	.send_IPI_all = noop_send_IPI_allbutself,
	.send_IPI_self = noop_send_IPI_allbutself,
	.dest_mode_logical = true,
	.calc_dest_apicid = apic_flat_calc_apicid,
	.icr_read = noop_icr_read,
	.icr_write = noop_icr_write,
	.probe = noop_probe,
	.apic_id_valid = default_apic_id_valid,
	.apic_id_registered = noop_apic_id_registered,
	.init_apic_ldr = noop_init_apic_ldr,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = noop_phys_pkg_id,
	.get_apic_id = noop_get_apic_id,
	.wakeup_secondary_cpu = noop_wakeup_secondary_cpu,
	.name = "noop",
};

/* The x2APIC register interface: register R is MSR 0x800 + R/16. */
u32 native_apic_msr_read(u32 reg)
{
	if (reg == APIC_DFR)
		return ~0U;
	return (u32)native_read_msr(APIC_BASE_MSR + (reg >> 4));
}

void native_apic_msr_write(u32 reg, u32 v)
{
	if (reg == APIC_DFR || reg == APIC_ID || reg == APIC_LDR || reg == APIC_LVR)
		return;
	native_write_msr(APIC_BASE_MSR + (reg >> 4), v);
}

void native_apic_msr_eoi_write(u32 reg, u32 v)
{
	native_write_msr(APIC_BASE_MSR + (APIC_EOI >> 4), APIC_EOI_ACK);
}

u64 native_x2apic_icr_read(void)
{
	return native_read_msr(APIC_BASE_MSR + (APIC_ICR >> 4));
}

void native_x2apic_icr_write(u32 low, u32 id)
{
	native_write_msr(APIC_BASE_MSR + (APIC_ICR >> 4), ((u64)id << 32) | low);
}

static void x2apic_wrmsr_fence(void)
{
	asm volatile("mfence; lfence" : : : "memory");
}

void native_x2apic_wait_icr_idle(void) { }
u32 native_safe_x2apic_wait_icr_idle(void) { return 0; }

void __x2apic_send_IPI_dest(unsigned int apicid, int vector, unsigned int dest_mode)
{
	native_write_msr(APIC_BASE_MSR + (APIC_ICR >> 4), __x2apic_icr_value(apicid, vector, dest_mode));
}

void __x2apic_send_IPI_shorthand(int vector, u32 which)
{
	x2apic_wrmsr_fence();
	native_write_msr(APIC_BASE_MSR + (APIC_ICR >> 4), __x2apic_icr_value(0, vector, which));
}

void __x2apic_send_IPI_mask_phys(const struct cpumask *mask, int vector, int apic_dest)
{
	unsigned int cpu, this_cpu = smp_processor_id();
	unsigned long flags;
	x2apic_wrmsr_fence();
	local_irq_save(flags);
	for_each_cpu(cpu, mask) {
		if (apic_dest == APIC_DEST_ALLBUT && this_cpu == cpu)
			continue;
		__x2apic_send_IPI_dest(x86_cpu_to_apicid[cpu], vector, APIC_DEST_PHYSICAL);
	}
	local_irq_restore(flags);
}

static void x2apic_send_IPI(int cpu, int vector)
{
	x2apic_wrmsr_fence();
	__x2apic_send_IPI_dest(x86_cpu_to_apicid[cpu], vector, APIC_DEST_PHYSICAL);
}

static void x2apic_send_IPI_mask(const struct cpumask *mask, int vector)
{
	__x2apic_send_IPI_mask_phys(mask, vector, APIC_DEST_ALLINC);
}

static void x2apic_send_IPI_mask_allbutself(const struct cpumask *mask, int vector)
{
	__x2apic_send_IPI_mask_phys(mask, vector, APIC_DEST_ALLBUT);
}

void x2apic_send_IPI_allbutself(int vector) { __x2apic_send_IPI_shorthand(vector, APIC_DEST_ALLBUT); }
void x2apic_send_IPI_all(int vector) { __x2apic_send_IPI_shorthand(vector, APIC_DEST_ALLINC); }
void x2apic_send_IPI_self(int vector) { apic_write(APIC_SELF_IPI, vector); }

int x2apic_apic_id_valid(u32 apicid)
{
	return !(x2apic_max_apicid && apicid > x2apic_max_apicid);
}
int x2apic_apic_id_registered(void) { return 1; }
u32 x2apic_get_apic_id(unsigned long id) { return id; }
u32 x2apic_set_apic_id(unsigned int id) { return id; }

static bool x2apic_enabled_in_msr(void)
{
	if (!boot_cpu_has(X86_FEATURE_X2APIC))
		return false;
	return native_read_msr(MSR_IA32_APICBASE) & X2APIC_ENABLE;
}

static bool x2apic_fadt_phys(void)
{
	if (acpi_fadt_revision >= 3 && acpi_fadt_apic_physical) {
		printk(KERN_DEBUG "System requires x2apic physical mode\n");
		return true;
	}
	return false;
}

static int x2apic_phys_madt_oem_check(const char *oem_id, const char *oem_table_id)
{
	return x2apic_enabled_in_msr() && (x2apic_phys || x2apic_fadt_phys());
}

static int x2apic_phys_probe(void)
{
	if (!x2apic_mode)
		return 0;
	if (x2apic_phys || x2apic_fadt_phys())
		return 1;
	return apic == &apic_x2apic_phys;
}

static void init_x2apic_ldr_phys(void) { }

struct apic apic_x2apic_phys = {
	.eoi_write = native_apic_msr_eoi_write,
	.write = native_apic_msr_write,
	.read = native_apic_msr_read,
	.wait_icr_idle = native_x2apic_wait_icr_idle,
	.safe_wait_icr_idle = native_safe_x2apic_wait_icr_idle,
	.send_IPI = x2apic_send_IPI,
	.send_IPI_mask = x2apic_send_IPI_mask,
	.send_IPI_mask_allbutself = x2apic_send_IPI_mask_allbutself,
	.send_IPI_allbutself = x2apic_send_IPI_allbutself,
	.send_IPI_all = x2apic_send_IPI_all,
	.send_IPI_self = x2apic_send_IPI_self,
	.dest_mode_logical = false,
	.calc_dest_apicid = apic_default_calc_apicid,
	.icr_read = native_x2apic_icr_read,
	.icr_write = native_x2apic_icr_write,
	.probe = x2apic_phys_probe,
	.acpi_madt_oem_check = x2apic_phys_madt_oem_check,
	.apic_id_valid = x2apic_apic_id_valid,
	.apic_id_registered = x2apic_apic_id_registered,
	.init_apic_ldr = init_x2apic_ldr_phys,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = default_phys_pkg_id,
	.get_apic_id = x2apic_get_apic_id,
	.set_apic_id = x2apic_set_apic_id,
	.name = "physical x2apic",
};

static int setup_x2apic_phys(char *arg)
{
	x2apic_phys = true;
	return 0;
}
early_param("x2apic_phys", setup_x2apic_phys);

/* Boot-time choice. The list holds the drivers this machine can use, in
 * probe order; the cluster driver joins it with its own file. */
extern struct apic apic_x2apic_cluster;
extern struct apic apic_x2apic_uv_x;
struct apic *const apic_driver_list[] = { &apic_x2apic_uv_x, &apic_x2apic_phys, &apic_x2apic_cluster, &apic_physflat, &apic_flat,
					  nullptr };
struct apic *apic = &apic_flat;

int default_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id)
{
	for (struct apic *const *drv = apic_driver_list; *drv; drv++) {
		if ((*drv)->acpi_madt_oem_check && (*drv)->acpi_madt_oem_check(oem_id, oem_table_id)) {
			if (apic != *drv) {
				apic = *drv;
				pr_info("Setting APIC routing to %s.\n", apic->name);
			}
			return 1;
		}
	}
	return 0;
}

void default_setup_apic_routing(void)
{
	enable_IR_x2apic();
	for (struct apic *const *drv = apic_driver_list; *drv; drv++) {
		if ((*drv)->probe()) {
			if (apic != *drv) {
				apic = *drv;
				pr_info("Switched APIC routing to %s.\n", apic->name);
			}
			break;
		}
	}
}

/* IPI entry points. */
void apic_smt_update(void)
{
	apic_use_ipi_shorthand = !apic_ipi_shorthand_off && num_processors <= 1;
}

void native_smp_send_reschedule(int cpu)
{
	if (unlikely(!cpumask_test_cpu(cpu, cpu_online_mask))) {
		WARN(1, "sched: Unexpected reschedule of offline CPU#%d!\n", cpu);
		return;
	}
	apic->send_IPI(cpu, RESCHEDULE_VECTOR);
}

void native_send_call_func_single_ipi(int cpu)
{
	apic->send_IPI(cpu, CALL_FUNCTION_SINGLE_VECTOR);
}

void native_send_call_func_ipi(const struct cpumask *mask)
{
	if (apic_use_ipi_shorthand) {
		unsigned int cpu = smp_processor_id();
		struct cpumask tmp;
		cpumask_copy(&tmp, mask);
		cpumask_set_cpu(cpu, &tmp);
		if (cpumask_equal(&tmp, cpu_online_mask)) {
			if (cpumask_test_cpu(cpu, mask))
				apic->send_IPI_all(CALL_FUNCTION_VECTOR);
			else if (num_online_cpus() > 1)
				apic->send_IPI_allbutself(CALL_FUNCTION_VECTOR);
			return;
		}
	}
	apic->send_IPI_mask(mask, CALL_FUNCTION_VECTOR);
}

static int __init no_ipi_broadcast(char *str)
{
	unsigned int off = 0;
	if (str && *str == '1')
		off = 1;
	apic_ipi_shorthand_off = off;
	return 1;
}
__setup("no_ipi_broadcast=", no_ipi_broadcast);

static int __init print_ipi_mode(void)
{
	pr_info("IPI shorthand broadcast: %s\n", apic_ipi_shorthand_off ? "disabled" : "enabled");
	return 0;
}
late_initcall(print_ipi_mode);
