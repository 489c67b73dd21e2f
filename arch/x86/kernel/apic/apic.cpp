// SPDX-License-Identifier: GPL-2.0
/*
 * The local APIC: choosing and entering the interrupt mode, the register
 * page, per-processor set-up, the error and spurious vectors, extended LVT
 * reservations and the MSI message of a vector.
 */
#include <tarvo/irq_work.h>
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/bitmap.h>
#include <tarvo/msi.h>
#include <tarvo/delay.h>
#include <asm/page_types.h>
#include <asm/apic.h>
#include <asm/io_apic.h>
#include <asm/hw_irq.h>
#include <asm/processor.h>
#include <asm/io.h>
#include <asm/i8259.h>
#include <tarvo/syscore_ops.h>
#include <asm/msr.h>
#include <asm/irq_remapping.h>
#include <asm/io_apic.h>
#include <asm/x86_init.h>
#include <asm/uv/uv.h>
#include "apic_msg.h"

int apic_verbosity;
int apic_extnmi;
int disable_apic;
int pic_mode;
unsigned int disable_apic_timer;
bool local_apic_timer_c2_ok;
unsigned long mp_lapic_addr;
unsigned long apic_phys;
u32 boot_cpu_physical_apicid = ~0U;
u32 boot_cpu_apic_version;
int x2apic_mode;
bool virt_ext_dest_id;
enum x2apic_state x2apic_state;
enum apic_intr_mode_id apic_intr_mode;
unsigned int num_processors;
unsigned long phys_cpu_present_map[BITS_TO_LONGS(32768)];
u16 x86_cpu_to_apicid[NR_CPUS];
int irq_err_count;
struct irq_cpustat irq_stat[NR_CPUS];
bool smp_found_config;
bool acpi_lapic;
/* The boot processor's registers across system sleep. */
static struct {
	int active;
	u32 apic_id, apic_taskpri, apic_ldr, apic_dfr, apic_spiv, apic_lvtt, apic_lvtpc, apic_lvt0, apic_lvt1,
		apic_lvterr, apic_tmict, apic_tdcr, apic_thmr, apic_cmci;
} apic_pm_state;
static void __iomem *apic_base;

/* Register access through the mapped page. */
u32 native_apic_mem_read(u32 reg)
{
	return *(volatile u32 *)((char *)apic_base + reg);
}

void native_apic_mem_write(u32 reg, u32 v)
{
	*(volatile u32 *)((char *)apic_base + reg) = v;
}

u64 native_apic_icr_read(void)
{
	u32 icr1 = apic_read(APIC_ICR), icr2 = apic_read(APIC_ICR2);
	return icr1 | ((u64)icr2 << 32);
}

void native_apic_icr_write(u32 low, u32 id)
{
	unsigned long flags;
	local_irq_save(flags);
	apic_write(APIC_ICR2, SET_XAPIC_DEST_FIELD(id));
	apic_write(APIC_ICR, low);
	local_irq_restore(flags);
}

void native_apic_wait_icr_idle(void)
{
	while (apic_read(APIC_ICR) & APIC_ICR_BUSY)
		cpu_relax();
}

u32 native_safe_apic_wait_icr_idle(void)
{
	u32 send_status;
	int timeout = 0;
	do {
		send_status = apic_read(APIC_ICR) & APIC_ICR_BUSY;
		if (!send_status)
			break;
		irq_stat[0].icr_read_retry_count++;
		udelay(100);
	} while (timeout++ < 1000);
	return send_status;
}

int lapic_get_maxlvt(void)
{
	return GET_APIC_MAXLVT(apic_read(APIC_LVR));
}

u32 read_apic_id(void)
{
	return apic->get_apic_id(apic_read(APIC_ID));
}

bool apic_is_enabled(void)
{
	return apic_base && !disable_apic;
}

/* A 2 MiB uncached window over the chipset's register area holds the
 * local APIC page, the IO-APICs and the HPET. */
void register_lapic_address(unsigned long address)
{
	mp_lapic_addr = address;
	if (!x2apic_mode) {
		apic_base = ioremap(address, PAGE_SIZE);
		apic_printk(APIC_VERBOSE, "mapped APIC to %16lx (%16lx)\n", (unsigned long)apic_base, address);
	}
	if (boot_cpu_physical_apicid == ~0U) {
		boot_cpu_physical_apicid = read_apic_id();
		boot_cpu_apic_version = GET_APIC_VERSION(apic_read(APIC_LVR));
	}
}

