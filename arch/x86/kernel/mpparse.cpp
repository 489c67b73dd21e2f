// SPDX-License-Identifier: GPL-2.0
/*
 * The multiprocessor configuration table: a floating pointer found in low
 * memory that names either a table of processor, bus, IO-APIC and interrupt
 * entries or one of the standard default configurations. Where ACPI has
 * described the machine this only confirms what is there; without ACPI it
 * is how the processors and IO-APICs are found.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/bitops.h>
#include <tarvo/bitmap.h>
#include <tarvo/hex.h>
#include <tarvo/moduleparam.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/apic.h>
#include <asm/io_apic.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <asm/e820.h>
#include <asm/mpspec.h>
#include <asm/pci_x86.h>

extern bool acpi_lapic;
extern unsigned int num_processors;
int generic_processor_info(int apicid, int version);

static unsigned long mpf_base;
static bool mpf_found;
static unsigned int mp_disabled_cpus;
int enable_update_mptable;
static int alloc_mptable;
static unsigned long mpc_new_length = 4096;
static unsigned long mpc_new_phys;

int mpf_checksum(const unsigned char *mp, int len)
{
	int sum = 0;
	while (len--)
		sum += *mp++;
	return sum & 0xff;
}

static void __init MP_processor_info(const struct mpc_cpu *m)
{
	if (!(m->cpuflag & CPU_ENABLED)) {
		mp_disabled_cpus++;
		return;
	}
	const char *bootup_cpu = "";
	if (m->cpuflag & CPU_BOOTPROCESSOR) {
		bootup_cpu = " (Bootup-CPU)";
		boot_cpu_physical_apicid = m->apicid;
	}
	pr_info("Processor #%d%s\n", m->apicid, bootup_cpu);
	generic_processor_info(m->apicid, m->apicver);
}

static void __init MP_bus_info(const struct mpc_bus *m)
{
	char str[7];
	memcpy(str, m->bustype, 6);
	str[6] = 0;
	apic_printk(APIC_VERBOSE, "Bus #%d is %s\n", m->busid, str);
	set_bit(m->busid, mp_bus_not_pci);
	if (!strncmp(str, "PCI", 3))
		clear_bit(m->busid, mp_bus_not_pci);
	else if (strncmp(str, "ISA", 3))
		pr_warn("Unknown bustype %s - ignoring\n", str);
}

static void __init MP_ioapic_info(const struct mpc_ioapic *m)
{
	static struct ioapic_domain_cfg cfg = { IOAPIC_DOMAIN_LEGACY, &mp_ioapic_irqdomain_ops, nullptr };
	/* With "noapic" the IO-APICs stay unregistered, as they do from ACPI. */
	if ((m->flags & MPC_APIC_USABLE) && !skip_ioapic_setup)
		mp_register_ioapic(m->apicid, m->apicaddr, gsi_top, &cfg);
}

static void __init print_mp_irq_info(const struct mpc_intsrc *m)
{
	apic_printk(APIC_VERBOSE,
		    "Int: type %d, pol %d, trig %d, bus %02x, IRQ %02x, APIC ID %x, APIC INT %02x\n",
		    m->irqtype, m->irqflag & 3, (m->irqflag >> 2) & 3, m->srcbus, m->srcbusirq, m->dstapic,
		    m->dstirq);
}

static void __init MP_lintsrc_info(const struct mpc_lintsrc *m)
{
	apic_printk(APIC_VERBOSE,
		    "Lint: type %d, pol %d, trig %d, bus %02x, IRQ %02x, APIC ID %x, APIC LINT %02x\n",
		    m->irqtype, m->irqflag & 3, (m->irqflag >> 2) & 3, m->srcbusid, m->srcbusirq, m->destapic,
		    m->destapiclint);
}

