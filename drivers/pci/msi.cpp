// SPDX-License-Identifier: GPL-2.0
/*
 * PCI message-signalled interrupts, at their least: one MSI vector per
 * device, allocated through the PCI-MSI domain; the message is written
 * into the capability when the domain activates the interrupt.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/msi.h>
#include <tarvo/pci.h>

static void pci_msi_write(struct pci_dev *dev, struct msi_desc *desc, struct msi_msg *msg)
{
	int pos = dev->msi_cap;
	pci_write_config_dword(dev, pos + PCI_MSI_ADDRESS_LO, msg->address_lo);
	if (desc->pci.is_64) {
		pci_write_config_dword(dev, pos + PCI_MSI_ADDRESS_HI, msg->address_hi);
		pci_write_config_word(dev, pos + PCI_MSI_DATA_64, msg->data);
	} else {
		pci_write_config_word(dev, pos + PCI_MSI_DATA_32, msg->data);
	}
	desc->msg = *msg;
}

void pci_msi_domain_write_msg(struct irq_data *irq_data, struct msi_msg *msg)
{
	struct msi_desc *desc = irq_data_get_msi_desc(irq_data);
	pci_msi_write(to_pci_dev(desc->dev), desc, msg);
}

static void pci_msi_set_mask(struct irq_data *data, bool mask)
{
	struct msi_desc *desc = irq_data_get_msi_desc(data);
	if (!desc || !desc->pci.can_mask)
		return;
	struct pci_dev *dev = to_pci_dev(desc->dev);
	u32 bit = 1U << (data->irq - desc->irq);
	desc->pci.msi_mask = mask ? desc->pci.msi_mask | bit : desc->pci.msi_mask & ~bit;
	pci_write_config_dword(dev, dev->msi_cap + desc->pci.mask_pos, desc->pci.msi_mask);
}

void pci_msi_mask_irq(struct irq_data *data)
{
	pci_msi_set_mask(data, true);
}

void pci_msi_unmask_irq(struct irq_data *data)
{
	pci_msi_set_mask(data, false);
}

int pci_alloc_irq_vectors(struct pci_dev *dev, unsigned int min_vecs, unsigned int max_vecs, unsigned int flags)
{
	if (!(flags & PCI_IRQ_MSI) || !dev->msi_cap || min_vecs > 1)
		return -ENOSPC;
	if (!x86_pci_msi_default_domain)
		return -ENOSYS;
	int ret = msi_setup_device_data(&dev->dev);
	if (ret)
		return ret;
	u16 control;
	pci_read_config_word(dev, dev->msi_cap + PCI_MSI_FLAGS, &control);
	struct msi_desc init = {};
	init.nvec_used = 1;
	init.pci.is_64 = !!(control & PCI_MSI_FLAGS_64BIT);
	init.pci.can_mask = !!(control & PCI_MSI_FLAGS_MASKBIT);
	init.pci.mask_pos = init.pci.is_64 ? PCI_MSI_MASK_64 : PCI_MSI_MASK_32;
	init.pci.msi_mask = init.pci.can_mask ? 0xffffffffU : 0;
	msi_lock_descs(&dev->dev);
	ret = msi_add_msi_desc(&dev->dev, &init);
	if (!ret) {
		ret = msi_domain_alloc_irqs_descs_locked(x86_pci_msi_default_domain, &dev->dev, 1);
		if (ret)
			msi_free_msi_descs_range(&dev->dev, 0, 0xffff);
	}
	msi_unlock_descs(&dev->dev);
	if (ret)
		return ret < 0 ? ret : -ENOSPC;
	/* One vector, no INTx, MSI on. */
	u16 cmd;
	pci_read_config_word(dev, PCI_COMMAND, &cmd);
	pci_write_config_word(dev, PCI_COMMAND, cmd | PCI_COMMAND_INTX_DISABLE);
	control &= ~PCI_MSI_FLAGS_QSIZE;
	pci_write_config_word(dev, dev->msi_cap + PCI_MSI_FLAGS, control | PCI_MSI_FLAGS_ENABLE);
	dev->msi_enabled = true;
	dev->irq = msi_get_virq(&dev->dev, 0);
	return 1;
}

int pci_irq_vector(struct pci_dev *dev, unsigned int nr)
{
	if (!dev->msi_enabled)
		return -EINVAL;
	unsigned int irq = msi_get_virq(&dev->dev, nr);
	return irq ? (int)irq : -EINVAL;
}

void pci_free_irq_vectors(struct pci_dev *dev)
{
	if (!dev->msi_enabled)
		return;
	u16 control;
	pci_read_config_word(dev, dev->msi_cap + PCI_MSI_FLAGS, &control);
	pci_write_config_word(dev, dev->msi_cap + PCI_MSI_FLAGS, control & ~PCI_MSI_FLAGS_ENABLE);
	msi_lock_descs(&dev->dev);
	msi_domain_free_irqs_descs_locked(x86_pci_msi_default_domain, &dev->dev);
	msi_free_msi_descs_range(&dev->dev, 0, 0xffff);
	msi_unlock_descs(&dev->dev);
	dev->msi_enabled = false;
	dev->irq = 0;
}
