// SPDX-License-Identifier: GPL-2.0
/*
 * The resource trees of the I/O-port and memory address spaces: each node
 * holds an inclusive range, its children lie inside it in address order and
 * never overlap each other. Claiming, inserting over existing children and
 * reserving around busy ranges; allocation and release grow here.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/ioport.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/logic_pio.h>

struct resource ioport_resource = {
	.start = 0, .end = IO_SPACE_LIMIT, .name = "PCI IO", .flags = IORESOURCE_IO,
};
struct resource iomem_resource = {
	.start = 0, .end = (resource_size_t)-1, .name = "PCI mem", .flags = IORESOURCE_MEM,
};

static DEFINE_SPINLOCK(resource_lock);

/* Links new under root, or returns the child it collides with (root itself when it does not fit). */
static struct resource *__request_resource(struct resource *root, struct resource *new_res)
{
	resource_size_t start = new_res->start, end = new_res->end;
	if (end < start)
		return root;
	if (start < root->start || end > root->end)
		return root;
	struct resource **p = &root->child;
	for (;;) {
		struct resource *tmp = *p;
		if (!tmp || tmp->start > end) {
			new_res->sibling = tmp;
			*p = new_res;
			new_res->parent = root;
			return nullptr;
		}
		p = &tmp->sibling;
		if (tmp->end < start)
			continue;
		return tmp;
	}
}

struct resource *request_resource_conflict(struct resource *root, struct resource *new_res)
{
	spin_lock(&resource_lock);
	struct resource *conflict = __request_resource(root, new_res);
	spin_unlock(&resource_lock);
	return conflict;
}

int request_resource(struct resource *root, struct resource *new_res)
{
	return request_resource_conflict(root, new_res) ? -EBUSY : 0;
}

/*
 * Inserts new as deep as it fits; children of the place it lands that lie
 * wholly inside it become its children. A child that straddles a bound of
 * new is the conflict returned.
 */
static struct resource *__insert_resource(struct resource *parent, struct resource *new_res)
{
	struct resource *first, *next;
	for (;; parent = first) {
		first = __request_resource(parent, new_res);
		if (!first)
			return first;
		if (first == parent)
			return first;
		if (WARN_ON(first == new_res))	/* already in the tree */
			return first;
		if (first->start > new_res->start || first->end < new_res->end)
			break;
		if (first->start == new_res->start && first->end == new_res->end)
			break;
	}
	for (next = first;; next = next->sibling) {
		/* Partial overlap is bad. */
		if (next->start < new_res->start || next->end > new_res->end)
			return next;
		if (!next->sibling)
			break;
		if (next->sibling->start > new_res->end)
			break;
	}
	new_res->parent = parent;
	new_res->sibling = next->sibling;
	new_res->child = first;
	next->sibling = nullptr;
	for (next = first; next; next = next->sibling)
		next->parent = new_res;
	if (parent->child == first) {
		parent->child = new_res;
	} else {
		next = parent->child;
		while (next->sibling != first)
			next = next->sibling;
		next->sibling = new_res;
	}
	return nullptr;
}

struct resource *insert_resource_conflict(struct resource *parent, struct resource *new_res)
{
	spin_lock(&resource_lock);
	struct resource *conflict = __insert_resource(parent, new_res);
	spin_unlock(&resource_lock);
	return conflict;
}

int insert_resource(struct resource *parent, struct resource *new_res)
{
	return insert_resource_conflict(parent, new_res) ? -EBUSY : 0;
}

/* Inserts new, widening it over whatever it straddles until it fits. */
void insert_resource_expand_to_fit(struct resource *root, struct resource *new_res)
{
	if (new_res->parent)
		return;
	spin_lock(&resource_lock);
	for (;;) {
		struct resource *conflict = __insert_resource(root, new_res);
		if (!conflict)
			break;
		if (conflict == root)
			break;
		if (conflict->start < new_res->start)
			new_res->start = conflict->start;
		if (conflict->end > new_res->end)
			new_res->end = conflict->end;
		pr_info("Expanded resource %s due to conflict with %s\n", new_res->name, conflict->name);
	}
	spin_unlock(&resource_lock);
}

