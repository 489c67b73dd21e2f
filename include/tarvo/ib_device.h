/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* InfiniBand devices, at their least: their own device, whose name and
 * parent messages about them use. The RDMA core grows this record. */
#include <tarvo/device.h>

struct ib_device {
	struct device dev;
};
