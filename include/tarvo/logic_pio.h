/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Logical I/O ports: host bridges whose ports are reached through a
 * memory-mapped window or through operations of their own get a place in
 * the one logical port space, 0 to 0xffff.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/list.h>

struct fwnode_handle;

#define LOGIC_PIO_INDIRECT 0x0UL	/* reached through the host's operations */
#define LOGIC_PIO_CPU_MMIO 0x1UL	/* a memory-mapped port window */

#define IO_SPACE_LIMIT 0xffff
#define MMIO_UPPER_LIMIT IO_SPACE_LIMIT

struct logic_pio_host_ops {
	u32 (*in)(void *hostdata, unsigned long addr, size_t dwidth);
	void (*out)(void *hostdata, unsigned long addr, u32 val, size_t dwidth);
	u32 (*ins)(void *hostdata, unsigned long addr, void *buffer, size_t dwidth, unsigned int count);
	void (*outs)(void *hostdata, unsigned long addr, const void *buffer, size_t dwidth, unsigned int count);
};

struct logic_pio_hwaddr {
	struct list_head list;
	struct fwnode_handle *fwnode;
	phys_addr_t hw_start;
	phys_addr_t io_start;
	phys_addr_t size;
	unsigned long flags;
	void *hostdata;
	const struct logic_pio_host_ops *ops;
};

int logic_pio_register_range(struct logic_pio_hwaddr *new_range);
void logic_pio_unregister_range(struct logic_pio_hwaddr *range);
struct logic_pio_hwaddr *find_io_range_by_fwnode(struct fwnode_handle *fwnode);
phys_addr_t logic_pio_to_hwaddr(unsigned long pio);
unsigned long logic_pio_trans_hwaddr(struct fwnode_handle *fwnode, phys_addr_t addr, phys_addr_t size);
unsigned long logic_pio_trans_cpuaddr(phys_addr_t addr);