/* Processors found in the firmware tables. */
int generic_processor_info(int apicid, int version)
{
	static int nr_logical_cpuids = 1;
	if (num_processors >= NR_CPUS) {
		pr_warn("NR_CPUS/possible_cpus limit of %u reached. Processor %d/0x%x ignored.\n", NR_CPUS,
			num_processors, apicid);
		return -ENODEV;
	}
	int cpu = apicid == (int)boot_cpu_physical_apicid ? 0 : nr_logical_cpuids++;
	x86_cpu_to_apicid[cpu] = apicid;
	set_cpu_present(cpu, true);
	set_bit(apicid, phys_cpu_present_map);
	num_processors++;
	return cpu;
}

/* Masking and disabling. */
static void clear_local_APIC(void)
{
	int maxlvt = lapic_get_maxlvt();
	if (maxlvt >= 3)
		apic_write(APIC_LVTERR, ERROR_APIC_VECTOR | APIC_LVT_MASKED);
	apic_write(APIC_LVTT, apic_read(APIC_LVTT) | APIC_LVT_MASKED);
	apic_write(APIC_LVT0, apic_read(APIC_LVT0) | APIC_LVT_MASKED);
	apic_write(APIC_LVT1, apic_read(APIC_LVT1) | APIC_LVT_MASKED);
	if (maxlvt >= 4)
		apic_write(APIC_LVTPC, apic_read(APIC_LVTPC) | APIC_LVT_MASKED);
	if (maxlvt >= 5)
		apic_write(APIC_LVTTHMR, apic_read(APIC_LVTTHMR) | APIC_LVT_MASKED);
	apic_write(APIC_LVTT, APIC_LVT_MASKED);
	apic_write(APIC_LVT0, APIC_LVT_MASKED);
	apic_write(APIC_LVT1, APIC_LVT_MASKED);
	if (maxlvt >= 3)
		apic_write(APIC_LVTERR, APIC_LVT_MASKED);
	if (maxlvt >= 4)
		apic_write(APIC_LVTPC, APIC_LVT_MASKED);
	if (maxlvt > 3)
		apic_write(APIC_ESR, 0);
	apic_read(APIC_ESR);
}

void apic_soft_disable(void)
{
	clear_local_APIC();
	apic_write(APIC_SPIV, apic_read(APIC_SPIV) & ~APIC_SPIV_APIC_ENABLED);
}

void disable_local_APIC(void)
{
	if (!apic_base && !x2apic_mode)
		return;
	apic_soft_disable();
}

/* Hands the local APIC back in the mode another system expects: enabled
 * with the firmware's spurious vector, LINT1 as NMI, and LINT0 as ExtINT
 * unless an IO-APIC pin carries the 8259 cascade. */
void disconnect_bsp_APIC(int virt_wire_setup)
{
	apic_write(APIC_SPIV, (apic_read(APIC_SPIV) & ~APIC_VECTOR_MASK) | 0x10F);
	if (!virt_wire_setup)
		apic_write(APIC_LVT0, (apic_read(APIC_LVT0) & 0xFFFE08FF) | 0x5700);
	else
		apic_write(APIC_LVT0, 0x10000);
	apic_write(APIC_LVT1, (apic_read(APIC_LVT1) & 0xFFFE08FF) | 0x5400);
}

void lapic_shutdown(void)
{
	if (!boot_cpu_has(X86_FEATURE_APIC) && !(smp_found_config && !disable_apic))
		return;
	unsigned long flags;
	local_irq_save(flags);
	if (apic_base || x2apic_mode)
		apic_soft_disable();
	local_irq_restore(flags);
}

void sync_Arb_IDs(void)
{
	/* Modern APICs (version 0x14 and above, and every AMD part) need no
	 * arbitration resynchronisation. */
	if (boot_cpu_apic_version >= 0x14 || boot_cpu_data.x86_vendor == 2 /* AMD */)
		return;
	apic_wait_icr_idle();
	apic_printk(APIC_DEBUG, KERN_INFO "Synchronizing Arb IDs.\n");
	apic_write(APIC_ICR, APIC_DEST_ALLINC | APIC_INT_LEVELTRIG | APIC_DM_INIT);
}

/* The boot processor in virtual-wire mode before the mode is chosen. */
void __init init_bsp_APIC(void)
{
	if (smp_found_config || !boot_cpu_has(X86_FEATURE_APIC) || !apic_base)
		return;
	clear_local_APIC();
	apic_write(APIC_SPIV, apic_read(APIC_SPIV) | 0x3FF);
	apic_write(APIC_LVT0, APIC_DM_EXTINT);
	apic_write(APIC_LVT1, apic_extnmi == 2 ? APIC_DM_NMI | APIC_LVT_MASKED : APIC_DM_NMI);
}

