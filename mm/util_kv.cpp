// SPDX-License-Identifier: GPL-2.0
/*
 * Allocations that start in kmalloc and fall back to the vmalloc area, their
 * frees, vmalloc arrays, and string copies that keep the image's own
 * read-only strings in place.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/string.h>
#include <tarvo/bug.h>
#include <asm/pgtable.h>

extern "C" char __start_rodata[], __end_rodata[];

static bool in_image_rodata(const void *x)
{
	return (const char *)x >= __start_rodata && (const char *)x < __end_rodata;
}

extern "C" const char *kstrdup_const(const char *s, gfp_t gfp)
{
	if (in_image_rodata(s))
		return s;
	return kstrdup(s, gfp);
}

extern "C" void kfree_const(const void *x)
{
	if (!in_image_rodata(x))
		kfree(x);
}

extern "C" void *kvmalloc_node(size_t size, gfp_t flags, int node)
{
	if (size <= PAGE_SIZE)
		return kmalloc_node(size, flags, node);

	/* A large kmalloc attempt stays quiet and gives up early: vmalloc stands behind it. */
	gfp_t kmalloc_flags = (flags | __GFP_NOWARN) & ~__GFP_NOFAIL;
	if (!(flags & __GFP_RETRY_MAYFAIL))
		kmalloc_flags |= __GFP_NORETRY;
	void *p = kmalloc_node(size, kmalloc_flags, node);
	if (p)
		return p;

	/* vmalloc sleeps: a request that may not sleep ends here. */
	if (!(flags & __GFP_DIRECT_RECLAIM))
		return nullptr;

	if (size > INT_MAX) {
		if (!(flags & __GFP_NOWARN))
			WARN_ON_ONCE(1);
		return nullptr;
	}
	return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, flags, PAGE_KERNEL, VM_AREA_ALLOW_HUGE,
				    node, __builtin_return_address(0));
}

extern "C" void kvfree(const void *addr)
{
	if (is_vmalloc_addr(addr))
		vfree(addr);
	else
		kfree(addr);
}

extern "C" void kvfree_sensitive(const void *addr, size_t len)
{
	if (likely(!ZERO_OR_NULL_PTR(addr))) {
		memzero_explicit((void *)addr, len);
		kvfree(addr);
	}
}

extern "C" void *kvrealloc(const void *p, size_t oldsize, size_t newsize, gfp_t flags)
{
	if (oldsize >= newsize)
		return (void *)p;
	void *newp = kvmalloc(newsize, flags);
	if (!newp)
		return nullptr;
	memcpy(newp, p, oldsize);
	kvfree(p);
	return newp;
}

extern "C" void *__vmalloc_array(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;
	if (unlikely(__builtin_mul_overflow(n, size, &bytes)))
		return nullptr;
	return __vmalloc(bytes, flags);
}

extern "C" void *vmalloc_array(size_t n, size_t size) { return __vmalloc_array(n, size, GFP_KERNEL); }

extern "C" void *__vcalloc(size_t n, size_t size, gfp_t flags) { return __vmalloc_array(n, size, flags | __GFP_ZERO); }

extern "C" void *vcalloc(size_t n, size_t size) { return __vmalloc_array(n, size, GFP_KERNEL | __GFP_ZERO); }
