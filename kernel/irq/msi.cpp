// SPDX-License-Identifier: GPL-2.0
/*
 * Message-signalled interrupts: the per-device descriptor store and the
 * generic MSI domain that allocates through its parent, composes the
 * message on activation and rewrites it when the affinity changes.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/device.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/msi.h>
#include <asm/hw_irq.h>
#include "internals.h"

#define MSI_MAX_INDEX 0xffff

int msi_setup_device_data(struct device *dev)
{
	if (dev->msi.data)
		return 0;
	struct msi_device_data *md = (struct msi_device_data *)kzalloc(sizeof(*md), GFP_KERNEL);
	if (!md)
		return -ENOMEM;
	xa_init_flags(&md->__store, 0);
	mutex_init(&md->mutex);
	md->__iter_idx = MSI_MAX_INDEX;
	dev->msi.data = md;
	return 0;
}

void msi_lock_descs(struct device *dev)
{
	mutex_lock(&dev->msi.data->mutex);
}

void msi_unlock_descs(struct device *dev)
{
	dev->msi.data->__iter_idx = MSI_MAX_INDEX;
	mutex_unlock(&dev->msi.data->mutex);
}

int msi_add_msi_desc(struct device *dev, struct msi_desc *init_desc)
{
	struct msi_desc *desc = (struct msi_desc *)kzalloc(sizeof(*desc), GFP_KERNEL);
	if (!desc)
		return -ENOMEM;
	desc->dev = dev;
	desc->nvec_used = init_desc->nvec_used;
	desc->msi_index = init_desc->msi_index;
	desc->pci = init_desc->pci;
	if (init_desc->affinity) {
		size_t size = sizeof(*init_desc->affinity) * desc->nvec_used;
		desc->affinity = (struct irq_affinity_desc *)kmalloc(size, GFP_KERNEL);
		if (!desc->affinity) {
			kfree(desc);
			return -ENOMEM;
		}
		memcpy(desc->affinity, init_desc->affinity, size);
	}
	struct msi_device_data *md = dev->msi.data;
	if (xa_load(&md->__store, desc->msi_index)) {
		kfree(desc->affinity);
		kfree(desc);
		return -EBUSY;
	}
	xa_store(&md->__store, desc->msi_index, desc, GFP_KERNEL);
	return 0;
}

static bool msi_desc_match(struct msi_desc *desc, enum msi_desc_filter filter)
{
	switch (filter) {
	case MSI_DESC_ALL:
		return true;
	case MSI_DESC_NOTASSOCIATED:
		return !desc->irq;
	case MSI_DESC_ASSOCIATED:
		return !!desc->irq;
	}
	return false;
}

void msi_free_msi_descs_range(struct device *dev, unsigned int first_index, unsigned int last_index)
{
	struct msi_device_data *md = dev->msi.data;
	for (unsigned long idx = first_index; idx <= last_index && idx <= MSI_MAX_INDEX; idx++) {
		struct msi_desc *desc = (struct msi_desc *)xa_load(&md->__store, idx);
		if (!desc)
			continue;
		xa_erase(&md->__store, idx);
		kfree(desc->affinity);
		kfree(desc);
	}
}

static struct msi_desc *msi_find_desc(struct msi_device_data *md, enum msi_desc_filter filter)
{
	for (; md->__iter_idx < MSI_MAX_INDEX; md->__iter_idx++) {
		struct msi_desc *desc = (struct msi_desc *)xa_load(&md->__store, md->__iter_idx);
		if (desc && msi_desc_match(desc, filter))
			return desc;
	}
	md->__iter_idx = MSI_MAX_INDEX;
	return nullptr;
}

struct msi_desc *msi_first_desc(struct device *dev, enum msi_desc_filter filter)
{
	struct msi_device_data *md = dev->msi.data;
	if (WARN_ON_ONCE(!md))
		return nullptr;
	md->__iter_idx = 0;
	return msi_find_desc(md, filter);
}

struct msi_desc *msi_next_desc(struct device *dev, enum msi_desc_filter filter)
{
	struct msi_device_data *md = dev->msi.data;
	if (WARN_ON_ONCE(!md))
		return nullptr;
	if (md->__iter_idx >= MSI_MAX_INDEX)
		return nullptr;
	md->__iter_idx++;
	return msi_find_desc(md, filter);
}

unsigned int msi_get_virq(struct device *dev, unsigned int index)
{
	if (!dev->msi.data)
		return 0;
	msi_lock_descs(dev);
	unsigned int ret = 0;
	struct msi_desc *desc = (struct msi_desc *)xa_load(&dev->msi.data->__store, 0);
	if (desc && !desc->pci.is_msix && desc->pci.is_virtual == 0 && desc->irq) {
		/* Multi-vector MSI: one descriptor serves every vector. */
		if (index < desc->nvec_used)
			ret = desc->irq + index;
	} else {
		desc = (struct msi_desc *)xa_load(&dev->msi.data->__store, index);
		if (desc)
			ret = desc->irq;
	}
	msi_unlock_descs(dev);
	return ret;
}

