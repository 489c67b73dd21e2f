/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Network devices, at their least: the fields messages about an interface
 * name (its name, its registration state and the device it sits on). The
 * network core grows this record.
 */
#include <tarvo/types.h>
#include <tarvo/string.h>
#include <tarvo/device.h>

#define IFNAMSIZ 16

enum netdev_reg_state {
	NETREG_UNINITIALIZED = 0,
	NETREG_REGISTERED,
	NETREG_UNREGISTERING,
	NETREG_UNREGISTERED,
	NETREG_RELEASED,
	NETREG_DUMMY,
};

struct net_device {
	char name[IFNAMSIZ];
	int ifindex;
	u8 reg_state;
	struct device dev;
};

/* The interface's name, or a stand-in while it is still a template. */
static inline const char *netdev_name(const struct net_device *dev)
{
	if (!dev->name[0] || strchr(dev->name, '%'))
		return "(unnamed net_device)";
	return dev->name;
}

/* " (unregistering)" and the like; empty once registered. */
const char *netdev_reg_state(const struct net_device *dev);