int __init smp_check_mpc(const struct mpc_table *mpc, char *oem, char *str)
{
	if (memcmp(mpc->signature, MPC_SIGNATURE, 4)) {
		pr_err("MPTABLE: bad signature [%c%c%c%c]!\n", mpc->signature[0], mpc->signature[1],
		       mpc->signature[2], mpc->signature[3]);
		return 0;
	}
	if (mpf_checksum((const unsigned char *)mpc, mpc->length)) {
		pr_err("MPTABLE: checksum error!\n");
		return 0;
	}
	if (mpc->spec != 0x01 && mpc->spec != 0x04) {
		pr_err("MPTABLE: bad table version (%d)!!\n", mpc->spec);
		return 0;
	}
	if (!mpc->lapic) {
		pr_err("MPTABLE: null local APIC address!\n");
		return 0;
	}
	memcpy(oem, mpc->oem, 8);
	oem[8] = 0;
	pr_info("MPTABLE: OEM ID: %s\n", oem);
	memcpy(str, mpc->productid, 12);
	str[12] = 0;
	pr_info("MPTABLE: Product ID: %s\n", str);
	pr_info("MPTABLE: APIC at: 0x%X\n", mpc->lapic);
	return 1;
}

static void __init smp_dump_mptable(const struct mpc_table *mpc, const unsigned char *mpt)
{
	pr_err("Your mptable is wrong, contact your HW vendor!\n");
	pr_cont("type %x\n", *mpt);
	print_hex_dump(KERN_ERR, "  ", DUMP_PREFIX_ADDRESS, 16, 1, mpc, mpc->length, true);
}

/* The size of an entry of the given type; 0 for a type the table may not hold. */
static unsigned long __init mpc_entry_size(unsigned char type)
{
	switch (type) {
	case MP_PROCESSOR: return sizeof(struct mpc_cpu);
	case MP_BUS: return sizeof(struct mpc_bus);
	case MP_IOAPIC: return sizeof(struct mpc_ioapic);
	case MP_INTSRC: return sizeof(struct mpc_intsrc);
	case MP_LINTSRC: return sizeof(struct mpc_lintsrc);
	}
	return 0;
}

/* Walks the entries; 0 when the table is unusable. */
static int __init smp_read_mpc(const struct mpc_table *mpc, unsigned early)
{
	char str[16], oem[10];
	if (!smp_check_mpc(mpc, oem, str))
		return 0;
	if (!acpi_lapic)
		register_lapic_address(mpc->lapic);
	if (early)
		return 1;

	const unsigned char *mpt = (const unsigned char *)mpc + sizeof(*mpc);
	unsigned long count = sizeof(*mpc);
	/* Each entry must lie wholly inside the table's stated length. */
	while (count < mpc->length) {
		unsigned long size = mpc_entry_size(*mpt);
		if (!size) {
			smp_dump_mptable(mpc, mpt);
			break;
		}
		if (count + size > mpc->length)
			break;
		switch (*mpt) {
		case MP_PROCESSOR:
			if (!acpi_lapic)
				MP_processor_info((const struct mpc_cpu *)mpt);
			break;
		case MP_BUS: MP_bus_info((const struct mpc_bus *)mpt); break;
		case MP_IOAPIC: MP_ioapic_info((const struct mpc_ioapic *)mpt); break;
		case MP_INTSRC: {
			struct mpc_intsrc m;
			memcpy(&m, mpt, sizeof(m));
			mp_save_irq(&m);
			break;
		}
		case MP_LINTSRC: MP_lintsrc_info((const struct mpc_lintsrc *)mpt); break;
		}
		mpt += size;
		count += size;
	}
	if (!num_processors)
		pr_err("MPTABLE: no processors registered!\n");
	return num_processors;
}

static int __init ELCR_trigger(unsigned int irq)
{
	unsigned int port = 0x4d0 + (irq >> 3);
	return (inb(port) >> (irq & 7)) & 1;
}