void __get_cached_msi_msg(struct msi_desc *entry, struct msi_msg *msg)
{
	*msg = entry->msg;
}

void get_cached_msi_msg(unsigned int irq, struct msi_msg *msg)
{
	struct irq_data *d = irq_get_irq_data(irq);
	__get_cached_msi_msg(irq_data_get_msi_desc(d), msg);
}

static int irq_set_msi_desc_off(unsigned int irq_base, unsigned int irq_offset, struct msi_desc *entry)
{
	unsigned long flags;
	struct irq_desc *desc = __irq_get_desc_lock(irq_base + irq_offset, &flags, true, IRQ_GET_DESC_CHECK_GLOBAL);
	if (!desc)
		return -EINVAL;
	desc->irq_common_data.msi_desc = entry;
	if (entry && !irq_offset)
		entry->irq = irq_base;
	__irq_put_desc_unlock(desc, flags, true);
	return 0;
}

/* The generic MSI domain. */
static struct msi_domain_info *msi_get_domain_info(struct irq_domain *domain)
{
	return (struct msi_domain_info *)domain->host_data;
}

static void msi_check_level(struct irq_domain *domain, struct msi_msg *msg)
{
	struct msi_domain_info *info = msi_get_domain_info(domain);
	if (!(info->flags & MSI_FLAG_LEVEL_CAPABLE) || !(info->chip->flags & IRQCHIP_SUPPORTS_LEVEL_MSI))
		WARN_ON_ONCE(msg[1].address_lo || msg[1].address_hi || msg[1].data);
}

static void irq_chip_write_msi_msg(struct irq_data *data, struct msi_msg *msg)
{
	data->chip->irq_write_msi_msg(data, msg);
}

int msi_domain_set_affinity(struct irq_data *irq_data, const struct cpumask *mask, bool force)
{
	struct irq_data *parent = irq_data->parent_data;
	int ret = parent->chip->irq_set_affinity(parent, mask, force);
	if (ret >= 0 && ret != IRQ_SET_MASK_OK_DONE) {
		struct msi_msg msg[2] = {};
		BUG_ON(irq_chip_compose_msi_msg(irq_data, msg));
		msi_check_level(irq_data->domain, msg);
		irq_chip_write_msi_msg(irq_data, msg);
	}
	return ret;
}

static int msi_domain_activate(struct irq_domain *domain, struct irq_data *irq_data, bool early)
{
	struct msi_msg msg[2] = {};
	BUG_ON(irq_chip_compose_msi_msg(irq_data, msg));
	msi_check_level(irq_data->domain, msg);
	irq_chip_write_msi_msg(irq_data, msg);
	return 0;
}

static void msi_domain_deactivate(struct irq_domain *domain, struct irq_data *irq_data)
{
	struct msi_msg msg[2] = {};
	irq_chip_write_msi_msg(irq_data, msg);
}

