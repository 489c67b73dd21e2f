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

/* Take [nva, nva + size) out of the free range f, which holds it. */
static int carve(struct vmap_area *f, unsigned long nva, unsigned long size)
{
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
	return 0;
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
		if (carve(f, nva, size))
			return -ENOMEM;
		va->va_start = nva;
		va->va_end = nva + size;
		insert_busy(vs, va);
		return 0;
	}
	return -EBUSY;
}

/* The free range holding addr, or the closest one below it. */
static struct vmap_area *find_enclose(struct vmap_space *vs, unsigned long addr)
{
	struct vmap_area *f, *found = nullptr;
	list_for_each_entry(f, &vs->free, list) {
		if (f->va_start > addr)
			break;
		found = f;
	}
	return found;
}

/* From *va downwards, the highest aligned end (not above limit) that leaves
 * room in a free range; *va becomes that range. 0 when none is left. */
static unsigned long end_from_reverse(struct vmap_space *vs, struct vmap_area **va, unsigned long align,
				      unsigned long limit)
{
	for (struct vmap_area *f = *va; f; f = list_is_first(&f->list, &vs->free) ? nullptr
									      : list_prev_entry(f, list)) {
		unsigned long cand = min(f->va_end & ~(align - 1), limit);
		if (f->va_start < cand) {
			*va = f;
			return cand;
		}
	}
	*va = nullptr;
	return 0;
}

long vmap_space_alloc_congruent(struct vmap_space *vs, const unsigned long *offsets, const unsigned long *sizes,
				int nr_vms, unsigned long align, unsigned long vstart, unsigned long vend,
				struct vmap_area **vas)
{
	if (nr_vms <= 0 || !align || (align & (align - 1)) || (align & 4095))
		return -EINVAL;
	unsigned long start = ALIGN(vstart, align), end = vend & ~(align - 1);
	int last_area = 0;
	for (int i = 0; i < nr_vms; i++) {
		if ((offsets[i] & (align - 1)) || (sizes[i] & (align - 1)) || !sizes[i])
			return -EINVAL;
		for (int j = 0; j < i; j++)
			if (offsets[i] < offsets[j] + sizes[j] && offsets[j] < offsets[i] + sizes[i])
				return -EINVAL;
		if (offsets[i] > offsets[last_area])
			last_area = i;
	}
	unsigned long last_end = offsets[last_area] + sizes[last_area];
	if (end <= start || end - start < last_end)
		return -E2BIG;

	/* Walk down from the top: the base is lowered until every area, tried
	 * in turn from the last one, lies inside a free range. */
	int area = last_area, term_area = last_area;
	unsigned long s = offsets[area], e = s + sizes[area];
	struct vmap_area *va = find_enclose(vs, end);
	unsigned long top = end_from_reverse(vs, &va, align, end), base = top - e;
	for (;;) {
		if (!va || top < e || base < start)
			return -EBUSY;
		if (base + e > va->va_end) {
			top = end_from_reverse(vs, &va, align, end);
			base = top - e;
			term_area = area;
			continue;
		}
		if (base + s < va->va_start) {
			va = list_is_first(&va->list, &vs->free) ? nullptr : list_prev_entry(va, list);
			top = end_from_reverse(vs, &va, align, end);
			base = top - e;
			term_area = area;
			continue;
		}
		area = (area + nr_vms - 1) % nr_vms;
		if (area == term_area)
			break;
		s = offsets[area];
		e = s + sizes[area];
		va = find_enclose(vs, base + e);
		top = base + e;
	}

	/* Every area fits at base: carve them. */
	for (int i = 0; i < nr_vms; i++) {
		unsigned long a = base + offsets[i];
		struct vmap_area *f = find_enclose(vs, a);
		if (!f || f->va_end < a + sizes[i] || carve(f, a, sizes[i])) {
			/* Out of split records: hand back what was carved. */
			while (i--) {
				list_add(&vas[i]->list, &vs->purge);
				vs->lazy_pages += sizes[i] >> 12;
				vmap_space_release(vs, vas[i]);
				vas[i] = nullptr;
			}
			return -ENOMEM;
		}
		vas[i]->va_start = a;
		vas[i]->va_end = a + sizes[i];
	}
	for (int i = 0; i < nr_vms; i++)
		insert_busy(vs, vas[i]);
	return 0;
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