static void __init construct_default_ioirq_mptable(int mpc_default_type)
{
	struct mpc_intsrc intsrc;
	bool ELCR_fallback = false;

	intsrc.type = MP_INTSRC;
	intsrc.irqflag = MP_IRQTRIG_DEFAULT | MP_IRQPOL_DEFAULT;
	intsrc.srcbus = 0;
	intsrc.dstapic = mpc_ioapic_id(0);
	intsrc.irqtype = mp_INT;

	/* IRQs 0, 1, 2 and 13 are always edge: a level bit there means the registers lie. */
	if (mpc_default_type == 5) {
		pr_info("ISA/PCI bus type with no IRQ information... falling back to ELCR\n");
		if (ELCR_trigger(0) || ELCR_trigger(1) || ELCR_trigger(2) || ELCR_trigger(13)) {
			pr_err("ELCR contains invalid data... not using ELCR\n");
		} else {
			pr_info("Using ELCR to identify PCI interrupts\n");
			ELCR_fallback = true;
		}
	}

	for (int i = 0; i < 16; i++) {
		switch (mpc_default_type) {
		case 2:
			if (i == 0 || i == 13)
				continue;	/* IRQ0 & IRQ13 not connected */
			[[fallthrough]];
		default:
			if (i == 2)
				continue;	/* IRQ2 is never connected */
		}
		if (ELCR_fallback)
			intsrc.irqflag = ELCR_trigger(i) ? MP_IRQTRIG_LEVEL | MP_IRQPOL_ACTIVE_HIGH
							 : MP_IRQTRIG_DEFAULT | MP_IRQPOL_DEFAULT;
		intsrc.srcbusirq = i;
		intsrc.dstirq = i ? i : 2;	/* IRQ0 to INTIN2 */
		mp_save_irq(&intsrc);
	}

	intsrc.irqtype = mp_ExtINT;
	intsrc.srcbusirq = 0;
	intsrc.dstirq = 0;	/* 8259A to INTIN0 */
	mp_save_irq(&intsrc);
}

static void __init construct_ioapic_table(int mpc_default_type)
{
	struct mpc_bus bus;
	bus.type = MP_BUS;
	bus.busid = 0;
	switch (mpc_default_type) {
	default:
		pr_err("???\nUnknown standard configuration %d\n", mpc_default_type);
		[[fallthrough]];
	case 1:
	case 5:
		memcpy(bus.bustype, "ISA   ", 6);
		break;
	case 2:
	case 6:
	case 3:
		memcpy(bus.bustype, "EISA  ", 6);
		break;
	}
	MP_bus_info(&bus);
	if (mpc_default_type > 4) {
		bus.busid = 1;
		memcpy(bus.bustype, "PCI   ", 6);
		MP_bus_info(&bus);
	}

	struct mpc_ioapic ioapic;
	ioapic.type = MP_IOAPIC;
	ioapic.apicid = 2;
	ioapic.apicver = mpc_default_type > 4 ? 0x10 : 0x01;
	ioapic.flags = MPC_APIC_USABLE;
	ioapic.apicaddr = IO_APIC_DEFAULT_PHYS_BASE;
	MP_ioapic_info(&ioapic);

	construct_default_ioirq_mptable(mpc_default_type);
}

static void __init construct_default_ISA_mptable(int mpc_default_type)
{
	struct mpc_cpu processor;
	struct mpc_lintsrc lintsrc;
	int linttypes[2] = { mp_ExtINT, mp_NMI };

	/* Two processors on the standard addresses. */
	register_lapic_address(APIC_DEFAULT_PHYS_BASE);

	processor.type = MP_PROCESSOR;
	processor.apicver = mpc_default_type > 4 ? 0x10 : 0x01;
	processor.cpuflag = CPU_ENABLED;
	processor.cpufeature = (boot_cpu_data.x86 << 8) | (boot_cpu_data.x86_model << 4) | boot_cpu_data.x86_stepping;
	processor.featureflag = boot_cpu_data.x86_capability[0]	/* CPUID 1 EDX */;
	processor.reserved[0] = 0;
	processor.reserved[1] = 0;
	for (int i = 0; i < 2; i++) {
		processor.apicid = i;
		MP_processor_info(&processor);
	}

	construct_ioapic_table(mpc_default_type);

	lintsrc.type = MP_LINTSRC;
	lintsrc.irqflag = MP_IRQTRIG_DEFAULT | MP_IRQPOL_DEFAULT;
	lintsrc.srcbusid = 0;
	lintsrc.srcbusirq = 0;
	lintsrc.destapic = MP_APIC_ALL;
	for (int i = 0; i < 2; i++) {
		lintsrc.irqtype = linttypes[i];
		lintsrc.destapiclint = i;
		MP_lintsrc_info(&lintsrc);
	}
}

