/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* What an "earlyprintk=" value asks for, in the order it asks. */
enum early_printk_kind { EARLY_SERIAL, EARLY_PCISERIAL, EARLY_VGA, EARLY_XEN };

struct early_printk_step {
	enum early_printk_kind kind;
	/* EARLY_SERIAL */
	unsigned long port;
	unsigned int baud;
	/* EARLY_PCISERIAL */
	bool pci_force;
	bool pci_nocfg;
	bool pci_valid;		/* BUS:SLOT.FUNC was complete */
	u8 bus, slot, func;
};

#define EARLY_PRINTK_MAX_STEPS 16

struct early_printk_plan {
	bool keep;
	int nr_steps;
	struct early_printk_step steps[EARLY_PRINTK_MAX_STEPS];
};

void early_printk_parse(const char *buf, struct early_printk_plan *plan);
/* The serial part of the grammar: "[,][0xPORT|[ttyS]N][,BAUD]". */
void early_serial_parse(const char *s, unsigned long *port, unsigned int *baud);
/* "[,][force,]BUS:SLOT.FUNC[,BAUD|,nocfg]". */
void early_pci_serial_parse(const char *s, struct early_printk_step *step);
