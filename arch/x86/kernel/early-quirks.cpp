// SPDX-License-Identifier: GPL-2.0
/*
 * Chipset work-arounds that must take effect before interrupts, timers, the
 * IOMMU or the memory map are set up, found by walking the PCI buses through
 * early configuration access: broken timer overrides, the GART aperture, a
 * HyperTransport broadcast bit, interrupt remapping, an unreliable HPET, a
 * wireless card left running by the firmware, and the memory that Intel
 * integrated graphics takes from RAM.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/ioport.h>
#include <tarvo/delay.h>
#include <tarvo/bug.h>
#include <tarvo/acpi.h>
#include <tarvo/pci.h>
#include <asm/io.h>
#include <asm/e820.h>
#include <asm/hpet.h>
#include <asm/setup.h>
#include <asm/pci-direct.h>

#define PCI_ANY_ID 0xffffffffU
#define PCI_CLASS_REVISION 0x08
#define PCI_CLASS_DEVICE 0x0a
#define PCI_SECONDARY_BUS 0x19
#define PCI_HEADER_TYPE_BRIDGE 1
#define PCI_HEADER_TYPE_MFD 0x80
#define PCI_CLASS_BRIDGE_HOST 0x0600
#define PCI_CLASS_BRIDGE_PCI 0x0604
#define PCI_CLASS_DISPLAY_VGA 0x0300
#define PCI_CLASS_SERIAL_SMBUS 0x0c05
#define PCI_CLASS_NETWORK_OTHER 0x0280

/*
 * Settings of the ACPI, IOMMU and DMI code that these work-arounds decide
 * before those parts run; their owners read them.
 */
int acpi_skip_timer_override;
int acpi_use_timer_override;
int acpi_fix_pin2_polarity;
int gart_iommu_aperture_disabled;
int gart_iommu_aperture_allowed;
int force_iommu;
bool irq_remap_broken;
bool x86_apple_machine;

void set_irq_remapping_broken(void)
{
	irq_remap_broken = true;
}

static int __init acpi_use_timer_override_setup(char *arg)
{
	acpi_use_timer_override = 1;
	return 0;
}
early_param("acpi_use_timer_override", acpi_use_timer_override_setup);

static int __init acpi_table_found(const char *signature)
{
	return !acpi_disabled && acpi_get_table(signature);
}

static void __init nvidia_bugs(int num, int slot, int func)
{
	/* Only the chipset on the first bus; add-in cards elsewhere say nothing about the board. */
	if (num != 0 || acpi_use_timer_override)
		return;
	/* Boards with an HPET table have the override right; the others route IRQ0 wrongly. */
	if (!acpi_table_found("HPET")) {
		acpi_skip_timer_override = 1;
		pr_info("Nvidia board detected. Ignoring ACPI timer override.\n");
		pr_info("If you got timer trouble try acpi_use_timer_override\n");
	}
}

static void __init via_bugs(int num, int slot, int func)
{
	if ((max_pfn > 0x100000UL || force_iommu) && !gart_iommu_aperture_allowed) {
		pr_info("Looks like a VIA chipset. Disabling IOMMU. Override with iommu=allowed\n");
		gart_iommu_aperture_disabled = 1;
	}
}

static void __init fix_hypertransport_config(int num, int slot, int func)
{
	u32 htcfg = read_pci_config(num, slot, func, 0x68);
	if (htcfg & (1 << 18)) {
		pr_info("Detected use of extended apic ids on hypertransport bus\n");
		if ((htcfg & (1 << 17)) == 0) {
			pr_info("Enabling hypertransport extended apic interrupt broadcast\n");
			pr_info("Note this is a bios bug, please contact your hw vendor\n");
			htcfg |= 1 << 17;
			write_pci_config(num, slot, func, 0x68, htcfg);
		}
	}
}

static void __init report_skipped_timer_override(const char *chip, u32 rev)
{
	pr_info("%s revision 0x%x\n", chip, rev);
	pr_info("Ignoring ACPI timer override.\n");
	pr_info("If you got timer trouble try acpi_use_timer_override\n");
}

static u32 __init ati_ixp4x0_rev(int num, int slot, int func)
{
	u8 b = read_pci_config_byte(num, slot, func, 0xac);
	b &= ~(1 << 5);
	write_pci_config_byte(num, slot, func, 0xac, b);

	u32 d = read_pci_config(num, slot, func, 0x70);
	d |= 1 << 8;
	write_pci_config(num, slot, func, 0x70, d);

	return read_pci_config(num, slot, func, PCI_CLASS_REVISION) & 0xff;
}

