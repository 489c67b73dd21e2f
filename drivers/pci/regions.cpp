// SPDX-License-Identifier: GPL-2.0
/* Claiming a device's BARs in the I/O-port and memory resource trees. */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/ioport.h>
#include <tarvo/pci.h>
#include <tarvo/printk.h>

static struct resource *pci_region_parent(struct pci_dev *pdev, int bar)
{
	return (pci_resource_flags(pdev, bar) & IORESOURCE_IO) ? &ioport_resource : &iomem_resource;
}

int pci_request_region(struct pci_dev *pdev, int bar, const char *name)
{
	if (!pci_resource_len(pdev, bar))
		return 0;
	if (!__request_region(pci_region_parent(pdev, bar), pci_resource_start(pdev, bar),
			      pci_resource_len(pdev, bar), name, 0)) {
		pr_warn("%s: BAR %d: can't reserve %pR\n", pdev->name, bar, &pdev->resource[bar]);
		return -EBUSY;
	}
	return 0;
}

void pci_release_region(struct pci_dev *pdev, int bar)
{
	if (!pci_resource_len(pdev, bar))
		return;
	__release_region(pci_region_parent(pdev, bar), pci_resource_start(pdev, bar), pci_resource_len(pdev, bar));
}

int pci_request_selected_regions(struct pci_dev *pdev, int mask, const char *name)
{
	for (int i = 0; i < PCI_STD_NUM_BARS; i++) {
		if (!(mask & (1 << i)))
			continue;
		if (pci_request_region(pdev, i, name)) {
			while (--i >= 0)
				if (mask & (1 << i))
					pci_release_region(pdev, i);
			return -EBUSY;
		}
	}
	return 0;
}

void pci_release_selected_regions(struct pci_dev *pdev, int mask)
{
	for (int i = 0; i < PCI_STD_NUM_BARS; i++)
		if (mask & (1 << i))
			pci_release_region(pdev, i);
}

int pci_request_regions(struct pci_dev *pdev, const char *name)
{
	return pci_request_selected_regions(pdev, (1 << PCI_STD_NUM_BARS) - 1, name);
}

void pci_release_regions(struct pci_dev *pdev)
{
	pci_release_selected_regions(pdev, (1 << PCI_STD_NUM_BARS) - 1);
}
