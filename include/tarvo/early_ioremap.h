/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Temporary boot-time windows onto physical memory, before vmalloc exists. */
#include <tarvo/types.h>

extern "C" {
void early_ioremap_setup(void);
void __iomem *early_ioremap(resource_size_t phys_addr, unsigned long size);
void *early_memremap(resource_size_t phys_addr, unsigned long size);
void *early_memremap_ro(resource_size_t phys_addr, unsigned long size);
void *early_memremap_prot(resource_size_t phys_addr, unsigned long size, unsigned long prot_val);
void early_iounmap(void __iomem *addr, unsigned long size);
void early_memunmap(void *addr, unsigned long size);
int copy_from_early_mem(void *dest, phys_addr_t src, unsigned long size);
void early_ioremap_reset(void);
}
