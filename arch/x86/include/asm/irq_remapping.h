/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Interrupt remapping as the APIC and MSI code see it. Remapping units
 * register a table of operations; without one every step reports that no
 * remapping is available and interrupts go straight to the vector domain.
 */
#pragma once
#include <tarvo/types.h>

struct irq_domain;
struct irq_alloc_info;
struct irq_data;
struct msi_msg;

enum { IRQ_REMAP_XAPIC_MODE = 0, IRQ_REMAP_X2APIC_MODE = 1 };

/* What a remapping unit driver provides. */
struct irq_remap_ops {
	int capability;
	int (*prepare)(void);
	int (*enable)(void);
	void (*disable)(void);
	int (*reenable)(int mode);
	int (*enable_faulting)(void);
};

/* A DMA-remapping unit's fault-event registers, as its fault interrupt
 * programs them (control, data, address low, address high). */
struct dmar_fault_regs {
	volatile u32 *fectl, *fedata, *feaddr, *feuaddr;
};

extern int irq_remapping_enabled;
extern int disable_irq_remap;

int irq_remapping_register_ops(const struct irq_remap_ops *ops);
[[nodiscard]] int irq_remapping_prepare(void);
[[nodiscard]] int irq_remapping_enable(void);
void irq_remapping_disable(void);
int irq_remapping_reenable(int mode);
int irq_remap_enable_fault_handling(void);
struct irq_domain *irq_remapping_get_irq_domain(struct irq_alloc_info *info);

/* The fault-reporting MSI of a DMA-remapping unit. */
void dmar_msi_mask(struct irq_data *data);
void dmar_msi_unmask(struct irq_data *data);
void dmar_msi_write(int irq, struct msi_msg *msg);
int dmar_alloc_hwirq(int id, int node, void *arg);
void dmar_free_hwirq(int irq);
struct irq_domain *arch_create_remap_msi_irq_domain(struct irq_domain *parent, const char *name, int id);
