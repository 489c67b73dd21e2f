/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-CPU stacks for the return to a 16-bit stack segment (see
 * arch/x86/kernel/espfix_64.cpp).
 */
#include <tarvo/types.h>
#include <tarvo/percpu.h>

#define ESPFIX_BASE_ADDR 0xffffff0000000000UL

DECLARE_PER_CPU(unsigned long, espfix_stack);	/* in the read-only area */
DECLARE_PER_CPU(unsigned long, espfix_waddr);	/* the same, through the direct map */

void init_espfix_bsp(void);
int init_espfix_ap(unsigned int cpu);
unsigned long espfix_base_addr(unsigned int cpu);

static inline bool in_espfix_area(unsigned long addr)
{
	return (addr >> 39) == (ESPFIX_BASE_ADDR >> 39);
}
