// SPDX-License-Identifier: GPL-2.0
/*
 * The x86 PCI-MSI domain on the vector domain, and the retargeting of an
 * MSI that changes vector and destination at once.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/msi.h>
#include <tarvo/pci.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/x86_init.h>
#include <asm/irq_remapping.h>
#include <tarvo/mutex.h>

struct irq_domain *x86_pci_msi_default_domain;

static void irq_msi_update_msg(struct irq_data *irqd, struct irq_cfg *cfg)
{
	struct msi_msg msg[2] = {};
	__irq_msi_compose_msg(cfg, msg, false);
	irqd->chip->irq_write_msi_msg(irqd, msg);
}

static int msi_set_affinity(struct irq_data *irqd, const struct cpumask *mask, bool force)
{
	struct irq_cfg old_cfg, *cfg = irqd_cfg(irqd);
	struct irq_data *parent = irqd->parent_data;
	unsigned int cpu = cpumask_first(irq_data_get_effective_affinity_mask(irqd));
	old_cfg = *cfg;
	int ret = parent->chip->irq_set_affinity(parent, mask, force);
	if (ret < 0 || ret == IRQ_SET_MASK_OK_DONE)
		return ret;
	if (!irqd_can_reserve(irqd) || cfg->vector == old_cfg.vector ||
	    old_cfg.vector == MANAGED_IRQ_SHUTDOWN_VECTOR || !irqd_is_started(irqd) ||
	    cfg->dest_apicid == old_cfg.dest_apicid) {
		irq_msi_update_msg(irqd, cfg);
		return ret;
	}
	if (WARN_ON_ONCE(cpu != (unsigned)smp_processor_id())) {
		irq_msi_update_msg(irqd, cfg);
		return ret;
	}
	/* New vector on the old processor first, then the new destination:
	 * the device never sees a half-updated pair. */
	lock_vector_lock();
	struct irq_desc **slot = &vector_irq_of[cpu][cfg->vector];
	if (!*slot || *slot == VECTOR_SHUTDOWN)
		*slot = VECTOR_RETRIGGERED;
	old_cfg.vector = cfg->vector;
	irq_msi_update_msg(irqd, &old_cfg);
	irq_msi_update_msg(irqd, cfg);
	unlock_vector_lock();
	if (lapic_vector_set_in_irr(cfg->vector))
		irq_chip_retrigger_hierarchy(irqd);
	return ret;
}

static int pci_msi_prepare(struct irq_domain *domain, struct device *dev, int nvec, msi_alloc_info_t *arg)
{
	init_irq_alloc_info(arg, nullptr);
	arg->type = X86_IRQ_ALLOC_TYPE_PCI_MSI;
	arg->flags |= X86_IRQ_ALLOC_CONTIGUOUS_VECTORS;
	return 0;
}

static struct msi_domain_ops pci_msi_domain_ops = {
	.msi_prepare = pci_msi_prepare,
};

static struct irq_chip pci_msi_controller = {
	.name = "PCI-MSI",
	.irq_ack = irq_chip_ack_parent,
	.irq_mask = pci_msi_mask_irq,
	.irq_unmask = pci_msi_unmask_irq,
	.irq_set_affinity = msi_set_affinity,
	.irq_retrigger = irq_chip_retrigger_hierarchy,
	.irq_write_msi_msg = pci_msi_domain_write_msg,
	.flags = IRQCHIP_SKIP_SET_WAKE | IRQCHIP_AFFINITY_PRE_STARTUP | IRQCHIP_ONESHOT_SAFE,
};

static struct msi_domain_info pci_msi_domain_info = {
	.flags = MSI_FLAG_USE_DEF_DOM_OPS | MSI_FLAG_USE_DEF_CHIP_OPS | MSI_FLAG_PCI_MSIX | MSI_FLAG_ACTIVATE_EARLY |
		 MSI_FLAG_MUST_REACTIVATE,
	.ops = &pci_msi_domain_ops,
	.chip = &pci_msi_controller,
	.handler = handle_edge_irq,
	.handler_name = "edge",
};

struct irq_domain *native_create_pci_msi_domain(void)
{
	if (disable_apic)
		return nullptr;
	struct fwnode_handle *fn = irq_domain_alloc_named_fwnode("PCI-MSI");
	if (!fn)
		return nullptr;
	struct irq_domain *d = msi_create_irq_domain(fn, &pci_msi_domain_info, x86_vector_domain);
	if (!d) {
		irq_domain_free_fwnode(fn);
		pr_warn("Failed to initialize PCI-MSI irqdomain.\n");
		return nullptr;
	}
	irq_domain_update_bus_token(d, DOMAIN_BUS_PCI_MSI);
	return d;
}

void __init x86_create_pci_msi_domain(void)
{
	x86_pci_msi_default_domain = x86_init.irqs.create_pci_msi_domain();
}

