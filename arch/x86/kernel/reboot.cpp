// SPDX-License-Identifier: GPL-2.0
/*
 * Resetting and powering off the x86 machine: the machine operations, the
 * reset methods tried in turn until one works, leaving virtualisation
 * before an emergency reset, and stopping the other processors by NMI.
 */
#include <tarvo/kernel.h>
#include <tarvo/reboot.h>
#include <tarvo/delay.h>
#include <tarvo/init.h>
#include <tarvo/panic.h>
#include <asm/io.h>
#include <asm/desc.h>
#include <asm/processor.h>
#include <asm/page.h>
#include <asm/extable.h>
#include <tarvo/percpu.h>
#include <tarvo/atomic.h>
#include <tarvo/smp.h>
#include <tarvo/cpumask.h>
#include <asm/apic.h>
#include <asm/io_apic.h>
#include <asm/hpet.h>
#include <asm/nmi.h>
#include <asm/smp.h>
#include <asm/x86_init.h>
#include <asm/irq_vectors.h>


/* The ACPI power-management control port of this machine (PM1a, q35). The
 * FADT names it once the table reader exists. */
#define ACPI_PM1A_CNT_DEFAULT 0x604
#define ACPI_SLP_EN (1 << 13)
#define ACPI_S5_SLP_TYP 0	/* the emulator's S5 type value */
/* The reset register the FADT gives this machine: port 0xcf9, value 6. */
#define ACPI_RESET_PORT_DEFAULT 0xcf9
#define ACPI_RESET_VALUE_DEFAULT 0x06

static int reboot_emergency;
bool port_cf9_safe;
static int crash_ipi_issued;
int crashing_cpu = -1;
static void (*cpu_emergency_virt_callback)(void);

/*
 * Model-specific registers that may not exist on this processor: a fault
 * skips the access and reports -EIO.
 */
static int reboot_rdmsrl_safe(u32 msr, u64 *val)
{
	u32 lo = 0, hi = 0;
	int err = 0;

	asm volatile("1: rdmsr\n"
		     "2:\n"
		     " .pushsection .fixup, \"ax\"\n"
		     "3: movl %4, %2\n"
		     " jmp 2b\n"
		     " .popsection\n"
		     _ASM_EXTABLE(1b, 3b)
		     : "=a"(lo), "=d"(hi), "+r"(err)
		     : "c"(msr), "i"(-EIO));
	*val = ((u64)hi << 32) | lo;
	return err;
}

static int reboot_wrmsrl_safe(u32 msr, u64 val)
{
	int err = 0;

	asm volatile("1: wrmsr\n"
		     "2:\n"
		     " .pushsection .fixup, \"ax\"\n"
		     "3: movl %4, %0\n"
		     " jmp 2b\n"
		     " .popsection\n"
		     _ASM_EXTABLE(1b, 3b)
		     : "+r"(err)
		     : "c"(msr), "a"((u32)val), "d"((u32)(val >> 32)), "i"(-EIO)
		     : "memory");
	return err;
}

#define MSR_VM_HSAVE_PA 0xc0010117
#define MSR_EFER 0xc0000080
#define EFER_SVME (1 << 12)

static bool cpu_is_amd_or_hygon(void)
{
	u32 a, b, c, d;
	cpuid(0, &a, &b, &c, &d);
	/* "AuthenticAMD" or "HygonGenuine" */
	return (b == 0x68747541 && d == 0x69746e65 && c == 0x444d4163) ||
	       (b == 0x6f677948 && d == 0x6e65476e && c == 0x656e6975);
}

static bool cpu_has_vmx(void)
{
	return cpuid_ecx(1) & (1 << 5);
}

static bool cpu_has_svm(void)
{
	return cpu_is_amd_or_hygon() && cpuid_eax(0x80000000) >= 0x80000001 && (cpuid_ecx(0x80000001) & (1 << 2));
}

