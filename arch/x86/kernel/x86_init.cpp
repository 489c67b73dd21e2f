// SPDX-License-Identifier: GPL-2.0
/*
 * The platform hook tables with the standard PC routines. Slots whose
 * routine belongs to a service that is not part of the image are bound
 * weakly: they stay null until that routine exists, and callers skip them.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/io.h>
#include <asm/setup.h>
#include <asm/x86_init.h>
#include <asm/apic.h>
#include <asm/apic_timer.h>
#include <asm/hw_irq.h>
#include <asm/i8259.h>
#include <asm/tsc.h>

void x86_init_noop(void) { }
void x86_op_int_noop(int cpu) { }
bool bool_x86_init_noop(void) { return false; }
int iommu_init_noop(void) { return 0; }
void iommu_shutdown_noop(void) { }
void default_nmi_init(void) { }
void x86_wallclock_init(void) { }

/* The legacy ISA hole is not tracked by the memory-type code. */
bool is_ISA_range(u64 start, u64 end)
{
	return start >= 0xa0000 && end <= 0x100000;
}

unsigned char default_get_nmi_reason(void)
{
	return inb(0x61);
}

static bool enc_status_change_prepare_noop(unsigned long vaddr, int npages, bool enc) { return true; }
static bool enc_status_change_finish_noop(unsigned long vaddr, int npages, bool enc) { return false; }
static bool enc_tlb_flush_required_noop(bool enc) { return false; }
static bool enc_cache_flush_required_noop(void) { return false; }

/* Routines of other services, bound when they are built. */
extern void probe_roms(void) __attribute__((weak));
extern void reserve_standard_io_resources(void) __attribute__((weak));
extern char *e820__memory_setup_default(void) __attribute__((weak));
extern void dmi_setup(void) __attribute__((weak));
extern void default_find_smp_config(void) __attribute__((weak));
extern void default_get_smp_config(unsigned int early) __attribute__((weak));
extern void native_init_IRQ(void) __attribute__((weak));
extern void default_banner(void) __attribute__((weak));
extern "C" void paging_init(void) __attribute__((weak));
extern int pci_acpi_init(void) __attribute__((weak));
extern void pcibios_irq_init(void) __attribute__((weak));
extern void pcibios_fixup_irqs(void) __attribute__((weak));
extern void x86_default_set_root_pointer(u64 addr) __attribute__((weak));
extern u64 x86_default_get_root_pointer(void) __attribute__((weak));
extern void acpi_generic_reduced_hw_init(void) __attribute__((weak));
extern void tsc_save_sched_clock_state(void) __attribute__((weak));
extern void tsc_restore_sched_clock_state(void) __attribute__((weak));
extern void reserve_real_mode(void) __attribute__((weak));
extern void init_real_mode(void) __attribute__((weak));
extern unsigned int native_io_apic_read(unsigned int apic, unsigned int reg) __attribute__((weak));
extern void native_restore_boot_irq_mode(void);
struct irq_domain *native_create_pci_msi_domain(void);
void hpet_time_init(void);
int mach_get_cmos_time(struct timespec64 *now);
int mach_set_cmos_time(const struct timespec64 *now);

struct x86_init_ops x86_init __initdata = {
	.resources = {
		.probe_roms = probe_roms,
		.reserve_resources = reserve_standard_io_resources,
		.memory_setup = e820__memory_setup_default,
		.dmi_setup = dmi_setup,
	},
	.mpparse = {
		.setup_ioapic_ids = x86_init_noop,
		.find_smp_config = default_find_smp_config,
		.get_smp_config = default_get_smp_config,
	},
	.irqs = {
		.pre_vector_init = init_ISA_irqs,
		.intr_init = native_init_IRQ,
		.intr_mode_select = apic_intr_mode_select,
		.intr_mode_init = apic_intr_mode_init,
		.create_pci_msi_domain = native_create_pci_msi_domain,
	},
	.oem = {
		.arch_setup = x86_init_noop,
		.banner = default_banner,
	},
	.paging = {
		.pagetable_init = paging_init,
	},
	.timers = {
		.setup_percpu_clockev = setup_boot_APIC_clock,
		.timer_init = hpet_time_init,
		.wallclock_init = x86_wallclock_init,
	},
	.iommu = {
		.iommu_init = iommu_init_noop,
	},
	.pci = {
		.arch_init = nullptr,
		.init = pci_acpi_init,
		.init_irq = pcibios_irq_init,
		.fixup_irqs = pcibios_fixup_irqs,
	},
	.hyper = {
		.init_platform = x86_init_noop,
		.guest_late_init = x86_init_noop,
		.x2apic_available = bool_x86_init_noop,
		.msi_ext_dest_id = bool_x86_init_noop,
		.init_mem_mapping = x86_init_noop,
		.init_after_bootmem = x86_init_noop,
	},
	.acpi = {
		.set_root_pointer = x86_default_set_root_pointer,
		.get_root_pointer = x86_default_get_root_pointer,
		.reduced_hw_early_init = acpi_generic_reduced_hw_init,
	},
};

struct x86_cpuinit_ops x86_cpuinit = {
	.setup_percpu_clockev = setup_secondary_APIC_clock,
	.early_percpu_clock_init = x86_init_noop,
	.fixup_cpu_id = nullptr,
};

struct x86_platform_ops x86_platform __ro_after_init = {
	.calibrate_cpu = native_calibrate_cpu_early,
	.calibrate_tsc = native_calibrate_tsc,
	.get_wallclock = mach_get_cmos_time,
	.set_wallclock = mach_set_cmos_time,
	.iommu_shutdown = iommu_shutdown_noop,
	.is_untracked_pat_range = is_ISA_range,
	.nmi_init = default_nmi_init,
	.get_nmi_reason = default_get_nmi_reason,
	.save_sched_clock_state = tsc_save_sched_clock_state,
	.restore_sched_clock_state = tsc_restore_sched_clock_state,
	.apic_post_init = nullptr,
	.legacy = {},
	.set_legacy_features = nullptr,
	.realmode_reserve = reserve_real_mode,
	.realmode_init = init_real_mode,
	.hyper = {
		.pin_vcpu = x86_op_int_noop,
		.sev_es_hcall_prepare = nullptr,
		.sev_es_hcall_finish = nullptr,
	},
	.guest = {
		.enc_status_change_prepare = enc_status_change_prepare_noop,
		.enc_status_change_finish = enc_status_change_finish_noop,
		.enc_tlb_flush_required = enc_tlb_flush_required_noop,
		.enc_cache_flush_required = enc_cache_flush_required_noop,
	},
};

struct x86_apic_ops x86_apic_ops __ro_after_init = {
	.io_apic_read = native_io_apic_read,
	.restore = native_restore_boot_irq_mode,
};
