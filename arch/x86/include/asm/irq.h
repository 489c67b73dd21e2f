/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct pt_regs;
typedef void (*vector_handler_t)(struct pt_regs *regs, unsigned vector);

void handle_irq_vector(struct pt_regs *regs, unsigned vector);
int request_vector_handler(unsigned vector, vector_handler_t handler);
extern "C" void init_IRQ(void);
extern "C" void early_irq_init(void);
/* Acknowledge an external interrupt at its controller. */
extern void (*irq_ack_hook)(unsigned vector);
