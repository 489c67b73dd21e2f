// SPDX-License-Identifier: GPL-2.0
/*
 * Managed mappings: memory and port mappings, and a PCI device's BAR
 * table, registered with the device so that its driver's detach undoes
 * them.
 */
#ifndef TARVO_HOSTED
#include <tarvo/iomap.h>
#include <tarvo/bug.h>
#include <tarvo/device.h>
#include <tarvo/devres.h>
#include <tarvo/err.h>
#include <tarvo/errno.h>
#include <tarvo/pci.h>
#include <asm/io.h>

static void devm_ioremap_release(struct device *dev, void *res)
{
	iounmap(*(void __iomem **)res);
}

static int devm_ioremap_match(struct device *dev, void *res, void *match_data)
{
	return *(void **)res == match_data;
}

static void __iomem *__devm_ioremap(struct device *dev, resource_size_t offset, resource_size_t size,
				    enum devm_ioremap_type type)
{
	void __iomem **ptr = (void __iomem **)devres_alloc_node(devm_ioremap_release, sizeof(*ptr), GFP_KERNEL,
							    dev_to_node(dev));
	void __iomem *addr = nullptr;

	if (!ptr)
		return nullptr;
	switch (type) {
	case DEVM_IOREMAP:
		addr = ioremap(offset, size);
		break;
	case DEVM_IOREMAP_UC:
		addr = ioremap_uc(offset, size);
		break;
	case DEVM_IOREMAP_WC:
		addr = ioremap_wc(offset, size);
		break;
	case DEVM_IOREMAP_NP:
		/* Non-posted mappings do not exist on this processor. */
		break;
	}
	if (addr) {
		*ptr = addr;
		devres_add(dev, ptr);
	} else {
		devres_free(ptr);
	}
	return addr;
}

void __iomem *devm_ioremap(struct device *dev, resource_size_t offset, resource_size_t size)
{
	return __devm_ioremap(dev, offset, size, DEVM_IOREMAP);
}

void __iomem *devm_ioremap_uc(struct device *dev, resource_size_t offset, resource_size_t size)
{
	return __devm_ioremap(dev, offset, size, DEVM_IOREMAP_UC);
}

void __iomem *devm_ioremap_wc(struct device *dev, resource_size_t offset, resource_size_t size)
{
	return __devm_ioremap(dev, offset, size, DEVM_IOREMAP_WC);
}

void devm_iounmap(struct device *dev, void __iomem *addr)
{
	WARN_ON(devres_destroy(dev, devm_ioremap_release, devm_ioremap_match, (void __force *)addr));
	iounmap(addr);
}

/* Regions released with the device's other managed resources. */
struct region_devres {
	struct resource *parent;
	resource_size_t start;
	resource_size_t n;
};

static void devm_region_release(struct device *dev, void *res)
{
	struct region_devres *this_ = (struct region_devres *)res;
	__release_region(this_->parent, this_->start, this_->n);
}

static int devm_region_match(struct device *dev, void *res, void *match_data)
{
	struct region_devres *this_ = (struct region_devres *)res, *match = (struct region_devres *)match_data;
	return this_->parent == match->parent && this_->start == match->start && this_->n == match->n;
}

struct resource *__devm_request_region(struct device *dev, struct resource *parent, resource_size_t start,
				       resource_size_t n, const char *name)
{
	struct region_devres *dr = (struct region_devres *)devres_alloc(devm_region_release, sizeof(*dr), GFP_KERNEL);
	if (!dr)
		return nullptr;
	dr->parent = parent;
	dr->start = start;
	dr->n = n;
	struct resource *res = __request_region(parent, start, n, name, 0);
	if (res)
		devres_add(dev, dr);
	else
		devres_free(dr);
	return res;
}

void __devm_release_region(struct device *dev, struct resource *parent, resource_size_t start, resource_size_t n)
{
	struct region_devres match = { parent, start, n };
	WARN_ON(devres_release(dev, devm_region_release, devm_region_match, &match));
}

static void __iomem *__devm_ioremap_resource(struct device *dev, const struct resource *res,
					     enum devm_ioremap_type type)
{
	BUG_ON(!dev);
	if (!res || (res->flags & IORESOURCE_TYPE_BITS) != IORESOURCE_MEM) {
		dev_err(dev, "invalid resource\n");
		return (void __iomem *)ERR_PTR(-EINVAL);
	}
	if (type == DEVM_IOREMAP && (res->flags & IORESOURCE_MEM_NONPOSTED))
		type = DEVM_IOREMAP_NP;

	resource_size_t size = resource_size(res);
	const char *pretty = res->name ? devm_kasprintf(dev, GFP_KERNEL, "%s %s", dev_name(dev), res->name)
				       : devm_kstrdup(dev, dev_name(dev), GFP_KERNEL);
	if (!pretty) {
		dev_err(dev, "can't generate pretty name for resource %pR\n", res);
		return (void __iomem *)ERR_PTR(-ENOMEM);
	}
	if (!devm_request_mem_region(dev, res->start, size, pretty)) {
		dev_err(dev, "can't request region for resource %pR\n", res);
		return (void __iomem *)ERR_PTR(-EBUSY);
	}
	void __iomem *dest_ptr = __devm_ioremap(dev, res->start, size, type);
	if (!dest_ptr) {
		dev_err(dev, "ioremap failed for resource %pR\n", res);
		devm_release_mem_region(dev, res->start, size);
		return (void __iomem *)ERR_PTR(-ENOMEM);
	}
	return dest_ptr;
}

/* Claims a memory resource for the device and maps it; both are undone when the driver lets go. */
void __iomem *devm_ioremap_resource(struct device *dev, const struct resource *res)
{
	return __devm_ioremap_resource(dev, res, DEVM_IOREMAP);
}