static bool __init check_physptr(const struct mp_floating_pointer *mpf, unsigned int early)
{
	struct mpc_table *mpc = (struct mpc_table *)ioremap_cache(mpf->physptr, PAGE_SIZE);
	if (!mpc)
		return false;
	u16 size = mpc->length;
	iounmap(mpc);
	if (size < sizeof(*mpc))
		size = sizeof(*mpc);
	mpc = (struct mpc_table *)ioremap_cache(mpf->physptr, size);
	if (!mpc)
		return false;

	if (!smp_read_mpc(mpc, early)) {
		smp_found_config = false;
		pr_err("BIOS bug, MP table errors detected!...\n");
		pr_cont("... disabling SMP support. (tell your hw vendor)\n");
		iounmap(mpc);
		return false;
	}
	iounmap(mpc);
	if (early)
		return false;

	/* No interrupt entries: the default ISA routing. */
	if (!mp_irq_entries) {
		struct mpc_bus bus;
		pr_err("BIOS bug, no explicit IRQ entries, using default mptable. (tell your hw vendor)\n");
		bus.type = MP_BUS;
		bus.busid = 0;
		memcpy(bus.bustype, "ISA   ", 6);
		MP_bus_info(&bus);
		construct_default_ioirq_mptable(0);
	}
	return true;
}

void __init default_get_smp_config(unsigned int early)
{
	if (!smp_found_config || !mpf_found)
		return;
	/* ACPI has told about the processors, and the IO-APICs unless this is only the early look. */
	if (acpi_lapic && (early || nr_ioapics))
		return;

	struct mp_floating_pointer *mpf = (struct mp_floating_pointer *)ioremap_cache(mpf_base, sizeof(*mpf));
	if (!mpf) {
		pr_err("MPTABLE: error mapping MP table\n");
		return;
	}
	pr_info("Intel MP configuration table v1.%d\n", mpf->revision);

	if (mpf->feature1) {
		if (early) {
			/* The default configurations have the local APIC at its standard place. */
			mp_lapic_addr = APIC_DEFAULT_PHYS_BASE;
		} else {
			pr_info("Default MP configuration #%d\n", mpf->feature1);
			construct_default_ISA_mptable(mpf->feature1);
		}
	} else if (mpf->physptr) {
		if (!check_physptr(mpf, early)) {
			iounmap(mpf);
			return;
		}
	}
	/* A pointer with neither a table nor a default configuration describes nothing. */
	if (!early)
		pr_info("Processors: %d\n", num_processors);
	iounmap(mpf);
}

static unsigned long __init get_mpc_size(unsigned long physptr)
{
	struct mpc_table *mpc = (struct mpc_table *)ioremap_cache(physptr, PAGE_SIZE);
	if (!mpc)
		return 0;
	unsigned long size = mpc->length;
	iounmap(mpc);
	apic_printk(APIC_VERBOSE, "  mpc: %lx-%lx\n", physptr, physptr + size);
	return size;
}

static int __init smp_scan_config(unsigned long base, unsigned long length)
{
	apic_printk(APIC_VERBOSE, "Scan for SMP in [mem %#010lx-%#010lx]\n", base, base + length - 1);
	BUILD_BUG_ON(sizeof(struct mp_floating_pointer) != 16);

	for (unsigned long off = 0; off + 16 <= length; off += 16) {
		const struct mp_floating_pointer *mpf = (const struct mp_floating_pointer *)__va(base + off);
		if (memcmp(mpf->signature, MPF_SIGNATURE, 4) || mpf->length != 1 ||
		    mpf_checksum((const unsigned char *)mpf, 16) ||
		    (mpf->revision != 1 && mpf->revision != 4))
			continue;

		smp_found_config = true;
		mpf_base = base + off;
		mpf_found = true;
		pr_info("found SMP MP-table at [mem %#010lx-%#010lx]\n", mpf_base, mpf_base + sizeof(*mpf) - 1);
		memblock_reserve(mpf_base, sizeof(*mpf));
		if (mpf->physptr)
			memblock_reserve(mpf->physptr, get_mpc_size(mpf->physptr));
		return 1;
	}
	return 0;
}

/*
 * Where the floating pointer may lie, searched in this order: the first KiB, the last KiB of
 * base memory, the BIOS area, and the extended BIOS data area.
 */
