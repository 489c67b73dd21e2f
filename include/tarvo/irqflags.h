/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#ifndef TARVO_HOSTED
#include <asm/processor.h>
#else
static inline bool irqs_disabled(void) { return false; }
#define local_irq_disable() do { } while (0)
#define local_irq_enable() do { } while (0)
#define local_irq_save(flags) do { (flags) = 0; } while (0)
#define local_irq_restore(flags) do { (void)(flags); } while (0)
static inline void cpu_relax(void) { }
#endif