static void __init ati_bugs(int num, int slot, int func)
{
	if (acpi_use_timer_override)
		return;
	u32 rev = ati_ixp4x0_rev(num, slot, func);
	if (rev < 0x82) {
		acpi_skip_timer_override = 1;
	} else {
		/* The south bridge's own register says whether IRQ0 is swapped to pin 2. */
		outb(0x72, 0xcd6);
		u8 b = inb(0xcd7);
		if (!(b & 0x2))
			acpi_skip_timer_override = 1;
	}
	if (acpi_skip_timer_override)
		report_skipped_timer_override("SB4X0", rev);
}

static void __init ati_bugs_contd(int num, int slot, int func)
{
	u32 rev = read_pci_config(num, slot, func, PCI_CLASS_REVISION) & 0xff;
	if (rev & 0xc0) {
		acpi_fix_pin2_polarity = 1;
		return;
	}
	/* Later revisions route the timer right; an override forced on the command line wins. */
	if (rev > 0x38 || acpi_use_timer_override)
		return;

	u32 d = read_pci_config(num, slot, func, 0x64);
	if (!(d & (1 << 14)))
		acpi_skip_timer_override = 1;
	if (acpi_skip_timer_override)
		report_skipped_timer_override("SB600", rev);
}

static void __init intel_remapping_check(int num, int slot, int func)
{
	u16 device = read_pci_config_16(num, slot, func, PCI_DEVICE_ID);
	u8 revision = read_pci_config_byte(num, slot, func, PCI_CLASS_REVISION);
	/* These revisions of the 5500/5520 hubs lose remapped interrupts. */
	if (revision <= 0x13 || (device == 0x3405 && revision == 0x22))
		set_irq_remapping_broken();
}

/*
 * Memory that integrated graphics took from RAM ("stolen" memory): its size and place come from
 * the graphics device or the host bridge (bus 0, device 0, function 0), by generation.
 */
#define KB(x) ((x) * 1024UL)
#define MB(x) (KB(KB(x)))

static resource_size_t __init i830_tseg_size(void)
{
	u8 esmramc = read_pci_config_byte(0, 0, 0, 0x91);
	if (!(esmramc & 1))
		return 0;
	return esmramc & 2 ? MB(1) : KB(512);
}

static resource_size_t __init i845_tseg_size(void)
{
	u8 esmramc = read_pci_config_byte(0, 0, 0, 0x9e);
	if (!(esmramc & 1))
		return 0;
	switch (esmramc & 6) {
	case 4: return KB(512);
	case 6: return MB(1);
	}
	WARN(1, "Unknown ESMRAMC value: %x!\n", esmramc);
	return 0;
}

static resource_size_t __init i85x_tseg_size(void)
{
	u8 esmramc = read_pci_config_byte(0, 0, 0, 0x61);
	return esmramc & 1 ? MB(1) : 0;
}

static resource_size_t __init i830_mem_size(void)
{
	return read_pci_config_byte(0, 0, 0, 0x63) * MB(32);
}

static resource_size_t __init i85x_mem_size(void)
{
	return read_pci_config_byte(0, 0, 1, 0x43) * MB(32);
}

static resource_size_t __init i830_stolen_base(int num, int slot, int func, resource_size_t size)
{
	return i830_mem_size() - i830_tseg_size() - size;
}

static resource_size_t __init i845_stolen_base(int num, int slot, int func, resource_size_t size)
{
	return i830_mem_size() - i845_tseg_size() - size;
}

static resource_size_t __init i85x_stolen_base(int num, int slot, int func, resource_size_t size)
{
	return i85x_mem_size() - i85x_tseg_size() - size;
}

static resource_size_t __init i865_stolen_base(int num, int slot, int func, resource_size_t size)
{
	u16 toud = read_pci_config_16(0, 0, 0, 0xc4);
	return (resource_size_t)toud * KB(64) + i845_tseg_size();
}

static resource_size_t __init gen3_stolen_base(int num, int slot, int func, resource_size_t size)
{
	return read_pci_config(num, slot, func, 0x5c) & 0xfff00000;
}

static resource_size_t __init gen11_stolen_base(int num, int slot, int func, resource_size_t size)
{
	u64 base = read_pci_config(num, slot, func, 0xc0) & 0xfff00000;
	base |= (u64)read_pci_config(num, slot, func, 0xc4) << 32;
	return base;
}

