// SPDX-License-Identifier: GPL-2.0
/*
 * IO-APICs: registration, the redirection entries, one interrupt domain
 * per IO-APIC stacked on the vector domain, the mapping of pins and GSIs
 * to interrupt numbers, boot set-up and the check that the timer
 * interrupt really arrives.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/bitmap.h>
#include <tarvo/list.h>
#include <tarvo/delay.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include <tarvo/msi.h>
#include <tarvo/syscore_ops.h>
#include <asm/page_types.h>
#include <asm/apic.h>
#include <asm/io_apic.h>
#include <asm/mpspec.h>
#include <asm/hw_irq.h>
#include <asm/i8259.h>
#include <asm/io.h>
#include <asm/processor.h>
#include <asm/irq.h>
#include <asm/x86_init.h>
#include "apic_msg.h"

#define for_each_ioapic(idx) for ((idx) = 0; (idx) < nr_ioapics; (idx)++) if (ioapics[idx].nr_registers)
#define for_each_pin(idx, pin) for ((pin) = 0; (pin) < ioapics[(idx)].nr_registers; (pin)++)

struct irq_pin_list {
	struct list_head list;
	int apic, pin;
};

struct mp_chip_data {
	struct list_head irq_2_pin;
	struct IO_APIC_route_entry entry;
	bool is_level;
	bool active_low;
	bool isa_irq;
	u32 count;
};

struct mp_ioapic_gsi {
	u32 gsi_base;
	u32 gsi_end;
};

static struct ioapic {
	int nr_registers;
	struct IO_APIC_route_entry *saved_registers;
	struct mpc_ioapic mp_config;
	struct mp_ioapic_gsi gsi_config;
	struct ioapic_domain_cfg irqdomain_cfg;
	struct irq_domain *irqdomain;
	void __iomem *base;
} ioapics[MAX_IO_APICS];

int nr_ioapics;
u32 gsi_top;
struct mpc_intsrc mp_irqs[MAX_IRQ_SOURCES];
int mp_irq_entries;
unsigned long mp_bus_not_pci[BITS_TO_LONGS(MAX_MP_BUSSES)];
bool skip_ioapic_setup;
int noioapicquirk;
int noioapicreroute;
bool no_timer_check;
int ioapic_initialized;
static int ioapic_dynirq_base;
static int disable_timer_pin_1;
int irq_mis_count;
static unsigned long io_apic_irqs;
static struct { int pin, apic; } ioapic_i8259 = { -1, -1 };
static DEFINE_RAW_SPINLOCK(ioapic_lock);
static DEFINE_MUTEX(ioapic_mutex);
extern struct irq_chip lapic_chip;

unsigned long *io_apic_irqs_bits(void)
{
	return &io_apic_irqs;
}

static bool IO_APIC_IRQ(unsigned int x)
{
	return x >= NR_IRQS_LEGACY || ((1UL << x) & io_apic_irqs);
}

int mpc_ioapic_id(int ioapic_idx) { return ioapics[ioapic_idx].mp_config.apicid; }
unsigned int mpc_ioapic_addr(int ioapic_idx) { return ioapics[ioapic_idx].mp_config.apicaddr; }
static struct mp_ioapic_gsi *mp_ioapic_gsi_routing(int ioapic_idx) { return &ioapics[ioapic_idx].gsi_config; }
static int mp_ioapic_pin_count(int ioapic) { return ioapics[ioapic].nr_registers; }
static u32 mp_pin_to_gsi(int ioapic, int pin) { return mp_ioapic_gsi_routing(ioapic)->gsi_base + pin; }
static bool mp_is_legacy_irq(int irq) { return irq >= 0 && irq < (int)nr_legacy_irqs(); }
static struct irq_domain *mp_ioapic_irqdomain(int ioapic) { return ioapics[ioapic].irqdomain; }

/* Register access: an index register and a data window. */
static unsigned int io_apic_read(unsigned int apic_idx, unsigned int reg)
{
	volatile u32 *base = (volatile u32 *)ioapics[apic_idx].base;
	base[0] = reg;
	return base[4];
}

static void io_apic_write(unsigned int apic_idx, unsigned int reg, unsigned int value)
{
	volatile u32 *base = (volatile u32 *)ioapics[apic_idx].base;
	base[0] = reg;
	base[4] = value;
}

static struct IO_APIC_route_entry __ioapic_read_entry(int apic_idx, int pin)
{
	struct IO_APIC_route_entry entry;
	entry.w1 = io_apic_read(apic_idx, 0x10 + 2 * pin);
	entry.w2 = io_apic_read(apic_idx, 0x11 + 2 * pin);
	return entry;
}

static struct IO_APIC_route_entry ioapic_read_entry(int apic_idx, int pin)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	struct IO_APIC_route_entry entry = __ioapic_read_entry(apic_idx, pin);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return entry;
}

static void __ioapic_write_entry(int apic_idx, int pin, struct IO_APIC_route_entry e)
{
	io_apic_write(apic_idx, 0x11 + 2 * pin, e.w2);
	io_apic_write(apic_idx, 0x10 + 2 * pin, e.w1);
}

static void ioapic_write_entry(int apic_idx, int pin, struct IO_APIC_route_entry e)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	__ioapic_write_entry(apic_idx, pin, e);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
}

static void ioapic_mask_entry(int apic_idx, int pin)
{
	struct IO_APIC_route_entry e = {};
	e.masked = true;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	io_apic_write(apic_idx, 0x10 + 2 * pin, e.w1);
	io_apic_write(apic_idx, 0x11 + 2 * pin, e.w2);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
}

/* Pin lists. */
static bool add_pin_to_irq_node(struct mp_chip_data *data, int node, int apic_idx, int pin)
{
	struct irq_pin_list *entry;
	list_for_each_entry(entry, &data->irq_2_pin, list)
		if (entry->apic == apic_idx && entry->pin == pin)
			return true;
	entry = (struct irq_pin_list *)kzalloc(sizeof(*entry), GFP_ATOMIC);
	if (!entry) {
		pr_err("Cannot allocate irq_pin_list (%d,%d,%d)\n", node, apic_idx, pin);
		return false;
	}
	entry->apic = apic_idx;
	entry->pin = pin;
	list_add_tail(&entry->list, &data->irq_2_pin);
	return true;
}

static void __remove_pin_from_irq(struct mp_chip_data *data, int apic_idx, int pin)
{
	struct irq_pin_list *tmp, *entry;
	list_for_each_entry_safe(entry, tmp, &data->irq_2_pin, list) {
		if (entry->apic == apic_idx && entry->pin == pin) {
			list_del(&entry->list);
			kfree(entry);
			return;
		}
	}
}

