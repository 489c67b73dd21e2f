// SPDX-License-Identifier: GPL-2.0
/* Copies of strings and buffers, kernel and user, into fresh allocations. */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <tarvo/err.h>
#include <tarvo/bug.h>

extern "C" char *kstrdup(const char *s, gfp_t gfp)
{
	if (!s)
		return nullptr;
	size_t len = strlen(s) + 1;
	char *buf = (char *)kmalloc(len, gfp);
	if (buf)
		memcpy(buf, s, len);
	return buf;
}

extern "C" char *kstrndup(const char *s, size_t max, gfp_t gfp)
{
	if (!s)
		return nullptr;
	return kmemdup_nul(s, strnlen(s, max), gfp);
}

extern "C" void *kmemdup(const void *src, size_t len, gfp_t gfp)
{
	void *p = kmalloc(len, gfp);
	if (p)
		memcpy(p, src, len);
	return p;
}

extern "C" char *kmemdup_nul(const char *s, size_t len, gfp_t gfp)
{
	if (!s)
		return nullptr;
	char *buf = (char *)kmalloc(len + 1, gfp);
	if (buf) {
		memcpy(buf, s, len);
		buf[len] = '\0';
	}
	return buf;
}

/* Lengths past the largest signed 32-bit value are a caller's bug, not a request. */
static bool user_len_too_big(size_t len)
{
	return WARN_ON_ONCE(len > INT_MAX);
}

static void *copy_into(void *p, const void __user *src, size_t len, void (*release)(const void *))
{
	if (copy_from_user(p, src, len)) {
		release(p);
		return ERR_PTR(-EFAULT);
	}
	return p;
}

extern "C" void *memdup_user(const void __user *src, size_t len)
{
	if (user_len_too_big(len))
		return ERR_PTR(-EFAULT);
	void *p = kmalloc(len, GFP_USER | __GFP_NOWARN);
	if (!p)
		return ERR_PTR(-ENOMEM);
	return copy_into(p, src, len, kfree);
}

extern "C" void *memdup_user_nul(const void __user *src, size_t len)
{
	if (user_len_too_big(len))
		return ERR_PTR(-EFAULT);
	char *p = (char *)kmalloc(len + 1, GFP_KERNEL);
	if (!p)
		return ERR_PTR(-ENOMEM);
	if (copy_from_user(p, src, len)) {
		kfree(p);
		return ERR_PTR(-EFAULT);
	}
	p[len] = '\0';
	return p;
}

extern "C" void *vmemdup_user(const void __user *src, size_t len)
{
	if (user_len_too_big(len))
		return ERR_PTR(-EFAULT);
	void *p = kvmalloc(len, GFP_USER);
	if (!p)
		return ERR_PTR(-ENOMEM);
	return copy_into(p, src, len, kvfree);
}

extern "C" char *strndup_user(const char __user *s, long n)
{
	long length = strnlen_user(s, n);
	if (!length)
		return (char *)ERR_PTR(-EFAULT);
	if (length > n)
		return (char *)ERR_PTR(-EINVAL);

	char *p = (char *)memdup_user(s, length);
	if (IS_ERR(p))
		return p;
	p[length - 1] = '\0';
	return p;
}