/*
 * A PCI-MSI domain stacked on an interrupt-remapping domain, one per
 * remapping unit: the remapping level composes and programs the message.
 */
static struct msi_domain_ops pci_msi_ir_domain_ops = {
	.msi_prepare = pci_msi_prepare,
};

static struct irq_chip pci_msi_ir_controller = {
	.name = "IR-PCI-MSI",
	.irq_ack = irq_chip_ack_parent,
	.irq_mask = pci_msi_mask_irq,
	.irq_unmask = pci_msi_unmask_irq,
	.irq_retrigger = irq_chip_retrigger_hierarchy,
	.flags = IRQCHIP_SKIP_SET_WAKE | IRQCHIP_AFFINITY_PRE_STARTUP,
};

static struct msi_domain_info pci_msi_ir_domain_info = {
	.flags = MSI_FLAG_USE_DEF_DOM_OPS | MSI_FLAG_USE_DEF_CHIP_OPS | MSI_FLAG_MULTI_PCI_MSI | MSI_FLAG_PCI_MSIX,
	.ops = &pci_msi_ir_domain_ops,
	.chip = &pci_msi_ir_controller,
	.handler = handle_edge_irq,
	.handler_name = "edge",
};

struct irq_domain *arch_create_remap_msi_irq_domain(struct irq_domain *parent, const char *name, int id)
{
	struct fwnode_handle *fn = irq_domain_alloc_named_id_fwnode(name, id);
	if (!fn)
		return nullptr;
	struct irq_domain *d = msi_create_irq_domain(fn, &pci_msi_ir_domain_info, parent);
	if (!d) {
		irq_domain_free_fwnode(fn);
		return nullptr;
	}
	irq_domain_update_bus_token(d, DOMAIN_BUS_PCI_MSI);
	return d;
}

/*
 * The fault-reporting interrupt of a DMA-remapping unit: an MSI straight on
 * the vector domain whose message goes into the unit's fault-event
 * registers. One domain serves every unit; it is made on first use.
 */
static int dmar_msi_init(struct irq_domain *domain, struct msi_domain_info *info, unsigned int virq,
			 irq_hw_number_t hwirq, msi_alloc_info_t *arg)
{
	irq_domain_set_info(domain, virq, arg->devid, info->chip, nullptr, handle_edge_irq, arg->data, "edge");
	return 0;
}

static void dmar_msi_compose_msg(struct irq_data *data, struct msi_msg *msg)
{
	__irq_msi_compose_msg(irqd_cfg(data), msg, true);
}

static void dmar_msi_write_msg(struct irq_data *data, struct msi_msg *msg)
{
	dmar_msi_write(data->irq, msg);
}

static struct msi_domain_ops dmar_msi_domain_ops = {
	.msi_init = dmar_msi_init,
};

static struct irq_chip dmar_msi_controller = {
	.name = "DMAR-MSI",
	.irq_ack = irq_chip_ack_parent,
	.irq_mask = dmar_msi_mask,
	.irq_unmask = dmar_msi_unmask,
	.irq_set_affinity = msi_domain_set_affinity,
	.irq_retrigger = irq_chip_retrigger_hierarchy,
	.irq_compose_msi_msg = dmar_msi_compose_msg,
	.irq_write_msi_msg = dmar_msi_write_msg,
	.flags = IRQCHIP_SKIP_SET_WAKE | IRQCHIP_AFFINITY_PRE_STARTUP,
};

static struct msi_domain_info dmar_msi_domain_info = {
	.flags = MSI_FLAG_USE_DEF_DOM_OPS,
	.ops = &dmar_msi_domain_ops,
	.chip = &dmar_msi_controller,
};

static DEFINE_MUTEX(dmar_lock);
static struct irq_domain *dmar_domain;

static struct irq_domain *dmar_get_irq_domain(void)
{
	mutex_lock(&dmar_lock);
	if (!dmar_domain) {
		struct fwnode_handle *fn = irq_domain_alloc_named_fwnode("DMAR-MSI");
		if (fn) {
			dmar_domain = msi_create_irq_domain(fn, &dmar_msi_domain_info, x86_vector_domain);
			if (!dmar_domain)
				irq_domain_free_fwnode(fn);
		}
	}
	struct irq_domain *d = dmar_domain;
	mutex_unlock(&dmar_lock);
	return d;
}

int dmar_alloc_hwirq(int id, int node, void *arg)
{
	struct irq_domain *domain = dmar_get_irq_domain();
	struct irq_alloc_info info;

	if (!domain)
		return -1;
	init_irq_alloc_info(&info, nullptr);
	info.type = X86_IRQ_ALLOC_TYPE_DMAR;
	info.devid = id;
	info.hwirq = id;
	info.data = arg;
	return __irq_domain_alloc_irqs(domain, -1, 1, node, &info, false, nullptr);
}

void dmar_free_hwirq(int irq)
{
	irq_domain_free_irqs(irq, 1);
}