static void io_apic_modify_irq(struct mp_chip_data *data, bool masked)
{
	data->entry.masked = masked;
	struct irq_pin_list *entry;
	list_for_each_entry(entry, &data->irq_2_pin, list) {
		io_apic_write(entry->apic, 0x10 + 2 * entry->pin, data->entry.w1);
		if (masked)
			io_apic_read(entry->apic, 0x10 + 2 * entry->pin);	/* flush posted writes */
	}
}

static void mask_ioapic_irq(struct irq_data *irq_data)
{
	struct mp_chip_data *data = (struct mp_chip_data *)irq_data->chip_data;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	io_apic_modify_irq(data, true);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
}

static void unmask_ioapic_irq(struct irq_data *irq_data)
{
	struct mp_chip_data *data = (struct mp_chip_data *)irq_data->chip_data;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	io_apic_modify_irq(data, false);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
}

static void __eoi_ioapic_pin(int apic_idx, int pin, int vector)
{
	if (GET_APIC_VERSION(io_apic_read(apic_idx, 1)) >= 0x20) {
		volatile u32 *base = (volatile u32 *)ioapics[apic_idx].base;
		base[16] = vector;	/* the EOI register at 0x40 */
	} else {
		struct IO_APIC_route_entry entry, entry1;
		entry = entry1 = __ioapic_read_entry(apic_idx, pin);
		entry1.masked = true;
		entry1.is_level = false;
		__ioapic_write_entry(apic_idx, pin, entry1);
		__ioapic_write_entry(apic_idx, pin, entry);
	}
}

static void eoi_ioapic_pin(int vector, struct mp_chip_data *data)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	struct irq_pin_list *entry;
	list_for_each_entry(entry, &data->irq_2_pin, list)
		__eoi_ioapic_pin(entry->apic, entry->pin, vector);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
}

static bool io_apic_level_ack_pending(struct mp_chip_data *data)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	struct irq_pin_list *entry;
	list_for_each_entry(entry, &data->irq_2_pin, list) {
		if (io_apic_read(entry->apic, 0x10 + 2 * entry->pin) & (1 << 14)) {
			raw_spin_unlock_irqrestore(&ioapic_lock, flags);
			return true;
		}
	}
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return false;
}

static void ioapic_ack_level(struct irq_data *irq_data)
{
	struct irq_cfg *cfg = irqd_cfg(irq_data);
	irq_complete_move(cfg);
	bool masked = false;
	if (irqd_is_setaffinity_pending(irq_data)) {
		if (!irqd_irq_masked(irq_data))
			mask_ioapic_irq(irq_data);
		masked = true;
	}
	int i = cfg->vector;
	u32 v = apic_read(APIC_TMR + ((i & ~0x1f) >> 1));
	apic_eoi();
	if (!(v & (1 << (i & 0x1f)))) {
		__atomic_fetch_add(&irq_mis_count, 1, __ATOMIC_RELAXED);
		eoi_ioapic_pin(cfg->vector, (struct mp_chip_data *)irq_data->chip_data);
	}
	if (masked) {
		if (!io_apic_level_ack_pending((struct mp_chip_data *)irq_data->chip_data))
			irq_move_masked_irq(irq_data);
		if (!irqd_irq_masked(irq_data))
			unmask_ioapic_irq(irq_data);
	}
}

static void ioapic_configure_entry(struct irq_data *irqd)
{
	struct mp_chip_data *mpd = (struct mp_chip_data *)irqd->chip_data;
	struct msi_msg msg;
	irq_chip_compose_msi_msg(irqd, &msg);
	ioapic_setup_msg_from_msi(&mpd->entry, &msg);
	struct irq_pin_list *entry;
	list_for_each_entry(entry, &mpd->irq_2_pin, list)
		__ioapic_write_entry(entry->apic, entry->pin, mpd->entry);
}

static int ioapic_set_affinity(struct irq_data *irq_data, const struct cpumask *mask, bool force)
{
	struct irq_data *parent = irq_data->parent_data;
	int ret = parent->chip->irq_set_affinity(parent, mask, force);
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	if (ret >= 0 && ret != IRQ_SET_MASK_OK_DONE)
		ioapic_configure_entry(irq_data);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return ret;
}

static int ioapic_irq_get_chip_state(struct irq_data *irqd, enum irqchip_irq_state which, bool *state)
{
	if (which != IRQCHIP_STATE_ACTIVE)
		return -EINVAL;
	*state = false;
	struct mp_chip_data *mcd = (struct mp_chip_data *)irqd->chip_data;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	struct irq_pin_list *p;
	list_for_each_entry(p, &mcd->irq_2_pin, list) {
		struct IO_APIC_route_entry rentry = __ioapic_read_entry(p->apic, p->pin);
		if (rentry.irr && rentry.is_level) {
			*state = true;
			break;
		}
	}
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return 0;
}

static unsigned int startup_ioapic_irq(struct irq_data *data)
{
	int was_pending = 0, irq = data->irq;
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	if (irq < (int)nr_legacy_irqs()) {
		legacy_pic->mask(irq);
		if (legacy_pic->irq_pending(irq))
			was_pending = 1;
	}
	io_apic_modify_irq((struct mp_chip_data *)data->chip_data, false);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return was_pending;
}

static struct irq_chip ioapic_chip = {
	.name = "IO-APIC",
	.irq_startup = startup_ioapic_irq,
	.irq_ack = irq_chip_ack_parent,
	.irq_mask = mask_ioapic_irq,
	.irq_unmask = unmask_ioapic_irq,
	.irq_eoi = ioapic_ack_level,
	.irq_set_affinity = ioapic_set_affinity,
	.irq_retrigger = irq_chip_retrigger_hierarchy,
	.irq_get_irqchip_state = ioapic_irq_get_chip_state,
	.flags = IRQCHIP_SKIP_SET_WAKE | IRQCHIP_AFFINITY_PRE_STARTUP,
};

/* Clearing pins at start-up. */
static void clear_IO_APIC_pin(unsigned int apic_idx, unsigned int pin)
{
	struct IO_APIC_route_entry entry = ioapic_read_entry(apic_idx, pin);
	if (entry.delivery_mode == 2)	/* SMI */
		return;
	if (!entry.masked) {
		entry.masked = true;
		ioapic_write_entry(apic_idx, pin, entry);
		entry = ioapic_read_entry(apic_idx, pin);
	}
	if (entry.irr) {
		unsigned long flags;
		if (!entry.is_level) {
			entry.is_level = true;
			ioapic_write_entry(apic_idx, pin, entry);
		}
		raw_spin_lock_irqsave(&ioapic_lock, flags);
		__eoi_ioapic_pin(apic_idx, pin, entry.vector);
		raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	}
	ioapic_mask_entry(apic_idx, pin);
	entry = ioapic_read_entry(apic_idx, pin);
	if (entry.irr)
		pr_err("Unable to reset IRR for apic: %d, pin :%d\n", mpc_ioapic_id(apic_idx), pin);
}

