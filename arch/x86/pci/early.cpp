// SPDX-License-Identifier: GPL-2.0
/*
 * Type-1 configuration access for start-up code: the address goes to port
 * 0xcf8, the data comes through the four ports from 0xcfc, so byte and word
 * accesses reach their own lanes without touching the rest of the dword.
 */
#include <tarvo/kernel.h>
#include <asm/io.h>
#include <asm/pci-direct.h>

static u32 conf1_address(u8 bus, u8 slot, u8 func, u8 offset)
{
	return 0x80000000U | ((u32)bus << 16) | ((u32)(slot & 0x1f) << 11) | ((u32)(func & 7) << 8) |
	       (offset & 0xfc);
}

static u32 conf1_read(u8 bus, u8 slot, u8 func, u8 offset, int len)
{
	outl(conf1_address(bus, slot, func, offset), 0xcf8);
	switch (len) {
	case 1: return inb(0xcfc + (offset & 3));
	case 2: return inw(0xcfc + (offset & 2));
	default: return inl(0xcfc);
	}
}

static void conf1_write(u8 bus, u8 slot, u8 func, u8 offset, int len, u32 val)
{
	outl(conf1_address(bus, slot, func, offset), 0xcf8);
	switch (len) {
	case 1: outb(val, 0xcfc + (offset & 3)); break;
	case 2: outw(val, 0xcfc + (offset & 2)); break;
	default: outl(val, 0xcfc); break;
	}
}

const struct early_pci_conf_ops early_conf1_ops = { conf1_read, conf1_write };
const struct early_pci_conf_ops *early_pci_conf = &early_conf1_ops;

u32 read_pci_config(u8 bus, u8 slot, u8 func, u8 offset)
{
	return early_pci_conf->read(bus, slot, func, offset, 4);
}

u8 read_pci_config_byte(u8 bus, u8 slot, u8 func, u8 offset)
{
	return early_pci_conf->read(bus, slot, func, offset, 1);
}

u16 read_pci_config_16(u8 bus, u8 slot, u8 func, u8 offset)
{
	return early_pci_conf->read(bus, slot, func, offset, 2);
}

void write_pci_config(u8 bus, u8 slot, u8 func, u8 offset, u32 val)
{
	early_pci_conf->write(bus, slot, func, offset, 4, val);
}

void write_pci_config_byte(u8 bus, u8 slot, u8 func, u8 offset, u8 val)
{
	early_pci_conf->write(bus, slot, func, offset, 1, val);
}

void write_pci_config_16(u8 bus, u8 slot, u8 func, u8 offset, u16 val)
{
	early_pci_conf->write(bus, slot, func, offset, 2, val);
}

/* The machines this runs on decode type-1 accesses; no other method exists yet. */
int early_pci_allowed(void)
{
	return 1;
}