void cpu_emergency_disable_virtualization(void)
{
	void (*cb)(void) = READ_ONCE(cpu_emergency_virt_callback);
	u64 efer;

	if (cb)
		cb();
	if (!cpu_has_svm())
		return;
	reboot_wrmsrl_safe(MSR_VM_HSAVE_PA, 0);
	if (reboot_rdmsrl_safe(MSR_EFER, &efer))
		return;
	if (efer & EFER_SVME) {
		/* A fault of stgi means the flag is set already. */
		asm volatile("1: stgi\n2:\n" _ASM_EXTABLE(1b, 2b)::: "memory");
		reboot_wrmsrl_safe(MSR_EFER, efer & ~(u64)EFER_SVME);
	}
}

void cpu_emergency_register_virt_callback(void (*callback)(void))
{
	if (WARN_ON_ONCE(cpu_emergency_virt_callback))
		return;
	WRITE_ONCE(cpu_emergency_virt_callback, callback);
}

void cpu_emergency_unregister_virt_callback(void (*callback)(void))
{
	if (WARN_ON_ONCE(cpu_emergency_virt_callback != callback))
		return;
	WRITE_ONCE(cpu_emergency_virt_callback, nullptr);
}

static void (*shootdown_callback)(int cpu, struct pt_regs *regs);
static atomic_t waiting_for_crash_ipi;

/* Every processor but the crashing one runs the callback, leaves
 * virtualisation and halts for good. */
static int crash_nmi_callback(unsigned int val, struct pt_regs *regs)
{
	int cpu = raw_smp_processor_id();

	if (cpu == crashing_cpu)
		return NMI_HANDLED;
	local_irq_disable();
	if (shootdown_callback)
		shootdown_callback(cpu, regs);
	cpu_emergency_disable_virtualization();
	atomic_dec(&waiting_for_crash_ipi);
	native_halt();
	for (;;)
		cpu_relax();
}

/* Stops every other processor by NMI, once per boot. */
static void nmi_shootdown_cpus(void (*callback)(int, struct pt_regs *))
{
	local_irq_disable();
	if (WARN_ON_ONCE(crash_ipi_issued))
		return;
	crashing_cpu = raw_smp_processor_id();
	shootdown_callback = callback;
	atomic_set(&waiting_for_crash_ipi, (int)num_online_cpus() - 1);
	set_emergency_nmi_handler(NMI_LOCAL, crash_nmi_callback);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (num_online_cpus() > 1)
		apic->send_IPI_allbutself(NMI_VECTOR);
	/* Processors spinning in the NMI panic stop see this and stop. */
	WRITE_ONCE(crash_ipi_issued, 1);
	for (int msecs = 1000; atomic_read(&waiting_for_crash_ipi) > 0 && msecs; msecs--)
		mdelay(1);
}

void nmi_panic_self_stop(struct pt_regs *regs)
{
	for (;;) {
		if (READ_ONCE(crash_ipi_issued))
			crash_nmi_callback(0, regs);
		cpu_relax();
	}
}

static void mach_reboot_fixups(void)
{
}

static void kb_wait(void)
{
	for (int i = 0; i < 0x10000; i++) {
		if ((inb(0x64) & 0x02) == 0)
			break;
		udelay(2);
	}
}

static void acpi_reboot(void)
{
	outb(ACPI_RESET_VALUE_DEFAULT, ACPI_RESET_PORT_DEFAULT);
}

/* The firmware's restart path needs the real-mode trampoline; without it
 * the triple fault resets the machine just as well. */
static void __noreturn machine_real_restart(unsigned int type)
{
	struct desc_ptr no_idt = { 0, 0 };

	local_irq_disable();
	outb(0x8f, 0x70);
	outb(0x00, 0x71);
	load_idt(&no_idt);
	asm volatile("int3");
	for (;;)
		native_halt();
}

