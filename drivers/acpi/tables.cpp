// SPDX-License-Identifier: GPL-2.0
/*
 * Firmware tables, at their least: the root pointer (from the boot loader
 * or the BIOS area), the RSDT or XSDT, and the MADT, FADT and MCFG read at
 * start-up. The MADT registers the local APIC, the processors and the
 * IO-APICs and records the legacy interrupt routing.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/bitops.h>
#include <tarvo/acpi.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/io.h>
#include <asm/apic.h>
#include <asm/io_apic.h>
#include <asm/i8259.h>
#include <asm/mpspec.h>

bool acpi_disabled;
u64 acpi_mcfg_base;
u8 acpi_mcfg_start_bus, acpi_mcfg_end_bus;
extern bool acpi_lapic;
extern int sbf_port;
int generic_processor_info(int apicid, int version);

static struct acpi_table_rsdp *rsdp;
static struct acpi_table_header *root_table;
static bool root_is_xsdt;

/* Firmware tables sit in RAM or reserved memory below 4 GiB: reached
 * through the device mapping, which reuses the direct map where it exists. */
static void *acpi_map(u64 phys, u32 size)
{
	return (void *)ioremap(phys, size);
}

bool acpi_table_checksum_ok(const void *table, u32 length)
{
	u8 sum = 0;
	for (u32 i = 0; i < length; i++)
		sum += ((const u8 *)table)[i];
	return sum == 0;
}

static struct acpi_table_rsdp *scan_rsdp(u64 start, u64 len)
{
	for (u64 p = start; p < start + len; p += 16) {
		struct acpi_table_rsdp *r = (struct acpi_table_rsdp *)__va(p);
		if (!memcmp(r->signature, "RSD PTR ", 8) && acpi_table_checksum_ok(r, 20))
			return r;
	}
	return nullptr;
}

static struct acpi_table_rsdp *find_rsdp(void)
{
	u64 pa = x86_init.acpi.get_root_pointer ? x86_init.acpi.get_root_pointer() : 0;
	if (pa) {
		struct acpi_table_rsdp *r = (struct acpi_table_rsdp *)acpi_map(pa, sizeof(*r));
		if (!memcmp(r->signature, "RSD PTR ", 8))
			return r;
	}
	u64 ebda = (u64)(*(u16 *)__va(0x40e)) << 4;
	struct acpi_table_rsdp *r = nullptr;
	if (ebda >= 0x80000 && ebda < 0xa0000)
		r = scan_rsdp(ebda, 1024);
	return r ? r : scan_rsdp(0xe0000, 0x20000);
}

struct acpi_table_header *acpi_get_table(const char *signature)
{
	if (!root_table)
		return nullptr;
	unsigned int entry_size = root_is_xsdt ? 8 : 4;
	unsigned int n = (root_table->length - sizeof(*root_table)) / entry_size;
	const u8 *entries = (const u8 *)(root_table + 1);
	for (unsigned int i = 0; i < n; i++) {
		u64 pa = 0;
		memcpy(&pa, entries + i * entry_size, entry_size);
		struct acpi_table_header *h = (struct acpi_table_header *)acpi_map(pa, sizeof(*h));
		if (!h || memcmp(h->signature, signature, 4))
			continue;
		h = (struct acpi_table_header *)acpi_map(pa, h->length);
		if (!acpi_table_checksum_ok(h, h->length)) {
			pr_warn("ACPI: %.4s table at 0x%llx has a bad checksum\n", signature, (unsigned long long)pa);
			continue;
		}
		return h;
	}
	return nullptr;
}

void __init acpi_boot_table_init(void)
{
	if (acpi_disabled)
		return;
	rsdp = find_rsdp();
	if (!rsdp) {
		pr_info("ACPI: no root pointer found\n");
		acpi_disabled = true;
		return;
	}
	pr_info("ACPI: RSDP 0x%016llx %06X (v%02d %6.6s)\n", (unsigned long long)__pa(rsdp),
		rsdp->revision >= 2 ? rsdp->length : 20, rsdp->revision, rsdp->oem_id);
	u64 pa = rsdp->revision >= 2 && rsdp->xsdt_physical_address ? rsdp->xsdt_physical_address
								      : rsdp->rsdt_physical_address;
	root_is_xsdt = rsdp->revision >= 2 && rsdp->xsdt_physical_address;
	root_table = (struct acpi_table_header *)acpi_map(pa, sizeof(struct acpi_table_header));
	root_table = (struct acpi_table_header *)acpi_map(pa, root_table->length);
	if (!acpi_table_checksum_ok(root_table, root_table->length)) {
		pr_warn("ACPI: root table checksum mismatch; tables ignored\n");
		root_table = nullptr;
		acpi_disabled = true;
	}
}

/* Legacy interrupt routing: identity on the first IO-APIC unless overridden. */
static void mp_override_legacy_irq(u8 bus_irq, u8 polarity, u8 trigger, u32 gsi)
{
	int ioapic = mp_find_ioapic(gsi);
	if (ioapic < 0)
		return;
	int pin = mp_find_ioapic_pin(ioapic, gsi);
	if (pin < 0)
		return;
	struct mpc_intsrc m = {};
	m.type = MP_INTSRC;
	m.irqtype = mp_INT;
	m.irqflag = (trigger << 2) | polarity;
	m.srcbus = 0;	/* the ISA bus */
	m.srcbusirq = bus_irq;
	m.dstapic = mpc_ioapic_id(ioapic);
	m.dstirq = pin;
	mp_save_irq(&m);
}