void clear_IO_APIC(void)
{
	int apic_idx, pin;
	for_each_ioapic(apic_idx)
		for_each_pin(apic_idx, pin)
			clear_IO_APIC_pin(apic_idx, pin);
}

/* Firmware interrupt sources. */
static int find_irq_entry(int ioapic_idx, int pin, int type)
{
	for (int i = 0; i < mp_irq_entries; i++)
		if (mp_irqs[i].irqtype == type &&
		    (mp_irqs[i].dstapic == mpc_ioapic_id(ioapic_idx) || mp_irqs[i].dstapic == MP_APIC_ALL) &&
		    mp_irqs[i].dstirq == pin)
			return i;
	return -1;
}

static int find_isa_irq_pin(int irq, int type)
{
	for (int i = 0; i < mp_irq_entries; i++) {
		int lbus = mp_irqs[i].srcbus;
		if (test_bit(lbus, mp_bus_not_pci) && mp_irqs[i].irqtype == type && mp_irqs[i].srcbusirq == irq)
			return mp_irqs[i].dstirq;
	}
	return -1;
}

static int find_isa_irq_apic(int irq, int type)
{
	int i;
	for (i = 0; i < mp_irq_entries; i++) {
		int lbus = mp_irqs[i].srcbus;
		if (test_bit(lbus, mp_bus_not_pci) && mp_irqs[i].irqtype == type && mp_irqs[i].srcbusirq == irq)
			break;
	}
	if (i < mp_irq_entries) {
		int ioapic_idx;
		for_each_ioapic(ioapic_idx)
			if (mpc_ioapic_id(ioapic_idx) == mp_irqs[i].dstapic)
				return ioapic_idx;
	}
	return -1;
}

static bool irq_active_low(int idx)
{
	int bus = mp_irqs[idx].srcbus;
	switch (mp_irqs[idx].irqflag & MP_IRQPOL_MASK) {
	case MP_IRQPOL_DEFAULT:
		return !test_bit(bus, mp_bus_not_pci);
	case MP_IRQPOL_ACTIVE_HIGH:
		return false;
	case MP_IRQPOL_RESERVED:
		pr_warn("IOAPIC: Invalid polarity: 2, defaulting to low\n");
		[[fallthrough]];
	case MP_IRQPOL_ACTIVE_LOW:
	default:
		return true;
	}
}

static bool irq_is_level(int idx)
{
	int bus = mp_irqs[idx].srcbus;
	switch (mp_irqs[idx].irqflag & MP_IRQTRIG_MASK) {
	case MP_IRQTRIG_DEFAULT:
		return !test_bit(bus, mp_bus_not_pci);
	case MP_IRQTRIG_EDGE:
		return false;
	case MP_IRQTRIG_RESERVED:
		pr_warn("IOAPIC: Invalid trigger mode 2 defaulting to level\n");
		[[fallthrough]];
	case MP_IRQTRIG_LEVEL:
	default:
		return true;
	}
}

void mp_save_irq(struct mpc_intsrc *m)
{
	apic_printk(APIC_VERBOSE,
		    "Int: type %d, pol %d, trig %d, bus %02x, IRQ %02x, APIC ID %x, APIC INT %02x\n",
		    m->irqtype, m->irqflag & 3, (m->irqflag >> 2) & 3, m->srcbus, m->srcbusirq, m->dstapic,
		    m->dstirq);
	for (int i = 0; i < mp_irq_entries; i++)
		if (!memcmp(&mp_irqs[i], m, sizeof(*m)))
			return;
	memcpy(&mp_irqs[mp_irq_entries], m, sizeof(*m));
	if (++mp_irq_entries == MAX_IRQ_SOURCES)
		panic("Max # of irq sources exceeded!!\n");
}

int __acpi_get_override_irq(u32 gsi, bool *is_level, bool *active_low)
{
	if (skip_ioapic_setup)
		return -1;
	int ioapic = mp_find_ioapic(gsi);
	if (ioapic < 0)
		return -1;
	int pin = mp_find_ioapic_pin(ioapic, gsi);
	if (pin < 0)
		return -1;
	int idx = find_irq_entry(ioapic, pin, mp_INT);
	if (idx < 0)
		return -1;
	*is_level = irq_is_level(idx);
	*active_low = irq_active_low(idx);
	return 0;
}

int acpi_get_override_irq(u32 gsi, int *is_level, int *active_low)
{
	*is_level = *active_low = 0;
	bool l, a;
	int ret = __acpi_get_override_irq(gsi, &l, &a);
	if (!ret) {
		*is_level = l;
		*active_low = a;
	}
	return ret;
}

void ioapic_set_alloc_attr(struct irq_alloc_info *info, int node, int trigger, int polarity)
{
	init_irq_alloc_info(info, nullptr);
	info->type = X86_IRQ_ALLOC_TYPE_IOAPIC;
	info->ioapic.node = node;
	info->ioapic.is_level = trigger;
	info->ioapic.active_low = polarity;
	info->ioapic.valid = 1;
}

static void ioapic_copy_alloc_attr(struct irq_alloc_info *dst, struct irq_alloc_info *src, u32 gsi, int ioapic_idx,
				   int pin)
{
	copy_irq_alloc_info(dst, src);
	dst->type = X86_IRQ_ALLOC_TYPE_IOAPIC;
	dst->devid = mpc_ioapic_id(ioapic_idx);
	dst->ioapic.pin = pin;
	dst->ioapic.valid = 1;
	if (src && src->ioapic.valid) {
		dst->ioapic.node = src->ioapic.node;
		dst->ioapic.is_level = src->ioapic.is_level;
		dst->ioapic.active_low = src->ioapic.active_low;
	} else {
		dst->ioapic.node = NUMA_NO_NODE;
		bool level, pol_low;
		if (__acpi_get_override_irq(gsi, &level, &pol_low) >= 0) {
			dst->ioapic.is_level = level;
			dst->ioapic.active_low = pol_low;
		} else {
			dst->ioapic.is_level = true;
			dst->ioapic.active_low = true;
		}
	}
}

static void mp_register_handler(unsigned int irq, bool level)
{
	irq_flow_handler_t hdl;
	bool fasteoi;
	if (level) {
		irq_set_status_flags(irq, IRQ_LEVEL);
		fasteoi = true;
	} else {
		irq_clear_status_flags(irq, IRQ_LEVEL);
		fasteoi = false;
	}
	hdl = fasteoi ? handle_fasteoi_irq : handle_edge_irq;
	__irq_set_handler(irq, hdl, 0, fasteoi ? "fasteoi" : "edge");
}

