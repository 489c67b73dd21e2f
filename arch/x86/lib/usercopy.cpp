// SPDX-License-Identifier: GPL-2.0
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>

unsigned long _copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long res = n;
	if (likely(access_ok(from, n)))
		res = raw_copy_from_user(to, from, n);
	if (unlikely(res))
		memset((char *)to + (n - res), 0, res);
	return res;
}

unsigned long _copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (likely(access_ok(to, n)))
		return raw_copy_to_user(to, from, n);
	return n;
}
