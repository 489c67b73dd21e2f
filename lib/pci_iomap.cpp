// SPDX-License-Identifier: GPL-2.0
/* A PCI BAR mapped to an I/O cookie: ports for an I/O BAR, uncached or
 * write-combining memory for a memory BAR. */
#ifndef TARVO_HOSTED
#include <tarvo/iomap.h>
#include <tarvo/pci.h>
#include <asm/io.h>

/* The part of a BAR from offset on, at most maxlen bytes (0: all); false if nothing is left. */
static bool bar_window(struct pci_dev *dev, int bar, unsigned long offset, unsigned long maxlen,
		       resource_size_t *start, resource_size_t *len)
{
	*start = pci_resource_start(dev, bar);
	*len = pci_resource_len(dev, bar);
	if (*len <= offset || !*start)
		return false;
	*len -= offset;
	*start += offset;
	if (maxlen && *len > maxlen)
		*len = maxlen;
	return true;
}

void __iomem *pci_iomap_range(struct pci_dev *dev, int bar, unsigned long offset, unsigned long maxlen)
{
	resource_size_t start, len;
	unsigned long flags = pci_resource_flags(dev, bar);

	if (!bar_window(dev, bar, offset, maxlen, &start, &len))
		return nullptr;
	if (flags & IORESOURCE_IO)
		return ioport_map(start, len);
	if (flags & IORESOURCE_MEM)
		return ioremap(start, len);
	return nullptr;
}

void __iomem *pci_iomap_wc_range(struct pci_dev *dev, int bar, unsigned long offset, unsigned long maxlen)
{
	resource_size_t start, len;
	unsigned long flags = pci_resource_flags(dev, bar);

	if (flags & IORESOURCE_IO)
		return nullptr;
	if (!bar_window(dev, bar, offset, maxlen, &start, &len))
		return nullptr;
	if (flags & IORESOURCE_MEM)
		return ioremap_wc(start, len);
	return nullptr;
}

void __iomem *pci_iomap(struct pci_dev *dev, int bar, unsigned long maxlen)
{
	return pci_iomap_range(dev, bar, 0, maxlen);
}

void __iomem *pci_iomap_wc(struct pci_dev *dev, int bar, unsigned long maxlen)
{
	return pci_iomap_wc_range(dev, bar, 0, maxlen);
}
#endif
