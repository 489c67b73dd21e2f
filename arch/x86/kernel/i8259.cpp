// SPDX-License-Identifier: GPL-2.0
/*
 * The two cascaded 8259 controllers: the mask cache, masking, the
 * mask-and-acknowledge with spurious-interrupt detection, the probe and the
 * no-op table of machines without the pair.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/delay.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/syscore_ops.h>
#include <asm/i8259.h>
#include <asm/io.h>
#include <asm/hw_irq.h>
#include <asm/io_apic.h>

DEFINE_RAW_SPINLOCK(i8259A_lock);
unsigned int cached_irq_mask = 0xffff;
bool pcat_compat;
static int i8259A_auto_eoi;

static u8 port_in(u16 port) { return inb(port); }
static void port_out(u8 v, u16 port) { outb(v, port); }
struct i8259_io i8259_io = { port_in, port_out };
#define pic_in(p) i8259_io.in(p)
#define pic_out(v, p) i8259_io.out(v, p)

#define cached_master_mask (cached_irq_mask & 0xff)
#define cached_slave_mask ((cached_irq_mask >> 8) & 0xff)

static void mask_8259A_irq(unsigned int irq)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	cached_irq_mask |= 1U << irq;
	if (irq & 8)
		pic_out(cached_slave_mask, PIC_SLAVE_IMR);
	else
		pic_out(cached_master_mask, PIC_MASTER_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

static void unmask_8259A_irq(unsigned int irq)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	cached_irq_mask &= ~(1U << irq);
	if (irq & 8)
		pic_out(cached_slave_mask, PIC_SLAVE_IMR);
	else
		pic_out(cached_master_mask, PIC_MASTER_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

static void disable_8259A_irq(struct irq_data *data)
{
	mask_8259A_irq(data->irq);
}

static void enable_8259A_irq(struct irq_data *data)
{
	unmask_8259A_irq(data->irq);
}

static int i8259A_irq_pending(unsigned int irq)
{
	unsigned int mask = 1U << irq;
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	int ret;
	if (irq < 8)
		ret = pic_in(PIC_MASTER_CMD) & mask;
	else
		ret = pic_in(PIC_SLAVE_CMD) & (mask >> 8);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
	return ret;
}

static int i8259A_irq_real(unsigned int irq)
{
	int value, irqmask = 1 << irq;
	if (irq < 8) {
		pic_out(0x0B, PIC_MASTER_CMD);
		value = pic_in(PIC_MASTER_CMD) & irqmask;
		pic_out(0x0A, PIC_MASTER_CMD);
		return value;
	}
	pic_out(0x0B, PIC_SLAVE_CMD);
	value = pic_in(PIC_SLAVE_CMD) & (irqmask >> 8);
	pic_out(0x0A, PIC_SLAVE_CMD);
	return value;
}

static void mask_and_ack_8259A(struct irq_data *data)
{
	unsigned int irq = data->irq;
	unsigned int irqmask = 1U << irq;
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	if (cached_irq_mask & irqmask) {
		/* Masked but delivered: real only if it is in service. */
		if (!i8259A_irq_real(irq)) {
			static int spurious_irq_mask;
			if (!(spurious_irq_mask & irqmask)) {
				printk(KERN_DEBUG "spurious 8259A interrupt: IRQ%d.\n", irq);
				spurious_irq_mask |= irqmask;
			}
			__atomic_fetch_add(&irq_err_count, 1, __ATOMIC_RELAXED);
		}
	} else {
		cached_irq_mask |= irqmask;
	}
	if (irq & 8) {
		pic_in(PIC_SLAVE_IMR);
		pic_out(cached_slave_mask, PIC_SLAVE_IMR);
		pic_out(0x60 + (irq & 7), PIC_SLAVE_CMD);
		pic_out(0x60 + PIC_CASCADE_IR, PIC_MASTER_CMD);
	} else {
		pic_in(PIC_MASTER_IMR);
		pic_out(cached_master_mask, PIC_MASTER_IMR);
		pic_out(0x60 + irq, PIC_MASTER_CMD);
	}
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

struct irq_chip i8259A_chip = {
	.name = "XT-PIC",
	.irq_disable = disable_8259A_irq,
	.irq_mask = disable_8259A_irq,
	.irq_mask_ack = mask_and_ack_8259A,
	.irq_unmask = enable_8259A_irq,
};