void setup_local_APIC(void)
{
	int cpu = smp_processor_id();
	if (disable_apic) {
		disable_ioapic_support();
		return;
	}
	apic_write(APIC_SPIV, apic_read(APIC_SPIV) & ~APIC_SPIV_APIC_ENABLED);
	BUG_ON(!apic->apic_id_registered());
	apic->init_apic_ldr();

	u32 value = apic_read(APIC_TASKPRI);
	value &= ~APIC_TPRI_MASK;
	value |= 0x10;
	apic_write(APIC_TASKPRI, value);

	/* Clear stale in-service state left by the firmware. */
	bool queued;
	u32 irr[8], isr[8];
	int pass = 512;
	do {
		queued = false;
		for (int i = 0; i < 8; i++)
			irr[i] = apic_read(APIC_IRR + i * 0x10);
		bool isr_set = false;
		for (int i = 0; i < 8; i++) {
			isr[i] = apic_read(APIC_ISR + i * 0x10);
			if (isr[i]) {
				isr_set = true;
				for (u32 b = isr[i]; b; b &= b - 1)
					apic_eoi();
			}
		}
		if (isr_set) {
			queued = true;
			continue;
		}
		for (int i = 0; i < 8; i++)
			if (irr[i])
				queued = true;
		if (!queued)
			break;
	} while (--pass > 0);
	if (!pass) {
		unsigned long irrb[4], isrb[4];
		bitmap_from_arr32(irrb, irr, 256);
		bitmap_from_arr32(isrb, isr, 256);
		pr_warn("APIC: Stale IRR: %256pb ISR: %256pb\n", irrb, isrb);
	}

	value = apic_read(APIC_SPIV);
	value &= ~APIC_VECTOR_MASK;
	value |= APIC_SPIV_APIC_ENABLED | SPURIOUS_APIC_VECTOR;
	apic_write(APIC_SPIV, value);

	value = apic_read(APIC_LVT0) & APIC_LVT_MASKED;
	if (!cpu && (pic_mode || !value || skip_ioapic_setup)) {
		value = APIC_DM_EXTINT;
		apic_printk(APIC_VERBOSE, "enabled ExtINT on CPU#%d\n", cpu);
	} else {
		value = APIC_DM_EXTINT | APIC_LVT_MASKED;
		apic_printk(APIC_VERBOSE, "masked ExtINT on CPU#%d\n", cpu);
	}
	apic_write(APIC_LVT0, value);

	if ((!cpu && apic_extnmi != 2) || apic_extnmi == 1)
		value = APIC_DM_NMI;
	else
		value = APIC_DM_NMI | APIC_LVT_MASKED;
	apic_write(APIC_LVT1, value);
}

void lapic_setup_esr(void)
{
	if (apic->disable_esr) {
		pr_info("Leaving ESR disabled.\n");
		return;
	}
	int maxlvt = lapic_get_maxlvt();
	if (maxlvt > 3)
		apic_write(APIC_ESR, 0);
	u32 oldvalue = apic_read(APIC_ESR);
	apic_write(APIC_LVTERR, ERROR_APIC_VECTOR);
	if (maxlvt > 3)
		apic_write(APIC_ESR, 0);
	u32 value = apic_read(APIC_ESR);
	if (value != oldvalue)
		apic_printk(APIC_VERBOSE, "ESR value before enabling vector: 0x%08x  after: 0x%08x\n", oldvalue, value);
}

void apic_ap_setup(void)
{
	setup_local_APIC();
	lapic_setup_esr();
	apic_pm_state.active = 1;
}

/* The local timer's LVT and counters; the clock-event device drives it. */
void __setup_APIC_LVTT(unsigned int clocks, int oneshot, int irqen)
{
	unsigned int lvtt_value = LOCAL_TIMER_VECTOR;
	if (!oneshot)
		lvtt_value |= APIC_LVT_TIMER_PERIODIC;
	else if (boot_cpu_has(X86_FEATURE_TSC_DEADLINE_TIMER))
		lvtt_value |= APIC_LVT_TIMER_TSCDEADLINE;
	if (!irqen)
		lvtt_value |= APIC_LVT_MASKED;
	apic_write(APIC_LVTT, lvtt_value);
	if ((lvtt_value & APIC_LVT_TIMER_TSCDEADLINE) == APIC_LVT_TIMER_TSCDEADLINE) {
		asm volatile("mfence" : : : "memory");
		return;
	}
	unsigned int tmp_value = apic_read(APIC_TDCR);
	apic_write(APIC_TDCR, (tmp_value & ~0xfu) | APIC_TDR_DIV_16);
	if (!oneshot)
		apic_write(APIC_TMICT, clocks / 16);
}

