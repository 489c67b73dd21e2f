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

/* Devices are bound to no driver and sit on no bus or class yet. */
const char *dev_driver_string(const struct device *dev)
{
	return "";
}

/* Without a class or bus a device has no identity to attach to its
 * records: the message goes to the log plainly. */
int dev_vprintk_emit(int level, const struct device *dev, const char *fmt, va_list args)
{
	return vprintk_emit(0, level, nullptr, fmt, args);
}

int dev_printk_emit(int level, const struct device *dev, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = dev_vprintk_emit(level, dev, fmt, args);
	va_end(args);
	return r;
}