static void native_machine_emergency_restart(void)
{
	int attempt = 0;
	enum reboot_type orig_reboot_type = reboot_type;
	unsigned short mode;

	if (reboot_emergency) {
		local_irq_disable();
		if (cpu_has_vmx() || cpu_has_svm()) {
			cpu_emergency_disable_virtualization();
			if (!crash_ipi_issued)
				nmi_shootdown_cpus(nullptr);
		}
	}

	/* The BIOS reset flag: warm skips the memory test. */
	mode = reboot_mode == REBOOT_WARM ? 0x1234 : 0;
	*((unsigned short *)__va(0x472)) = mode;

	for (;;) {
		switch (reboot_type) {
		case BOOT_ACPI:
			acpi_reboot();
			reboot_type = BOOT_KBD;
			break;

		case BOOT_KBD:
			mach_reboot_fixups();
			for (int i = 0; i < 10; i++) {
				kb_wait();
				udelay(50);
				outb(0xfe, 0x64);
				udelay(50);
			}
			if (attempt == 0 && orig_reboot_type == BOOT_ACPI) {
				attempt = 1;
				reboot_type = BOOT_ACPI;
			} else {
				reboot_type = BOOT_EFI;
			}
			break;

		case BOOT_EFI:
			/* No EFI runtime services here. */
			reboot_type = BOOT_BIOS;
			break;

		case BOOT_BIOS:
			machine_real_restart(0);

		case BOOT_CF9_FORCE:
			port_cf9_safe = true;
			[[fallthrough]];

		case BOOT_CF9_SAFE:
			if (port_cf9_safe) {
				u8 reboot_code = reboot_mode == REBOOT_WARM ? 0x06 : 0x0E;
				u8 cf9 = inb(0xcf9) & ~reboot_code;
				outb(cf9 | 2, 0xcf9);
				udelay(50);
				outb(cf9 | reboot_code, 0xcf9);
				udelay(50);
			}
			reboot_type = BOOT_TRIPLE;
			break;

		case BOOT_TRIPLE: {
			struct desc_ptr no_idt = { 0, 0 };
			load_idt(&no_idt);
			asm volatile("int3");
			reboot_type = BOOT_KBD;
			break;
		}
		}
	}
}

/* Quiets the machine for whatever runs next: the IO-APIC before the local
 * APIC, the other processors stopped, the firmware's interrupt mode back,
 * the HPET and the IOMMU off. */
static void native_machine_shutdown(void)
{
	clear_IO_APIC();
	local_irq_disable();
	stop_other_cpus();
	lapic_shutdown();
	restore_boot_irq_mode();
	hpet_disable();
	if (x86_platform.iommu_shutdown)
		x86_platform.iommu_shutdown();
}

static void native_machine_restart(char *cmd)
{
	pr_notice("reboot: machine restart\n");
	if (!reboot_force)
		machine_shutdown();
	reboot_emergency = 0;
	native_machine_emergency_restart();
}

static void native_machine_halt(void)
{
	machine_shutdown();
	for (;;)
		native_halt();
}

/* The platform's own power-off: ACPI sleep state S5. */
static void acpi_power_off(void)
{
	outw(ACPI_S5_SLP_TYP << 10 | ACPI_SLP_EN, ACPI_PM1A_CNT_DEFAULT);
}

static void native_machine_power_off(void)
{
	if (kernel_can_power_off()) {
		if (!reboot_force)
			machine_shutdown();
		do_kernel_power_off();
	}
}

struct machine_ops {
	void (*restart)(char *cmd);
	void (*halt)(void);
	void (*power_off)(void);
	void (*shutdown)(void);
	void (*crash_shutdown)(struct pt_regs *regs);
	void (*emergency_restart)(void);
};

struct machine_ops machine_ops = {
	.restart = native_machine_restart,
	.halt = native_machine_halt,
	.power_off = native_machine_power_off,
	.shutdown = native_machine_shutdown,
	.crash_shutdown = nullptr,
	.emergency_restart = native_machine_emergency_restart,
};

void machine_restart(char *cmd) { machine_ops.restart(cmd); }
void machine_halt(void) { machine_ops.halt(); }
void machine_power_off(void) { machine_ops.power_off(); }
void machine_shutdown(void) { machine_ops.shutdown(); }

void machine_emergency_restart(void)
{
	reboot_emergency = 1;
	machine_ops.emergency_restart();
}

static int __init reboot_init(void)
{
	register_platform_power_off(acpi_power_off);
	/* No DMI board table and no EFI on this machine. */
	return 0;
}
core_initcall(reboot_init);