static bool mp_check_pin_attr(int irq, struct irq_alloc_info *info)
{
	struct mp_chip_data *data = (struct mp_chip_data *)irq_get_chip_data(irq);
	if (irq < (int)nr_legacy_irqs() && data->count == 1) {
		if (info->ioapic.is_level != data->is_level)
			mp_register_handler(irq, info->ioapic.is_level);
		data->entry.is_level = data->is_level = info->ioapic.is_level;
		data->entry.active_low = data->active_low = info->ioapic.active_low;
	}
	return data->is_level == info->ioapic.is_level && data->active_low == info->ioapic.active_low;
}

static int alloc_isa_irq_from_domain(struct irq_domain *domain, int irq, int ioapic_idx, int pin,
				     struct irq_alloc_info *info)
{
	int node = info->ioapic.valid ? info->ioapic.node : NUMA_NO_NODE;
	struct irq_data *irq_data = irq_get_irq_data(irq);
	if (irq_data && irq_data->parent_data) {
		if (!mp_check_pin_attr(irq, info))
			return -EBUSY;
		if (!add_pin_to_irq_node((struct mp_chip_data *)irq_data->chip_data, node, ioapic_idx, pin))
			irq = -ENOMEM;
	} else {
		info->flags |= X86_IRQ_ALLOC_LEGACY;
		irq = __irq_domain_alloc_irqs(domain, irq, 1, node, info, true, nullptr);
		if (irq >= 0) {
			irq_data = irq_domain_get_irq_data(domain, irq);
			((struct mp_chip_data *)irq_data->chip_data)->isa_irq = true;
		}
	}
	return irq;
}

static int mp_map_pin_to_irq(u32 gsi, int idx, int ioapic_idx, int pin, unsigned int flags,
			     struct irq_alloc_info *info)
{
	int irq = -1;
	bool legacy = false;
	struct irq_alloc_info tmp;
	struct irq_domain *domain = mp_ioapic_irqdomain(ioapic_idx);
	if (!domain)
		return -ENOSYS;
	if (idx >= 0 && test_bit(mp_irqs[idx].srcbus, mp_bus_not_pci)) {
		irq = mp_irqs[idx].srcbusirq;
		legacy = mp_is_legacy_irq(irq);
		if (legacy && irq == PIC_CASCADE_IR)
			return -EINVAL;
	}
	mutex_lock(&ioapic_mutex);
	if (!(flags & IOAPIC_MAP_ALLOC)) {
		if (!legacy) {
			irq = irq_find_mapping(domain, pin);
			if (irq == 0)
				irq = -ENOENT;
		}
	} else {
		ioapic_copy_alloc_attr(&tmp, info, gsi, ioapic_idx, pin);
		if (legacy) {
			irq = alloc_isa_irq_from_domain(domain, irq, ioapic_idx, pin, &tmp);
		} else if ((irq = irq_find_mapping(domain, pin)) == 0) {
			int want = -1;
			switch (ioapics[ioapic_idx].irqdomain_cfg.type) {
			case IOAPIC_DOMAIN_STRICT:
				want = gsi;
				break;
			case IOAPIC_DOMAIN_LEGACY:
				if (!ioapic_initialized || gsi >= nr_legacy_irqs())
					want = gsi;
				if (want >= 0 && want < (int)nr_legacy_irqs())
					tmp.flags |= X86_IRQ_ALLOC_LEGACY;
				break;
			case IOAPIC_DOMAIN_DYNAMIC:
				break;
			default:
				WARN(1, "ioapic: unknown irqdomain type %d\n", ioapics[ioapic_idx].irqdomain_cfg.type);
				irq = -1;
				goto out;
			}
			irq = __irq_domain_alloc_irqs(domain, want, 1, tmp.ioapic.node, &tmp, false, nullptr);
		} else if (!mp_check_pin_attr(irq, &tmp)) {
			irq = -EBUSY;
		}
		if (irq >= 0) {
			struct irq_data *data = irq_get_irq_data(irq);
			((struct mp_chip_data *)data->chip_data)->count++;
		}
	}
out:
	mutex_unlock(&ioapic_mutex);
	return irq;
}

static int pin_2_irq(int idx, int ioapic_idx, int pin, unsigned int flags)
{
	u32 gsi = mp_pin_to_gsi(ioapic_idx, pin);
	if (mp_irqs[idx].dstirq != pin)
		pr_err("broken BIOS or MPTABLE parser, ayiee!!\n");
	return mp_map_pin_to_irq(gsi, idx, ioapic_idx, pin, flags, nullptr);
}

int mp_map_gsi_to_irq(u32 gsi, unsigned int flags, struct irq_alloc_info *info)
{
	int ioapic_idx = mp_find_ioapic(gsi);
	if (ioapic_idx < 0)
		return -ENODEV;
	int pin = mp_find_ioapic_pin(ioapic_idx, gsi);
	int idx = find_irq_entry(ioapic_idx, pin, mp_INT);
	if ((flags & IOAPIC_MAP_CHECK) && idx < 0)
		return -ENODEV;
	return mp_map_pin_to_irq(gsi, idx, ioapic_idx, pin, flags, info);
}

void mp_unmap_irq(int irq)
{
	struct irq_data *irq_data = irq_get_irq_data(irq);
	if (!irq_data || !irq_data->domain)
		return;
	struct mp_chip_data *data = (struct mp_chip_data *)irq_data->chip_data;
	if (!data || data->isa_irq)
		return;
	mutex_lock(&ioapic_mutex);
	if (--data->count == 0)
		irq_domain_free_irqs(irq, 1);
	mutex_unlock(&ioapic_mutex);
}

/* The IO-APIC domain. */
static int mp_irqdomain_ioapic_idx(struct irq_domain *domain)
{
	return (int)(long)domain->host_data;
}

