/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Message-signalled interrupts: descriptors and their domains. */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/mutex.h>
#include <tarvo/xarray.h>
#include <tarvo/irqdomain.h>

struct device;
struct pci_dev;

struct msi_msg {
	u32 address_lo;
	u32 address_hi;
	u32 data;
};

struct pci_msi_desc {
	u32 msi_mask;
	u8 multi_cap;
	u8 multi_enable;
	u8 is_msix;
	u8 is_64;
	u8 is_virtual;
	u8 can_mask;
	u8 mask_pos;
};

struct msi_desc {
	unsigned int irq;
	unsigned int nvec_used;
	struct device *dev;
	struct msi_msg msg;
	struct irq_affinity_desc *affinity;
	unsigned int msi_index;
	struct pci_msi_desc pci;
};

/* Per-device MSI data: the descriptor store and its lock. */
struct msi_device_data {
	unsigned long properties;
	struct mutex mutex;
	struct xarray __store;
	unsigned long __iter_idx;
	struct irq_domain *domain;
};

enum msi_desc_filter { MSI_DESC_ALL, MSI_DESC_NOTASSOCIATED, MSI_DESC_ASSOCIATED };

struct msi_domain_info;
typedef struct irq_alloc_info msi_alloc_info_t;

struct msi_domain_ops {
	irq_hw_number_t (*get_hwirq)(struct msi_domain_info *info, msi_alloc_info_t *arg);
	int (*msi_init)(struct irq_domain *domain, struct msi_domain_info *info, unsigned int virq,
			irq_hw_number_t hwirq, msi_alloc_info_t *arg);
	void (*msi_free)(struct irq_domain *domain, struct msi_domain_info *info, unsigned int virq);
	int (*msi_prepare)(struct irq_domain *domain, struct device *dev, int nvec, msi_alloc_info_t *arg);
	void (*set_desc)(msi_alloc_info_t *arg, struct msi_desc *desc);
};

enum {
	MSI_FLAG_USE_DEF_DOM_OPS = 1 << 0,
	MSI_FLAG_USE_DEF_CHIP_OPS = 1 << 1,
	MSI_FLAG_MULTI_PCI_MSI = 1 << 2,
	MSI_FLAG_PCI_MSIX = 1 << 3,
	MSI_FLAG_ACTIVATE_EARLY = 1 << 4,
	MSI_FLAG_MUST_REACTIVATE = 1 << 5,
	MSI_FLAG_LEVEL_CAPABLE = 1 << 6,
	MSI_FLAG_DEV_SYSFS = 1 << 7,
	MSI_FLAG_ALLOC_SIMPLE_MSI_DESCS = 1 << 9,
	MSI_FLAG_FREE_MSI_DESCS = 1 << 10,
};

struct msi_domain_info {
	u32 flags;
	enum irq_domain_bus_token bus_token;
	struct msi_domain_ops *ops;
	struct irq_chip *chip;
	void *chip_data;
	irq_flow_handler_t handler;
	void *handler_data;
	const char *handler_name;
	void *data;
};

int msi_setup_device_data(struct device *dev);
int msi_add_msi_desc(struct device *dev, struct msi_desc *init_desc);
void msi_free_msi_descs_range(struct device *dev, unsigned int first_index, unsigned int last_index);
struct msi_desc *msi_first_desc(struct device *dev, enum msi_desc_filter filter);
struct msi_desc *msi_next_desc(struct device *dev, enum msi_desc_filter filter);
#define msi_for_each_desc(desc, dev, filter) \
	for ((desc) = msi_first_desc((dev), (filter)); (desc); (desc) = msi_next_desc((dev), (filter)))
unsigned int msi_get_virq(struct device *dev, unsigned int index);
void msi_lock_descs(struct device *dev);
void msi_unlock_descs(struct device *dev);

struct irq_domain *msi_create_irq_domain(struct fwnode_handle *fwnode, struct msi_domain_info *info,
					 struct irq_domain *parent);
int msi_domain_alloc_irqs_descs_locked(struct irq_domain *domain, struct device *dev, int nvec);

int msi_domain_set_affinity(struct irq_data *data, const struct cpumask *mask, bool force);
void __get_cached_msi_msg(struct msi_desc *entry, struct msi_msg *msg);
void get_cached_msi_msg(unsigned int irq, struct msi_msg *msg);
void msi_domain_free_irqs_descs_locked(struct irq_domain *domain, struct device *dev);
int __msi_domain_alloc_irqs(struct irq_domain *domain, struct device *dev, int nvec);
void __msi_domain_free_irqs(struct irq_domain *domain, struct device *dev);
