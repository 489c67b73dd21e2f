// SPDX-License-Identifier: GPL-2.0
/*
 * Device memory maps: memory of a device that gets page descriptors in the
 * node's device zone so that it can be referenced like RAM, without ever
 * reaching the buddy allocator. A frame-indexed array finds the map of a
 * device frame; each idle page of a map holds one reference on the map, so
 * teardown waits for every page to be given back.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/memremap.h>
#include <tarvo/xarray.h>
#include <tarvo/ioport.h>
#include <tarvo/rcupdate.h>
#include <tarvo/devres.h>
#include <tarvo/device.h>
#include <tarvo/errno.h>
#include <tarvo/wait.h>
#include <tarvo/err.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/memtype.h>

extern u64 __default_kernel_pte_mask;

static DEFINE_XARRAY(pgmap_array);
/* Maps of file-system direct-access memory: page release asks them first. */
int devmap_managed_count;
/* Tasks waiting for a direct-access page to become idle (count back at 1). */
static DECLARE_WAIT_QUEUE_HEAD(devmap_idle_wait);

static unsigned long pfn_first(struct dev_pagemap *pgmap, int range_id)
{
	struct range *range = &pgmap->ranges[range_id];
	unsigned long pfn = PFN_DOWN(range->start);
	if (range_id)
		return pfn;
	return pfn + vmem_altmap_offset((pgmap->flags & PGMAP_ALTMAP_VALID) ? &pgmap->altmap : nullptr);
}

static unsigned long pfn_end(struct dev_pagemap *pgmap, int range_id)
{
	return PFN_DOWN(pgmap->ranges[range_id].end + 1);
}

static unsigned long pfn_len(struct dev_pagemap *pgmap, int range_id)
{
	return (pfn_end(pgmap, range_id) - pfn_first(pgmap, range_id)) >> pgmap->vmemmap_shift;
}

extern "C" bool pgmap_pfn_valid(struct dev_pagemap *pgmap, unsigned long pfn)
{
	for (int i = 0; i < pgmap->nr_range; i++) {
		struct range *range = &pgmap->ranges[i];
		if (pfn >= PFN_DOWN(range->start) && pfn <= PFN_DOWN(range->end))
			return pfn >= pfn_first(pgmap, i);
	}
	return false;
}

extern "C" unsigned long memremap_compat_align(void) { return PAGES_PER_SUBSECTION << PAGE_SHIFT; }

static struct vmem_altmap *pgmap_altmap(struct dev_pagemap *pgmap)
{
	return (pgmap->flags & PGMAP_ALTMAP_VALID) ? &pgmap->altmap : nullptr;
}

/* How much of [start, end] system RAM covers: 0 none, 1 part, 2 all of it. */
static int ram_intersects(u64 start, u64 end)
{
	const unsigned long ram = IORESOURCE_MEM | IORESOURCE_SYSRAM;
	u64 covered = 0;
	for (struct resource *res = iomem_resource.child; res; res = res->sibling) {
		if ((res->flags & ram) != ram || res->end < start || res->start > end)
			continue;
		covered += min(res->end, end) - max(res->start, start) + 1;
	}
	if (!covered)
		return 0;
	return covered == end - start + 1 ? 2 : 1;
}

static void pgmap_array_delete(struct range *range)
{
	for (unsigned long pfn = PFN_DOWN(range->start); pfn <= PFN_DOWN(range->end); pfn++)
		xa_erase(&pgmap_array, pfn);
	synchronize_rcu();
}

static void pageunmap_range(struct dev_pagemap *pgmap, int range_id)
{
	struct range *range = &pgmap->ranges[range_id];
	struct page *first_page = pfn_to_page(pfn_first(pgmap, range_id));
	mem_hotplug_begin();
	remove_pfn_range_from_zone(page_zone(first_page), PFN_DOWN(range->start),
				   PFN_DOWN(range->end + 1) - PFN_DOWN(range->start));
	arch_remove_memory(range->start, range->end - range->start + 1, pgmap_altmap(pgmap));
	mem_hotplug_done();
	memtype_free(range->start, range->end + 1);
	pgmap_array_delete(range);
}

extern "C" void memunmap_pages(struct dev_pagemap *pgmap)
{
	percpu_ref_kill(&pgmap->ref);
	if (pgmap->type != MEMORY_DEVICE_PRIVATE && pgmap->type != MEMORY_DEVICE_COHERENT)
		for (int i = 0; i < pgmap->nr_range; i++)
			percpu_ref_put_many(&pgmap->ref, pfn_len(pgmap, i));
	wait_for_completion(&pgmap->done);
	for (int i = 0; i < pgmap->nr_range; i++)
		pageunmap_range(pgmap, i);
	percpu_ref_exit(&pgmap->ref);
	WARN_ONCE(pgmap->altmap.alloc, "failed to free all reserved pages\n");
	if (pgmap->type == MEMORY_DEVICE_FS_DAX)
		__atomic_sub_fetch(&devmap_managed_count, 1, __ATOMIC_RELAXED);
}