static resource_size_t __init i830_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(0, 0, 0, 0x52);
	u16 gms = gmch_ctrl & 0x70;
	switch (gms) {
	case 0x10: return 0;	/* the device has memory of its own */
	case 0x20: return KB(512);
	case 0x30: return MB(1);
	case 0x40: return MB(8);
	}
	WARN(1, "Unknown GMCH_CTRL value: %x!\n", gmch_ctrl);
	return 0;
}

static resource_size_t __init gen3_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(0, 0, 0, 0x52);
	u16 gms = gmch_ctrl & 0xf0;
	switch (gms) {
	case 0x10: return MB(1);
	case 0x20: return MB(4);
	case 0x30: return MB(8);
	case 0x40: return MB(16);
	case 0x50: return MB(32);
	case 0x60: return MB(48);
	case 0x70: return MB(64);
	case 0x80: return MB(128);
	case 0x90: return MB(256);
	case 0xa0: return MB(96);
	case 0xb0: return MB(160);
	case 0xc0: return MB(224);
	case 0xd0: return MB(352);
	}
	WARN(1, "Unknown GMCH_CTRL value: %x!\n", gmch_ctrl);
	return 0;
}

static resource_size_t __init gen6_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(num, slot, func, 0x50);
	return (resource_size_t)((gmch_ctrl >> 3) & 0x1f) * MB(32);
}

static resource_size_t __init gen8_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(num, slot, func, 0x50);
	return (resource_size_t)((gmch_ctrl >> 8) & 0xff) * MB(32);
}

static resource_size_t __init chv_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(num, slot, func, 0x50);
	resource_size_t gms = (gmch_ctrl >> 3) & 0x1f;
	if (gms <= 0x10)
		return gms * MB(32);
	if (gms <= 0x16)
		return (gms - 0x0f) * MB(4);
	return (gms - 0x0e) * MB(4);
}

static resource_size_t __init gen9_stolen_size(int num, int slot, int func)
{
	u16 gmch_ctrl = read_pci_config_16(num, slot, func, 0x50);
	resource_size_t gms = (gmch_ctrl >> 8) & 0xff;
	if (gms < 0xf0)
		return gms * MB(32);
	return (gms - 0xef) * MB(4);
}

struct intel_early_ops {
	resource_size_t (*stolen_size)(int num, int slot, int func);
	resource_size_t (*stolen_base)(int num, int slot, int func, resource_size_t size);
};

static const struct intel_early_ops i830_early_ops __initconst = { i830_stolen_size, i830_stolen_base };
static const struct intel_early_ops i845_early_ops __initconst = { i830_stolen_size, i845_stolen_base };
static const struct intel_early_ops i85x_early_ops __initconst = { gen3_stolen_size, i85x_stolen_base };
static const struct intel_early_ops i865_early_ops __initconst = { gen3_stolen_size, i865_stolen_base };
static const struct intel_early_ops gen3_early_ops __initconst = { gen3_stolen_size, gen3_stolen_base };
static const struct intel_early_ops gen6_early_ops __initconst = { gen6_stolen_size, gen3_stolen_base };
static const struct intel_early_ops gen8_early_ops __initconst = { gen8_stolen_size, gen3_stolen_base };
static const struct intel_early_ops gen9_early_ops __initconst = { gen9_stolen_size, gen3_stolen_base };
static const struct intel_early_ops chv_early_ops __initconst = { chv_stolen_size, gen3_stolen_base };
static const struct intel_early_ops gen11_early_ops __initconst = { gen9_stolen_size, gen11_stolen_base };

/* Every id is vendor 0x8086, any subsystem, a display controller of class 0x0300. */
struct intel_early_id {
	u16 device;
	const struct intel_early_ops *ops;
};

#define INTEL_ID(id, gen) { id, &gen##_early_ops }