/* Extended LVT offsets reserved system-wide. */
static unsigned int eilvt_offsets[APIC_EILVT_NR_MAX];

static bool eilvt_entry_is_changeable(unsigned int old, unsigned int new_)
{
	return (old & APIC_LVT_MASKED) || (new_ == APIC_LVT_MASKED) || ((new_ & ~APIC_LVT_MASKED) == old);
}

static unsigned int reserve_eilvt_offset(int offset, unsigned int new_)
{
	if (offset >= APIC_EILVT_NR_MAX)
		return ~0U;
	unsigned int rsvd = __atomic_load_n(&eilvt_offsets[offset], __ATOMIC_RELAXED);
	do {
		unsigned int vector = rsvd & ~APIC_LVT_MASKED;
		if (vector && !eilvt_entry_is_changeable(vector, new_))
			return rsvd;
	} while (!__atomic_compare_exchange_n(&eilvt_offsets[offset], &rsvd, new_, false, __ATOMIC_SEQ_CST,
					      __ATOMIC_RELAXED));
	unsigned int vector = rsvd & ~APIC_LVT_MASKED;
	if ((new_ & ~APIC_LVT_MASKED) && (new_ & ~APIC_LVT_MASKED) != vector)
		pr_info("LVT offset %d assigned for vector 0x%02x\n", offset, new_ & ~APIC_LVT_MASKED);
	return new_;
}

int setup_APIC_eilvt(u8 offset, u8 vector, u8 msg_type, u8 mask)
{
	unsigned long reg = APIC_EILVTn(offset);
	unsigned int new_ = (mask << 16) | (msg_type << 8) | vector;
	unsigned int old = offset < APIC_EILVT_NR_MAX ? apic_read(reg) : 0;
	unsigned int reserved = reserve_eilvt_offset(offset, new_);
	if (reserved != new_) {
		pr_err("[Firmware Bug]: cpu %d, try to use APIC%lX (LVT offset %d) for vector 0x%x, but the register is already in use for vector 0x%x on another cpu\n",
		       smp_processor_id(), reg, offset, new_, reserved);
		return -EINVAL;
	}
	if (!eilvt_entry_is_changeable(old, new_)) {
		pr_err("[Firmware Bug]: cpu %d, try to use APIC%lX (LVT offset %d) for vector 0x%x, but the register is already in use for vector 0x%x on this cpu\n",
		       smp_processor_id(), reg, offset, new_, old);
		return -EBUSY;
	}
	apic_write(reg, new_);
	return 0;
}

/* The APIC's own vectors. */
void handle_spurious_interrupt(u8 vector)
{
	irq_stat[smp_processor_id()].irq_spurious_count++;
	if (vector == SPURIOUS_APIC_VECTOR) {
		pr_info("Spurious APIC interrupt (vector 0xFF) on CPU#%d, should never happen.\n", smp_processor_id());
		return;
	}
	u32 v = apic_read(APIC_ISR + ((vector & ~0x1f) >> 1));
	if (v & (1 << (vector & 0x1f))) {
		pr_info("Spurious interrupt (vector 0x%02x) on CPU#%d. Acked\n", vector, smp_processor_id());
		apic_eoi();
	} else {
		pr_info("Spurious interrupt (vector 0x%02x) on CPU#%d. Not pending!\n", vector, smp_processor_id());
	}
}

static void sysvec_spurious_apic_interrupt(struct pt_regs *regs)
{
	handle_spurious_interrupt(SPURIOUS_APIC_VECTOR);
}

static const char *const error_interrupt_reason[] = {
	"Send CS error",	   "Receive CS error",	       "Send accept error", "Receive accept error",
	"Redirectable IPI",	   "Send illegal vector",     "Received illegal vector", "Illegal register address",
};

static void sysvec_error_interrupt(struct pt_regs *regs)
{
	if (lapic_get_maxlvt() > 3)
		apic_write(APIC_ESR, 0);
	u32 v = apic_read(APIC_ESR);
	apic_eoi();
	__atomic_fetch_add(&irq_err_count, 1, __ATOMIC_RELAXED);
	apic_printk(APIC_DEBUG, KERN_DEBUG "APIC error on CPU%d: %02x", smp_processor_id(), v);
	v &= 0xff;
	for (int i = 0; v; i++, v >>= 1)
		if (v & 1)
			apic_printk(APIC_DEBUG, KERN_CONT " : %s", error_interrupt_reason[i]);
	apic_printk(APIC_DEBUG, KERN_CONT "\n");
}

