// SPDX-License-Identifier: GPL-2.0
/*
 * Module requests. No module loader exists yet, so a request is logged and
 * finds nothing; callers see it as a name that stays unknown.
 */
#include <tarvo/module.h>
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/sprintf.h>

int __request_module(bool wait, const char *fmt, ...)
{
	char name[64];
	va_list args;

	va_start(args, fmt);
	int len = vsnprintf(name, sizeof(name), fmt, args);
	va_end(args);
	if (len >= (int)sizeof(name))
		return -ENAMETOOLONG;
	pr_debug("request_module: %s: no module loader\n", name);
	return -ENOENT;
}
