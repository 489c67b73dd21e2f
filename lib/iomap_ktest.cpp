// SPDX-License-Identifier: GPL-2.0
/* I/O cookies: ports and memory through the same accessors. */
#include <tarvo/iomap.h>
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/pci.h>
#include <tarvo/string.h>
#include <tarvo/device.h>
#include <tarvo/devres.h>
#include <tarvo/err.h>
#include <tarvo/slab.h>
#include <asm/io.h>

#define COM1_SCRATCH 0x3ff
#define PCI_CONF_ADDR 0xcf8

static void port_cookies_reach_ports(struct ktest *t)
{
	void __iomem *scr = ioport_map(COM1_SCRATCH, 1);
	KTEST_EXPECT_EQ(t, (unsigned long)scr, 0x103ffUL);
	KTEST_EXPECT(t, ioport_map(0x10000, 1) == nullptr);

	u8 saved = inb(COM1_SCRATCH);
	iowrite8(0x5a, scr);
	KTEST_EXPECT_EQ(t, inb(COM1_SCRATCH), 0x5a);
	outb(0xa5, COM1_SCRATCH);
	KTEST_EXPECT_EQ(t, ioread8(scr), 0xa5u);
	u8 in[3];
	ioread8_rep(scr, in, 3);
	KTEST_EXPECT(t, in[0] == 0xa5 && in[1] == 0xa5 && in[2] == 0xa5);
	static const u8 out[] = { 1, 2, 3 };
	iowrite8_rep(scr, out, 3);
	KTEST_EXPECT_EQ(t, inb(COM1_SCRATCH), 3);
	outb(saved, COM1_SCRATCH);

	/* A 64-bit read in two halves: the address port, then the data port. */
	void __iomem *conf = ioport_map(PCI_CONF_ADDR, 8);
	outl(0x80000000, PCI_CONF_ADDR);
	u64 v = ioread64_lo_hi(conf);
	KTEST_EXPECT_EQ(t, (u32)v, 0x80000000u);
	KTEST_EXPECT_EQ(t, (u32)(v >> 32), pci_read_config_dword_raw(0, 0, 0));
	outl(0x80000000, PCI_CONF_ADDR);
	KTEST_EXPECT_EQ(t, ioread64_hi_lo(conf), v);
	KTEST_EXPECT_EQ(t, (u32)(ioread64be_hi_lo(conf) >> 32), __builtin_bswap32(0x80000000u));
}

static void memory_cookies_are_plain_addresses(struct ktest *t)
{
	static u64 reg[4];
	void __iomem *m = (void __iomem *)reg;

	iowrite32(0x11223344, m);
	KTEST_EXPECT_EQ(t, (u32)reg[0], 0x11223344u);
	KTEST_EXPECT_EQ(t, ioread32be(m), 0x44332211u);
	iowrite16be(0x1234, m);
	KTEST_EXPECT_EQ(t, ioread16(m), 0x3412u);
	iowrite64_hi_lo(0x0102030405060708ULL, m);
	KTEST_EXPECT_EQ(t, reg[0], 0x0102030405060708ULL);
	KTEST_EXPECT_EQ(t, ioread64be_lo_hi(m), 0x0807060504030201ULL);

	/* Repeated accesses hit the same register; a count of 0 moves nothing. */
	u32 src[3] = { 7, 8, 9 }, dst[3] = { 0, 0, 0 };
	iowrite32_rep(m, src, 3);
	KTEST_EXPECT_EQ(t, (u32)reg[0], 9u);
	ioread32_rep(m, dst, 3);
	KTEST_EXPECT(t, dst[0] == 9 && dst[1] == 9 && dst[2] == 9);
	ioread32_rep(m, src, 0);
	KTEST_EXPECT_EQ(t, src[0], 7u);

	static const unsigned char sig[] = "TVSIG";
	memcpy(&reg[2], sig, 5);
	KTEST_EXPECT_EQ(t, check_signature((void __iomem *)&reg[2], sig, 5), 1);
	KTEST_EXPECT_EQ(t, check_signature((void __iomem *)&reg[2], (const unsigned char *)"TVSIX", 5), 0);
	KTEST_EXPECT_EQ(t, check_signature((void __iomem *)&reg[2], sig, 0), 1);
}

static void bad_cookies_read_all_ones(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, ioread32(nullptr), 0xffffffffu);
	KTEST_EXPECT_EQ(t, ioread8((void __iomem *)PIO_OFFSET), 0xffu);
	KTEST_EXPECT_EQ(t, ioread16((void __iomem *)0x10), 0xffffu);
	KTEST_EXPECT_EQ(t, ioread64_lo_hi(nullptr), ~0ULL);
	iowrite32(1, nullptr);
}

#define HPET_BASE 0xfed00000UL
#define ICH9_AHCI_VENDOR 0x8086
#define ICH9_AHCI_DEVICE 0x2922
#define AHCI_VERSION 0x10