/* Choosing and entering the interrupt mode. */
void __init apic_intr_mode_select(void)
{
	if (disable_apic) {
		pr_info("APIC disabled via kernel command line\n");
		apic_intr_mode = APIC_PIC;
		return;
	}
	if (!boot_cpu_has(X86_FEATURE_APIC)) {
		disable_apic = 1;
		pr_info("APIC disabled by BIOS\n");
		apic_intr_mode = APIC_PIC;
		return;
	}
	if (!smp_found_config) {
		disable_ioapic_support();
		if (!acpi_lapic) {
			pr_info("APIC: ACPI MADT or MP tables are not detected\n");
			apic_intr_mode = APIC_VIRTUAL_WIRE_NO_CONFIG;
			return;
		}
		apic_intr_mode = APIC_VIRTUAL_WIRE;
		return;
	}
	if (read_apic_id() != boot_cpu_physical_apicid)
		panic("Boot APIC ID in local APIC unexpected (%d vs %d)", read_apic_id(), boot_cpu_physical_apicid);
	apic_intr_mode = APIC_SYMMETRIC_IO;
}

void __init init_apic_mappings(void)
{
	if (smp_found_config && mp_lapic_addr) {
		apic_phys = mp_lapic_addr;
	} else if (!boot_cpu_has(X86_FEATURE_APIC)) {
		pr_info("No local APIC present\n");
		pr_info("APIC: disable apic facility\n");
		pr_info("APIC: switched to apic NOOP\n");
		apic = &apic_noop;
		return;
	} else {
		apic_phys = APIC_DEFAULT_PHYS_BASE;
		if (!acpi_lapic || !apic_base)
			register_lapic_address(apic_phys);
	}
	if (apic_base && read_apic_id() != boot_cpu_physical_apicid) {
		boot_cpu_physical_apicid = read_apic_id();
		boot_cpu_apic_version = GET_APIC_VERSION(apic_read(APIC_LVR));
	}
}

/*
 * x2APIC mode. The state moves only from off to on, or to disabled; the
 * firmware may have switched it on (and locked it) already.
 */
#define MSR_IA32_ARCH_CAPABILITIES 0x10a
#define ARCH_CAP_XAPIC_DISABLE (1ULL << 21)
#define MSR_IA32_XAPIC_DISABLE_STATUS 0xbd
#define LEGACY_XAPIC_DISABLED (1ULL << 0)
#define X2APIC_ENABLE_BIT X2APIC_ENABLE
static_assert((int)X2APIC_OFF == X2APIC_BOOT_OFF && (int)X2APIC_DISABLED == X2APIC_BOOT_DISABLED &&
	      (int)X2APIC_ON == X2APIC_BOOT_ON && (int)X2APIC_ON_LOCKED == X2APIC_BOOT_ON_LOCKED);

static bool x2apic_hw_locked(void)
{
	u64 caps = 0, status = 0;

	if (rdmsrl_safe(MSR_IA32_ARCH_CAPABILITIES, &caps) || !(caps & ARCH_CAP_XAPIC_DISABLE))
		return false;
	if (rdmsrl_safe(MSR_IA32_XAPIC_DISABLE_STATUS, &status))
		return false;
	return status & LEGACY_XAPIC_DISABLED;
}

void __x2apic_enable(void)
{
	static bool logged;
	u64 msr = native_read_msr(MSR_IA32_APICBASE);

	if (msr & X2APIC_ENABLE_BIT)
		return;
	wrmsrl(MSR_IA32_APICBASE, msr | X2APIC_ENABLE_BIT);
	if (!logged) {
		logged = true;
		pr_info("x2apic enabled\n");
	}
}

void do_x2apic_enable(void)
{
	__x2apic_enable();
}

static void __x2apic_disable(void)
{
	static bool logged;

	if (!boot_cpu_has(X86_FEATURE_APIC))
		return;
	u64 msr = native_read_msr(MSR_IA32_APICBASE);
	if (!(msr & X2APIC_ENABLE_BIT))
		return;
	/* Both bits off, then xAPIC back on: the only legal way down. */
	wrmsrl(MSR_IA32_APICBASE, msr & ~(X2APIC_ENABLE_BIT | MSR_IA32_APICBASE_ENABLE));
	wrmsrl(MSR_IA32_APICBASE, msr & ~X2APIC_ENABLE_BIT);
	if (!logged) {
		logged = true;
		pr_info("x2apic disabled\n");
	}
}