static int msi_domain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *arg)
{
	struct msi_domain_info *info = msi_get_domain_info(domain);
	struct msi_domain_ops *ops = info->ops;
	irq_hw_number_t hwirq = ops->get_hwirq(info, (msi_alloc_info_t *)arg);
	if (irq_find_mapping(domain, hwirq) > 0)
		return -EEXIST;
	int ret;
	if (domain->parent) {
		ret = irq_domain_alloc_irqs_parent(domain, virq, nr_irqs, arg);
		if (ret < 0)
			return ret;
	}
	for (unsigned int i = 0; i < nr_irqs; i++) {
		ret = ops->msi_init(domain, info, virq + i, hwirq + i, (msi_alloc_info_t *)arg);
		if (ret < 0) {
			if (ops->msi_free)
				for (i--; (int)i >= 0; i--)
					ops->msi_free(domain, info, virq + i);
			irq_domain_free_irqs_top(domain, virq, nr_irqs);
			return ret;
		}
	}
	return 0;
}

static void msi_domain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	struct msi_domain_info *info = msi_get_domain_info(domain);
	if (info->ops->msi_free)
		for (unsigned int i = 0; i < nr_irqs; i++)
			info->ops->msi_free(domain, info, virq + i);
	irq_domain_free_irqs_top(domain, virq, nr_irqs);
}

static const struct irq_domain_ops msi_domain_ops = {
	.alloc = msi_domain_alloc,
	.free = msi_domain_free,
	.activate = msi_domain_activate,
	.deactivate = msi_domain_deactivate,
};

static irq_hw_number_t msi_domain_ops_get_hwirq(struct msi_domain_info *info, msi_alloc_info_t *arg);
static int msi_domain_ops_init(struct irq_domain *domain, struct msi_domain_info *info, unsigned int virq,
			       irq_hw_number_t hwirq, msi_alloc_info_t *arg)
{
	irq_domain_set_hwirq_and_chip(domain, virq, hwirq, info->chip, info->chip_data);
	if (info->handler && info->handler_name) {
		__irq_set_handler(virq, info->handler, 0, info->handler_name);
		if (info->handler_data)
			irq_set_handler_data(virq, info->handler_data);
	}
	return 0;
}

static int msi_domain_ops_prepare(struct irq_domain *domain, struct device *dev, int nvec, msi_alloc_info_t *arg);
static void msi_domain_ops_set_desc(msi_alloc_info_t *arg, struct msi_desc *desc);

static struct msi_domain_ops msi_domain_ops_default = {
	.get_hwirq = msi_domain_ops_get_hwirq,
	.msi_init = msi_domain_ops_init,
	.msi_prepare = msi_domain_ops_prepare,
	.set_desc = msi_domain_ops_set_desc,
};

struct irq_domain *msi_create_irq_domain(struct fwnode_handle *fwnode, struct msi_domain_info *info,
					 struct irq_domain *parent)
{
	if (!info->ops) {
		info->ops = &msi_domain_ops_default;
	} else if (info->flags & MSI_FLAG_USE_DEF_DOM_OPS) {
		struct msi_domain_ops *ops = info->ops;
		if (!ops->get_hwirq)
			ops->get_hwirq = msi_domain_ops_default.get_hwirq;
		if (!ops->msi_init)
			ops->msi_init = msi_domain_ops_default.msi_init;
		if (!ops->msi_prepare)
			ops->msi_prepare = msi_domain_ops_default.msi_prepare;
		if (!ops->set_desc)
			ops->set_desc = msi_domain_ops_default.set_desc;
	}
	if (info->flags & MSI_FLAG_USE_DEF_CHIP_OPS) {
		struct irq_chip *chip = info->chip;
		BUG_ON(!chip || !chip->irq_mask || !chip->irq_unmask);
		if (!chip->irq_set_affinity)
			chip->irq_set_affinity = msi_domain_set_affinity;
	}
	struct irq_domain *domain =
		irq_domain_create_hierarchy(parent, IRQ_DOMAIN_FLAG_MSI, 0, fwnode, &msi_domain_ops, info);
	if (domain && !domain->name && info->chip)
		domain->name = info->chip->name;
	return domain;
}