static struct resource *new_busy_region(struct resource *root, resource_size_t start, resource_size_t end,
					const char *name)
{
	struct resource *res = (struct resource *)kzalloc(sizeof(*res), GFP_ATOMIC);
	if (!res)
		return nullptr;
	res->name = name;
	res->start = start;
	res->end = end;
	res->flags = (root->flags & IORESOURCE_TYPE_BITS) | IORESOURCE_BUSY;
	res->desc = IORES_DESC_NONE;
	return res;
}

/*
 * Claims [start, end] piece by piece: the first child in the way is the
 * lowest one overlapping, so what lies below it is free; then go on above it.
 */
static void __reserve_region_with_split(struct resource *root, resource_size_t start, resource_size_t end,
					const char *name)
{
	for (;;) {
		struct resource *res = new_busy_region(root, start, end, name);
		if (!res)
			return;
		struct resource *conflict = __request_resource(root, res);
		if (!conflict)
			return;
		kfree(res);
		if (conflict == root)
			return;
		if (conflict->start > start) {
			res = new_busy_region(root, start, conflict->start - 1, name);
			if (!res)
				return;
			if (__request_resource(root, res))
				kfree(res);
		}
		if (conflict->end >= end)
			return;
		start = conflict->end + 1;
	}
}

void reserve_region_with_split(struct resource *root, resource_size_t start, resource_size_t end, const char *name)
{
	spin_lock(&resource_lock);
	if (root->start > start || root->end < end) {
		pr_err("requested range [0x%llx-0x%llx] not in root %pr\n", (unsigned long long)start,
		       (unsigned long long)end, root);
		if (start > root->end || end < root->start) {
			spin_unlock(&resource_lock);
			return;
		}
		if (end > root->end)
			end = root->end;
		if (start < root->start)
			start = root->start;
	}
	__reserve_region_with_split(root, start, end, name);
	spin_unlock(&resource_lock);
}

/*
 * Claims [start, start + n - 1] as a busy region named name. A range that only groups others
 * (not busy, such as a firmware reservation) is descended into; a busy one refuses the claim.
 */
struct resource *__request_region(struct resource *parent, resource_size_t start, resource_size_t n,
				  const char *name, int flags)
{
	struct resource *res = (struct resource *)kzalloc(sizeof(*res), GFP_KERNEL);
	if (!res)
		return nullptr;
	res->name = name;
	res->start = start;
	res->end = start + n - 1;

	spin_lock(&resource_lock);
	for (;;) {
		res->flags = (parent->flags & IORESOURCE_TYPE_BITS) | IORESOURCE_BUSY | flags;
		struct resource *conflict = __request_resource(parent, res);
		if (!conflict)
			break;
		if (conflict != parent && !(conflict->flags & IORESOURCE_BUSY)) {
			parent = conflict;
			continue;
		}
		spin_unlock(&resource_lock);
		kfree(res);
		return nullptr;
	}
	spin_unlock(&resource_lock);
	return res;
}

void __release_region(struct resource *parent, resource_size_t start, resource_size_t n)
{
	resource_size_t end = start + n - 1;
	struct resource **p = &parent->child;

	spin_lock(&resource_lock);
	for (struct resource *res; (res = *p);) {
		if (res->start <= start && res->end >= end) {
			if (!(res->flags & IORESOURCE_BUSY)) {
				p = &res->child;
				continue;
			}
			if (res->start != start || res->end != end)
				break;
			*p = res->sibling;
			spin_unlock(&resource_lock);
			kfree(res);
			return;
		}
		p = &res->sibling;
	}
	spin_unlock(&resource_lock);
	pr_warn("Trying to free nonexistent resource <%pa-%pa>\n", &start, &end);
}
