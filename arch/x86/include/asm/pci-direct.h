/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * PCI configuration access before the PCI core exists: type-1 accesses
 * through ports 0xcf8/0xcfc, addressed by bus, slot and function.
 */
#include <tarvo/types.h>

/* How configuration space is reached; one instance per access method. */
struct early_pci_conf_ops {
	u32 (*read)(u8 bus, u8 slot, u8 func, u8 offset, int len);
	void (*write)(u8 bus, u8 slot, u8 func, u8 offset, int len, u32 val);
};

extern const struct early_pci_conf_ops early_conf1_ops;
/* The method in use; the port-based one unless replaced. */
extern const struct early_pci_conf_ops *early_pci_conf;

u32 read_pci_config(u8 bus, u8 slot, u8 func, u8 offset);
u8 read_pci_config_byte(u8 bus, u8 slot, u8 func, u8 offset);
u16 read_pci_config_16(u8 bus, u8 slot, u8 func, u8 offset);
void write_pci_config(u8 bus, u8 slot, u8 func, u8 offset, u32 val);
void write_pci_config_byte(u8 bus, u8 slot, u8 func, u8 offset, u8 val);
void write_pci_config_16(u8 bus, u8 slot, u8 func, u8 offset, u16 val);
int early_pci_allowed(void);

/* Chipset work-arounds applied while walking the buses at start-up. */
#define QFLAG_APPLY_ONCE 0x1
#define QFLAG_APPLIED 0x2
#define QFLAG_DONE (QFLAG_APPLY_ONCE | QFLAG_APPLIED)

struct chipset {
	u32 vendor;
	u32 device;
	u32 class_;
	u32 class_mask;
	u32 flags;
	void (*f)(int num, int slot, int func);
};

void early_quirks(void);
void early_pci_scan_bus(int bus);
/* The same walk over a table of the caller's, ended by a null handler. */
void early_pci_scan_bus_table(int bus, struct chipset *table);

extern struct resource intel_graphics_stolen_res;
