/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * PCI, at its least: configuration access through the legacy ports, the
 * devices of bus 0, their memory BARs and message-signalled interrupts.
 * The PCI core grows this.
 */
#include <tarvo/types.h>
#include <tarvo/device.h>
#include <tarvo/ioport.h>

#define PCI_VENDOR_ID 0x00
#define PCI_DEVICE_ID 0x02
#define PCI_COMMAND 0x04
#define PCI_COMMAND_MEMORY 0x2
#define PCI_COMMAND_MASTER 0x4
#define PCI_COMMAND_INTX_DISABLE 0x400
#define PCI_STATUS 0x06
#define PCI_STATUS_CAP_LIST 0x10
#define PCI_HEADER_TYPE 0x0e
#define PCI_BASE_ADDRESS_0 0x10
#define PCI_BASE_ADDRESS_MEM_MASK (~0x0fUL)
#define PCI_BASE_ADDRESS_SPACE_IO 0x01
#define PCI_BASE_ADDRESS_MEM_TYPE_64 0x04
#define PCI_BASE_ADDRESS_MEM_PREFETCH 0x08
#define PCI_BASE_ADDRESS_IO_MASK (~0x03UL)
#define PCI_COMMAND_IO 0x1
#define PCI_STD_NUM_BARS 6
#define PCI_CAPABILITY_LIST 0x34
#define PCI_CAP_ID_MSI 0x05
#define PCI_MSI_FLAGS 2
#define PCI_MSI_FLAGS_ENABLE 0x0001
#define PCI_MSI_FLAGS_QMASK 0x000e
#define PCI_MSI_FLAGS_QSIZE 0x0070
#define PCI_MSI_FLAGS_64BIT 0x0080
#define PCI_MSI_FLAGS_MASKBIT 0x0100
#define PCI_MSI_ADDRESS_LO 4
#define PCI_MSI_ADDRESS_HI 8
#define PCI_MSI_DATA_32 8
#define PCI_MSI_DATA_64 12
#define PCI_MSI_MASK_32 12
#define PCI_MSI_MASK_64 16
#define PCI_DEVFN(slot, func) ((((slot) & 0x1f) << 3) | ((func) & 0x07))
#define PCI_IRQ_MSI (1 << 1)

/* One entry of a driver's table of the devices it handles; a zero vendor ends the table. */
struct pci_device_id {
	u32 vendor, device;
	u32 subvendor, subdevice;
	u32 class_, class_mask;
	unsigned long driver_data;
};

struct pci_driver {
	const char *name;
	const struct pci_device_id *id_table;
};

struct pci_dev {
	struct device dev;
	/* The driver bound to the device, if any. */
	struct pci_driver *driver;
	u8 bus;
	u8 devfn;
	u16 vendor;
	u16 device;
	u8 msi_cap;
	bool msi_enabled;
	unsigned int irq;
	u64 bar0;
	u64 bar0_size;
	char name[16];
	/* The standard BARs as sized at discovery; an empty one is all zero. */
	struct resource resource[PCI_STD_NUM_BARS];
};

#define pci_resource_start(dev, bar) ((dev)->resource[(bar)].start)
#define pci_resource_end(dev, bar) ((dev)->resource[(bar)].end)
#define pci_resource_flags(dev, bar) ((dev)->resource[(bar)].flags)
#define pci_resource_len(dev, bar) \
	(pci_resource_end((dev), (bar)) ? pci_resource_end((dev), (bar)) - pci_resource_start((dev), (bar)) + 1 : 0)

static inline struct pci_dev *to_pci_dev(struct device *dev)
{
	return (struct pci_dev *)((char *)dev - __builtin_offsetof(struct pci_dev, dev));
}

u32 pci_read_config_dword_raw(u8 bus, u8 devfn, int where);
void pci_write_config_dword_raw(u8 bus, u8 devfn, int where, u32 val);
int pci_read_config_dword(struct pci_dev *dev, int where, u32 *val);
int pci_read_config_word(struct pci_dev *dev, int where, u16 *val);
int pci_read_config_byte(struct pci_dev *dev, int where, u8 *val);
int pci_write_config_dword(struct pci_dev *dev, int where, u32 val);
int pci_write_config_word(struct pci_dev *dev, int where, u16 val);
/* The first device of bus 0 with these ids, or null. */
struct pci_dev *pci_get_device(unsigned int vendor, unsigned int device, struct pci_dev *from);

/* Claim a BAR's range under @name (0 or -EBUSY; an empty BAR always succeeds), and give it back. */
int pci_request_region(struct pci_dev *pdev, int bar, const char *name);
void pci_release_region(struct pci_dev *pdev, int bar);
/* The same for each standard BAR in @mask; a failed request gives back what it took. */
int pci_request_selected_regions(struct pci_dev *pdev, int mask, const char *name);
void pci_release_selected_regions(struct pci_dev *pdev, int mask);
int pci_request_regions(struct pci_dev *pdev, const char *name);
void pci_release_regions(struct pci_dev *pdev);
int pci_find_capability(struct pci_dev *dev, int cap);
int pci_enable_device_mem(struct pci_dev *dev);
void pci_set_master(struct pci_dev *dev);
void __iomem *pci_iomap_bar0(struct pci_dev *dev);
/* MSI: one vector here. */
int pci_alloc_irq_vectors(struct pci_dev *dev, unsigned int min_vecs, unsigned int max_vecs, unsigned int flags);
void pci_free_irq_vectors(struct pci_dev *dev);
int pci_irq_vector(struct pci_dev *dev, unsigned int nr);
/* The PCI-MSI domain's chip operations. */
struct irq_data;
struct msi_msg;
void pci_msi_mask_irq(struct irq_data *data);
void pci_msi_unmask_irq(struct irq_data *data);
void pci_msi_domain_write_msg(struct irq_data *irq_data, struct msi_msg *msg);
extern struct irq_domain *x86_pci_msi_default_domain;

/* Adapter ROMs left in the ISA hole by the firmware, found by the ids they name. */
void __iomem *pci_map_biosrom(struct pci_dev *pdev);
void pci_unmap_biosrom(void __iomem *image);
size_t pci_biosrom_size(struct pci_dev *pdev);
