// SPDX-License-Identifier: GPL-2.0
/*
 * PCI configuration access through ports 0xcf8/0xcfc and the devices of
 * bus 0, at their least.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/spinlock.h>
#include <tarvo/pci.h>
#include <asm/io.h>

static DEFINE_RAW_SPINLOCK(pci_config_lock);

static inline void outl_port(u32 v, u16 port) { asm volatile("outl %0, %1" : : "a"(v), "Nd"(port)); }
static inline u32 inl_port(u16 port) { u32 v; asm volatile("inl %1, %0" : "=a"(v) : "Nd"(port)); return v; }

static u32 pci_conf1_address(u8 bus, u8 devfn, int reg)
{
	return 0x80000000U | ((u32)bus << 16) | ((u32)devfn << 8) | (reg & 0xfc);
}

u32 pci_read_config_dword_raw(u8 bus, u8 devfn, int where)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&pci_config_lock, flags);
	outl_port(pci_conf1_address(bus, devfn, where), 0xcf8);
	u32 v = inl_port(0xcfc);
	raw_spin_unlock_irqrestore(&pci_config_lock, flags);
	return v;
}

void pci_write_config_dword_raw(u8 bus, u8 devfn, int where, u32 val)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&pci_config_lock, flags);
	outl_port(pci_conf1_address(bus, devfn, where), 0xcf8);
	outl_port(val, 0xcfc);
	raw_spin_unlock_irqrestore(&pci_config_lock, flags);
}

int pci_read_config_dword(struct pci_dev *dev, int where, u32 *val)
{
	*val = pci_read_config_dword_raw(dev->bus, dev->devfn, where);
	return 0;
}

int pci_read_config_word(struct pci_dev *dev, int where, u16 *val)
{
	*val = pci_read_config_dword_raw(dev->bus, dev->devfn, where) >> ((where & 2) * 8);
	return 0;
}

int pci_read_config_byte(struct pci_dev *dev, int where, u8 *val)
{
	*val = pci_read_config_dword_raw(dev->bus, dev->devfn, where) >> ((where & 3) * 8);
	return 0;
}

int pci_write_config_dword(struct pci_dev *dev, int where, u32 val)
{
	pci_write_config_dword_raw(dev->bus, dev->devfn, where, val);
	return 0;
}

int pci_write_config_word(struct pci_dev *dev, int where, u16 val)
{
	u32 v = pci_read_config_dword_raw(dev->bus, dev->devfn, where);
	int shift = (where & 2) * 8;
	v = (v & ~(0xffffU << shift)) | ((u32)val << shift);
	pci_write_config_dword_raw(dev->bus, dev->devfn, where, v);
	return 0;
}

/* Size the standard BARs with decoding off, as the PCI core does at discovery. */
static void pci_read_bases(struct pci_dev *dev)
{
	u16 cmd;
	pci_read_config_word(dev, PCI_COMMAND, &cmd);
	pci_write_config_word(dev, PCI_COMMAND, cmd & ~(PCI_COMMAND_IO | PCI_COMMAND_MEMORY));
	for (int bar = 0; bar < PCI_STD_NUM_BARS; bar++) {
		int reg = PCI_BASE_ADDRESS_0 + 4 * bar;
		u32 orig = pci_read_config_dword_raw(dev->bus, dev->devfn, reg);
		pci_write_config_dword_raw(dev->bus, dev->devfn, reg, ~0U);
		u32 mask = pci_read_config_dword_raw(dev->bus, dev->devfn, reg);
		pci_write_config_dword_raw(dev->bus, dev->devfn, reg, orig);
		struct resource *res = &dev->resource[bar];
		if (!mask || mask == ~0U)
			continue;
		res->name = dev->name;
		if (orig & PCI_BASE_ADDRESS_SPACE_IO) {
			u32 size = ~(mask & PCI_BASE_ADDRESS_IO_MASK & 0xffff) + 1;
			res->start = orig & PCI_BASE_ADDRESS_IO_MASK;
			res->end = res->start + (size & 0xffff) - 1;
			res->flags = IORESOURCE_IO;
			continue;
		}
		u64 base = orig & PCI_BASE_ADDRESS_MEM_MASK;
		u64 sz_mask = 0xffffffff00000000ULL | (mask & PCI_BASE_ADDRESS_MEM_MASK);
		res->flags = IORESOURCE_MEM | (orig & PCI_BASE_ADDRESS_MEM_PREFETCH ? IORESOURCE_PREFETCH : 0);
		if ((orig & 0x6) == PCI_BASE_ADDRESS_MEM_TYPE_64 && bar + 1 < PCI_STD_NUM_BARS) {
			u32 orig_hi = pci_read_config_dword_raw(dev->bus, dev->devfn, reg + 4);
			pci_write_config_dword_raw(dev->bus, dev->devfn, reg + 4, ~0U);
			u32 mask_hi = pci_read_config_dword_raw(dev->bus, dev->devfn, reg + 4);
			pci_write_config_dword_raw(dev->bus, dev->devfn, reg + 4, orig_hi);
			base |= (u64)orig_hi << 32;
			sz_mask = ((u64)mask_hi << 32) | (mask & PCI_BASE_ADDRESS_MEM_MASK);
			res->flags |= IORESOURCE_MEM_64;
			bar++;
		}
		res->start = base;
		res->end = base + (~sz_mask + 1) - 1;
	}
	pci_write_config_word(dev, PCI_COMMAND, cmd);
}