static int mp_irqdomain_alloc(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *arg)
{
	struct irq_alloc_info *info = (struct irq_alloc_info *)arg;
	if (!info || nr_irqs > 1)
		return -EINVAL;
	struct irq_data *irq_data = irq_domain_get_irq_data(domain, virq);
	if (!irq_data)
		return -EINVAL;
	int ioapic_idx = mp_irqdomain_ioapic_idx(domain);
	int pin = info->ioapic.pin;
	if (irq_find_mapping(domain, (irq_hw_number_t)pin) > 0)
		return -EEXIST;
	struct mp_chip_data *data = (struct mp_chip_data *)kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	INIT_LIST_HEAD(&data->irq_2_pin);
	int ret = irq_domain_alloc_irqs_parent(domain, virq, nr_irqs, info);
	if (ret < 0) {
		kfree(data);
		return ret;
	}
	irq_data->hwirq = info->ioapic.pin;
	irq_data->chip = &ioapic_chip;
	irq_data->chip_data = data;
	data->is_level = info->ioapic.is_level;
	data->active_low = info->ioapic.active_low;
	if (!add_pin_to_irq_node(data, 0, ioapic_idx, pin)) {
		irq_domain_free_irqs_parent(domain, virq, nr_irqs);
		kfree(data);
		return -ENOMEM;
	}
	memset(&data->entry, 0, sizeof(data->entry));
	data->entry.is_level = data->is_level;
	data->entry.active_low = data->active_low;
	data->entry.masked = data->is_level;
	mp_register_handler(virq, data->is_level);
	unsigned long flags;
	local_irq_save(flags);
	if (virq < nr_legacy_irqs())
		legacy_pic->mask(virq);
	local_irq_restore(flags);
	apic_printk(APIC_VERBOSE,
		    KERN_DEBUG "IOAPIC[%d]: Preconfigured routing entry (%d-%d -> IRQ %d Level:%i ActiveLow:%i)\n",
		    ioapic_idx, mpc_ioapic_id(ioapic_idx), pin, virq, data->is_level, data->active_low);
	return 0;
}

static void mp_irqdomain_free(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	BUG_ON(nr_irqs != 1);
	struct irq_data *irq_data = irq_domain_get_irq_data(domain, virq);
	if (irq_data && irq_data->chip_data) {
		struct mp_chip_data *data = (struct mp_chip_data *)irq_data->chip_data;
		__remove_pin_from_irq(data, mp_irqdomain_ioapic_idx(domain), (int)irq_data->hwirq);
		WARN_ON(!list_empty(&data->irq_2_pin));
		kfree(irq_data->chip_data);
	}
	irq_domain_free_irqs_top(domain, virq, nr_irqs);
}

static int mp_irqdomain_activate(struct irq_domain *domain, struct irq_data *irq_data, bool reserve)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&ioapic_lock, flags);
	ioapic_configure_entry(irq_data);
	raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	return 0;
}

static void mp_irqdomain_deactivate(struct irq_domain *domain, struct irq_data *irq_data)
{
	ioapic_mask_entry(mp_irqdomain_ioapic_idx(domain), (int)irq_data->hwirq);
}

const struct irq_domain_ops mp_ioapic_irqdomain_ops = {
	.alloc = mp_irqdomain_alloc,
	.free = mp_irqdomain_free,
	.activate = mp_irqdomain_activate,
	.deactivate = mp_irqdomain_deactivate,
};

static int mp_irqdomain_create(int ioapic)
{
	struct ioapic *ip = &ioapics[ioapic];
	struct ioapic_domain_cfg *cfg = &ip->irqdomain_cfg;
	struct mp_ioapic_gsi *gsi_cfg = mp_ioapic_gsi_routing(ioapic);
	if (cfg->type == IOAPIC_DOMAIN_INVALID)
		return 0;
	struct fwnode_handle *fn = irq_domain_alloc_named_id_fwnode("IO-APIC", mpc_ioapic_id(ioapic));
	if (!fn)
		return -ENOMEM;
	struct irq_fwspec fwspec = {};
	fwspec.fwnode = fn;
	fwspec.param_count = 1;
	fwspec.param[0] = mpc_ioapic_id(ioapic);
	struct irq_domain *parent = irq_find_matching_fwspec(&fwspec, DOMAIN_BUS_ANY);
	if (!parent) {
		irq_domain_free_fwnode(fn);
		return -ENODEV;
	}
	ip->irqdomain = irq_domain_create_hierarchy(parent, 0, mp_ioapic_pin_count(ioapic), fn, cfg->ops,
						     (void *)(long)ioapic);
	if (!ip->irqdomain) {
		irq_domain_free_fwnode(fn);
		return -ENOMEM;
	}
	if (cfg->type == IOAPIC_DOMAIN_LEGACY || cfg->type == IOAPIC_DOMAIN_STRICT)
		ioapic_dynirq_base = ioapic_dynirq_base > (int)gsi_cfg->gsi_end + 1 ? ioapic_dynirq_base
										   : (int)gsi_cfg->gsi_end + 1;
	return 0;
}

unsigned int arch_dynirq_lower_bound(unsigned int from)
{
	if (ioapic_dynirq_base)
		return ioapic_dynirq_base;
	return gsi_top ? gsi_top : from;
}

/* Registration. */
int mp_find_ioapic(u32 gsi)
{
	if (nr_ioapics == 0)
		return -1;
	int i;
	for_each_ioapic(i) {
		struct mp_ioapic_gsi *gsi_cfg = mp_ioapic_gsi_routing(i);
		if (gsi >= gsi_cfg->gsi_base && gsi <= gsi_cfg->gsi_end)
			return i;
	}
	pr_err("ERROR: Unable to locate IOAPIC for GSI %d\n", gsi);
	return -1;
}

int mp_find_ioapic_pin(int ioapic, u32 gsi)
{
	if (WARN_ON(ioapic < 0))
		return -1;
	struct mp_ioapic_gsi *gsi_cfg = mp_ioapic_gsi_routing(ioapic);
	if (WARN_ON(gsi > gsi_cfg->gsi_end))
		return -1;
	return gsi - gsi_cfg->gsi_base;
}

static int bad_ioapic_register(int idx)
{
	if (io_apic_read(idx, 0) == ~0U && io_apic_read(idx, 1) == ~0U && io_apic_read(idx, 2) == ~0U) {
		pr_warn("I/O APIC 0x%x registers return all ones, skipping!\n", mpc_ioapic_addr(idx));
		return 1;
	}
	return 0;
}

static int find_free_ioapic_entry(void)
{
	for (int idx = 0; idx < MAX_IO_APICS; idx++)
		if (ioapics[idx].nr_registers == 0)
			return idx;
	return MAX_IO_APICS;
}

static u8 io_apic_unique_id(int idx, u8 id)
{
	unsigned long used[BITS_TO_LONGS(256)] = {};
	int i;
	for_each_ioapic(i)
		__set_bit(mpc_ioapic_id(i), used);
	if (!test_bit(id, used))
		return id;
	u8 new_id = io_apic_read(idx, 0) >> 24;
	if (!test_bit(new_id, used)) {
		apic_printk(APIC_VERBOSE, KERN_INFO "IOAPIC[%d]: Using reg apic_id %d instead of %d\n", idx, new_id,
			    id);
		return new_id;
	}
	new_id = find_first_zero_bit(used, 256);
	u32 reg0 = io_apic_read(idx, 0);
	reg0 = (reg0 & 0x00ffffff) | ((u32)new_id << 24);
	io_apic_write(idx, 0, reg0);
	BUG_ON((io_apic_read(idx, 0) >> 24) != new_id);
	return new_id;
}

