/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The 8259 pair and the legacy-controller operation table. */
#include <tarvo/types.h>
#include <tarvo/spinlock.h>

struct irq_chip;

#define PIC_MASTER_CMD 0x20
#define PIC_MASTER_IMR 0x21
#define PIC_MASTER_ISR PIC_MASTER_CMD
#define PIC_MASTER_POLL PIC_MASTER_ISR
#define PIC_MASTER_OCW3 PIC_MASTER_ISR
#define PIC_SLAVE_CMD 0xa0
#define PIC_SLAVE_IMR 0xa1
#define PIC_CASCADE_IR 2
#define MASTER_ICW4_DEFAULT 0x01
#define SLAVE_ICW4_DEFAULT 0x01
#define PIC_ICW4_AEOI 2

extern unsigned int cached_irq_mask;
extern raw_spinlock_t i8259A_lock;
extern struct irq_chip i8259A_chip;
extern bool pcat_compat;

struct legacy_pic {
	int nr_legacy_irqs;
	struct irq_chip *chip;
	void (*mask)(unsigned int irq);
	void (*unmask)(unsigned int irq);
	void (*mask_all)(void);
	void (*restore_mask)(void);
	void (*init)(int auto_eoi);
	int (*probe)(void);
	int (*irq_pending)(unsigned int irq);
	void (*make_irq)(unsigned int irq);
};

extern struct legacy_pic *legacy_pic;
extern struct legacy_pic null_legacy_pic;
extern struct legacy_pic default_legacy_pic;
static inline unsigned int nr_legacy_irqs(void) { return legacy_pic->nr_legacy_irqs; }
void legacy_pic_pcat_compat(void);
void init_ISA_irqs(void);

/* The port accesses of the 8259 pair, replaceable by the tests. */
struct i8259_io {
	u8 (*in)(u16 port);
	void (*out)(u8 v, u16 port);
};
extern struct i8259_io i8259_io;