static void dev_pagemap_percpu_release(struct percpu_ref *ref)
{
	struct dev_pagemap *pgmap = container_of(ref, struct dev_pagemap, ref);
	complete(&pgmap->done);
}

static int pagemap_range(struct dev_pagemap *pgmap, struct mhp_params *params, int range_id, int nid)
{
	const bool is_private = pgmap->type == MEMORY_DEVICE_PRIVATE;
	struct range *range = &pgmap->ranges[range_id];
	const u64 length = range->end - range->start + 1;
	struct dev_pagemap *conflict_pgmap;
	enum page_cache_mode pcm = pgprot2cachemode(params->pgprot), new_pcm;
	int error, is_ram;

	if (WARN_ONCE(pgmap_altmap(pgmap) && range_id > 0, "altmap not supported for multiple ranges\n"))
		return -EINVAL;

	conflict_pgmap = get_dev_pagemap(PFN_DOWN(range->start), nullptr);
	if (!conflict_pgmap)
		conflict_pgmap = get_dev_pagemap(PFN_DOWN(range->end), nullptr);
	if (conflict_pgmap) {
		WARN(1, "Conflicting mapping in same section\n");
		put_dev_pagemap(conflict_pgmap);
		return -ENOMEM;
	}

	is_ram = ram_intersects(range->start, range->end);
	if (is_ram) {
		WARN_ONCE(1, "attempted on %s region %#llx-%#llx\n", is_ram == 1 ? "mixed" : "ram", range->start,
			  range->end);
		return -ENXIO;
	}

	error = 0;
	for (unsigned long pfn = PFN_DOWN(range->start); pfn <= PFN_DOWN(range->end) && !error; pfn++)
		error = xa_err(xa_store(&pgmap_array, pfn, pgmap, GFP_KERNEL));
	if (error) {
		pgmap_array_delete(range);
		return error;
	}

	if (nid < 0)
		nid = numa_mem_id();

	/* A range already tracked with another cache mode keeps it: a write-back
	 * request accepts any; one that is not write-back refuses write-back. */
	error = memtype_reserve(range->start, range->end + 1, pcm, &new_pcm);
	if (!error && new_pcm != pcm) {
		if (pcm != _PAGE_CACHE_MODE_WB && new_pcm == _PAGE_CACHE_MODE_WB) {
			memtype_free(range->start, range->end + 1);
			error = -EINVAL;
		} else {
			params->pgprot = (params->pgprot & ~(u64)_PAGE_CACHE_MASK) | cachemode2protval(new_pcm);
		}
	}
	if (error) {
		pgmap_array_delete(range);
		return error;
	}

	if (!mhp_range_allowed(range->start, length, !is_private)) {
		error = -EINVAL;
		goto err_kasan;
	}

	mem_hotplug_begin();
	error = arch_add_memory(nid, range->start, length, params);
	if (!error) {
		struct zone *zone = &NODE_DATA(nid)->node_zones[ZONE_DEVICE];
		move_pfn_range_to_zone(zone, PFN_DOWN(range->start), PFN_DOWN(length), params->altmap,
				       MIGRATE_MOVABLE);
	}
	mem_hotplug_done();
	if (error)
		goto err_kasan;

	memmap_init_zone_device(&NODE_DATA(nid)->node_zones[ZONE_DEVICE], pfn_first(pgmap, range_id),
				pfn_end(pgmap, range_id) - pfn_first(pgmap, range_id), pgmap);
	if (pgmap->type != MEMORY_DEVICE_PRIVATE && pgmap->type != MEMORY_DEVICE_COHERENT)
		percpu_ref_get_many(&pgmap->ref, pfn_len(pgmap, range_id));
	return 0;

err_kasan:
	memtype_free(range->start, range->end + 1);
	pgmap_array_delete(range);
	return error;
}

