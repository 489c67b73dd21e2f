// SPDX-License-Identifier: GPL-2.0
/*
 * kmalloc at its least: power-of-two size classes from 8 bytes to a page,
 * each a free list of objects carved from whole pages, and page runs for
 * anything larger. The size class of every page is remembered by frame
 * number so that kfree needs no header. Slab caches replace this later.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/memblock.h>
#include <asm/page.h>

#define KMALLOC_MIN_SHIFT 3
#define KMALLOC_SHIFT_HIGH PAGE_SHIFT
#define NR_CLASSES (KMALLOC_SHIFT_HIGH - KMALLOC_MIN_SHIFT + 1)
#define PAGE_TAG_NONE 0
#define PAGE_TAG_LARGE 0x80	/* low bits: order */

struct free_object {
	struct free_object *next;
};

static struct free_object *free_lists[NR_CLASSES];
static u8 *page_tags;	/* per frame: 1 + class, or LARGE | order */
static unsigned long nr_tags;
static DEFINE_SPINLOCK(kmalloc_lock);

extern "C" void kmem_cache_init(void)
{
	nr_tags = PFN_DOWN(memblock_end_of_DRAM());
	page_tags = (u8 *)memblock_alloc(nr_tags, PAGE_SIZE);
	if (!page_tags)
		panic("%s: Failed to allocate %zu bytes\n", "kmem_cache_init", (size_t)nr_tags);
}

static int size_class(size_t size)
{
	int shift = KMALLOC_MIN_SHIFT;
	while ((1UL << shift) < size)
		shift++;
	return shift - KMALLOC_MIN_SHIFT;
}

static unsigned int size_order(size_t size)
{
	unsigned int order = 0;
	while ((PAGE_SIZE << order) < size)
		order++;
	return order;
}

void *kmalloc(size_t size, gfp_t flags)
{
	void *p;
	if (size > PAGE_SIZE) {
		unsigned int order = size_order(size);
		p = (void *)__get_free_pages(flags, order);
		if (p)
			page_tags[PFN_DOWN(__pa(p))] = PAGE_TAG_LARGE | order;
		return p;
	}
	int cls = size_class(size ? size : 1);
	size_t objsize = 1UL << (cls + KMALLOC_MIN_SHIFT);
	{
		spin_irqsave_guard guard(&kmalloc_lock);
		if (!free_lists[cls]) {
			char *page = (char *)__get_free_pages(flags & ~__GFP_ZERO, 0);
			if (!page)
				return nullptr;
			page_tags[PFN_DOWN(__pa(page))] = (u8)(1 + cls);
			for (size_t off = 0; off + objsize <= PAGE_SIZE; off += objsize) {
				struct free_object *o = (struct free_object *)(page + off);
				o->next = free_lists[cls];
				free_lists[cls] = o;
			}
		}
		struct free_object *o = free_lists[cls];
		free_lists[cls] = o->next;
		p = o;
	}
	if (flags & __GFP_ZERO)
		memset(p, 0, objsize);
	return p;
}

void *kzalloc(size_t size, gfp_t flags)
{
	return kmalloc(size, flags | __GFP_ZERO);
}

void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;
	if (__builtin_mul_overflow(n, size, &bytes))
		return nullptr;
	return kzalloc(bytes, flags);
}

size_t ksize(const void *p)
{
	if (!p)
		return 0;
	u8 tag = page_tags[PFN_DOWN(__pa(p))];
	if (tag & PAGE_TAG_LARGE)
		return PAGE_SIZE << (tag & 0x7f);
	return 1UL << (tag - 1 + KMALLOC_MIN_SHIFT);
}

void kfree(const void *p)
{
	if (!p || (unsigned long)p < 4096)
		return;
	unsigned long pfn = PFN_DOWN(__pa(p));
	u8 tag = page_tags[pfn];
	if (tag & PAGE_TAG_LARGE) {
		page_tags[pfn] = PAGE_TAG_NONE;
		free_pages((unsigned long)p, tag & 0x7f);
		return;
	}
	BUG_ON(tag == PAGE_TAG_NONE);
	spin_irqsave_guard guard(&kmalloc_lock);
	struct free_object *o = (struct free_object *)p;
	o->next = free_lists[tag - 1];
	free_lists[tag - 1] = o;
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	size_t old = ksize(p);
	if (p && new_size <= old)
		return (void *)p;
	void *n = kmalloc(new_size, flags);
	if (n && p) {
		memcpy(n, p, old);
		kfree(p);
	}
	return n;
}

/* One processor: a per-CPU allocation is one zeroed copy. */
extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	return kzalloc(size, gfp);
}

extern "C" void *__alloc_percpu(size_t size, size_t align)
{
	return kzalloc(size, GFP_KERNEL);
}

extern "C" void free_percpu(void *ptr)
{
	kfree(ptr);
}

/*
 * Object caches at their least: a named size and alignment served by
 * kmalloc, which already aligns objects to their power-of-two size.
 */
struct kmem_cache {
	const char *name;
	unsigned int size;
	unsigned int align;
	void (*ctor)(void *);
};

struct kmem_cache *kmem_cache_create(const char *name, unsigned int size, unsigned int align, unsigned long flags,
				     void (*ctor)(void *))
{
	struct kmem_cache *s = (struct kmem_cache *)kzalloc(sizeof(*s), GFP_KERNEL);
	if (!s)
		return nullptr;
	s->name = name;
	/* Power-of-two kmalloc classes are aligned to their size. */
	s->size = max(size, align);
	s->align = align;
	s->ctor = ctor;
	return s;
}

void kmem_cache_destroy(struct kmem_cache *s)
{
	kfree(s);
}

void *kmem_cache_alloc(struct kmem_cache *s, gfp_t flags)
{
	void *p = kmalloc(s->size, flags);
	if (p && s->ctor)
		s->ctor(p);
	return p;
}

void kmem_cache_free(struct kmem_cache *s, void *obj)
{
	kfree(obj);
}
