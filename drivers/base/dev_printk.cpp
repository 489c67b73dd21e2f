// SPDX-License-Identifier: GPL-2.0
/*
 * Messages about a device. Devices are not bound to drivers yet, so the
 * device's name alone comes before the text.
 */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/sprintf.h>
#include <tarvo/device.h>

void _dev_err(const struct device *dev, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	struct va_format vaf = { fmt, &args };
	printk(KERN_ERR "%s: %pV", dev_name(dev), &vaf);
	va_end(args);
}