static void managed_mappings_go_with_the_driver(struct ktest *t)
{
	struct device dev = {};

	void __iomem *port = devm_ioport_map(&dev, COM1_SCRATCH, 1);
	KTEST_EXPECT_EQ(t, (unsigned long)port, 0x103ffUL);
	KTEST_EXPECT(t, devm_ioport_map(&dev, 0x10000, 1) == nullptr);
	void __iomem *hpet = devm_ioremap(&dev, HPET_BASE, 0x400);
	KTEST_EXPECT(t, hpet != nullptr);
	if (hpet) {
		/* The capabilities word: a vendor id and a non-zero period. */
		u32 caps = ioread32(hpet);
		KTEST_EXPECT(t, caps != 0 && caps != ~0U);
		KTEST_EXPECT_EQ(t, ioread32((u8 __iomem *)hpet + 4) != 0, true);
	}
	void __iomem *wc = devm_ioremap_wc(&dev, HPET_BASE, 0x400);
	KTEST_EXPECT(t, wc != nullptr);
	if (wc)
		devm_iounmap(&dev, wc);
	KTEST_EXPECT(t, IS_ERR(devm_of_iomap(&dev, nullptr, 0, nullptr)));
	/* The port and the first mapping remain; detach undoes both. */
	KTEST_EXPECT_EQ(t, devres_release_all(&dev), 2);
	KTEST_EXPECT_EQ(t, devres_release_all(&dev), 0);
}

static void pci_bars_map_once(struct ktest *t)
{
	struct pci_dev *pdev = pci_get_device(ICH9_AHCI_VENDOR, ICH9_AHCI_DEVICE, nullptr);
	KTEST_EXPECT(t, pdev != nullptr);
	if (!pdev)
		return;
	KTEST_EXPECT(t, pci_resource_flags(pdev, 4) & IORESOURCE_IO);
	KTEST_EXPECT(t, pci_resource_flags(pdev, 5) & IORESOURCE_MEM);
	KTEST_EXPECT_EQ(t, pci_resource_len(pdev, 5), 0x1000ULL);
	KTEST_EXPECT(t, pci_iomap_range(pdev, 5, pci_resource_len(pdev, 5), 0) == nullptr);
	KTEST_EXPECT(t, pci_iomap_wc(pdev, 4, 0) == nullptr);

	void __iomem *mem = pcim_iomap(pdev, 5, 0);
	KTEST_EXPECT(t, (unsigned long)mem >= PIO_RESERVED);
	if (mem)
		KTEST_EXPECT_EQ(t, ioread32((u8 __iomem *)mem + AHCI_VERSION) >> 16, 1u);
	KTEST_EXPECT(t, pcim_iomap(pdev, 5, 0) == nullptr);
	KTEST_EXPECT(t, pcim_iomap_table(pdev)[5] == mem);
	void __iomem *io = pcim_iomap(pdev, 4, 0);
	unsigned long c = (unsigned long)io;
	KTEST_EXPECT(t, c > PIO_OFFSET && c < PIO_RESERVED);
	KTEST_EXPECT_EQ(t, c - PIO_OFFSET, (unsigned long)pci_resource_start(pdev, 4));
	pcim_iounmap(pdev, io);
	KTEST_EXPECT(t, pcim_iomap_table(pdev)[4] == nullptr);
	KTEST_EXPECT_EQ(t, devres_release_all(&pdev->dev), 1);
	kfree(pdev);
}

static const struct resource *find_busy(const struct resource *root, resource_size_t start, resource_size_t end)
{
	for (const struct resource *r = root->child; r; r = r->sibling) {
		if (r->start == start && r->end == end && (r->flags & IORESOURCE_BUSY))
			return r;
		if (r->start <= start && r->end >= end)
			return find_busy(r, start, end);
	}
	return nullptr;
}

/* A memory resource is claimed under the device's name, then mapped; both go at detach. */
static void resources_are_claimed_then_mapped(struct ktest *t)
{
	struct pci_dev *pdev = pci_get_device(ICH9_AHCI_VENDOR, ICH9_AHCI_DEVICE, nullptr);
	KTEST_EXPECT(t, pdev != nullptr);
	if (!pdev)
		return;
	struct resource bar = pdev->resource[5], io = pdev->resource[4];
	bar.name = "abar";
	struct device dev = {}, other = {};
	dev.init_name = "ahci0";
	other.init_name = "other";

	KTEST_EXPECT_EQ(t, PTR_ERR(devm_ioremap_resource(&dev, &io)), -EINVAL);
	KTEST_EXPECT_EQ(t, PTR_ERR(devm_ioremap_resource(&dev, nullptr)), -EINVAL);

	void __iomem *mem = devm_ioremap_resource(&dev, &bar);
	KTEST_EXPECT(t, !IS_ERR(mem));
	if (!IS_ERR(mem))
		KTEST_EXPECT_EQ(t, ioread32((u8 __iomem *)mem + AHCI_VERSION) >> 16, 1u);
	const struct resource *region = find_busy(&iomem_resource, bar.start, bar.end);
	KTEST_EXPECT(t, region && !strcmp(region->name, "ahci0 abar"));

	/* Claimed already: refused, and nothing of the attempt but its name stays. */
	KTEST_EXPECT_EQ(t, PTR_ERR(devm_ioremap_resource(&other, &bar)), -EBUSY);
	KTEST_EXPECT_EQ(t, devres_release_all(&other), 1);

	/* Name, region and mapping go at detach. */
	KTEST_EXPECT_EQ(t, devres_release_all(&dev), 3);
	KTEST_EXPECT(t, !find_busy(&iomem_resource, bar.start, bar.end));

	/* Non-posted mappings do not exist here: the region is given back. */
	struct resource np = bar;
	np.name = nullptr;
	np.flags |= IORESOURCE_MEM_NONPOSTED;
	KTEST_EXPECT_EQ(t, PTR_ERR(devm_ioremap_resource(&dev, &np)), -ENOMEM);
	KTEST_EXPECT(t, !find_busy(&iomem_resource, bar.start, bar.end));
	KTEST_EXPECT_EQ(t, devres_release_all(&dev), 1);
	/* The write-combining kind maps the same range. */
	mem = devm_ioremap_resource_wc(&dev, &bar);
	KTEST_EXPECT(t, !IS_ERR(mem));
	KTEST_EXPECT_EQ(t, devres_release_all(&dev), 3);
	kfree(pdev);
}