static void mp_config_acpi_legacy_irqs(void)
{
	set_bit(0, mp_bus_not_pci);
	int ioapic = mp_find_ioapic(0);
	if (ioapic < 0)
		return;
	int dstapic = mpc_ioapic_id(ioapic);
	for (int i = 0; i < (int)nr_legacy_irqs(); i++) {
		bool overridden = false;
		for (int idx = 0; idx < mp_irq_entries; idx++) {
			struct mpc_intsrc *irq = &mp_irqs[idx];
			if (irq->srcbus == 0 && irq->srcbusirq == i) {
				overridden = true;
				break;
			}
			if (irq->dstapic == dstapic && irq->dstirq == i) {
				overridden = true;
				break;
			}
		}
		if (overridden)
			continue;
		struct mpc_intsrc m = {};
		m.type = MP_INTSRC;
		m.irqtype = mp_INT;
		m.srcbus = 0;
		m.srcbusirq = i;
		m.dstapic = dstapic;
		m.dstirq = i;
		mp_save_irq(&m);
	}
}

static int __init acpi_parse_madt(struct acpi_table_madt *madt)
{
	static struct ioapic_domain_cfg ioapic_cfg = { IOAPIC_DOMAIN_LEGACY, &mp_ioapic_irqdomain_ops, nullptr };
	u64 lapic_addr = madt->address;
	if (madt->flags & ACPI_MADT_PCAT_COMPAT)
		legacy_pic_pcat_compat();
	default_acpi_madt_oem_check(madt->header.oem_id, madt->header.oem_table_id);

	const u8 *p = (const u8 *)(madt + 1), *end = (const u8 *)madt + madt->header.length;
	/* Address override first: it decides where the registers are. */
	for (const u8 *q = p; q + 2 <= end && q[1]; q += q[1])
		if (q[0] == ACPI_MADT_TYPE_LOCAL_APIC_OVERRIDE)
			lapic_addr = ((const struct acpi_madt_local_apic_override *)q)->address;
	register_lapic_address(lapic_addr);
	acpi_lapic = true;

	for (const u8 *q = p; q + 2 <= end && q[1]; q += q[1]) {
		if (q[0] == ACPI_MADT_TYPE_LOCAL_APIC) {
			auto *l = (const struct acpi_madt_local_apic *)q;
			if (l->lapic_flags & ACPI_MADT_ENABLED)
				generic_processor_info(l->id, 0);
		}
	}
	/* With "noapic" the IO-APICs stay unregistered and the 8259 pair keeps
	 * the legacy interrupts. */
	for (const u8 *q = p; q + 2 <= end && q[1] && !skip_ioapic_setup; q += q[1]) {
		if (q[0] == ACPI_MADT_TYPE_IO_APIC) {
			auto *io = (const struct acpi_madt_io_apic *)q;
			mp_register_ioapic(io->id, io->address, io->global_irq_base, &ioapic_cfg);
		}
	}
	for (const u8 *q = p; q + 2 <= end && q[1]; q += q[1]) {
		if (q[0] == ACPI_MADT_TYPE_INTERRUPT_OVERRIDE) {
			auto *o = (const struct acpi_madt_interrupt_override *)q;
			mp_override_legacy_irq(o->source_irq, o->inti_flags & 3, (o->inti_flags >> 2) & 3, o->global_irq);
		}
	}
	mp_config_acpi_legacy_irqs();
	smp_found_config = nr_ioapics > 0;
	return 0;
}

/* Whether neither ACPI nor the MP table can describe the APICs; the MP-table code is always here. */
int __init acpi_mps_check(void)
{
	return 0;
}

int __init acpi_boot_init(void)
{
	if (acpi_disabled)
		return -ENODEV;
	auto *fadt = (struct acpi_table_fadt *)acpi_get_table("FACP");
	if (fadt) {
		acpi_fadt_revision = fadt->header.revision;
		acpi_fadt_apic_physical = fadt->header.length > offsetof(struct acpi_table_fadt, flags) &&
					  (fadt->flags & ACPI_FADT_APIC_PHYSICAL);
	}
	auto *mcfg = (struct acpi_table_mcfg *)acpi_get_table("MCFG");
	if (mcfg && mcfg->header.length >= sizeof(*mcfg) + sizeof(struct acpi_mcfg_allocation)) {
		auto *a = (struct acpi_mcfg_allocation *)(mcfg + 1);
		acpi_mcfg_base = a->address;
		acpi_mcfg_start_bus = a->start_bus_number;
		acpi_mcfg_end_bus = a->end_bus_number;
	}
	/* The boot table names the CMOS byte of the simple boot flag. */
	auto *boot = acpi_get_table("BOOT");
	if (boot && boot->length > sizeof(*boot))
		sbf_port = ((const u8 *)boot)[sizeof(*boot)];
	auto *madt = (struct acpi_table_madt *)acpi_get_table("APIC");
	if (madt && !disable_apic)
		acpi_parse_madt(madt);
	return 0;
}

static int __init parse_acpi(char *arg)
{
	if (arg && !strcmp(arg, "off"))
		acpi_disabled = true;
	return 0;
}
early_param("acpi", parse_acpi);
