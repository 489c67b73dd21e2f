// SPDX-License-Identifier: GPL-2.0
/*
 * User-memory access on the host: a user address is a plain host pointer.
 * Ranges a test marks unmapped behave like pages that fault: a copy moves
 * every byte before the first unmapped one and reports the rest as not
 * copied, as the exception-table fix-ups do in the image.
 */
#include <cstdint>
#include <cstring>
#include <map>
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <tarvo/mm_types.h>
#include <tarvo/uio.h>

namespace {

/* start -> end of each marked range; ranges may overlap. */
std::multimap<uintptr_t, uintptr_t> unmapped, poisoned;
bool compat_syscall;

/* Bytes from addr up to the first marked byte, at most len. */
size_t reachable(const std::multimap<uintptr_t, uintptr_t> &ranges, const void *addr, size_t len)
{
	uintptr_t start = (uintptr_t)addr, end = start + len, stop = end;
	for (const auto &[s, e] : ranges)
		if (s < stop && e > start)
			stop = s > start ? s : start;
	return stop - start;
}

unsigned long copy_until_fault(void *to, const void *from, unsigned long n, const void *user)
{
	size_t ok = reachable(unmapped, user, n);
	::memcpy(to, from, ok);
	return n - ok;
}

} // namespace

void host_unmap_user(const void *addr, size_t len)
{
	unmapped.emplace((uintptr_t)addr, (uintptr_t)addr + len);
}

void host_poison(const void *addr, size_t len)
{
	poisoned.emplace((uintptr_t)addr, (uintptr_t)addr + len);
}

void host_clear_faults()
{
	unmapped.clear();
	poisoned.clear();
}

bool host_range_mapped(const void *addr, size_t len)
{
	return reachable(unmapped, addr, len) == len;
}

void host_set_compat_syscall(bool compat)
{
	compat_syscall = compat;
}

extern "C" bool in_compat_syscall(void)
{
	return compat_syscall;
}

extern "C" bool in_ia32_syscall(void)
{
	return compat_syscall;
}

extern "C" bool in_x32_syscall(void)
{
	return false;
}

unsigned long raw_copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return copy_until_fault(to, from, n, from);
}

unsigned long raw_copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return copy_until_fault(to, from, n, to);
}

unsigned long _copy_from_user(void *to, const void __user *from, unsigned long n)
{
	unsigned long res = n;
	if (access_ok(from, n))
		res = raw_copy_from_user(to, from, n);
	if (res)
		::memset((char *)to + (n - res), 0, res);
	return res;
}

unsigned long _copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (access_ok(to, n))
		return raw_copy_to_user(to, from, n);
	return n;
}

unsigned long __copy_user_nocache(void *dst, const void __user *src, unsigned size)
{
	return raw_copy_from_user(dst, src, size);
}

long __copy_user_flushcache(void *dst, const void __user *src, unsigned size)
{
	return raw_copy_from_user(dst, src, size);
}

unsigned long __clear_user(void __user *to, unsigned long n)
{
	size_t ok = reachable(unmapped, to, n);
	::memset(to, 0, ok);
	return n - ok;
}

unsigned long copy_from_user_nmi(void *to, const void __user *from, unsigned long n)
{
	if (!access_ok(from, n))
		return n;
	return raw_copy_from_user(to, from, n);
}

long copy_from_user_nofault(void *dst, const void __user *src, size_t size)
{
	if (!access_ok(src, size))
		return -EFAULT;
	return raw_copy_from_user(dst, src, size) ? -EFAULT : 0;
}

unsigned long copy_mc_to_user(void __user *to, const void *from, unsigned len)
{
	size_t ok = reachable(poisoned, from, len);
	return copy_until_fault(to, from, ok, to) + (len - ok);
}

unsigned long copy_mc_to_kernel(void *to, const void *from, unsigned len)
{
	size_t ok = reachable(poisoned, from, len);
	::memcpy(to, from, ok);
	return len - ok;
}

void __memcpy_flushcache(void *dst, const void *src, size_t cnt)
{
	::memcpy(dst, src, cnt);
}

size_t fault_in_readable(const char __user *uaddr, size_t size)
{
	return size - reachable(unmapped, uaddr, size);
}

size_t fault_in_safe_writeable(const char __user *uaddr, size_t size)
{
	return size - reachable(unmapped, uaddr, size);
}

/* Length with the NUL, count + 1 when none lies within count bytes, 0 on a fault. */
long strnlen_user(const char __user *str, long count)
{
	if (count <= 0)
		return 0;
	for (long i = 0; i < count; i++) {
		if (!host_range_mapped(str + i, 1))
			return 0;
		if (!str[i])
			return i + 1;
	}
	return count + 1;
}
