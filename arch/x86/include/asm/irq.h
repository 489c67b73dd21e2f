/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct pt_regs;
typedef void (*vector_handler_t)(struct pt_regs *regs, unsigned vector);

/* Dispatch of every vector from 0x20, from the interrupt entry. */
void handle_irq_vector(struct pt_regs *regs, unsigned vector);
/* A handler that takes a vector outright; the local APIC is acknowledged after it. */
int request_vector_handler(unsigned vector, vector_handler_t handler);
bool vector_handler_registered(unsigned int vector);
extern unsigned long vector_deliveries[];
/* The posted-interrupt vectors' inline form; false for any other vector. */
bool sysvec_run_simple(struct pt_regs *regs, unsigned long vector);
/* Installs the wake-up IPI's hook; null restores the no-op after a grace period. */
void kvm_set_posted_intr_wakeup_handler(void (*handler)(void));
extern "C" void init_IRQ(void);
extern "C" void early_irq_init(void);
extern "C" void x86_intr_mode_init(void);
/* On a processor going offline: move its interrupts away and resend the ones it holds. */
void fixup_irqs(void);
