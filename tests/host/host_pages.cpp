// SPDX-License-Identifier: GPL-2.0
/*
 * Page frames on the host: a static arena whose page descriptors form the
 * memory map, so that frame numbers, direct-map addresses and descriptors
 * convert into each other as in the image. Also the least object caches,
 * memory pools and pipe-buffer operations that code over pages needs.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "tests/host/host_pages.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/mempool.h>
#include <tarvo/string.h>
#include <tarvo/mm_types.h>
#include <tarvo/pipe_fs_i.h>

namespace {

alignas(4096) char arena[HOST_NR_PAGES * 4096UL];
struct page mem_map[HOST_NR_PAGES];
bool frame_used[HOST_NR_PAGES];
long pages_in_use;
long fail_after = -1;
long cache_objects;

void free_frames(unsigned long pfn, unsigned int order)
{
	for (unsigned long k = 0; k < (1UL << order); k++) {
		if (!frame_used[pfn + k]) {
			fprintf(stderr, "host pages: frame %lu freed twice\n", pfn + k);
			abort();
		}
		frame_used[pfn + k] = false;
		mem_map[pfn + k] = (struct page){};
	}
	pages_in_use -= 1L << order;
}

} // namespace

struct page *vmemmap = mem_map;

/* Page-block flags for the first 2^16 frames, four words per 128 MiB section. */
static unsigned long host_pageblock_flags[((1UL << 16) >> 15) * 4];
extern "C" unsigned long *get_pageblock_bitmap(unsigned long pfn)
{
	return &host_pageblock_flags[(pfn >> 15) * 4];
}

long host_pages_in_use() { return pages_in_use; }
void host_fail_page_alloc_after(long n) { fail_after = n; }
long host_cache_objects_in_use() { return cache_objects; }

void *page_address(const struct page *page)
{
	return arena + page_to_pfn(page) * 4096UL;
}

struct page *virt_to_page(const void *addr)
{
	uintptr_t a = (uintptr_t)addr;
	if (a < (uintptr_t)arena || a >= (uintptr_t)arena + sizeof(arena)) {
		fprintf(stderr, "host pages: %p is not in the direct map\n", addr);
		abort();
	}
	return pfn_to_page((a - (uintptr_t)arena) / 4096);
}

struct page *alloc_pages(gfp_t gfp, unsigned int order)
{
	unsigned long n = 1UL << order;

	if (fail_after == 0)
		return nullptr;
	if (fail_after > 0)
		fail_after--;
	for (unsigned long pfn = HOST_FIRST_ALLOC_PFN; pfn + n <= HOST_NR_PAGES; pfn += n) {
		bool free = true;
		for (unsigned long k = 0; k < n && free; k++)
			free = !frame_used[pfn + k];
		if (!free)
			continue;
		for (unsigned long k = 0; k < n; k++) {
			frame_used[pfn + k] = true;
			mem_map[pfn + k] = (struct page){};
			if (k && (gfp & __GFP_COMP))
				mem_map[pfn + k].compound_head = (unsigned long)&mem_map[pfn] | 1;
		}
		if (order && (gfp & __GFP_COMP)) {
			mem_map[pfn].flags |= 1UL << PG_head;
			mem_map[pfn + 1].compound_order = (unsigned char)order;
			mem_map[pfn + 1].compound_nr = (unsigned int)n;
		}
		mem_map[pfn].private_ = order;
		atomic_set(&mem_map[pfn]._refcount, 1);
		if (gfp & __GFP_ZERO)
			::memset(arena + pfn * 4096UL, 0, n * 4096UL);
		else
			::memset(arena + pfn * 4096UL, 0xa5, n * 4096UL);
		pages_in_use += n;
		return &mem_map[pfn];
	}
	return nullptr;
}

void __free_pages(struct page *page, unsigned int order)
{
	if (atomic_dec_and_test(&page->_refcount))
		free_frames(page_to_pfn(page), order);
}

void put_page(struct page *page)
{
	struct page *head = compound_head(page);
	unsigned long pfn = page_to_pfn(head);
	/* Frames below the allocator's range belong to tests and are never
	 * freed; the others remember the order they were allocated with. */
	if (atomic_dec_and_test(&head->_refcount) && pfn >= HOST_FIRST_ALLOC_PFN)
		free_frames(pfn, (unsigned int)head->private_);
}

/* User pages can be pinned only where the user buffer lies in the arena. */
int get_user_pages_fast(unsigned long start, int nr_pages, unsigned int gup_flags, struct page **pages)
{
	int k;
	for (k = 0; k < nr_pages; k++) {
		uintptr_t a = start + k * 4096UL;
		if (a < (uintptr_t)arena || a >= (uintptr_t)arena + sizeof(arena) ||
		    !host_range_mapped((void *)a, 4096))
			break;
		pages[k] = virt_to_page((void *)a);
		get_page(pages[k]);
	}
	return k ? k : -EFAULT;
}

/* Pipe buffers: both kinds drop their page reference on release. */
static void host_pipe_buf_release(struct pipe_inode_info *pipe, struct pipe_buffer *buf)
{
	put_page(buf->page);
}

const struct pipe_buf_operations default_pipe_buf_ops = { .release = host_pipe_buf_release };
const struct pipe_buf_operations page_cache_pipe_buf_ops = { .release = host_pipe_buf_release };

/* Object caches: one malloc per object, aligned as asked. */
struct kmem_cache {
	const char *name;
	size_t size, align;
};

struct kmem_cache *kmem_cache_create(const char *name, unsigned int size, unsigned int align,
				     unsigned long flags, void (*ctor)(void *))
{
	if (flags & SLAB_HWCACHE_ALIGN)
		align = align > 64 ? align : 64;
	if (!align)
		align = 8;
	return new kmem_cache{ name, size, align };
}

void kmem_cache_destroy(struct kmem_cache *s)
{
	delete s;
}

void *kmem_cache_alloc(struct kmem_cache *s, gfp_t gfp)
{
	void *p = aligned_alloc(s->align, (s->size + s->align - 1) / s->align * s->align);
	if (p)
		cache_objects++;
	return p;
}

void kmem_cache_free(struct kmem_cache *s, void *obj)
{
	if (obj)
		cache_objects--;
	::free(obj);
}
