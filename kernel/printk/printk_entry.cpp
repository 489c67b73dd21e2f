// SPDX-License-Identifier: GPL-2.0
/* The print calls: everything goes through vprintk, which the log provides
 * (and the host layer, in host builds). */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>

extern "C" int _printk(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = vprintk(fmt, args);
	va_end(args);
	return r;
}

/* Stored now, printed on the consoles later: for callers holding scheduler
 * or console-driver locks. */
extern "C" int _printk_deferred(const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
#ifdef TARVO_HOSTED
	int r = vprintk(fmt, args);
#else
	int r = vprintk_deferred(fmt, args);
#endif
	va_end(args);
	return r;
}