void __init default_find_smp_config(void)
{
	if (smp_scan_config(0x0, 0x400) || smp_scan_config(639 * 0x400, 0x400) ||
	    smp_scan_config(0xF0000, 0x10000))
		return;
	unsigned int address = *(const u16 *)__va(0x40E);
	address <<= 4;
	if (address)
		smp_scan_config(address, 0x400);
}

/*
 * Rewriting the table's interrupt entries from the routing in use, so that a kernel started later
 * finds what this one set up. Entries the kernel no longer uses become spare slots for entries it
 * added; with a copy area, further entries are appended while the area has room.
 */
#define SPARE_SLOT_NUM 20

static struct mpc_intsrc *m_spare[SPARE_SLOT_NUM];
static DECLARE_BITMAP(irq_used, MAX_IRQ_SOURCES);

static bool __init is_pci_level_low(const struct mpc_intsrc *m)
{
	return m->irqtype == mp_INT && m->irqflag == (MP_IRQTRIG_LEVEL | MP_IRQPOL_ACTIVE_LOW);
}

/* The saved entry for m: its index, or -1 when none is left unused. */
static int __init get_MP_intsrc_index(const struct mpc_intsrc *m)
{
	for (int i = 0; i < mp_irq_entries; i++) {
		if (!is_pci_level_low(&mp_irqs[i]) || mp_irqs[i].srcbus != m->srcbus ||
		    mp_irqs[i].srcbusirq != m->srcbusirq || test_bit(i, irq_used))
			continue;
		set_bit(i, irq_used);
		return i;
	}
	return -1;
}

static void __init check_irq_src(struct mpc_intsrc *m, int *nr_m_spare)
{
	apic_printk(APIC_VERBOSE, "OLD ");
	print_mp_irq_info(m);
	if (!is_pci_level_low(m))
		return;
	int i = get_MP_intsrc_index(m);
	if (i > 0) {
		memcpy(m, &mp_irqs[i], sizeof(*m));
		apic_printk(APIC_VERBOSE, "NEW ");
		print_mp_irq_info(&mp_irqs[i]);
		return;
	}
	if (!i)
		return;
	if (*nr_m_spare < SPARE_SLOT_NUM)
		m_spare[(*nr_m_spare)++] = m;
}

/*
 * Rewrites the interrupt entries of mpc. A nonzero copy_length is the room of the copy area mpc
 * lies in, which new entries may be appended into; 0 when the table is rewritten where the
 * firmware left it. The table's 16-bit length bounds the appends too.
 */
int __init replace_intsrc_all(struct mpc_table *mpc, unsigned long copy_length)
{
	unsigned char *mpt = (unsigned char *)mpc + sizeof(*mpc);
	unsigned long count = sizeof(*mpc);
	unsigned long room = min(copy_length, 0xffffUL);
	int nr_m_spare = 0;

	bitmap_zero(irq_used, MAX_IRQ_SOURCES);
	memset(m_spare, 0, sizeof(m_spare));
	while (count < mpc->length) {
		unsigned long size = mpc_entry_size(*mpt);
		if (!size) {
			smp_dump_mptable(mpc, mpt);
			goto out;
		}
		if (count + size > mpc->length)
			goto out;
		if (*mpt == MP_INTSRC)
			check_irq_src((struct mpc_intsrc *)mpt, &nr_m_spare);
		mpt += size;
		count += size;
	}

	for (int i = 0; i < mp_irq_entries; i++) {
		if (test_bit(i, irq_used) || !is_pci_level_low(&mp_irqs[i]))
			continue;
		if (nr_m_spare > 0) {
			apic_printk(APIC_VERBOSE, "*NEW* found\n");
			nr_m_spare--;
			memcpy(m_spare[nr_m_spare], &mp_irqs[i], sizeof(mp_irqs[i]));
			m_spare[nr_m_spare] = nullptr;
		} else {
			count += sizeof(struct mpc_intsrc);
			if (count > room) {
				WARN(1, "update_mptable: No spare slots (length: %lx)\n", count);
				goto out;
			}
			memcpy(mpt, &mp_irqs[i], sizeof(mp_irqs[i]));
			mpc->length = count;
			mpt += sizeof(struct mpc_intsrc);
		}
		set_bit(i, irq_used);
		print_mp_irq_info(&mp_irqs[i]);
	}
out:
	/* The checksum byte is chosen so that the whole table sums to zero. */
	mpc->checksum = 0;
	mpc->checksum -= mpf_checksum((const unsigned char *)mpc, mpc->length);
	return 0;
}