static void mask_8259A(void)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	pic_out(0xff, PIC_MASTER_IMR);
	pic_out(0xff, PIC_SLAVE_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

static void unmask_8259A(void)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	pic_out(cached_master_mask, PIC_MASTER_IMR);
	pic_out(cached_slave_mask, PIC_SLAVE_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

static void pic_delay(unsigned long us)
{
#ifndef TARVO_HOSTED
	udelay(us);
#endif
}

static void init_8259A(int auto_eoi)
{
	unsigned long flags;
	i8259A_auto_eoi = auto_eoi;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	pic_out(0xff, PIC_MASTER_IMR);
	pic_out(0x11, PIC_MASTER_CMD);
	pic_delay(2);
	pic_out(ISA_IRQ_VECTOR(0), PIC_MASTER_IMR);
	pic_delay(2);
	pic_out(1U << PIC_CASCADE_IR, PIC_MASTER_IMR);
	pic_delay(2);
	pic_out(auto_eoi ? MASTER_ICW4_DEFAULT | PIC_ICW4_AEOI : MASTER_ICW4_DEFAULT, PIC_MASTER_IMR);
	pic_delay(2);
	pic_out(0x11, PIC_SLAVE_CMD);
	pic_delay(2);
	pic_out(ISA_IRQ_VECTOR(8), PIC_SLAVE_IMR);
	pic_delay(2);
	pic_out(PIC_CASCADE_IR, PIC_SLAVE_IMR);
	pic_delay(2);
	pic_out(SLAVE_ICW4_DEFAULT, PIC_SLAVE_IMR);
	pic_delay(2);
	i8259A_chip.irq_mask_ack = auto_eoi ? disable_8259A_irq : mask_and_ack_8259A;
	pic_delay(100);
	pic_out(cached_master_mask, PIC_MASTER_IMR);
	pic_out(cached_slave_mask, PIC_SLAVE_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
}

/* System sleep: the edge/level control registers and the mode survive;
 * the masks come back from the cache. 0, 1, 2, 8 and 13 are always edge. */
#define PIC_ELCR1 0x4d0
#define PIC_ELCR2 0x4d1
static unsigned char irq_trigger[2];

static int i8259A_suspend(void)
{
	irq_trigger[0] = inb(PIC_ELCR1) & 0xF8;
	irq_trigger[1] = inb(PIC_ELCR2) & 0xDE;
	return 0;
}

static void i8259A_resume(void)
{
	init_8259A(i8259A_auto_eoi);
	outb(irq_trigger[0], PIC_ELCR1);
	outb(irq_trigger[1], PIC_ELCR2);
}

static void i8259A_shutdown(void)
{
	outb(0xff, PIC_MASTER_IMR);
	outb(0xff, PIC_SLAVE_IMR);
}

static struct syscore_ops i8259_syscore_ops = {
	.suspend = i8259A_suspend,
	.resume = i8259A_resume,
	.shutdown = i8259A_shutdown,
};

static int __init i8259A_init_ops(void)
{
	if (legacy_pic == &default_legacy_pic)
		register_syscore_ops(&i8259_syscore_ops);
	return 0;
}
device_initcall(i8259A_init_ops);

static int probe_8259A(void)
{
	if (pcat_compat)
		return legacy_pic->nr_legacy_irqs;
	unsigned long flags;
	raw_spin_lock_irqsave(&i8259A_lock, flags);
	pic_out(0xff, PIC_SLAVE_IMR);
	pic_out(0xfb, PIC_MASTER_IMR);
	unsigned char new_val = pic_in(PIC_MASTER_IMR);
	raw_spin_unlock_irqrestore(&i8259A_lock, flags);
	if (new_val != 0xfb) {
		pr_info("Using NULL legacy PIC\n");
		legacy_pic = &null_legacy_pic;
	}
	return legacy_pic->nr_legacy_irqs;
}

static void make_8259A_irq(unsigned int irq)
{
	disable_irq_nosync(irq);
	clear_bit(irq, io_apic_irqs_bits());
	irq_set_chip_and_handler(irq, &i8259A_chip, handle_level_irq);
	irq_set_status_flags(irq, IRQ_LEVEL);
	enable_irq(irq);
	lapic_assign_legacy_vector(irq, true);
}

void legacy_pic_pcat_compat(void)
{
	pcat_compat = true;
}

static void legacy_pic_noop(void) { }
static void legacy_pic_uint_noop(unsigned int unused) { }
static void legacy_pic_int_noop(int unused) { }
static int legacy_pic_irq_pending_noop(unsigned int irq) { return 0; }
static int legacy_pic_probe(void) { return 0; }

struct legacy_pic null_legacy_pic = {
	.nr_legacy_irqs = 0,
	.chip = &dummy_irq_chip,
	.mask = legacy_pic_uint_noop,
	.unmask = legacy_pic_uint_noop,
	.mask_all = legacy_pic_noop,
	.restore_mask = legacy_pic_noop,
	.init = legacy_pic_int_noop,
	.probe = legacy_pic_probe,
	.irq_pending = legacy_pic_irq_pending_noop,
	.make_irq = legacy_pic_uint_noop,
};

struct legacy_pic default_legacy_pic = {
	.nr_legacy_irqs = NR_IRQS_LEGACY,
	.chip = &i8259A_chip,
	.mask = mask_8259A_irq,
	.unmask = unmask_8259A_irq,
	.mask_all = mask_8259A,
	.restore_mask = unmask_8259A,
	.init = init_8259A,
	.probe = probe_8259A,
	.irq_pending = i8259A_irq_pending,
	.make_irq = make_8259A_irq,
};

struct legacy_pic *legacy_pic = &default_legacy_pic;