/* Early on the boot processor: what the firmware left. */
void __init check_x2apic(void)
{
	u64 msr = boot_cpu_has(X86_FEATURE_APIC) ? native_read_msr(MSR_IA32_APICBASE) : 0;

	bool on = msr & X2APIC_ENABLE_BIT;

	if (on) {
		pr_info("x2apic: enabled by BIOS, switching to x2apic ops\n");
		x2apic_mode = 1;
	}
	x2apic_state = (enum x2apic_state)x2apic_firmware_state(on, boot_cpu_has(X86_FEATURE_X2APIC),
								on && x2apic_hw_locked());
}

/* Each secondary processor early in its bring-up. */
void x2apic_setup(void)
{
	struct x2apic_ap_mode m = x2apic_ap_decide((enum x2apic_boot_state)x2apic_state,
						   x2apic_state != X2APIC_ON_LOCKED && x2apic_hw_locked());

	if (m.lock_mismatch)
		pr_warn("x2apic lock mismatch between BSP and AP.\n");
	if (m.enable)
		__x2apic_enable();
	else
		__x2apic_disable();
}

static void x2apic_disable(void)
{
	enum x2apic_state old = x2apic_state;

	x2apic_mode = 0;
	x2apic_state = X2APIC_DISABLED;
	if (old != X2APIC_ON)
		return;
	u32 x2apic_id = read_apic_id();
	if (x2apic_id >= 255)
		panic("Cannot disable x2apic, id: %08x\n", x2apic_id);
	if (x2apic_hw_locked()) {
		pr_warn("Cannot disable locked x2apic, id: %08x\n", x2apic_id);
		return;
	}
	__x2apic_disable();
	register_lapic_address(mp_lapic_addr);
}

static void try_to_enable_x2apic(int remap_mode)
{
	bool hyper = false, ext = false;

	if (remap_mode != IRQ_REMAP_X2APIC_MODE && x2apic_state != X2APIC_DISABLED) {
		hyper = x86_init.hyper.x2apic_available();
		ext = hyper && x86_init.hyper.msi_ext_dest_id();
	}
	struct x2apic_switch d = x2apic_decide((enum x2apic_boot_state)x2apic_state, remap_mode, hyper, ext);
	if (d.disable) {
		pr_info("x2apic: IRQ remapping doesn't support X2APIC mode\n");
		x2apic_disable();
		return;
	}
	if (d.max_apicid) {
		virt_ext_dest_id = d.ext_dest_id;
		x2apic_set_max_apicid(d.max_apicid);
	}
	if (d.force_phys)
		x2apic_phys = true;
	if (d.enable) {
		x2apic_mode = 1;
		x2apic_state = X2APIC_ON;
		__x2apic_enable();
	}
}

/* Boot processor, from the driver choice: remapping first, then x2APIC. */
void __init enable_IR_x2apic(void)
{
	unsigned long flags;
	int ret, ir_stat;

	if (skip_ioapic_setup) {
		pr_info("Not enabling interrupt remapping due to skipped IO-APIC setup\n");
		return;
	}
	ir_stat = irq_remapping_prepare();
	if (ir_stat < 0 && !boot_cpu_has(X86_FEATURE_X2APIC))
		return;
	ret = save_ioapic_entries();
	if (ret) {
		pr_info("Saving IO-APIC state failed: %d\n", ret);
		return;
	}
	local_irq_save(flags);
	legacy_pic->mask_all();
	mask_ioapic_entries();
	if (ir_stat >= 0)
		ir_stat = irq_remapping_enable();
	try_to_enable_x2apic(ir_stat);
	if (ir_stat < 0)
		restore_ioapic_entries();
	legacy_pic->restore_mask();
	local_irq_restore(flags);
}

/*
 * System sleep: the boot processor's registers are saved last before the
 * machine sleeps and restored first when it wakes.
 */