static int __init update_mp_table(void)
{
	if (!enable_update_mptable || !mpf_found)
		return 0;

	struct mp_floating_pointer *mpf = (struct mp_floating_pointer *)ioremap_cache(mpf_base, sizeof(*mpf));
	if (!mpf) {
		pr_err("MPTABLE: mpf early_memremap() failed\n");
		return 0;
	}
	/* A default configuration has no table to rewrite. */
	if (mpf->feature1 || !mpf->physptr) {
		iounmap(mpf);
		return 0;
	}

	unsigned long size = get_mpc_size(mpf->physptr);
	if (size < sizeof(struct mpc_table))
		size = sizeof(struct mpc_table);
	struct mpc_table *mpc = (struct mpc_table *)ioremap_cache(mpf->physptr, size);
	if (!mpc) {
		pr_err("MPTABLE: mpc early_memremap() failed\n");
		iounmap(mpf);
		return 0;
	}
	char oem[10], str[16];
	if (!smp_check_mpc(mpc, oem, str))
		goto do_unmap_mpc;

	pr_info("mpf: %llx\n", (u64)mpf_base);
	pr_info("physptr: %x\n", mpf->physptr);

	if (mpc_new_phys && mpc->length > mpc_new_length) {
		mpc_new_phys = 0;
		pr_info("mpc_new_length is %ld, please use alloc_mptable=8k\n", mpc_new_length);
	}

	if (!mpc_new_phys) {
		/* Firmware tables often lie in memory that ignores writes. */
		char old = mpc->checksum;
		WRITE_ONCE(mpc->checksum, 0);
		char got0 = READ_ONCE(mpc->checksum);
		WRITE_ONCE(mpc->checksum, (char)0xff);
		char got1 = READ_ONCE(mpc->checksum);
		WRITE_ONCE(mpc->checksum, old);
		if (got0 == got1) {
			pr_info("mpc is readonly, please try alloc_mptable instead\n");
			goto do_unmap_mpc;
		}
		pr_info("use in-position replacing\n");
		pr_info("mpc_length %x\n", mpc->length);
		replace_intsrc_all(mpc, 0);
	} else {
		struct mpc_table *mpc_new = (struct mpc_table *)ioremap_cache(mpc_new_phys, mpc_new_length);
		if (!mpc_new) {
			pr_err("MPTABLE: new mpc early_memremap() failed\n");
			goto do_unmap_mpc;
		}
		/* The pointer must follow the copy, or the copy is of no use to anyone. */
		WRITE_ONCE(mpf->physptr, (u32)mpc_new_phys);
		if (READ_ONCE(mpf->physptr) != mpc_new_phys) {
			pr_info("mpf is readonly, the table copy cannot be used\n");
			iounmap(mpc_new);
			goto do_unmap_mpc;
		}
		memcpy(mpc_new, mpc, mpc->length);
		mpf->checksum = 0;
		mpf->checksum -= mpf_checksum((const unsigned char *)mpf, 16);
		pr_info("physptr new: %x\n", mpf->physptr);
		pr_info("mpc_length %x\n", mpc_new->length);
		replace_intsrc_all(mpc_new, mpc_new_length);
		iounmap(mpc_new);
	}

do_unmap_mpc:
	iounmap(mpc);
	iounmap(mpf);
	return 0;
}
late_initcall(update_mp_table);

static int __init parse_alloc_mptable_opt(char *p)
{
	enable_update_mptable = 1;
	pci_routeirq = 1;
	alloc_mptable = 1;
	if (!p)
		return 0;
	mpc_new_length = memparse(p, &p);
	return 0;
}
early_param("alloc_mptable", parse_alloc_mptable_opt);

static int __init update_mptable_setup(char *str)
{
	enable_update_mptable = 1;
	pci_routeirq = 1;
	return 0;
}
early_param("update_mptable", update_mptable_setup);

void __init e820__memblock_alloc_reserved_mpc_new(void)
{
	if (enable_update_mptable && alloc_mptable)
		mpc_new_phys = e820__memblock_alloc_reserved(mpc_new_length, 4);
}