void __iomem *devm_ioremap_resource_wc(struct device *dev, const struct resource *res)
{
	return __devm_ioremap_resource(dev, res, DEVM_IOREMAP_WC);
}

/* No device-tree support here. */
void __iomem *devm_of_iomap(struct device *dev, struct device_node *node, int index, resource_size_t *size)
{
	return ERR_PTR(-EINVAL);
}

static void devm_ioport_map_release(struct device *dev, void *res)
{
	ioport_unmap(*(void __iomem **)res);
}

static int devm_ioport_map_match(struct device *dev, void *res, void *match_data)
{
	return *(void **)res == match_data;
}

void __iomem *devm_ioport_map(struct device *dev, unsigned long port, unsigned int nr)
{
	void __iomem **ptr = (void __iomem **)devres_alloc_node(devm_ioport_map_release, sizeof(*ptr), GFP_KERNEL,
							    dev_to_node(dev));
	if (!ptr)
		return nullptr;
	void __iomem *addr = ioport_map(port, nr);
	if (addr) {
		*ptr = addr;
		devres_add(dev, ptr);
	} else {
		devres_free(ptr);
	}
	return addr;
}

void devm_ioport_unmap(struct device *dev, void __iomem *addr)
{
	ioport_unmap(addr);
	WARN_ON(devres_destroy(dev, devm_ioport_map_release, devm_ioport_map_match, (void __force *)addr));
}

struct pcim_iomap_devres {
	void __iomem *table[PCIM_IOMAP_MAX];
};

static void pcim_iomap_release(struct device *gendev, void *res)
{
	struct pci_dev *dev = to_pci_dev(gendev);
	struct pcim_iomap_devres *this_ = (struct pcim_iomap_devres *)res;
	for (int i = 0; i < PCIM_IOMAP_MAX; i++)
		if (this_->table[i])
			pci_iounmap(dev, this_->table[i]);
}

void __iomem *const *pcim_iomap_table(struct pci_dev *pdev)
{
	struct pcim_iomap_devres *dr =
		(struct pcim_iomap_devres *)devres_find(&pdev->dev, pcim_iomap_release, nullptr, nullptr);
	if (dr)
		return dr->table;
	struct pcim_iomap_devres *new_dr = (struct pcim_iomap_devres *)devres_alloc_node(
		pcim_iomap_release, sizeof(*new_dr), GFP_KERNEL, dev_to_node(&pdev->dev));
	if (!new_dr)
		return nullptr;
	/* The first table registered wins a race. */
	dr = (struct pcim_iomap_devres *)devres_get(&pdev->dev, new_dr, nullptr, nullptr);
	return dr->table;
}

void __iomem *pcim_iomap(struct pci_dev *pdev, int bar, unsigned long maxlen)
{
	BUG_ON(bar >= PCIM_IOMAP_MAX);
	void __iomem **tbl = (void __iomem **)pcim_iomap_table(pdev);
	if (!tbl || tbl[bar])
		return nullptr;
	tbl[bar] = pci_iomap(pdev, bar, maxlen);
	return tbl[bar];
}

void pcim_iounmap(struct pci_dev *pdev, void __iomem *addr)
{
	void __iomem **tbl = (void __iomem **)pcim_iomap_table(pdev);
	BUG_ON(!tbl);
	pci_iounmap(pdev, addr);
	for (int i = 0; i < PCIM_IOMAP_MAX; i++) {
		if (tbl[i] == addr) {
			tbl[i] = nullptr;
			return;
		}
	}
	WARN_ON(1);
}

/* Claims and maps each BAR in @mask; on failure undoes what it did, newest first. */
int pcim_iomap_regions(struct pci_dev *pdev, int mask, const char *name)
{
	void __iomem *const *iomap = pcim_iomap_table(pdev);
	if (!iomap)
		return -ENOMEM;

	int i, rc;
	/* Bits past the standard BARs name resources this device does not have. */
	for (i = 0; i < 16; i++) {
		if (!(mask & (1 << i)))
			continue;
		rc = -EINVAL;
		if (i >= PCI_STD_NUM_BARS || !pci_resource_len(pdev, i))
			goto err_inval;
		rc = pci_request_region(pdev, i, name);
		if (rc)
			goto err_inval;
		rc = -ENOMEM;
		if (!pcim_iomap(pdev, i, 0))
			goto err_region;
	}
	return 0;

err_region:
	pci_release_region(pdev, i);
err_inval:
	while (--i >= 0) {
		if (!(mask & (1 << i)))
			continue;
		pcim_iounmap(pdev, iomap[i]);
		pci_release_region(pdev, i);
	}
	return rc;
}

/* Claims every standard BAR, and maps those in @mask. */
int pcim_iomap_regions_request_all(struct pci_dev *pdev, int mask, const char *name)
{
	int request_mask = ((1 << PCI_STD_NUM_BARS) - 1) & ~mask;
	int rc = pci_request_selected_regions(pdev, request_mask, name);
	if (rc)
		return rc;
	rc = pcim_iomap_regions(pdev, mask, name);
	if (rc)
		pci_release_selected_regions(pdev, request_mask);
	return rc;
}

/* Unmaps and gives back each standard BAR in @mask. */
void pcim_iounmap_regions(struct pci_dev *pdev, int mask)
{
	void __iomem *const *iomap = pcim_iomap_table(pdev);
	if (!iomap)
		return;
	for (int i = 0; i < PCIM_IOMAP_MAX; i++) {
		if (!(mask & (1 << i)))
			continue;
		pcim_iounmap(pdev, iomap[i]);
		pci_release_region(pdev, i);
	}
}
#endif