static int lapic_suspend(void)
{
	unsigned long flags;
	int maxlvt;

	if (!apic_pm_state.active)
		return 0;
	maxlvt = lapic_get_maxlvt();
	apic_pm_state.apic_id = apic_read(APIC_ID);
	apic_pm_state.apic_taskpri = apic_read(APIC_TASKPRI);
	apic_pm_state.apic_ldr = apic_read(APIC_LDR);
	apic_pm_state.apic_dfr = apic_read(APIC_DFR);
	apic_pm_state.apic_spiv = apic_read(APIC_SPIV);
	apic_pm_state.apic_lvtt = apic_read(APIC_LVTT);
	if (maxlvt >= 4)
		apic_pm_state.apic_lvtpc = apic_read(APIC_LVTPC);
	apic_pm_state.apic_lvt0 = apic_read(APIC_LVT0);
	apic_pm_state.apic_lvt1 = apic_read(APIC_LVT1);
	apic_pm_state.apic_lvterr = apic_read(APIC_LVTERR);
	apic_pm_state.apic_tmict = apic_read(APIC_TMICT);
	apic_pm_state.apic_tdcr = apic_read(APIC_TDCR);
	if (maxlvt >= 5)
		apic_pm_state.apic_thmr = apic_read(APIC_LVTTHMR);
	if (maxlvt >= 6)
		apic_pm_state.apic_cmci = apic_read(APIC_LVTCMCI);

	local_irq_save(flags);
	mask_ioapic_entries();
	disable_local_APIC();
	irq_remapping_disable();
	local_irq_restore(flags);
	return 0;
}

static void lapic_resume(void)
{
	unsigned long flags;
	int maxlvt;

	if (!apic_pm_state.active)
		return;
	local_irq_save(flags);
	mask_ioapic_entries();
	legacy_pic->mask_all();
	if (x2apic_mode) {
		__x2apic_enable();
	} else if (boot_cpu_data.x86 >= 6) {
		/* The firmware may have moved or disabled the xAPIC page. */
		u64 base = native_read_msr(MSR_IA32_APICBASE);
		wrmsrl(MSR_IA32_APICBASE, (base & 0xfff) | mp_lapic_addr | MSR_IA32_APICBASE_ENABLE);
	}

	maxlvt = lapic_get_maxlvt();
	apic_write(APIC_LVTERR, ERROR_APIC_VECTOR | APIC_LVT_MASKED);
	apic_write(APIC_ID, apic_pm_state.apic_id);
	apic_write(APIC_DFR, apic_pm_state.apic_dfr);
	apic_write(APIC_LDR, apic_pm_state.apic_ldr);
	apic_write(APIC_TASKPRI, apic_pm_state.apic_taskpri);
	apic_write(APIC_SPIV, apic_pm_state.apic_spiv);
	apic_write(APIC_LVT0, apic_pm_state.apic_lvt0);
	apic_write(APIC_LVT1, apic_pm_state.apic_lvt1);
	if (maxlvt >= 5)
		apic_write(APIC_LVTTHMR, apic_pm_state.apic_thmr);
	if (maxlvt >= 6)
		apic_write(APIC_LVTCMCI, apic_pm_state.apic_cmci);
	if (maxlvt >= 4)
		apic_write(APIC_LVTPC, apic_pm_state.apic_lvtpc);
	apic_write(APIC_LVTT, apic_pm_state.apic_lvtt);
	apic_write(APIC_TDCR, apic_pm_state.apic_tdcr);
	apic_write(APIC_TMICT, apic_pm_state.apic_tmict);
	apic_write(APIC_ESR, 0);
	apic_read(APIC_ESR);
	apic_write(APIC_LVTERR, apic_pm_state.apic_lvterr);
	apic_write(APIC_ESR, 0);
	apic_read(APIC_ESR);
	irq_remapping_reenable(x2apic_mode);
	local_irq_restore(flags);
}

static struct syscore_ops lapic_syscore_ops = {
	.suspend = lapic_suspend,
	.resume = lapic_resume,
};

static int __init init_lapic_sysfs(void)
{
	if (boot_cpu_has(X86_FEATURE_APIC))
		register_syscore_ops(&lapic_syscore_ops);
	return 0;
}
device_initcall(init_lapic_sysfs);

void __init apic_intr_mode_init(void)
{
	switch (apic_intr_mode) {
	case APIC_PIC:
		pr_info("APIC: Keep in PIC mode(8259)\n");
		return;
	case APIC_VIRTUAL_WIRE:
		pr_info("APIC: Switch to virtual wire mode setup\n");
		break;
	case APIC_VIRTUAL_WIRE_NO_CONFIG:
		pr_info("APIC: Switch to virtual wire mode setup with no configuration\n");
		break;
	case APIC_SYMMETRIC_IO:
		pr_info("APIC: Switch to symmetric I/O mode setup\n");
		break;
	case APIC_SYMMETRIC_IO_NO_ROUTING:
		pr_info("APIC: Switch to symmetric I/O mode setup in no SMP routine\n");
		break;
	}
	uv_system_init();
	default_setup_apic_routing();
	if (apic_intr_mode == APIC_VIRTUAL_WIRE_NO_CONFIG) {
		apic_write(APIC_ID, apic->set_apic_id(boot_cpu_physical_apicid));
		bitmap_zero(phys_cpu_present_map, 32768);
		set_bit(boot_cpu_physical_apicid, phys_cpu_present_map);
	}
	setup_local_APIC();
	/* irq_work now raises its own vector instead of waiting for the tick. */
	irq_work_apic_eoi = [] { apic_eoi(); };
	irq_work_apic_self_ipi = [](unsigned int vector) { apic->send_IPI_self(vector); };
	enable_IO_APIC();
	lapic_setup_esr();
	apic_pm_state.active = 1;
	irq_remap_enable_fault_handling();
	setup_IO_APIC();
	lapic_update_legacy_vectors();
}