static const struct intel_early_id intel_early_ids[] __initconst = {
	INTEL_ID(0x3577, i830),
	INTEL_ID(0x2562, i845),
	INTEL_ID(0x3582, i85x), INTEL_ID(0x358e, i85x),
	INTEL_ID(0x2572, i865),
	INTEL_ID(0x2582, gen3), INTEL_ID(0x258a, gen3), INTEL_ID(0x2592, gen3), INTEL_ID(0x2772, gen3),
	INTEL_ID(0x27a2, gen3), INTEL_ID(0x27ae, gen3), INTEL_ID(0xa001, gen3), INTEL_ID(0xa011, gen3),
	INTEL_ID(0x2972, gen3), INTEL_ID(0x2982, gen3), INTEL_ID(0x2992, gen3), INTEL_ID(0x29a2, gen3),
	INTEL_ID(0x29b2, gen3), INTEL_ID(0x29c2, gen3), INTEL_ID(0x29d2, gen3), INTEL_ID(0x2a02, gen3),
	INTEL_ID(0x2a12, gen3), INTEL_ID(0x2a42, gen3), INTEL_ID(0x2e02, gen3), INTEL_ID(0x2e12, gen3),
	INTEL_ID(0x2e22, gen3), INTEL_ID(0x2e32, gen3), INTEL_ID(0x2e42, gen3), INTEL_ID(0x2e92, gen3),
	INTEL_ID(0x0042, gen3), INTEL_ID(0x0046, gen3),
	INTEL_ID(0x0f30, gen6), INTEL_ID(0x0f31, gen6), INTEL_ID(0x0f32, gen6), INTEL_ID(0x0f33, gen6),
	INTEL_ID(0x0102, gen6), INTEL_ID(0x010a, gen6), INTEL_ID(0x0112, gen6), INTEL_ID(0x0122, gen6),
	INTEL_ID(0x0106, gen6), INTEL_ID(0x0116, gen6), INTEL_ID(0x0126, gen6), INTEL_ID(0x0156, gen6),
	INTEL_ID(0x0166, gen6), INTEL_ID(0x0152, gen6), INTEL_ID(0x015a, gen6), INTEL_ID(0x0162, gen6),
	INTEL_ID(0x016a, gen6), INTEL_ID(0x0a02, gen6), INTEL_ID(0x0a06, gen6), INTEL_ID(0x0a0a, gen6),
	INTEL_ID(0x0a0b, gen6), INTEL_ID(0x0a0e, gen6), INTEL_ID(0x0a12, gen6), INTEL_ID(0x0a16, gen6),
	INTEL_ID(0x0a1a, gen6), INTEL_ID(0x0a1b, gen6), INTEL_ID(0x0a1e, gen6), INTEL_ID(0x0a22, gen6),
	INTEL_ID(0x0a26, gen6), INTEL_ID(0x0a2a, gen6), INTEL_ID(0x0a2b, gen6), INTEL_ID(0x0a2e, gen6),
	INTEL_ID(0x0402, gen6), INTEL_ID(0x0406, gen6), INTEL_ID(0x040a, gen6), INTEL_ID(0x040b, gen6),
	INTEL_ID(0x040e, gen6), INTEL_ID(0x0412, gen6), INTEL_ID(0x0416, gen6), INTEL_ID(0x041a, gen6),
	INTEL_ID(0x041b, gen6), INTEL_ID(0x041e, gen6), INTEL_ID(0x0422, gen6), INTEL_ID(0x0426, gen6),
	INTEL_ID(0x042a, gen6), INTEL_ID(0x042b, gen6), INTEL_ID(0x042e, gen6), INTEL_ID(0x0c02, gen6),
	INTEL_ID(0x0c06, gen6), INTEL_ID(0x0c0a, gen6), INTEL_ID(0x0c0b, gen6), INTEL_ID(0x0c0e, gen6),
	INTEL_ID(0x0c12, gen6), INTEL_ID(0x0c16, gen6), INTEL_ID(0x0c1a, gen6), INTEL_ID(0x0c1b, gen6),
	INTEL_ID(0x0c1e, gen6), INTEL_ID(0x0c22, gen6), INTEL_ID(0x0c26, gen6), INTEL_ID(0x0c2a, gen6),
	INTEL_ID(0x0c2b, gen6), INTEL_ID(0x0c2e, gen6), INTEL_ID(0x0d02, gen6), INTEL_ID(0x0d06, gen6),
	INTEL_ID(0x0d0a, gen6), INTEL_ID(0x0d0b, gen6), INTEL_ID(0x0d0e, gen6), INTEL_ID(0x0d12, gen6),
	INTEL_ID(0x0d16, gen6), INTEL_ID(0x0d1a, gen6), INTEL_ID(0x0d1b, gen6), INTEL_ID(0x0d1e, gen6),
	INTEL_ID(0x0d22, gen6), INTEL_ID(0x0d26, gen6), INTEL_ID(0x0d2a, gen6), INTEL_ID(0x0d2b, gen6),
	INTEL_ID(0x0d2e, gen6),
	INTEL_ID(0x1602, gen8), INTEL_ID(0x1606, gen8), INTEL_ID(0x160a, gen8), INTEL_ID(0x160b, gen8),
	INTEL_ID(0x160d, gen8), INTEL_ID(0x160e, gen8), INTEL_ID(0x1612, gen8), INTEL_ID(0x1616, gen8),
	INTEL_ID(0x161a, gen8), INTEL_ID(0x161b, gen8), INTEL_ID(0x161d, gen8), INTEL_ID(0x161e, gen8),
	INTEL_ID(0x1622, gen8), INTEL_ID(0x1626, gen8), INTEL_ID(0x162a, gen8), INTEL_ID(0x162b, gen8),
	INTEL_ID(0x162d, gen8), INTEL_ID(0x162e, gen8), INTEL_ID(0x1632, gen8), INTEL_ID(0x1636, gen8),
	INTEL_ID(0x163a, gen8), INTEL_ID(0x163b, gen8), INTEL_ID(0x163d, gen8), INTEL_ID(0x163e, gen8),
	INTEL_ID(0x22b0, chv), INTEL_ID(0x22b1, chv), INTEL_ID(0x22b2, chv), INTEL_ID(0x22b3, chv),
	INTEL_ID(0x1902, gen9), INTEL_ID(0x1906, gen9), INTEL_ID(0x190a, gen9), INTEL_ID(0x190b, gen9),
	INTEL_ID(0x190e, gen9), INTEL_ID(0x1912, gen9), INTEL_ID(0x1913, gen9), INTEL_ID(0x1915, gen9),
	INTEL_ID(0x1916, gen9), INTEL_ID(0x1917, gen9), INTEL_ID(0x191a, gen9), INTEL_ID(0x191b, gen9),
	INTEL_ID(0x191d, gen9), INTEL_ID(0x191e, gen9), INTEL_ID(0x1921, gen9), INTEL_ID(0x1923, gen9),
	INTEL_ID(0x1926, gen9), INTEL_ID(0x1927, gen9), INTEL_ID(0x192a, gen9), INTEL_ID(0x192b, gen9),
	INTEL_ID(0x192d, gen9), INTEL_ID(0x1932, gen9), INTEL_ID(0x193a, gen9), INTEL_ID(0x193b, gen9),
	INTEL_ID(0x193d, gen9), INTEL_ID(0x0a84, gen9), INTEL_ID(0x1a84, gen9), INTEL_ID(0x1a85, gen9),
	INTEL_ID(0x5a84, gen9), INTEL_ID(0x5a85, gen9), INTEL_ID(0x5902, gen9), INTEL_ID(0x5906, gen9),
	INTEL_ID(0x5908, gen9), INTEL_ID(0x590a, gen9), INTEL_ID(0x590b, gen9), INTEL_ID(0x590e, gen9),
	INTEL_ID(0x5912, gen9), INTEL_ID(0x5913, gen9), INTEL_ID(0x5915, gen9), INTEL_ID(0x5916, gen9),
	INTEL_ID(0x5917, gen9), INTEL_ID(0x591a, gen9), INTEL_ID(0x591b, gen9), INTEL_ID(0x591c, gen9),
	INTEL_ID(0x591d, gen9), INTEL_ID(0x591e, gen9), INTEL_ID(0x5921, gen9), INTEL_ID(0x5923, gen9),
	INTEL_ID(0x5926, gen9), INTEL_ID(0x5927, gen9), INTEL_ID(0x593b, gen9), INTEL_ID(0x87c0, gen9),
	INTEL_ID(0x87ca, gen9), INTEL_ID(0x3e90, gen9), INTEL_ID(0x3e91, gen9), INTEL_ID(0x3e92, gen9),
	INTEL_ID(0x3e93, gen9), INTEL_ID(0x3e94, gen9), INTEL_ID(0x3e96, gen9), INTEL_ID(0x3e98, gen9),
	INTEL_ID(0x3e99, gen9), INTEL_ID(0x3e9a, gen9), INTEL_ID(0x3e9b, gen9), INTEL_ID(0x3e9c, gen9),
	INTEL_ID(0x3ea0, gen9), INTEL_ID(0x3ea1, gen9), INTEL_ID(0x3ea2, gen9), INTEL_ID(0x3ea3, gen9),
	INTEL_ID(0x3ea4, gen9), INTEL_ID(0x3ea5, gen9), INTEL_ID(0x3ea6, gen9), INTEL_ID(0x3ea7, gen9),
	INTEL_ID(0x3ea8, gen9), INTEL_ID(0x3ea9, gen9), INTEL_ID(0x9ba2, gen9), INTEL_ID(0x9ba4, gen9),
	INTEL_ID(0x9ba5, gen9), INTEL_ID(0x9ba8, gen9), INTEL_ID(0x9baa, gen9), INTEL_ID(0x9bac, gen9),
	INTEL_ID(0x9bc2, gen9), INTEL_ID(0x9bc4, gen9), INTEL_ID(0x9bc5, gen9), INTEL_ID(0x9bc6, gen9),
	INTEL_ID(0x9bc8, gen9), INTEL_ID(0x9bca, gen9), INTEL_ID(0x9bcc, gen9), INTEL_ID(0x9be6, gen9),
	INTEL_ID(0x9bf6, gen9), INTEL_ID(0x9b21, gen9), INTEL_ID(0x9b41, gen9), INTEL_ID(0x3184, gen9),
	INTEL_ID(0x3185, gen9), INTEL_ID(0x5a40, gen9), INTEL_ID(0x5a41, gen9), INTEL_ID(0x5a42, gen9),
	INTEL_ID(0x5a44, gen9), INTEL_ID(0x5a49, gen9), INTEL_ID(0x5a4a, gen9), INTEL_ID(0x5a4c, gen9),
	INTEL_ID(0x5a50, gen9), INTEL_ID(0x5a51, gen9), INTEL_ID(0x5a52, gen9), INTEL_ID(0x5a54, gen9),
	INTEL_ID(0x5a59, gen9), INTEL_ID(0x5a5a, gen9), INTEL_ID(0x5a5c, gen9),
	INTEL_ID(0x8a50, gen11), INTEL_ID(0x8a51, gen11), INTEL_ID(0x8a52, gen11), INTEL_ID(0x8a53, gen11),
	INTEL_ID(0x8a54, gen11), INTEL_ID(0x8a56, gen11), INTEL_ID(0x8a57, gen11), INTEL_ID(0x8a58, gen11),
	INTEL_ID(0x8a59, gen11), INTEL_ID(0x8a5a, gen11), INTEL_ID(0x8a5b, gen11), INTEL_ID(0x8a5c, gen11),
	INTEL_ID(0x8a5d, gen11), INTEL_ID(0x8a70, gen11), INTEL_ID(0x8a71, gen11), INTEL_ID(0x4541, gen11),
	INTEL_ID(0x4551, gen11), INTEL_ID(0x4555, gen11), INTEL_ID(0x4557, gen11), INTEL_ID(0x4571, gen11),
	INTEL_ID(0x4e51, gen11), INTEL_ID(0x4e55, gen11), INTEL_ID(0x4e57, gen11), INTEL_ID(0x4e61, gen11),
	INTEL_ID(0x4e71, gen11), INTEL_ID(0x9a40, gen11), INTEL_ID(0x9a49, gen11), INTEL_ID(0x9a59, gen11),
	INTEL_ID(0x9a60, gen11), INTEL_ID(0x9a68, gen11), INTEL_ID(0x9a70, gen11), INTEL_ID(0x9a78, gen11),
	INTEL_ID(0x9ac0, gen11), INTEL_ID(0x9ac9, gen11), INTEL_ID(0x9ad9, gen11), INTEL_ID(0x9af8, gen11),
	INTEL_ID(0x4c80, gen11), INTEL_ID(0x4c8a, gen11), INTEL_ID(0x4c8b, gen11), INTEL_ID(0x4c8c, gen11),
	INTEL_ID(0x4c90, gen11), INTEL_ID(0x4c9a, gen11), INTEL_ID(0x4680, gen11), INTEL_ID(0x4682, gen11),
	INTEL_ID(0x4688, gen11), INTEL_ID(0x468a, gen11), INTEL_ID(0x468b, gen11), INTEL_ID(0x4690, gen11),
	INTEL_ID(0x4692, gen11), INTEL_ID(0x4693, gen11), INTEL_ID(0x46a0, gen11), INTEL_ID(0x46a1, gen11),
	INTEL_ID(0x46a2, gen11), INTEL_ID(0x46a3, gen11), INTEL_ID(0x46a6, gen11), INTEL_ID(0x46a8, gen11),
	INTEL_ID(0x46aa, gen11), INTEL_ID(0x462a, gen11), INTEL_ID(0x4626, gen11), INTEL_ID(0x4628, gen11),
	INTEL_ID(0x46b0, gen11), INTEL_ID(0x46b1, gen11), INTEL_ID(0x46b2, gen11), INTEL_ID(0x46b3, gen11),
	INTEL_ID(0x46c0, gen11), INTEL_ID(0x46c1, gen11), INTEL_ID(0x46c2, gen11), INTEL_ID(0x46c3, gen11),
	INTEL_ID(0x46d0, gen11), INTEL_ID(0x46d1, gen11), INTEL_ID(0x46d2, gen11), INTEL_ID(0xa720, gen11),
	INTEL_ID(0xa721, gen11), INTEL_ID(0xa780, gen11), INTEL_ID(0xa781, gen11), INTEL_ID(0xa782, gen11),
	INTEL_ID(0xa783, gen11), INTEL_ID(0xa788, gen11), INTEL_ID(0xa789, gen11), INTEL_ID(0xa78a, gen11),
	INTEL_ID(0xa78b, gen11), INTEL_ID(0xa7a0, gen11), INTEL_ID(0xa7a1, gen11), INTEL_ID(0xa7a8, gen11),
	INTEL_ID(0xa7a9, gen11),
};