int mp_register_ioapic(int id, u32 address, u32 gsi_base, struct ioapic_domain_cfg *cfg)
{
	bool hotplug = !!ioapic_initialized;
	if (!address) {
		pr_warn("Bogus (zero) I/O APIC address found, skipping!\n");
		return -EINVAL;
	}
	int ioapic;
	for_each_ioapic(ioapic) {
		if (ioapics[ioapic].mp_config.apicaddr == address) {
			pr_warn("address 0x%x conflicts with IOAPIC%d\n", address, ioapic);
			return -EEXIST;
		}
	}
	int idx = find_free_ioapic_entry();
	if (idx >= MAX_IO_APICS) {
		pr_warn("Max # of I/O APICs (%d) exceeded (found %d), skipping\n", MAX_IO_APICS, idx);
		return -ENOSPC;
	}
	ioapics[idx].mp_config.type = 2;
	ioapics[idx].mp_config.flags = 1;
	ioapics[idx].mp_config.apicaddr = address;
	ioapics[idx].base = (char *)ioremap(address & ~0xfffUL, PAGE_SIZE) + (address & 0xfff);
	if (bad_ioapic_register(idx)) {
		ioapics[idx].base = nullptr;
		return -ENODEV;
	}
	ioapics[idx].mp_config.apicid = io_apic_unique_id(idx, id);
	ioapics[idx].mp_config.apicver = io_apic_read(idx, 1) & 0xff;
	int entries = ((io_apic_read(idx, 1) >> 16) & 0xff) + 1;
	u32 gsi_end = gsi_base + entries - 1;
	for_each_ioapic(ioapic) {
		struct mp_ioapic_gsi *gsi_cfg = mp_ioapic_gsi_routing(ioapic);
		if ((gsi_base >= gsi_cfg->gsi_base && gsi_base <= gsi_cfg->gsi_end) ||
		    (gsi_end >= gsi_cfg->gsi_base && gsi_end <= gsi_cfg->gsi_end)) {
			pr_warn("GSI range [%u-%u] for new IOAPIC conflicts with GSI[%u-%u]\n", gsi_base, gsi_end,
				gsi_cfg->gsi_base, gsi_cfg->gsi_end);
			ioapics[idx].base = nullptr;
			return -ENOSPC;
		}
	}
	struct mp_ioapic_gsi *gsi_cfg = mp_ioapic_gsi_routing(idx);
	gsi_cfg->gsi_base = gsi_base;
	gsi_cfg->gsi_end = gsi_end;
	ioapics[idx].irqdomain = nullptr;
	ioapics[idx].irqdomain_cfg = *cfg;
	if (hotplug) {
		if (mp_irqdomain_create(idx)) {
			ioapics[idx].base = nullptr;
			return -ENOMEM;
		}
	}
	if (gsi_cfg->gsi_end >= gsi_top)
		gsi_top = gsi_cfg->gsi_end + 1;
	if (nr_ioapics <= idx)
		nr_ioapics = idx + 1;
	ioapics[idx].nr_registers = entries;
	pr_info("IOAPIC[%d]: apic_id %d, version %d, address 0x%x, GSI %d-%d\n", idx, mpc_ioapic_id(idx),
		ioapics[idx].mp_config.apicver, mpc_ioapic_addr(idx), gsi_cfg->gsi_base, gsi_cfg->gsi_end);
	return 0;
}

int mp_unregister_ioapic(u32 gsi_base)
{
	int ioapic, pin;
	bool found = false;
	for_each_ioapic(ioapic) {
		if (ioapics[ioapic].gsi_config.gsi_base == gsi_base) {
			found = true;
			break;
		}
	}
	if (!found) {
		pr_warn("can't find IOAPIC for GSI %d\n", gsi_base);
		return -ENODEV;
	}
	for_each_pin(ioapic, pin) {
		u32 gsi = mp_pin_to_gsi(ioapic, pin);
		int irq = mp_map_gsi_to_irq(gsi, 0, nullptr);
		if (irq >= 0) {
			struct mp_chip_data *data = (struct mp_chip_data *)irq_get_chip_data(irq);
			if (data && data->count) {
				pr_warn("pin%d on IOAPIC%d is still in use.\n", pin, ioapic);
				return -EBUSY;
			}
		}
	}
	ioapics[ioapic].nr_registers = 0;
	if (ioapics[ioapic].irqdomain) {
		struct fwnode_handle *fn = ioapics[ioapic].irqdomain->fwnode;
		irq_domain_remove(ioapics[ioapic].irqdomain);
		irq_domain_free_fwnode(fn);
	}
	kfree(ioapics[ioapic].saved_registers);
	memset(&ioapics[ioapic], 0, sizeof(ioapics[ioapic]));
	return 0;
}

/* Save, mask and restore of all entries. */
int save_ioapic_entries(void)
{
	int apic_idx, pin, err = 0;
	for_each_ioapic(apic_idx) {
		if (!ioapics[apic_idx].saved_registers) {
			err = -ENOMEM;
			continue;
		}
		for_each_pin(apic_idx, pin)
			ioapics[apic_idx].saved_registers[pin] = ioapic_read_entry(apic_idx, pin);
	}
	return err;
}

void mask_ioapic_entries(void)
{
	int apic_idx, pin;
	for_each_ioapic(apic_idx) {
		if (!ioapics[apic_idx].saved_registers)
			continue;
		for_each_pin(apic_idx, pin) {
			struct IO_APIC_route_entry entry = ioapics[apic_idx].saved_registers[pin];
			if (!entry.masked) {
				entry.masked = true;
				ioapic_write_entry(apic_idx, pin, entry);
			}
		}
	}
}

int restore_ioapic_entries(void)
{
	int apic_idx, pin;
	for_each_ioapic(apic_idx) {
		if (!ioapics[apic_idx].saved_registers)
			continue;
		for_each_pin(apic_idx, pin)
			ioapic_write_entry(apic_idx, pin, ioapics[apic_idx].saved_registers[pin]);
	}
	return 0;
}

/* System sleep: every entry is saved, and on wake each IO-APIC gets its
 * firmware id back before the entries are restored. */
static int ioapic_suspend(void)
{
	return save_ioapic_entries();
}

static void ioapic_resume(void)
{
	unsigned long flags;

	for (int idx = nr_ioapics - 1; idx >= 0; idx--) {
		if (!ioapics[idx].nr_registers)
			continue;
		raw_spin_lock_irqsave(&ioapic_lock, flags);
		u32 reg_00 = io_apic_read(idx, 0);
		if (((reg_00 >> 24) & 0xf) != (u32)mpc_ioapic_id(idx)) {
			reg_00 = (reg_00 & ~(0xfU << 24)) | ((u32)(mpc_ioapic_id(idx) & 0xf) << 24);
			io_apic_write(idx, 0, reg_00);
		}
		raw_spin_unlock_irqrestore(&ioapic_lock, flags);
	}
	restore_ioapic_entries();
}

