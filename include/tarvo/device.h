/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Devices, at their least: a name, a node and the interrupt data a device
 * carries. The device model grows this record. */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/compiler.h>
#include <stdarg.h>

struct msi_device_data;
struct irq_domain;

struct dev_msi_info {
	struct irq_domain *domain;
	struct msi_device_data *data;
};

struct device {
	const char *init_name;
	struct device *parent;
	int numa_node;
	struct dev_msi_info msi;
	/* Managed resources, oldest first (drivers/base/devres.cpp). */
	struct list_head devres_head;
	/* DMA pools of this device, newest first (mm/dmapool.cpp). */
	struct list_head dma_pools;
	/* Whether the device can wake the system from sleep, and is let to. */
	struct {
		bool can_wakeup;
		bool should_wakeup;
	} power;
};

static inline const char *dev_name(const struct device *dev) { return dev->init_name ? dev->init_name : ""; }
static inline int dev_to_node(const struct device *dev) { return dev->numa_node; }

static inline bool device_can_wakeup(const struct device *dev) { return dev->power.can_wakeup; }
static inline bool device_may_wakeup(const struct device *dev)
{
	return dev->power.can_wakeup && dev->power.should_wakeup;
}
static inline void device_init_wakeup(struct device *dev, bool enable)
{
	dev->power.can_wakeup = enable;
	dev->power.should_wakeup = enable;
}
/* The bound driver's name, else the bus's or the class's, else empty. */
const char *dev_driver_string(const struct device *dev);
/* A message about a device at a numeric level, with the device's identity
 * attached to the log record; the length stored. */
__printf(3, 0) int dev_vprintk_emit(int level, const struct device *dev, const char *fmt, va_list args);
__printf(3, 4) int dev_printk_emit(int level, const struct device *dev, const char *fmt, ...);
/* Error messages about a device, prefixed with its name. */
__printf(2, 3) void _dev_err(const struct device *dev, const char *fmt, ...);
#define dev_err(dev, fmt, ...) _dev_err(dev, fmt, ##__VA_ARGS__)