struct resource intel_graphics_stolen_res = {
	.start = 0, .end = ~(resource_size_t)0, .name = nullptr, .flags = IORESOURCE_MEM,
};

static void __init intel_graphics_stolen(int num, int slot, int func, const struct intel_early_ops *early_ops)
{
	resource_size_t size = early_ops->stolen_size(num, slot, func);
	resource_size_t base = early_ops->stolen_base(num, slot, func, size);
	if (!size || !base)
		return;

	intel_graphics_stolen_res.start = base;
	intel_graphics_stolen_res.end = base + size - 1;
	pr_info("Reserving Intel graphics memory at %pR\n", &intel_graphics_stolen_res);

	/* Nothing may be placed there: the graphics engine writes into it. */
	e820__range_add(base, size, E820_TYPE_RESERVED);
	e820__update_table(e820_table);
}

static void __init intel_graphics_quirks(int num, int slot, int func)
{
	/* Only the first graphics device with stolen memory counts. */
	if (resource_size(&intel_graphics_stolen_res))
		return;

	u16 device = read_pci_config_16(num, slot, func, PCI_DEVICE_ID);
	for (const auto &id : intel_early_ids) {
		if (id.device != device)
			continue;
		intel_graphics_stolen(num, slot, func, id.ops);
		return;
	}
}

