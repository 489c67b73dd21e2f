// SPDX-License-Identifier: GPL-2.0
/*
 * Copies to persistent memory: data must reach memory, not just the cache.
 * Bulk stores go around the cache; whatever was written through it is
 * written back line by line.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <tarvo/highmem.h>
#include <asm/cpufeature.h>
#include <asm/string.h>

void clean_cache_range(void *addr, size_t size)
{
	unsigned long line = boot_cpu_data.x86_clflush_size;
	unsigned long p = (unsigned long)addr & ~(line - 1);
	unsigned long end = (unsigned long)addr + size;

	/* The best write-back the processor has: CLWB keeps the line
	 * cached, CLFLUSHOPT and CLFLUSH evict it. */
	if (boot_cpu_has(X86_FEATURE_CLWB)) {
		for (; p < end; p += line)
			asm volatile("clwb (%0)" : : "r"(p) : "memory");
	} else if (boot_cpu_has(X86_FEATURE_CLFLUSHOPT)) {
		for (; p < end; p += line)
			asm volatile("clflushopt (%0)" : : "r"(p) : "memory");
	} else {
		for (; p < end; p += line)
			asm volatile("clflush (%0)" : : "r"(p) : "memory");
	}
}

void arch_wb_cache_pmem(void *addr, size_t size)
{
	clean_cache_range(addr, size);
}

static inline void movnti64(unsigned long dst, u64 v)
{
	asm volatile("movnti %1, (%0)" : : "r"(dst), "r"(v) : "memory");
}

static inline void movnti32(unsigned long dst, u32 v)
{
	asm volatile("movnti %1, (%0)" : : "r"(dst), "r"(v) : "memory");
}

/* No store fence here: the caller fences once for a batch of copies. */
void __memcpy_flushcache(void *_dst, const void *_src, size_t size)
{
	unsigned long dest = (unsigned long)_dst;
	unsigned long source = (unsigned long)_src;

	if (!IS_ALIGNED(dest, 8)) {
		size_t len = min(size, ALIGN(dest, 8UL) - dest);
		memcpy((void *)dest, (const void *)source, len);
		clean_cache_range((void *)dest, len);
		dest += len;
		source += len;
		size -= len;
		if (!size)
			return;
	}

	while (size >= 32) {
		u64 w[4];
		__builtin_memcpy(w, (const void *)source, 32);
		movnti64(dest, w[0]);
		movnti64(dest + 8, w[1]);
		movnti64(dest + 16, w[2]);
		movnti64(dest + 24, w[3]);
		dest += 32;
		source += 32;
		size -= 32;
	}
	while (size >= 8) {
		u64 w;
		__builtin_memcpy(&w, (const void *)source, 8);
		movnti64(dest, w);
		dest += 8;
		source += 8;
		size -= 8;
	}
	if (size >= 4) {
		u32 w;
		__builtin_memcpy(&w, (const void *)source, 4);
		movnti32(dest, w);
		dest += 4;
		source += 4;
		size -= 4;
	}
	if (size) {
		memcpy((void *)dest, (const void *)source, size);
		clean_cache_range((void *)dest, size);
	}
}

void memcpy_page_flushcache(char *to, struct page *page, size_t offset, size_t len)
{
	char *from = (char *)kmap_atomic(page);
	__memcpy_flushcache(to, from + offset, len);
	kunmap_atomic(from);
}
