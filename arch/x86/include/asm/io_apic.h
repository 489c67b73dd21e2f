/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* IO-APICs: registration from the firmware tables, GSI mapping, set-up. */
#include <tarvo/types.h>

struct irq_alloc_info;
struct irq_domain_ops;

#define MAX_IO_APICS 128
#define MAX_IRQ_SOURCES 1024
#define MAX_MP_BUSSES 256

/* Interrupt source records of the firmware (MP table layout). */
struct mpc_intsrc {
	u8 type;
	u8 irqtype;
	u16 irqflag;
	u8 srcbus;
	u8 srcbusirq;
	u8 dstapic;
	u8 dstirq;
};
enum mp_irq_source_types { mp_INT = 0, mp_NMI = 1, mp_SMI = 2, mp_ExtINT = 3 };
#define MP_INTSRC 3
#define MP_IRQPOL_DEFAULT 0x0
#define MP_IRQPOL_ACTIVE_HIGH 0x1
#define MP_IRQPOL_RESERVED 0x2
#define MP_IRQPOL_ACTIVE_LOW 0x3
#define MP_IRQPOL_MASK 0x3
#define MP_IRQTRIG_DEFAULT 0x0
#define MP_IRQTRIG_EDGE 0x4
#define MP_IRQTRIG_RESERVED 0x8
#define MP_IRQTRIG_LEVEL 0xc
#define MP_IRQTRIG_MASK 0xc
#define MP_APIC_ALL 0xff

enum ioapic_domain_type {
	IOAPIC_DOMAIN_INVALID,
	IOAPIC_DOMAIN_LEGACY,
	IOAPIC_DOMAIN_STRICT,
	IOAPIC_DOMAIN_DYNAMIC,
};

struct ioapic_domain_cfg {
	enum ioapic_domain_type type;
	const struct irq_domain_ops *ops;
	void *dev;
};

extern int nr_ioapics;
extern u32 gsi_top;
extern struct mpc_intsrc mp_irqs[MAX_IRQ_SOURCES];
extern int mp_irq_entries;
extern unsigned long mp_bus_not_pci[];
extern bool skip_ioapic_setup;
extern int noioapicquirk;
extern int noioapicreroute;
extern bool no_timer_check;
extern const struct irq_domain_ops mp_ioapic_irqdomain_ops;
extern int ioapic_initialized;

unsigned long *io_apic_irqs_bits(void);
int mp_register_ioapic(int id, u32 address, u32 gsi_base, struct ioapic_domain_cfg *cfg);
int mp_unregister_ioapic(u32 gsi_base);
int mp_find_ioapic(u32 gsi);
int mp_find_ioapic_pin(int ioapic, u32 gsi);
int mp_map_gsi_to_irq(u32 gsi, unsigned int flags, struct irq_alloc_info *info);
void mp_unmap_irq(int irq);
void mp_save_irq(struct mpc_intsrc *m);
int mpc_ioapic_id(int ioapic);
unsigned int mpc_ioapic_addr(int ioapic);
void setup_IO_APIC(void);
void enable_IO_APIC(void);
void clear_IO_APIC(void);
int arch_early_ioapic_init(void);
int save_ioapic_entries(void);
void mask_ioapic_entries(void);
int restore_ioapic_entries(void);
void print_IO_APICs(void);
void restore_boot_irq_mode(void);
void native_restore_boot_irq_mode(void);
int __acpi_get_override_irq(u32 gsi, bool *is_level, bool *active_low);
int acpi_get_override_irq(u32 gsi, int *is_level, int *active_low);
void ioapic_set_alloc_attr(struct irq_alloc_info *info, int node, int trigger, int polarity);
#define IOAPIC_MAP_ALLOC 0x1
#define IOAPIC_MAP_CHECK 0x2
void timer_check_claim_irq0(void);
void timer_check_release_irq0(void);