static void __init force_disable_hpet(int num, int slot, int func)
{
	boot_hpet_disable = true;
	pr_info("x86/hpet: Will disable the HPET for this platform because it's not reliable\n");
}

/* The card's second core holds its reset registers. */
#define BCM4331_MMIO_SIZE 16384
#define BCM4331_PM_CAP 0x40
#define BCMA_CORE_SIZE 0x1000
#define bcma_aread32(reg) readl((char __iomem *)mmio + BCMA_CORE_SIZE + (reg))
#define bcma_awrite32(reg, val) writel(val, (char __iomem *)mmio + BCMA_CORE_SIZE + (reg))
#define BCMA_RESET_ST 0x804
#define BCMA_RESET_CTL 0x800
#define BCMA_RESET_CTL_RESET 0x0001
#define PCI_PM_CTRL 4
#define PCI_PM_CTRL_STATE_MASK 0x0003

static void __init apple_airport_reset(int bus, int slot, int func)
{
	if (!x86_apple_machine)
		return;

	/* The card must be powered up before its registers answer. */
	u16 pmcsr = read_pci_config_16(bus, slot, func, BCM4331_PM_CAP + PCI_PM_CTRL);
	if (pmcsr & PCI_PM_CTRL_STATE_MASK) {
		pmcsr &= ~PCI_PM_CTRL_STATE_MASK;
		write_pci_config_16(bus, slot, func, BCM4331_PM_CAP + PCI_PM_CTRL, pmcsr);
		mdelay(10);
		pmcsr = read_pci_config_16(bus, slot, func, BCM4331_PM_CAP + PCI_PM_CTRL);
		if (pmcsr & PCI_PM_CTRL_STATE_MASK) {
			pr_err("pci 0000:%02x:%02x.%d: Cannot power up Apple AirPort card\n", bus, slot, func);
			return;
		}
	}

	u64 addr = read_pci_config(bus, slot, func, PCI_BASE_ADDRESS_0);
	addr |= (u64)read_pci_config(bus, slot, func, PCI_BASE_ADDRESS_0 + 4) << 32;
	addr &= PCI_BASE_ADDRESS_MEM_MASK;

	void __iomem *mmio = ioremap(addr, BCM4331_MMIO_SIZE);
	if (!mmio) {
		pr_err("pci 0000:%02x:%02x.%d: Cannot iomap Apple AirPort card\n", bus, slot, func);
		return;
	}

	pr_info("Resetting Apple AirPort card (left enabled by EFI)\n");
	for (int i = 0; bcma_aread32(BCMA_RESET_ST) && i < 30; i++)
		udelay(10);
	bcma_awrite32(BCMA_RESET_CTL, BCMA_RESET_CTL_RESET);
	bcma_aread32(BCMA_RESET_CTL);
	udelay(1);
	bcma_awrite32(BCMA_RESET_CTL, 0);
	bcma_aread32(BCMA_RESET_CTL);
	udelay(10);

	iounmap(mmio);
}