struct pci_dev *pci_get_device(unsigned int vendor, unsigned int device, struct pci_dev *from)
{
	for (unsigned int devfn = from ? from->devfn + 1 : 0; devfn < 256; devfn++) {
		u32 id = pci_read_config_dword_raw(0, devfn, PCI_VENDOR_ID);
		if ((id & 0xffff) == 0xffff || (id & 0xffff) != vendor || (id >> 16) != device)
			continue;
		struct pci_dev *dev = (struct pci_dev *)kzalloc(sizeof(*dev), GFP_KERNEL);
		if (!dev)
			return nullptr;
		dev->bus = 0;
		dev->devfn = devfn;
		dev->vendor = vendor;
		dev->device = device;
		snprintf(dev->name, sizeof(dev->name), "0000:00:%02x.%d", devfn >> 3, devfn & 7);
		dev->dev.init_name = dev->name;
		u32 bar = pci_read_config_dword_raw(0, devfn, PCI_BASE_ADDRESS_0);
		dev->bar0 = bar & PCI_BASE_ADDRESS_MEM_MASK;
		if ((bar & 0x6) == 0x4)
			dev->bar0 |= (u64)pci_read_config_dword_raw(0, devfn, PCI_BASE_ADDRESS_0 + 4) << 32;
		dev->msi_cap = pci_find_capability(dev, PCI_CAP_ID_MSI);
		pci_read_bases(dev);
		return dev;
	}
	return nullptr;
}

int pci_find_capability(struct pci_dev *dev, int cap)
{
	u16 status;
	pci_read_config_word(dev, PCI_STATUS, &status);
	if (!(status & PCI_STATUS_CAP_LIST))
		return 0;
	u8 pos;
	pci_read_config_byte(dev, PCI_CAPABILITY_LIST, &pos);
	for (int ttl = 48; ttl-- && pos >= 0x40;) {
		pos &= ~3;
		u32 ent = pci_read_config_dword_raw(dev->bus, dev->devfn, pos);
		if ((ent & 0xff) == (u32)cap)
			return pos;
		pos = (ent >> 8) & 0xff;
	}
	return 0;
}

int pci_enable_device_mem(struct pci_dev *dev)
{
	u16 cmd;
	pci_read_config_word(dev, PCI_COMMAND, &cmd);
	pci_write_config_word(dev, PCI_COMMAND, cmd | PCI_COMMAND_MEMORY);
	return 0;
}

void pci_set_master(struct pci_dev *dev)
{
	u16 cmd;
	pci_read_config_word(dev, PCI_COMMAND, &cmd);
	pci_write_config_word(dev, PCI_COMMAND, cmd | PCI_COMMAND_MASTER);
}

void __iomem *pci_iomap_bar0(struct pci_dev *dev)
{
	return dev->bar0 ? ioremap(dev->bar0, 0x1000) : nullptr;
}