int __msi_domain_alloc_irqs(struct irq_domain *domain, struct device *dev, int nvec)
{
	struct msi_domain_info *info = msi_get_domain_info(domain);
	struct msi_domain_ops *ops = info->ops;
	msi_alloc_info_t arg = {};
	int ret = ops->msi_prepare(domain, dev, nvec, &arg);
	if (ret)
		return ret;
	bool early = info->flags & MSI_FLAG_ACTIVATE_EARLY;
	bool pci_bus = domain->bus_token == DOMAIN_BUS_PCI_MSI || domain->bus_token == DOMAIN_BUS_VMD_MSI;
	bool reserve = false;
	if (pci_bus && (info->flags & MSI_FLAG_MUST_REACTIVATE)) {
		struct msi_desc *first = msi_first_desc(dev, MSI_DESC_ALL);
		reserve = first && (first->pci.is_msix || first->pci.can_mask);
	}
	int allocated = 0;
	struct msi_desc *desc;
	msi_for_each_desc(desc, dev, MSI_DESC_NOTASSOCIATED) {
		ops->set_desc(&arg, desc);
		int virq = __irq_domain_alloc_irqs(domain, -1, desc->nvec_used, dev_to_node(dev), &arg, false,
						   desc->affinity);
		if (virq < 0) {
			if (pci_bus)
				return desc->nvec_used > 1 ? 1 : (allocated ? allocated : -ENOSPC);
			return -ENOSPC;
		}
		for (unsigned int i = 0; i < desc->nvec_used; i++) {
			irq_set_msi_desc_off(virq, i, desc);
			struct irq_data *irqd = irq_domain_get_irq_data(domain, virq + i);
			if (!reserve) {
				irqd_clear(irqd, IRQD_CAN_RESERVE);
				if (early) {
					if (irqd_affinity_is_managed(irqd) &&
					    !cpumask_intersects(irq_data_get_affinity_mask(irqd), cpu_online_mask)) {
						irqd_set(irqd, IRQD_MANAGED_SHUTDOWN);
						continue;
					}
					ret = irq_domain_activate_irq(irqd, false);
					if (ret)
						return ret;
				}
			} else if (early) {
				ret = irq_domain_activate_irq(irqd, true);
				if (ret)
					return ret;
				irqd_clear(irqd, IRQD_ACTIVATED);
			}
		}
		allocated++;
	}
	return 0;
}

void __msi_domain_free_irqs(struct irq_domain *domain, struct device *dev)
{
	struct msi_desc *desc;
	msi_for_each_desc(desc, dev, MSI_DESC_ASSOCIATED) {
		for (unsigned int i = 0; i < desc->nvec_used; i++) {
			struct irq_data *irqd = irq_domain_get_irq_data(domain, desc->irq + i);
			if (irqd && irqd_is_activated(irqd))
				irq_domain_deactivate_irq(irqd);
		}
		irq_domain_free_irqs(desc->irq, desc->nvec_used);
		desc->irq = 0;
	}
}

int msi_domain_alloc_irqs_descs_locked(struct irq_domain *domain, struct device *dev, int nvec)
{
	int ret = __msi_domain_alloc_irqs(domain, dev, nvec);
	if (ret)
		msi_domain_free_irqs_descs_locked(domain, dev);
	return ret;
}

void msi_domain_free_irqs_descs_locked(struct irq_domain *domain, struct device *dev)
{
	struct msi_domain_info *info = msi_get_domain_info(domain);
	__msi_domain_free_irqs(domain, dev);
	if (info->flags & MSI_FLAG_FREE_MSI_DESCS)
		msi_free_msi_descs_range(dev, 0, MSI_MAX_INDEX);
}

static irq_hw_number_t msi_domain_ops_get_hwirq(struct msi_domain_info *info, msi_alloc_info_t *arg)
{
	return arg->hwirq;
}

static int msi_domain_ops_prepare(struct irq_domain *domain, struct device *dev, int nvec, msi_alloc_info_t *arg)
{
	memset(arg, 0, sizeof(*arg));
	return 0;
}

static void msi_domain_ops_set_desc(msi_alloc_info_t *arg, struct msi_desc *desc)
{
	arg->desc = desc;
}