static struct chipset early_qrk[] __initdata = {
	{ 0x10de, PCI_ANY_ID, PCI_CLASS_BRIDGE_PCI, PCI_ANY_ID, QFLAG_APPLY_ONCE, nvidia_bugs },
	{ 0x1106, PCI_ANY_ID, PCI_CLASS_BRIDGE_PCI, PCI_ANY_ID, QFLAG_APPLY_ONCE, via_bugs },
	{ 0x1022, 0x1100, PCI_CLASS_BRIDGE_HOST, PCI_ANY_ID, 0, fix_hypertransport_config },
	{ 0x1002, 0x4372, PCI_CLASS_SERIAL_SMBUS, PCI_ANY_ID, 0, ati_bugs },
	{ 0x1002, 0x4385, PCI_CLASS_SERIAL_SMBUS, PCI_ANY_ID, 0, ati_bugs_contd },
	{ 0x8086, 0x3403, PCI_CLASS_BRIDGE_HOST, 0x6, 0, intel_remapping_check },
	{ 0x8086, 0x3405, PCI_CLASS_BRIDGE_HOST, 0x6, 0, intel_remapping_check },
	{ 0x8086, 0x3406, PCI_CLASS_BRIDGE_HOST, 0x6, 0, intel_remapping_check },
	{ 0x8086, PCI_ANY_ID, PCI_CLASS_DISPLAY_VGA, PCI_ANY_ID, 0, intel_graphics_quirks },
	{ 0x8086, 0x0f00, PCI_CLASS_BRIDGE_HOST, PCI_ANY_ID, 0, force_disable_hpet },
	{ 0x14e4, 0x4331, PCI_CLASS_NETWORK_OTHER, PCI_ANY_ID, 0, apple_airport_reset },
	{},
};