static struct syscore_ops ioapic_syscore_ops = {
	.suspend = ioapic_suspend,
	.resume = ioapic_resume,
};

static int __init ioapic_init_ops(void)
{
	register_syscore_ops(&ioapic_syscore_ops);
	return 0;
}
device_initcall(ioapic_init_ops);

static void alloc_ioapic_saved_registers(int idx)
{
	if (ioapics[idx].saved_registers)
		return;
	size_t size = sizeof(struct IO_APIC_route_entry) * ioapics[idx].nr_registers;
	ioapics[idx].saved_registers = (struct IO_APIC_route_entry *)kzalloc(size, GFP_KERNEL);
	if (!ioapics[idx].saved_registers)
		pr_err("IOAPIC %d: suspend/resume impossible!\n", idx);
}

int __init arch_early_ioapic_init(void)
{
	if (!nr_legacy_irqs())
		io_apic_irqs = ~0UL;
	int i;
	for_each_ioapic(i)
		alloc_ioapic_saved_registers(i);
	return 0;
}

void __init enable_IO_APIC(void)
{
	int i8259_apic = -1, i8259_pin = -1, apic_idx, pin;
	if (skip_ioapic_setup)
		nr_ioapics = 0;
	if (!nr_legacy_irqs() || !nr_ioapics)
		return;
	for_each_ioapic(apic_idx) {
		for_each_pin(apic_idx, pin) {
			struct IO_APIC_route_entry entry = ioapic_read_entry(apic_idx, pin);
			if (!entry.masked && entry.delivery_mode == 7) {
				ioapic_i8259.apic = apic_idx;
				ioapic_i8259.pin = pin;
				goto found_i8259;
			}
		}
	}
found_i8259:
	i8259_pin = find_isa_irq_pin(0, mp_ExtINT);
	i8259_apic = find_isa_irq_apic(0, mp_ExtINT);
	if (ioapic_i8259.pin == -1 && i8259_pin >= 0) {
		pr_warn("ExtINT not setup in hardware but reported by MP table\n");
		ioapic_i8259.pin = i8259_pin;
		ioapic_i8259.apic = i8259_apic;
	}
	if (ioapic_i8259.pin != -1 && i8259_pin >= 0 &&
	    (ioapic_i8259.apic != i8259_apic || ioapic_i8259.pin != i8259_pin))
		pr_warn("ExtINT in hardware and MP table differ\n");
	clear_IO_APIC();
}

void disable_ioapic_support(void)
{
	noioapicquirk = 1;
	noioapicreroute = -1;
	skip_ioapic_setup = true;
}

static int __init parse_noapic(char *str)
{
	disable_ioapic_support();
	return 0;
}
early_param("noapic", parse_noapic);

static int __init notimercheck(char *s)
{
	no_timer_check = true;
	return 1;
}
__setup("no_timer_check", notimercheck);

static int __init disable_timer_pin_setup(char *arg)
{
	disable_timer_pin_1 = 1;
	return 0;
}
early_param("disable_timer_pin_1", disable_timer_pin_setup);

static void __init setup_IO_APIC_irqs(void)
{
	int ioapic, pin;
	int idx;
	apic_printk(APIC_VERBOSE, KERN_DEBUG "init IO_APIC IRQs\n");
	for_each_ioapic(ioapic) {
		for_each_pin(ioapic, pin) {
			idx = find_irq_entry(ioapic, pin, mp_INT);
			if (idx < 0)
				apic_printk(APIC_VERBOSE, KERN_DEBUG " apic %d pin %d not connected\n",
					    mpc_ioapic_id(ioapic), pin);
			else
				pin_2_irq(idx, ioapic, pin, ioapic ? 0 : IOAPIC_MAP_ALLOC);
		}
	}
}

/* Proving that the timer interrupt arrives. */
static int timer_check_dev;
static unsigned int timer_check_vector = ISA_IRQ_VECTOR(0);
static irqreturn_t timer_check_handler(int irq, void *dev_id)
{
	return IRQ_HANDLED;
}

/* Five ticks in a window long enough for the programmable timer at its
 * slowest firmware rate, counted as deliveries of interrupt 0's vector
 * (whoever handles them). */
static unsigned long timer_ticks(void)
{
	struct irq_cfg *cfg = irq_cfg(0);
	if (cfg && cfg->vector && cfg->vector != MANAGED_IRQ_SHUTDOWN_VECTOR)
		timer_check_vector = cfg->vector;
	return READ_ONCE(vector_deliveries[timer_check_vector]) + READ_ONCE(vector_deliveries[ISA_IRQ_VECTOR(0)]);
}

/* Interrupt 0 is claimed before the mode is entered, as a clock-event
 * device would, so that its legacy vector stays with it; the claim is
 * dropped after the check unless a tick handler took the vector. */
static bool timer_check_claimed;
void __init timer_check_claim_irq0(void)
{
	if (!nr_legacy_irqs() || vector_handler_registered(ISA_IRQ_VECTOR(0)))
		return;
	struct irq_desc *desc = irq_to_desc(0);
	if (desc && !desc->action)
		timer_check_claimed = !request_irq(0, timer_check_handler, IRQR_TIMER, "timer", &timer_check_dev);
}

static int timer_irq_works(void)
{
	if (no_timer_check)
		return 1;
	unsigned long t1 = timer_ticks();
	local_irq_enable();
	for (int band = 1; band <= 11 && timer_ticks() - t1 <= 4; band++)
		mdelay(10 << (band > 5 ? 5 : band));
	local_irq_disable();
	return timer_ticks() - t1 > 4;
}