/* Whole BAR sets: claimed and mapped together, undone together when one fails. */
static void bar_sets_are_claimed_and_mapped_together(struct ktest *t)
{
	struct pci_dev *pdev = pci_get_device(ICH9_AHCI_VENDOR, ICH9_AHCI_DEVICE, nullptr);
	KTEST_EXPECT(t, pdev != nullptr);
	if (!pdev)
		return;
	const struct resource &io = pdev->resource[4], &mem = pdev->resource[5];
	void __iomem *const *table = pcim_iomap_table(pdev);
	const int both = (1 << 4) | (1 << 5);

	KTEST_EXPECT_EQ(t, pcim_iomap_regions(pdev, both, "ahci"), 0);
	KTEST_EXPECT(t, table[4] && table[5]);
	const struct resource *r = find_busy(&iomem_resource, mem.start, mem.end);
	KTEST_EXPECT(t, r && !strcmp(r->name, "ahci"));
	KTEST_EXPECT(t, find_busy(&ioport_resource, io.start, io.end) != nullptr);
	/* Claimed already: refused, and the first claim stays whole. */
	KTEST_EXPECT_EQ(t, pcim_iomap_regions(pdev, 1 << 5, "again"), -EBUSY);
	KTEST_EXPECT(t, table[5] && find_busy(&iomem_resource, mem.start, mem.end));
	pcim_iounmap_regions(pdev, both);
	KTEST_EXPECT(t, !table[4] && !table[5]);
	KTEST_EXPECT(t, !find_busy(&iomem_resource, mem.start, mem.end));
	KTEST_EXPECT(t, !find_busy(&ioport_resource, io.start, io.end));

	/* An empty BAR, or one past the standard six, fails the set and undoes the rest. */
	KTEST_EXPECT_EQ(t, pcim_iomap_regions(pdev, both | (1 << 6), "ahci"), -EINVAL);
	KTEST_EXPECT_EQ(t, pcim_iomap_regions(pdev, (1 << 0) | both, "ahci"), -EINVAL);
	KTEST_EXPECT(t, !table[4] && !table[5]);
	KTEST_EXPECT(t, !find_busy(&iomem_resource, mem.start, mem.end));
	KTEST_EXPECT(t, !find_busy(&ioport_resource, io.start, io.end));

	/* Every BAR claimed, only the memory one mapped. */
	KTEST_EXPECT_EQ(t, pcim_iomap_regions_request_all(pdev, 1 << 5, "ahci"), 0);
	KTEST_EXPECT(t, table[5] && !table[4]);
	KTEST_EXPECT(t, find_busy(&ioport_resource, io.start, io.end) != nullptr);
	KTEST_EXPECT_EQ(t, pci_request_region(pdev, 4, "other"), -EBUSY);
	pcim_iounmap_regions(pdev, 1 << 5);
	pci_release_selected_regions(pdev, 0x3f & ~(1 << 5));
	KTEST_EXPECT(t, !find_busy(&ioport_resource, io.start, io.end));
	KTEST_EXPECT_EQ(t, pci_request_regions(pdev, "all"), 0);
	pci_release_regions(pdev);
	KTEST_EXPECT(t, !find_busy(&iomem_resource, mem.start, mem.end));

	KTEST_EXPECT_EQ(t, devres_release_all(&pdev->dev), 1);
	kfree(pdev);
}

KTEST_SUITE(iomap, KTEST_CASE(port_cookies_reach_ports), KTEST_CASE(memory_cookies_are_plain_addresses),
	    KTEST_CASE(bad_cookies_read_all_ones), KTEST_CASE(managed_mappings_go_with_the_driver),
	    KTEST_CASE(pci_bars_map_once), KTEST_CASE(resources_are_claimed_then_mapped),
	    KTEST_CASE(bar_sets_are_claimed_and_mapped_together));