/* The MSI message of a vector and destination. */
void __irq_msi_compose_msg(struct irq_cfg *cfg, struct msi_msg *msg, bool dmar)
{
	x86_msi_compose(cfg->dest_apicid, cfg->vector, apic->dest_mode_logical, msg);
	if (cfg->dest_apicid > 0xff) {
		/* Bits 8-14 of the destination in the extended-id field a
		 * hypervisor understands, or the remapping unit's upper bits. */
		if (virt_ext_dest_id)
			msg->address_lo |= ((cfg->dest_apicid >> 8) & 0x7f) << 5;
		else if (dmar)
			msg->address_hi = cfg->dest_apicid & 0xffffff00;
		else
			WARN_ON_ONCE(1);
	}
}

u32 x86_msi_msg_get_destid(struct msi_msg *msg, bool extid)
{
	u32 dest = (msg->address_lo >> 12) & 0xff;
	if (extid)
		dest |= msg->address_hi & 0xffffff00;
	return dest;
}

/* Boot options. */
static int __init parse_disableapic(char *arg)
{
	disable_apic = 1;
	setup_clear_cpu_cap(X86_FEATURE_APIC);
	return 0;
}
early_param("disableapic", parse_disableapic);
__setup_param("nolapic", nolapic_opt, parse_disableapic, 1);

static int __init parse_lapic(char *arg)
{
	if (arg && !strncmp(arg, "notscdeadline", 13))
		setup_clear_cpu_cap(X86_FEATURE_TSC_DEADLINE_TIMER);
	return 0;
}
early_param("lapic", parse_lapic);

static int __init parse_disable_apic_timer(char *arg)
{
	disable_apic_timer = 1;
	return 0;
}
early_param("noapictimer", parse_disable_apic_timer);
__setup_param("nolapic_timer", nolapic_timer_opt, parse_disable_apic_timer, 1);

static int __init parse_lapic_timer_c2_ok(char *arg)
{
	local_apic_timer_c2_ok = true;
	return 0;
}
early_param("lapic_timer_c2_ok", parse_lapic_timer_c2_ok);

static int __init setup_nox2apic(char *str)
{
	setup_clear_cpu_cap(X86_FEATURE_X2APIC);
	x2apic_state = X2APIC_DISABLED;
	x2apic_mode = 0;
	return 0;
}
early_param("nox2apic", setup_nox2apic);

static int __init apic_set_verbosity(char *arg)
{
	if (!arg)
		return -EINVAL;
	if (strcmp("debug", arg) == 0)
		apic_verbosity = APIC_DEBUG;
	else if (strcmp("verbose", arg) == 0)
		apic_verbosity = APIC_VERBOSE;
	else {
		pr_warn("APIC Verbosity level %s not recognised use apic=verbose or apic=debug\n", arg);
		return -EINVAL;
	}
	return 0;
}
early_param("apic", apic_set_verbosity);

static int __init apic_set_extnmi(char *arg)
{
	if (!arg)
		return -EINVAL;
	if (!strncmp("all", arg, 3))
		apic_extnmi = 1;
	else if (!strncmp("none", arg, 4))
		apic_extnmi = 2;
	else if (!strncmp("bsp", arg, 3))
		apic_extnmi = 0;
	else {
		pr_warn("Unknown external NMI delivery mode `%s' ignored\n", arg);
		return -EINVAL;
	}
	return 0;
}
early_param("apic_extnmi", apic_set_extnmi);

void __init apic_install_system_vectors(void)
{
	sysvec_install(SPURIOUS_APIC_VECTOR, sysvec_spurious_apic_interrupt);
	sysvec_install(ERROR_APIC_VECTOR, sysvec_error_interrupt);
}

/* The end-of-interrupt register of the mapped page (for the benchmark floor). */
void __iomem *lapic_eoi_register(void)
{
	return (char *)apic_base + APIC_EOI;
}