extern "C" void *memremap_pages(struct dev_pagemap *pgmap, int nid)
{
	struct mhp_params params = {};
	params.altmap = pgmap_altmap(pgmap);
	params.pgmap = pgmap;
	params.pgprot = __PAGE_KERNEL & __default_kernel_pte_mask;
	const int nr_range = pgmap->nr_range;
	int error = 0;

	if (WARN_ONCE(!nr_range, "nr_range must be specified\n"))
		return ERR_PTR(-EINVAL);

	switch (pgmap->type) {
	case MEMORY_DEVICE_PRIVATE:
		WARN(1, "Device private memory not supported\n");
		return ERR_PTR(-EINVAL);
	case MEMORY_DEVICE_COHERENT:
		if (!pgmap->ops || !pgmap->ops->page_free) {
			WARN(1, "Missing page_free method\n");
			return ERR_PTR(-EINVAL);
		}
		if (!pgmap->owner) {
			WARN(1, "Missing owner\n");
			return ERR_PTR(-EINVAL);
		}
		break;
	case MEMORY_DEVICE_FS_DAX:
		/* No memory encryption: the ordinary protection is already unencrypted. */
		break;
	case MEMORY_DEVICE_GENERIC:
		break;
	case MEMORY_DEVICE_PCI_P2PDMA:
		params.pgprot = (params.pgprot & ~(u64)cachemode2protval(_PAGE_CACHE_MODE_UC)) |
				cachemode2protval(_PAGE_CACHE_MODE_UC_MINUS);
		break;
	default:
		WARN(1, "Invalid pgmap type %d\n", pgmap->type);
		break;
	}

	init_completion(&pgmap->done);
	error = percpu_ref_init(&pgmap->ref, dev_pagemap_percpu_release, 0, GFP_KERNEL);
	if (error)
		return ERR_PTR(error);
	if (pgmap->type == MEMORY_DEVICE_FS_DAX)
		__atomic_add_fetch(&devmap_managed_count, 1, __ATOMIC_RELAXED);

	pgmap->nr_range = 0;
	for (int i = 0; i < nr_range; i++) {
		error = pagemap_range(pgmap, &params, i, nid);
		if (error)
			break;
		pgmap->nr_range++;
	}
	if (error) {
		memunmap_pages(pgmap);
		pgmap->nr_range = nr_range;
		return ERR_PTR(error);
	}
	return __va(pgmap->ranges[0].start);
}

static void devm_memremap_pages_release(struct device *dev, void *res)
{
	memunmap_pages(*(struct dev_pagemap **)res);
}

static int devm_pgmap_match(struct device *dev, void *res, void *data)
{
	return *(struct dev_pagemap **)res == data;
}

extern "C" void *devm_memremap_pages(struct device *dev, struct dev_pagemap *pgmap)
{
	auto **dr = (struct dev_pagemap **)devres_alloc(devm_memremap_pages_release, sizeof(struct dev_pagemap *),
							  GFP_KERNEL);
	if (!dr)
		return ERR_PTR(-ENOMEM);
	void *ret = memremap_pages(pgmap, dev_to_node(dev));
	if (IS_ERR(ret)) {
		devres_free(dr);
		return ret;
	}
	*dr = pgmap;
	devres_add(dev, dr);
	return ret;
}

extern "C" void devm_memunmap_pages(struct device *dev, struct dev_pagemap *pgmap)
{
	devres_release(dev, devm_memremap_pages_release, devm_pgmap_match, pgmap);
}

extern "C" struct dev_pagemap *get_dev_pagemap(unsigned long pfn, struct dev_pagemap *pgmap)
{
	resource_size_t phys = PFN_PHYS(pfn);
	if (pgmap) {
		if (phys >= pgmap->range.start && phys <= pgmap->range.end)
			return pgmap;
		put_dev_pagemap(pgmap);
	}
	rcu_read_lock();
	pgmap = (struct dev_pagemap *)xa_load(&pgmap_array, pfn);
	/* A map being torn down is no longer found. */
	if (pgmap && (percpu_ref_is_dying(&pgmap->ref) || percpu_ref_is_zero(&pgmap->ref)))
		pgmap = nullptr;
	else if (pgmap)
		percpu_ref_get(&pgmap->ref);
	rcu_read_unlock();
	return pgmap;
}

extern "C" void zone_device_page_init(struct page *page)
{
	WARN_ON_ONCE(percpu_ref_is_dying(&page->pgmap->ref));
	percpu_ref_get(&page->pgmap->ref);
	set_page_count(page, 1);
	set_bit(PG_locked, &page->flags);
}

extern "C" void free_zone_device_page(struct page *page)
{
	struct dev_pagemap *pgmap = page->pgmap;
	if (WARN_ON_ONCE(!pgmap->ops || !pgmap->ops->page_free))
		return;
	/* A stale mapping would be misread by the page's next user. */
	page->mapping = nullptr;
	pgmap->ops->page_free(page);
	if (pgmap->type == MEMORY_DEVICE_PRIVATE || pgmap->type == MEMORY_DEVICE_COHERENT)
		put_dev_pagemap(pgmap);
	else
		set_page_count(page, 1);
}

extern "C" bool __put_devmap_managed_page_refs(struct page *page, int refs)
{
	if (page->pgmap->type != MEMORY_DEVICE_FS_DAX)
		return false;
	/* Idle pages of these maps count 1; the last user's drop wakes waiters. */
	if (atomic_sub_return(refs, &page->_refcount) == 1)
		wake_up_all(&devmap_idle_wait);
	return true;
}
