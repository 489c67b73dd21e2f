// SPDX-License-Identifier: GPL-2.0
/*
 * Interrupt remapping: the switch between the APIC code and a remapping
 * unit's driver. No unit is registered on a machine without an IOMMU, so
 * preparation fails with -ENODEV and the APIC code keeps direct delivery;
 * every other step is then a no-op.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/irq.h>
#include <tarvo/msi.h>
#include <asm/irq_remapping.h>

int irq_remapping_enabled;
int disable_irq_remap;
static const struct irq_remap_ops *remap_ops;

int irq_remapping_register_ops(const struct irq_remap_ops *ops)
{
	if (remap_ops)
		return -EBUSY;
	remap_ops = ops;
	return 0;
}

int irq_remapping_prepare(void)
{
	if (disable_irq_remap || !remap_ops || !remap_ops->prepare)
		return -ENODEV;
	int ret = remap_ops->prepare();
	if (ret)
		remap_ops = nullptr;
	return ret;
}

int irq_remapping_enable(void)
{
	if (!remap_ops || !remap_ops->enable)
		return -ENODEV;
	int ret = remap_ops->enable();
	if (ret >= 0) {
		irq_remapping_enabled = 1;
		pr_info("Enabled IRQ remapping in %s mode\n", ret == IRQ_REMAP_X2APIC_MODE ? "x2apic" : "xapic");
	}
	return ret;
}

void irq_remapping_disable(void)
{
	if (irq_remapping_enabled && remap_ops && remap_ops->disable)
		remap_ops->disable();
}

int irq_remapping_reenable(int mode)
{
	if (irq_remapping_enabled && remap_ops && remap_ops->reenable)
		return remap_ops->reenable(mode);
	return 0;
}

int irq_remap_enable_fault_handling(void)
{
	if (!irq_remapping_enabled || !remap_ops || !remap_ops->enable_faulting)
		return 0;
	return remap_ops->enable_faulting();
}

/* The remapping domain an allocation goes through; none without a unit. */
struct irq_domain *irq_remapping_get_irq_domain(struct irq_alloc_info *info)
{
	return nullptr;
}

static int __init setup_nointremap(char *str)
{
	disable_irq_remap = 1;
	return 0;
}
early_param("nointremap", setup_nointremap);

/* Fault-event registers of the unit that owns a fault interrupt: the
 * unit's record is the interrupt's handler data. */
#define DMA_FECTL_IM (1U << 31)

static struct dmar_fault_regs *dmar_regs_of(struct irq_data *data)
{
	return (struct dmar_fault_regs *)data->common->handler_data;
}

void dmar_msi_mask(struct irq_data *data)
{
	struct dmar_fault_regs *r = dmar_regs_of(data);
	*r->fectl = DMA_FECTL_IM;
	(void)*r->fectl;
}

void dmar_msi_unmask(struct irq_data *data)
{
	struct dmar_fault_regs *r = dmar_regs_of(data);
	*r->fectl = 0;
	(void)*r->fectl;
}

void dmar_msi_write(int irq, struct msi_msg *msg)
{
	struct irq_data *data = irq_get_irq_data(irq);
	struct dmar_fault_regs *r = dmar_regs_of(data);
	*r->fedata = msg->data;
	*r->feaddr = msg->address_lo;
	*r->feuaddr = msg->address_hi;
}