/* Applies the table to one function; false when the slot has nothing more to look at. */
static bool __init check_dev_quirk(int num, int slot, int func, struct chipset *table)
{
	u16 class_ = read_pci_config_16(num, slot, func, PCI_CLASS_DEVICE);
	if (class_ == 0xffff)
		return false;

	u16 vendor = read_pci_config_16(num, slot, func, PCI_VENDOR_ID);
	u16 device = read_pci_config_16(num, slot, func, PCI_DEVICE_ID);
	for (struct chipset *q = table; q->f; q++) {
		if ((q->vendor == PCI_ANY_ID || q->vendor == vendor) &&
		    (q->device == PCI_ANY_ID || q->device == device) &&
		    !((q->class_ ^ class_) & q->class_mask)) {
			if ((q->flags & QFLAG_DONE) != QFLAG_DONE)
				q->f(num, slot, func);
			q->flags |= QFLAG_APPLIED;
		}
	}

	u8 type = read_pci_config_byte(num, slot, func, PCI_HEADER_TYPE);
	if ((type & 0x7f) == PCI_HEADER_TYPE_BRIDGE) {
		/* Only forward: a secondary bus at or below this one would loop. */
		u8 sec = read_pci_config_byte(num, slot, func, PCI_SECONDARY_BUS);
		if (sec > num)
			early_pci_scan_bus_table(sec, table);
	}
	return type & PCI_HEADER_TYPE_MFD;
}

void __init early_pci_scan_bus_table(int bus, struct chipset *table)
{
	for (int slot = 0; slot < 32; slot++)
		for (int func = 0; func < 8; func++)
			if (!check_dev_quirk(bus, slot, func, table))
				break;
}

void __init early_pci_scan_bus(int bus)
{
	early_pci_scan_bus_table(bus, early_qrk);
}

void __init early_quirks(void)
{
	if (!early_pci_allowed())
		return;
	early_pci_scan_bus(0);
}