static void __init check_timer(void)
{
	struct irq_data *irq_data = irq_get_irq_data(0);
	struct mp_chip_data *data = irq_data ? (struct mp_chip_data *)irq_data->chip_data : nullptr;
	struct irq_cfg *cfg = irqd_cfg(irq_data);
	int node = 0, apic1, pin1, apic2, pin2;
	unsigned long flags;
	int no_pin1 = 0;
	bool own_action = false;
	own_action = timer_check_claimed;
	local_irq_save(flags);
	legacy_pic->mask(0);
	apic_write(APIC_LVT0, APIC_LVT_MASKED | APIC_DM_EXTINT);
	legacy_pic->init(1);

	pin1 = find_isa_irq_pin(0, mp_INT);
	apic1 = find_isa_irq_apic(0, mp_INT);
	pin2 = ioapic_i8259.pin;
	apic2 = ioapic_i8259.apic;
	pr_info("..TIMER: vector=0x%02X apic1=%d pin1=%d apic2=%d pin2=%d\n", cfg ? cfg->vector : 0, apic1, pin1,
		apic2, pin2);
	if (pin1 == -1) {
		pin1 = pin2;
		apic1 = apic2;
		no_pin1 = 1;
	} else if (pin2 == -1) {
		pin2 = pin1;
		apic2 = apic1;
	}
	if (pin1 != -1) {
		if (no_pin1) {
			struct irq_alloc_info info;
			ioapic_set_alloc_attr(&info, node, 0, 0);
			info.ioapic.pin = pin1;
			mp_map_pin_to_irq(mp_pin_to_gsi(apic1, pin1), -1, apic1, pin1, IOAPIC_MAP_ALLOC, &info);
			irq_data = irq_get_irq_data(0);
			data = (struct mp_chip_data *)irq_data->chip_data;
			cfg = irqd_cfg(irq_data);
		} else {
			int idx = find_irq_entry(apic1, pin1, mp_INT);
			if (idx != -1 && irq_is_level(idx))
				unmask_ioapic_irq(irq_data->parent_data ? irq_data : irq_data);
		}
		irq_domain_deactivate_irq(irq_data);
		irq_domain_activate_irq(irq_data, false);
		if (timer_irq_works()) {
			if (disable_timer_pin_1 > 0)
				clear_IO_APIC_pin(0, pin1);
			goto out;
		}
		local_irq_disable();
		clear_IO_APIC_pin(apic1, pin1);
		if (!no_pin1)
			pr_err("..MP-BIOS bug: 8254 timer not connected to IO-APIC\n");
		pr_info("...trying to set up timer (IRQ0) through the 8259A ...\n");
		pr_info("..... (found apic %d pin %d) ...\n", apic2, pin2);
		__remove_pin_from_irq(data, apic1, pin1);
		add_pin_to_irq_node(data, node, apic2, pin2);
		irq_domain_deactivate_irq(irq_data);
		irq_domain_activate_irq(irq_data, false);
		legacy_pic->unmask(0);
		if (timer_irq_works()) {
			pr_info("....... works.\n");
			goto out;
		}
		local_irq_disable();
		legacy_pic->mask(0);
		clear_IO_APIC_pin(apic2, pin2);
		pr_info("....... failed.\n");
	}
	pr_info("...trying to set up timer as Virtual Wire IRQ...\n");
	irq_set_chip_and_handler_name(0, &lapic_chip, handle_edge_irq, "edge");
	irq_clear_status_flags(0, IRQ_LEVEL);
	apic_write(APIC_LVT0, APIC_DM_FIXED | (cfg ? cfg->vector : ISA_IRQ_VECTOR(0)));
	legacy_pic->unmask(0);
	if (timer_irq_works()) {
		pr_info("..... works.\n");
		goto out;
	}
	local_irq_disable();
	legacy_pic->mask(0);
	apic_write(APIC_LVT0, APIC_LVT_MASKED | APIC_DM_FIXED | (cfg ? cfg->vector : ISA_IRQ_VECTOR(0)));
	pr_info("..... failed.\n");
	pr_info("...trying to set up timer as ExtINT IRQ...\n");
	legacy_pic->init(0);
	legacy_pic->make_irq(0);
	apic_write(APIC_LVT0, APIC_DM_EXTINT);
	legacy_pic->unmask(0);
	if (timer_irq_works()) {
		pr_info("..... works.\n");
		goto out;
	}
	local_irq_disable();
	pr_info("..... failed :(.\n");
	panic("IO-APIC + timer doesn't work!  Boot with apic=debug and send a report.  Then try booting with the 'noapic' option.\n");
out:
	local_irq_restore(flags);
	/* A tick handler that took the vector before the core keeps the line. */
	if (own_action && !vector_handler_registered(timer_check_vector)) {
		free_irq(0, &timer_check_dev);
		timer_check_claimed = false;
	}
}

/* Without an IO-APIC no check runs: give interrupt 0 back for the tick. */
void __init timer_check_release_irq0(void)
{
	if (timer_check_claimed) {
		free_irq(0, &timer_check_dev);
		timer_check_claimed = false;
	}
}

void __init setup_IO_APIC(void)
{
	if (skip_ioapic_setup || !nr_ioapics)
		return;
	io_apic_irqs = nr_legacy_irqs() ? ~(1UL << PIC_CASCADE_IR) : ~0UL;
	apic_printk(APIC_VERBOSE, "ENABLING IO-APIC IRQs\n");
	int ioapic;
	for_each_ioapic(ioapic)
		BUG_ON(mp_irqdomain_create(ioapic));
	sync_Arb_IDs();
	setup_IO_APIC_irqs();
	unsigned int irq;
	for_each_active_irq(irq) {
		struct irq_cfg *cfg = irq_cfg(irq);
		if (IO_APIC_IRQ(irq) && cfg && !cfg->vector) {
			if (irq < nr_legacy_irqs())
				legacy_pic->make_irq(irq);
			else
				irq_set_chip(irq, &no_irq_chip);
		}
	}
	if (nr_legacy_irqs())
		check_timer();
	ioapic_initialized = 1;
}

/* The timer through the local APIC's LINT0. */
static void mask_lapic_irq(struct irq_data *data)
{
	apic_write(APIC_LVT0, apic_read(APIC_LVT0) | APIC_LVT_MASKED);
}

static void unmask_lapic_irq(struct irq_data *data)
{
	apic_write(APIC_LVT0, apic_read(APIC_LVT0) & ~APIC_LVT_MASKED);
}

static void ack_lapic_irq(struct irq_data *data)
{
	apic_eoi();
}

struct irq_chip lapic_chip = {
	.name = "local-APIC",
	.irq_ack = ack_lapic_irq,
	.irq_mask = mask_lapic_irq,
	.irq_unmask = unmask_lapic_irq,
};

/* The firmware's interrupt mode: the 8259 cascade pin back in ExtINT
 * delivery to this processor, the local APIC in virtual wire. */
void native_restore_boot_irq_mode(void)
{
	if (ioapic_i8259.pin != -1) {
		struct IO_APIC_route_entry entry = {};
		entry.masked = false;
		entry.is_level = false;
		entry.active_low = false;
		entry.dest_mode_logical = false;
		entry.delivery_mode = 7;
		entry.destid_0_7 = read_apic_id() & 0xff;
		entry.virt_destid_8_14 = read_apic_id() >> 8;
		ioapic_write_entry(ioapic_i8259.apic, ioapic_i8259.pin, entry);
	}
	if (boot_cpu_has(X86_FEATURE_APIC) || (smp_found_config && !disable_apic))
		disconnect_bsp_APIC(ioapic_i8259.pin != -1);
}

void restore_boot_irq_mode(void)
{
	if (!nr_legacy_irqs())
		return;
	if (x86_apic_ops.restore)
		x86_apic_ops.restore();
}
