// SPDX-License-Identifier: GPL-2.0
/* Device interrupt vectors, at their least: one handler per vector. The
 * legacy controller is moved off the exception vectors and masked. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/desc.h>
#include <asm/io.h>
#include <asm/irq.h>
#include <asm/ptrace.h>

#define PIC_MASTER_CMD 0x20
#define PIC_MASTER_IMR 0x21
#define PIC_SLAVE_CMD 0xa0
#define PIC_SLAVE_IMR 0xa1
#define ISA_IRQ_VECTOR(irq) (0x30 + (irq))

static vector_handler_t vector_handlers[NR_VECTORS];
void (*irq_ack_hook)(unsigned vector);
static unsigned long spurious_count;

int request_vector_handler(unsigned vector, vector_handler_t handler)
{
	if (vector < FIRST_EXTERNAL_VECTOR || vector >= NR_VECTORS)
		return -EINVAL;
	if (vector_handlers[vector])
		return -EBUSY;
	vector_handlers[vector] = handler;
	return 0;
}

void handle_irq_vector(struct pt_regs *regs, unsigned vector)
{
	if (vector_handlers[vector])
		vector_handlers[vector](regs, vector);
	else
		spurious_count++;
	if (irq_ack_hook)
		irq_ack_hook(vector);
}

/* Firmware leaves the 8259 pair on vectors 8 and up, where exceptions
 * live: move it to 0x30 and mask every line. */
static void __init init_8259A(void)
{
	outb(0xff, PIC_MASTER_IMR);
	outb(0xff, PIC_SLAVE_IMR);
	outb(0x11, PIC_MASTER_CMD);
	io_delay();
	outb(ISA_IRQ_VECTOR(0), PIC_MASTER_IMR);
	io_delay();
	outb(1U << 2, PIC_MASTER_IMR);
	io_delay();
	outb(0x01, PIC_MASTER_IMR);
	io_delay();
	outb(0x11, PIC_SLAVE_CMD);
	io_delay();
	outb(ISA_IRQ_VECTOR(8), PIC_SLAVE_IMR);
	io_delay();
	outb(2, PIC_SLAVE_IMR);
	io_delay();
	outb(0x01, PIC_SLAVE_IMR);
	io_delay();
	outb(0xff, PIC_MASTER_IMR);
	outb(0xff, PIC_SLAVE_IMR);
}

extern "C" void __init early_irq_init(void)
{
}

extern "C" void __init init_IRQ(void)
{
	init_8259A();
}
