// SPDX-License-Identifier: GPL-2.0
/*
 * The host C library's snprintf, compiled apart from every kernel header
 * (which rename snprintf to the kernel's own), so the print-engine
 * benchmark can compare the two on the same formats.
 */
#include <cstdarg>
#include <cstdio>

int libc_snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}
