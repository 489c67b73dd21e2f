// SPDX-License-Identifier: GPL-2.0
/*
 * The range allocator under vmalloc: the free space of a window of kernel
 * virtual addresses as merged ranges in address order, handed out lowest
 * fit first; busy ranges in a tree for lookup by address; freed ranges
 * parked until a batched flush returns them.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>

void vmap_space_init(struct vmap_space *vs, unsigned long start, unsigned long end)
{
	INIT_LIST_HEAD(&vs->free);
	INIT_LIST_HEAD(&vs->busy);
	INIT_LIST_HEAD(&vs->purge);
	vs->busy_root = RB_ROOT;
	vs->lazy_pages = 0;
	struct vmap_area *va = (struct vmap_area *)kzalloc(sizeof(struct vmap_area), GFP_NOWAIT);
	if (!va)
		return;
	va->va_start = start;
	va->va_end = end;
	list_add(&va->list, &vs->free);
}

/* Link va into an address-ordered list. */
static void list_add_sorted(struct vmap_area *va, struct list_head *head)
{
	struct vmap_area *pos;
	list_for_each_entry(pos, head, list) {
		if (pos->va_start > va->va_start) {
			list_add_tail(&va->list, &pos->list);
			return;
		}
	}
	list_add_tail(&va->list, head);
}

static void insert_busy(struct vmap_space *vs, struct vmap_area *va)
{
	struct rb_node **p = &vs->busy_root.rb_node, *parent = nullptr;
	while (*p) {
		parent = *p;
		struct vmap_area *tmp = rb_entry(parent, struct vmap_area, rb_node);
		if (va->va_end <= tmp->va_start) {
			p = &parent->rb_left;
		} else if (va->va_start >= tmp->va_end) {
			p = &parent->rb_right;
		} else {
			WARN(1, "vmalloc bug: 0x%lx-0x%lx overlaps with 0x%lx-0x%lx\n", va->va_start, va->va_end,
			     tmp->va_start, tmp->va_end);
			return;
		}
	}
	rb_link_node(&va->rb_node, parent, p);
	rb_insert_color(&va->rb_node, &vs->busy_root);
	list_add_sorted(va, &vs->busy);
}

long vmap_space_alloc(struct vmap_space *vs, unsigned long size, unsigned long align, unsigned long vstart,
		      unsigned long vend, struct vmap_area *va)
{
	if (!size || (size & 4095) || !align || (align & (align - 1)) || vend <= vstart || size > vend - vstart)
		return -EINVAL;
	struct vmap_area *f;
	list_for_each_entry(f, &vs->free, list) {
		unsigned long lo = max(f->va_start, vstart);
		unsigned long nva = ALIGN(lo, align);
		if (nva < lo)	/* wrapped */
			break;
		if (f->va_end <= lo || nva >= f->va_end || f->va_end - nva < size)
			continue;
		if (nva + size > vend || nva + size < nva)
			break;
		/* Carve [nva, nva + size) out of f. */
		unsigned long fstart = f->va_start, fend = f->va_end;
		if (fstart == nva && fend == nva + size) {
			list_del(&f->list);
			kfree(f);
		} else if (fstart == nva) {
			f->va_start = nva + size;
		} else if (fend == nva + size) {
			f->va_end = nva;
		} else {
			struct vmap_area *rest = (struct vmap_area *)kzalloc(sizeof(struct vmap_area), GFP_NOWAIT);
			if (!rest)
				return -ENOMEM;
			rest->va_start = nva + size;
			rest->va_end = fend;
			f->va_end = nva;
			list_add(&rest->list, &f->list);
		}
		va->va_start = nva;
		va->va_end = nva + size;
		insert_busy(vs, va);
		return 0;
	}
	return -EBUSY;
}

struct vmap_area *vmap_space_find(struct vmap_space *vs, unsigned long addr)
{
	struct rb_node *n = vs->busy_root.rb_node;
	while (n) {
		struct vmap_area *va = rb_entry(n, struct vmap_area, rb_node);
		if (addr < va->va_start)
			n = n->rb_left;
		else if (addr >= va->va_end)
			n = n->rb_right;
		else
			return va;
	}
	return nullptr;
}

void vmap_space_unbusy(struct vmap_space *vs, struct vmap_area *va)
{
	rb_erase(&va->rb_node, &vs->busy_root);
	list_del(&va->list);
	list_add_sorted(va, &vs->purge);
	vs->lazy_pages += (va->va_end - va->va_start) >> 12;
}

/* Give a lazily freed range back to the free space, merged with its
 * neighbours; va itself is freed or reused. */
void vmap_space_release(struct vmap_space *vs, struct vmap_area *va)
{
	list_del(&va->list);
	vs->lazy_pages -= (va->va_end - va->va_start) >> 12;
	struct vmap_area *pos, *prev = nullptr, *next = nullptr;
	list_for_each_entry(pos, &vs->free, list) {
		if (pos->va_start >= va->va_end) {
			next = pos;
			break;
		}
		prev = pos;
	}
	if (prev && prev->va_end == va->va_start) {
		prev->va_end = va->va_end;
		kfree(va);
		if (next && next->va_start == prev->va_end) {
			prev->va_end = next->va_end;
			list_del(&next->list);
			kfree(next);
		}
		return;
	}
	if (next && next->va_start == va->va_end) {
		next->va_start = va->va_start;
		kfree(va);
		return;
	}
	va->vm = nullptr;
	if (next)
		list_add_tail(&va->list, &next->list);
	else
		list_add_tail(&va->list, &vs->free);
}
