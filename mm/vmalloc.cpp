// SPDX-License-Identifier: GPL-2.0
/*
 * vmalloc: virtually contiguous kernel memory built from single pages.
 * A range comes from the area allocator, pages from the page allocator,
 * and the kernel page tables are filled for it. vfree clears the entries
 * without flushing and parks the range; once enough pages are parked one
 * flush of the whole span returns them all to the free space.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/seq_buf.h>
#include <tarvo/bug.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/tlbflush.h>
#include <tarvo/err.h>
#include <tarvo/percpu.h>
#include <tarvo/bitops.h>
#include <tarvo/log2.h>
#include <tarvo/rcupdate.h>
#include <tarvo/rculist.h>
#include <tarvo/xarray.h>

#define PAGE_ALIGNED(a) (((unsigned long)(a) & (PAGE_SIZE - 1)) == 0)

static struct vmap_space vmap_space;
static DEFINE_SPINLOCK(vmap_area_lock);
static DEFINE_MUTEX(vmap_purge_lock);
static struct kmem_cache *vmap_area_cachep;
static unsigned long nr_vmalloc_pages;
static bool vmap_initialized;

extern "C" bool vmalloc_area_ready(void)
{
	return vmap_initialized;
}

extern "C" bool is_vmalloc_addr(const void *x)
{
	unsigned long addr = (unsigned long)x;
	return addr >= VMALLOC_START && addr < VMALLOC_END;
}

/* ---- page tables of virtual areas ---- */

static DEFINE_SPINLOCK(init_mm_ptl);

/* The table entry one level down for addr, allocated when missing. */
static u64 *table_alloc(u64 *entry)
{
	if (!entry_present(*entry)) {
		u64 *t = (u64 *)get_zeroed_page(GFP_KERNEL);
		if (!t)
			return nullptr;
		spin_lock(&init_mm_ptl);
		if (!entry_present(*entry))
			*entry = __pa(t) | _KERNPG_TABLE;
		else
			free_pages((unsigned long)t, 0);
		spin_unlock(&init_mm_ptl);
	}
	return entry_table(*entry);
}

static u64 *pte_alloc_kernel(unsigned long addr)
{
	u64 *pud = table_alloc(&init_top_pgt[pgd_index(addr)]);
	if (!pud)
		return nullptr;
	u64 *pmd = table_alloc(&pud[pud_index(addr)]);
	if (!pmd)
		return nullptr;
	if (entry_large(pmd[pmd_index(addr)]))
		return nullptr;
	u64 *pte = table_alloc(&pmd[pmd_index(addr)]);
	return pte ? &pte[pte_index(addr)] : nullptr;
}

static u64 *pte_lookup_kernel(unsigned long addr)
{
	unsigned int level;
	u64 *e = lookup_address(addr, &level);
	return e && level == PG_LEVEL_4K ? e : nullptr;
}

extern "C" int vmap_pages_range(unsigned long addr, unsigned long end, u64 prot, struct page **pages,
				unsigned int page_shift)
{
	for (unsigned long i = 0; addr < end; addr += PAGE_SIZE, i++) {
		u64 *pte = pte_alloc_kernel(addr);
		if (!pte)
			return -ENOMEM;
		if (WARN_ON(entry_present(*pte)))
			return -EBUSY;
		if (WARN_ON(!pages[i]))
			return -EINVAL;
		*pte = page_to_phys(pages[i]) | (prot & __supported_pte_mask);
	}
	return 0;
}

extern "C" int ioremap_page_range(unsigned long addr, unsigned long end, phys_addr_t phys_addr, u64 prot)
{
	for (; addr < end; addr += PAGE_SIZE, phys_addr += PAGE_SIZE) {
		u64 *pte = pte_alloc_kernel(addr);
		if (!pte)
			return -ENOMEM;
		*pte = phys_addr | (prot & __supported_pte_mask);
	}
	return 0;
}

/* Clear the entries; the caller flushes. */
extern "C" void vunmap_range_noflush(unsigned long addr, unsigned long end)
{
	for (; addr < end; addr += PAGE_SIZE) {
		u64 *pte = pte_lookup_kernel(addr);
		if (pte)
			*pte = 0;
	}
}

extern "C" void vunmap_range(unsigned long addr, unsigned long end)
{
	vunmap_range_noflush(addr, end);
	flush_tlb_kernel_range(addr, end);
}

extern "C" struct page *vmalloc_to_page(const void *vmalloc_addr)
{
	unsigned int level;
	u64 *e = lookup_address((unsigned long)vmalloc_addr, &level);
	if (!e || !entry_present(*e))
		return nullptr;
	unsigned long pa = *e & PTE_PFN_MASK & page_level_mask((enum pg_level)level);
	pa += (unsigned long)vmalloc_addr & ~page_level_mask((enum pg_level)level) & PAGE_MASK;
	return pfn_to_page(PFN_DOWN(pa));
}

extern "C" unsigned long vmalloc_to_pfn(const void *vmalloc_addr)
{
	struct page *p = vmalloc_to_page(vmalloc_addr);
	return p ? page_to_pfn(p) : 0;
}

/* ---- ranges ---- */

static unsigned long lazy_max_pages(void)
{
	return (unsigned long)fls(nr_cpu_ids) * (32UL << 20) / PAGE_SIZE;
}

/*
 * Flush the span of every parked range, together with [start, end), once and
 * give the parked ranges back. Returns whether any range was parked.
 */
static bool __purge_vmap_area_lazy(unsigned long start, unsigned long end)
{
	spin_lock(&vmap_area_lock);
	if (list_empty(&vmap_space.purge)) {
		spin_unlock(&vmap_area_lock);
		return false;
	}
	struct vmap_area *va;
	list_for_each_entry(va, &vmap_space.purge, list) {
		start = min(start, va->va_start);
		end = max(end, va->va_end);
	}
	spin_unlock(&vmap_area_lock);
	flush_tlb_kernel_range(start, end);
	spin_lock(&vmap_area_lock);
	while (!list_empty(&vmap_space.purge)) {
		va = list_first_entry(&vmap_space.purge, struct vmap_area, list);
		vmap_space_release(&vmap_space, va);
	}
	spin_unlock(&vmap_area_lock);
	return true;
}

static void purge_fragmented_blocks_allcpus(void);

static void purge_vmap_area_lazy(void)
{
	mutex_lock(&vmap_purge_lock);
	purge_fragmented_blocks_allcpus();
	__purge_vmap_area_lazy(ULONG_MAX, 0);
	mutex_unlock(&vmap_purge_lock);
}

static struct vmap_area *alloc_vmap_area(unsigned long size, unsigned long align, unsigned long vstart,
					 unsigned long vend, gfp_t gfp_mask)
{
	if (WARN_ON(!vmap_initialized))
		return (struct vmap_area *)ERR_PTR(-EBUSY);
	auto *va = (struct vmap_area *)kmem_cache_zalloc(vmap_area_cachep, gfp_mask & GFP_KERNEL);
	if (!va)
		return (struct vmap_area *)ERR_PTR(-ENOMEM);
	bool purged = false;
	for (;;) {
		spin_lock(&vmap_area_lock);
		long err = vmap_space_alloc(&vmap_space, size, align, vstart, vend, va);
		spin_unlock(&vmap_area_lock);
		if (!err)
			break;
		if (err == -EINVAL) {
			kmem_cache_free(vmap_area_cachep, va);
			return (struct vmap_area *)ERR_PTR(-EINVAL);
		}
		if (!purged) {
			purge_vmap_area_lazy();
			purged = true;
			continue;
		}
		if (!(gfp_mask & __GFP_NOWARN))
			pr_warn("vmap allocation for size %lu failed: use vmalloc=<size> to increase size\n", size);
		kmem_cache_free(vmap_area_cachep, va);
		return (struct vmap_area *)ERR_PTR(-EBUSY);
	}
	return va;
}

static void free_vmap_area_noflush(struct vmap_area *va)
{
	spin_lock(&vmap_area_lock);
	vmap_space_unbusy(&vmap_space, va);
	unsigned long lazy = vmap_space.lazy_pages;
	spin_unlock(&vmap_area_lock);
	if (lazy > lazy_max_pages())
		purge_vmap_area_lazy();
}

extern "C" struct vmap_area *find_vmap_area(unsigned long addr)
{
	spin_lock(&vmap_area_lock);
	struct vmap_area *va = vmap_space_find(&vmap_space, addr);
	spin_unlock(&vmap_area_lock);
	return va;
}

/*
 * ---- per-CPU vmap blocks ----
 * Small vm_map_ram requests are carved from 1 MiB blocks that each CPU keeps
 * on its own queue. Pages of a block are handed out from the start upwards
 * and never reused: an unmapped piece only becomes dirty, and is flushed
 * when the whole block is retired or the lazy aliases are flushed.
 */
static constexpr unsigned long VMAP_BBMAP_BITS = 256;		/* pages per block */
static constexpr unsigned long VMAP_BLOCK_SIZE = VMAP_BBMAP_BITS * PAGE_SIZE;
static constexpr unsigned long VMAP_MAX_ALLOC = 64;		/* pages served from blocks */

struct vmap_block_queue {
	spinlock_t lock;
	struct list_head free;
};

struct vmap_block {
	spinlock_t lock;
	struct vmap_area *va;
	unsigned long free, dirty;
	unsigned long dirty_min, dirty_max;
	struct list_head free_list;
	struct rcu_head callback_head;
	struct list_head purge;
};

extern "C" int cpu_to_node(int cpu);
static DEFINE_PER_CPU(struct vmap_block_queue, vmap_block_queue);
static DEFINE_XARRAY(vmap_blocks);

static unsigned long addr_to_vb_idx(unsigned long addr)
{
	return (addr - (VMALLOC_START & ~(VMAP_BLOCK_SIZE - 1))) / VMAP_BLOCK_SIZE;
}

static unsigned long vmap_block_vaddr(unsigned long va_start, unsigned long pages_off)
{
	unsigned long addr = va_start + (pages_off << PAGE_SHIFT);
	BUG_ON(addr_to_vb_idx(addr) != addr_to_vb_idx(va_start));
	return addr;
}

static void init_vmap_block_queues(void)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct vmap_block_queue *vbq = &per_cpu(vmap_block_queue, cpu);
		spin_lock_init(&vbq->lock);
		INIT_LIST_HEAD(&vbq->free);
	}
}

static void *new_vmap_block(unsigned int order, gfp_t gfp_mask)
{
	int node = cpu_to_node(raw_smp_processor_id());
	auto *vb = (struct vmap_block *)kmalloc_node(sizeof(struct vmap_block), gfp_mask & GFP_RECLAIM_MASK, node);
	if (unlikely(!vb))
		return ERR_PTR(-ENOMEM);

	struct vmap_area *va = alloc_vmap_area(VMAP_BLOCK_SIZE, VMAP_BLOCK_SIZE, VMALLOC_START, VMALLOC_END, gfp_mask);
	if (IS_ERR(va)) {
		kfree(vb);
		return ERR_CAST(va);
	}

	spin_lock_init(&vb->lock);
	vb->va = va;
	BUG_ON((1UL << order) >= VMAP_BBMAP_BITS);
	vb->free = VMAP_BBMAP_BITS - (1UL << order);
	vb->dirty = 0;
	vb->dirty_min = VMAP_BBMAP_BITS;
	vb->dirty_max = 0;
	INIT_LIST_HEAD(&vb->free_list);

	int err = xa_insert(&vmap_blocks, addr_to_vb_idx(va->va_start), vb, gfp_mask);
	if (err) {
		kfree(vb);
		spin_lock(&vmap_area_lock);
		vmap_space_unbusy(&vmap_space, va);
		spin_unlock(&vmap_area_lock);
		return ERR_PTR(err);
	}

	struct vmap_block_queue *vbq = this_cpu_ptr(&vmap_block_queue);
	spin_lock(&vbq->lock);
	list_add_tail_rcu(&vb->free_list, &vbq->free);
	spin_unlock(&vbq->lock);
	return (void *)vmap_block_vaddr(va->va_start, 0);
}

static void free_vmap_block(struct vmap_block *vb)
{
	struct vmap_block *tmp = (struct vmap_block *)xa_erase(&vmap_blocks, addr_to_vb_idx(vb->va->va_start));
	BUG_ON(tmp != vb);
	free_vmap_area_noflush(vb->va);
	kfree_rcu(vb, callback_head);
}

static void purge_fragmented_blocks(unsigned int cpu)
{
	LIST_HEAD(purge);
	struct vmap_block_queue *vbq = &per_cpu(vmap_block_queue, cpu);
	struct vmap_block *vb, *n_vb;

	rcu_read_lock();
	list_for_each_entry_rcu(vb, &vbq->free, free_list) {
		if (!(vb->free + vb->dirty == VMAP_BBMAP_BITS && vb->dirty != VMAP_BBMAP_BITS))
			continue;
		spin_lock(&vb->lock);
		if (vb->free + vb->dirty == VMAP_BBMAP_BITS && vb->dirty != VMAP_BBMAP_BITS) {
			vb->free = 0;
			vb->dirty = VMAP_BBMAP_BITS;
			vb->dirty_min = 0;
			vb->dirty_max = VMAP_BBMAP_BITS;
			spin_lock(&vbq->lock);
			list_del_rcu(&vb->free_list);
			spin_unlock(&vbq->lock);
			spin_unlock(&vb->lock);
			list_add_tail(&vb->purge, &purge);
		} else {
			spin_unlock(&vb->lock);
		}
	}
	rcu_read_unlock();

	list_for_each_entry_safe(vb, n_vb, &purge, purge) {
		list_del(&vb->purge);
		free_vmap_block(vb);
	}
}

static void purge_fragmented_blocks_allcpus(void)
{
	if (!vmap_initialized)
		return;
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		purge_fragmented_blocks(cpu);
}

static void *vb_alloc(unsigned long size, gfp_t gfp_mask)
{
	BUG_ON(offset_in_page(size));
	BUG_ON(size > PAGE_SIZE * VMAP_MAX_ALLOC);
	if (WARN_ON(size == 0))
		return nullptr;
	unsigned int order = get_count_order(size >> PAGE_SHIFT);

	void *vaddr = nullptr;
	rcu_read_lock();
	struct vmap_block_queue *vbq = raw_cpu_ptr(&vmap_block_queue);
	struct vmap_block *vb;
	list_for_each_entry_rcu(vb, &vbq->free, free_list) {
		spin_lock(&vb->lock);
		if (vb->free < (1UL << order)) {
			spin_unlock(&vb->lock);
			continue;
		}
		unsigned long pages_off = VMAP_BBMAP_BITS - vb->free;
		vaddr = (void *)vmap_block_vaddr(vb->va->va_start, pages_off);
		vb->free -= 1UL << order;
		if (vb->free == 0) {
			spin_lock(&vbq->lock);
			list_del_rcu(&vb->free_list);
			spin_unlock(&vbq->lock);
		}
		spin_unlock(&vb->lock);
		break;
	}
	rcu_read_unlock();

	if (!vaddr)
		vaddr = new_vmap_block(order, gfp_mask);
	return vaddr;
}

static void vb_free(unsigned long addr, unsigned long size)
{
	BUG_ON(offset_in_page(size));
	BUG_ON(size > PAGE_SIZE * VMAP_MAX_ALLOC);
	unsigned int order = get_count_order(size >> PAGE_SHIFT);
	unsigned long offset = (addr & (VMAP_BLOCK_SIZE - 1)) >> PAGE_SHIFT;
	auto *vb = (struct vmap_block *)xa_load(&vmap_blocks, addr_to_vb_idx(addr));
	BUG_ON(!vb);

	vunmap_range_noflush(addr, addr + size);

	spin_lock(&vb->lock);
	vb->dirty_min = min(vb->dirty_min, offset);
	vb->dirty_max = max(vb->dirty_max, offset + (1UL << order));
	vb->dirty += 1UL << order;
	if (vb->dirty == VMAP_BBMAP_BITS) {
		BUG_ON(vb->free);
		spin_unlock(&vb->lock);
		free_vmap_block(vb);
	} else {
		spin_unlock(&vb->lock);
	}
}

static void _vm_unmap_aliases(unsigned long start, unsigned long end, int flush)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct vmap_block_queue *vbq = &per_cpu(vmap_block_queue, cpu);
		struct vmap_block *vb;
		rcu_read_lock();
		list_for_each_entry_rcu(vb, &vbq->free, free_list) {
			spin_lock(&vb->lock);
			if (vb->dirty && vb->dirty != VMAP_BBMAP_BITS) {
				unsigned long va_start = vb->va->va_start;
				start = min(va_start + (vb->dirty_min << PAGE_SHIFT), start);
				end = max(va_start + (vb->dirty_max << PAGE_SHIFT), end);
				flush = 1;
			}
			spin_unlock(&vb->lock);
		}
		rcu_read_unlock();
	}

	mutex_lock(&vmap_purge_lock);
	purge_fragmented_blocks_allcpus();
	if (!__purge_vmap_area_lazy(start, end) && flush)
		flush_tlb_kernel_range(start, end);
	mutex_unlock(&vmap_purge_lock);
}

extern "C" void vm_unmap_aliases(void)
{
	if (!vmap_initialized)
		return;
	_vm_unmap_aliases(ULONG_MAX, 0, 0);
}

extern "C" void *vm_map_ram(struct page **pages, unsigned int count, int node)
{
	unsigned long size = (unsigned long)count << PAGE_SHIFT;
	unsigned long addr;

	if (likely(count <= VMAP_MAX_ALLOC)) {
		void *mem = vb_alloc(size, GFP_KERNEL);
		if (IS_ERR_OR_NULL(mem))
			return nullptr;
		addr = (unsigned long)mem;
	} else {
		struct vmap_area *va = alloc_vmap_area(size, PAGE_SIZE, VMALLOC_START, VMALLOC_END, GFP_KERNEL);
		if (IS_ERR(va))
			return nullptr;
		addr = va->va_start;
	}

	if (vmap_pages_range(addr, addr + size, PAGE_KERNEL, pages, PAGE_SHIFT) < 0) {
		vm_unmap_ram((void *)addr, count);
		return nullptr;
	}
	return (void *)addr;
}

extern "C" void vm_unmap_ram(const void *mem, unsigned int count)
{
	unsigned long size = (unsigned long)count << PAGE_SHIFT;
	unsigned long addr = (unsigned long)mem;

	BUG_ON(!addr);
	BUG_ON(addr < VMALLOC_START);
	BUG_ON(addr > VMALLOC_END);
	BUG_ON(!PAGE_ALIGNED(addr));

	if (likely(count <= VMAP_MAX_ALLOC)) {
		vb_free(addr, size);
		return;
	}

	struct vmap_area *va = find_vmap_area(addr);
	BUG_ON(!va);
	vunmap_range_noflush(va->va_start, va->va_end);
	free_vmap_area_noflush(va);
}

/* ---- areas ---- */

extern "C" struct vm_struct *__get_vm_area_caller(unsigned long size, unsigned long flags, unsigned long start,
						  unsigned long end, const void *caller)
{
	size = PAGE_ALIGN(size);
	if (unlikely(!size))
		return nullptr;
	struct vm_struct *area = (struct vm_struct *)kzalloc(sizeof(struct vm_struct), GFP_KERNEL);
	if (unlikely(!area))
		return nullptr;
	if (!(flags & VM_NO_GUARD))
		size += PAGE_SIZE;
	struct vmap_area *va = alloc_vmap_area(size, PAGE_SIZE, start, end, GFP_KERNEL);
	if (IS_ERR(va)) {
		kfree(area);
		return nullptr;
	}
	area->flags = flags;
	area->addr = (void *)va->va_start;
	area->size = size;
	area->caller = caller;
	va->vm = area;
	return area;
}

extern "C" struct vm_struct *get_vm_area_caller(unsigned long size, unsigned long flags, const void *caller)
{
	return __get_vm_area_caller(size, flags, VMALLOC_START, VMALLOC_END, caller);
}

extern "C" struct vm_struct *get_vm_area(unsigned long size, unsigned long flags)
{
	return get_vm_area_caller(size, flags, __builtin_return_address(0));
}

extern "C" struct vm_struct *find_vm_area(const void *addr)
{
	struct vmap_area *va = find_vmap_area((unsigned long)addr);
	return va ? va->vm : nullptr;
}

static inline unsigned long get_vm_area_size(const struct vm_struct *area)
{
	return (area->flags & VM_NO_GUARD) ? area->size : area->size - PAGE_SIZE;
}

extern "C" struct vm_struct *remove_vm_area(const void *addr)
{
	spin_lock(&vmap_area_lock);
	struct vmap_area *va = vmap_space_find(&vmap_space, (unsigned long)addr);
	if (!va || !va->vm || va->va_start != (unsigned long)addr) {
		spin_unlock(&vmap_area_lock);
		return nullptr;
	}
	struct vm_struct *vm = va->vm;
	va->vm = nullptr;
	spin_unlock(&vmap_area_lock);
	vunmap_range_noflush(va->va_start, va->va_start + get_vm_area_size(vm));
	free_vmap_area_noflush(va);
	return vm;
}

extern "C" void free_vm_area(struct vm_struct *area)
{
	struct vm_struct *ret = remove_vm_area(area->addr);
	BUG_ON(ret != area);
	kfree(area);
}

/* ---- congruent areas for the per-CPU allocator ---- */

static void pcpu_free_records(struct vmap_area **vas, struct vm_struct **vms, int nr_vms)
{
	for (int i = 0; i < nr_vms; i++) {
		if (vas && vas[i])
			kmem_cache_free(vmap_area_cachep, vas[i]);
		if (vms)
			kfree(vms[i]);
	}
	kfree(vas);
	kfree(vms);
}

/*
 * One area per group of a per-CPU chunk, all at the distances of the first
 * chunk's groups from one base: the highest base at which every area is
 * free. The areas carry no pages; the caller maps them.
 */
extern "C" struct vm_struct **pcpu_get_vm_areas(const unsigned long *offsets, const size_t *sizes, int nr_vms,
						size_t align)
{
	unsigned long vstart = VMALLOC_START, vend = VMALLOC_END + 1;
	struct vm_struct **vms = nullptr;
	struct vmap_area **vas = nullptr;

	if (nr_vms <= 0 || (size_t)nr_vms > SIZE_MAX / sizeof(void *))
		return nullptr;
	vms = (struct vm_struct **)kcalloc((size_t)nr_vms, sizeof(vms[0]), GFP_KERNEL);
	vas = (struct vmap_area **)kcalloc((size_t)nr_vms, sizeof(vas[0]), GFP_KERNEL);
	if (!vms || !vas)
		goto err_free;
	for (int i = 0; i < nr_vms; i++) {
		vas[i] = (struct vmap_area *)kmem_cache_zalloc(vmap_area_cachep, GFP_KERNEL);
		vms[i] = (struct vm_struct *)kzalloc(sizeof(struct vm_struct), GFP_KERNEL);
		if (!vas[i] || !vms[i])
			goto err_free;
	}
	for (bool purged = false;; purged = true) {
		spin_lock(&vmap_area_lock);
		long err = vmap_space_alloc_congruent(&vmap_space, offsets, sizes, nr_vms, align, vstart, vend, vas);
		spin_unlock(&vmap_area_lock);
		BUG_ON(err == -EINVAL);
		if (!err)
			break;
		if (err == -E2BIG) {
			WARN_ON(1);
			goto err_free;
		}
		WARN_ONCE(err == -ENOMEM, "vmalloc: allocation failure, retrying per-CPU areas after a purge\n");
		if (purged)
			goto err_free;
		purge_vmap_area_lazy();
		for (int i = 0; i < nr_vms; i++) {
			if (vas[i])
				continue;
			vas[i] = (struct vmap_area *)kmem_cache_zalloc(vmap_area_cachep, GFP_KERNEL);
			if (!vas[i])
				goto err_free;
		}
	}
	spin_lock(&vmap_area_lock);
	for (int i = 0; i < nr_vms; i++) {
		vms[i]->flags = VM_AREA_VMALLOC;
		vms[i]->addr = (void *)vas[i]->va_start;
		vms[i]->size = sizes[i];
		vms[i]->caller = (const void *)pcpu_get_vm_areas;
		vas[i]->vm = vms[i];
	}
	spin_unlock(&vmap_area_lock);
	kfree(vas);
	return vms;

err_free:
	pcpu_free_records(vas, vms, nr_vms);
	return nullptr;
}

extern "C" void pcpu_free_vm_areas(struct vm_struct **vms, int nr_vms)
{
	for (int i = 0; i < nr_vms; i++)
		free_vm_area(vms[i]);
	kfree(vms);
}

static void vm_free_pages_array(struct page **pages)
{
	if (is_vmalloc_addr(pages))
		vfree(pages);
	else
		kfree(pages);
}

static void __vunmap(const void *addr, int deallocate_pages)
{
	if (!addr)
		return;
	if (WARN(!PAGE_ALIGNED((unsigned long)addr), "Trying to vfree() bad address (%p)\n", addr))
		return;
	struct vm_struct *area = remove_vm_area(addr);
	if (unlikely(!area)) {
		WARN(1, "Trying to vfree() nonexistent vm area (%p)\n", addr);
		return;
	}
	if (deallocate_pages) {
		for (unsigned int i = 0; i < area->nr_pages; i++)
			__free_pages(area->pages[i], 0);
		__atomic_sub_fetch(&nr_vmalloc_pages, area->nr_pages, __ATOMIC_RELAXED);
		vm_free_pages_array(area->pages);
	}
	kfree(area);
}

extern "C" void vfree(const void *addr)
{
	__vunmap(addr, 1);
}

extern "C" void vunmap(const void *addr)
{
	__vunmap(addr, 0);
}

extern "C" void *vmap(struct page **pages, unsigned int count, unsigned long flags, u64 prot)
{
	if (count > (ULONG_MAX >> PAGE_SHIFT) || !count)
		return nullptr;
	unsigned long size = (unsigned long)count << PAGE_SHIFT;
	struct vm_struct *area = get_vm_area_caller(size, flags | VM_AREA_VMAP, __builtin_return_address(0));
	if (!area)
		return nullptr;
	unsigned long addr = (unsigned long)area->addr;
	if (vmap_pages_range(addr, addr + size, prot, pages, PAGE_SHIFT) < 0) {
		vunmap(area->addr);
		return nullptr;
	}
	return area->addr;
}

extern "C" void *__vmalloc_node_range(unsigned long size, unsigned long align, unsigned long start, unsigned long end,
				      gfp_t gfp_mask, u64 prot, unsigned long vm_flags, int node, const void *caller)
{
	unsigned long real_size = size;
	size = PAGE_ALIGN(size);
	if (!size || (size >> PAGE_SHIFT) > nr_free_pages()) {
		if (!(gfp_mask & __GFP_NOWARN))
			pr_warn("vmalloc error: size %lu, exceeds total pages\n", real_size);
		return nullptr;
	}
	struct vm_struct *area = __get_vm_area_caller(size, VM_AREA_VMALLOC | VM_AREA_UNINITIALIZED | vm_flags,
						      start, end, caller);
	if (!area) {
		if (!(gfp_mask & __GFP_NOWARN))
			pr_warn("vmalloc error: size %lu, vm_struct allocation failed%s\n", real_size, "");
		return nullptr;
	}
	unsigned int nr_pages = (unsigned int)(get_vm_area_size(area) >> PAGE_SHIFT);
	unsigned long array_size = (unsigned long)nr_pages * sizeof(struct page *);
	struct page **pages = array_size > PAGE_SIZE
				      ? (struct page **)__vmalloc_node_range(array_size, 1, start, end,
									     (gfp_mask & ~__GFP_ZERO) | __GFP_ZERO,
									     PAGE_KERNEL, 0, node, caller)
				      : (struct page **)kzalloc(array_size, gfp_mask & ~__GFP_ZERO);
	if (!pages) {
		if (!(gfp_mask & __GFP_NOWARN))
			pr_warn("vmalloc error: size %lu, failed to allocated page array size %lu\n", real_size,
				array_size);
		free_vm_area(area);
		return nullptr;
	}
	area->pages = pages;
	for (unsigned int i = 0; i < nr_pages; i++) {
		struct page *page = alloc_pages(gfp_mask | __GFP_NOWARN, 0);
		if (!page) {
			if (!(gfp_mask & __GFP_NOWARN))
				pr_warn("vmalloc error: size %lu, page order %u, failed to allocate pages\n",
					real_size, 0U);
			__vunmap(area->addr, 1);
			return nullptr;
		}
		pages[i] = page;
		area->nr_pages = i + 1;
	}
	__atomic_add_fetch(&nr_vmalloc_pages, nr_pages, __ATOMIC_RELAXED);
	unsigned long addr = (unsigned long)area->addr;
	if (vmap_pages_range(addr, addr + size, prot, pages, PAGE_SHIFT) < 0) {
		if (!(gfp_mask & __GFP_NOWARN))
			pr_warn("vmalloc error: size %lu, failed to map pages\n", real_size);
		__vunmap(area->addr, 1);
		return nullptr;
	}
	area->flags &= ~VM_AREA_UNINITIALIZED;
	return area->addr;
}

extern "C" void *__vmalloc(unsigned long size, gfp_t gfp_mask)
{
	return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, gfp_mask, PAGE_KERNEL, 0, -1,
				    __builtin_return_address(0));
}

/* Whole pages, zeroed: init-on-alloc holds for vmalloc as for kmalloc. */
extern "C" void *vmalloc(unsigned long size)
{
	return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, -1,
				    __builtin_return_address(0));
}

extern "C" void *vzalloc(unsigned long size)
{
	return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, -1,
				    __builtin_return_address(0));
}

extern "C" void *vmalloc_node(unsigned long size, int node)
{
	return __vmalloc_node_range(size, 1, VMALLOC_START, VMALLOC_END, GFP_KERNEL | __GFP_ZERO, PAGE_KERNEL, 0, node,
				    __builtin_return_address(0));
}

extern "C" unsigned long vmalloc_nr_pages(void)
{
	return __atomic_load_n(&nr_vmalloc_pages, __ATOMIC_RELAXED);
}

/* ---- introspection ---- */

extern "C" void vmallocinfo_show(struct seq_buf *m)
{
	mutex_lock(&vmap_purge_lock);
	spin_lock(&vmap_area_lock);
	struct vmap_area *va;
	list_for_each_entry(va, &vmap_space.busy, list) {
		struct vm_struct *v = va->vm;
		if (!v) {
			seq_buf_printf(m, "0x%pK-0x%pK %7ld vm_map_ram\n", (void *)va->va_start, (void *)va->va_end,
				       va->va_end - va->va_start);
			continue;
		}
		seq_buf_printf(m, "0x%pK-0x%pK %7ld", v->addr, (char *)v->addr + v->size, v->size);
		if (v->caller)
			seq_buf_printf(m, " %pS", v->caller);
		if (v->nr_pages)
			seq_buf_printf(m, " pages=%d", v->nr_pages);
		if (v->phys_addr)
			seq_buf_printf(m, " phys=%pa", &v->phys_addr);
		if (v->flags & VM_AREA_IOREMAP)
			seq_buf_printf(m, " ioremap");
		if (v->flags & VM_AREA_VMALLOC)
			seq_buf_printf(m, " vmalloc");
		if (v->flags & VM_AREA_VMAP)
			seq_buf_printf(m, " vmap");
		if (v->flags & VM_AREA_USER)
			seq_buf_printf(m, " user");
		if (v->flags & VM_AREA_DMA_COHERENT)
			seq_buf_printf(m, " dma-coherent");
		if (is_vmalloc_addr(v->pages))
			seq_buf_printf(m, " vpages");
		if (v->nr_pages && !(v->flags & VM_AREA_UNINITIALIZED))
			seq_buf_printf(m, " N%u=%u", 0U, v->nr_pages);
		seq_buf_printf(m, "\n");
	}
	list_for_each_entry(va, &vmap_space.purge, list)
		seq_buf_printf(m, "0x%pK-0x%pK %7ld unpurged vm_area\n", (void *)va->va_start, (void *)va->va_end,
			       va->va_end - va->va_start);
	spin_unlock(&vmap_area_lock);
	mutex_unlock(&vmap_purge_lock);
}

/* The top two levels of the whole vmalloc range exist from the start, so
 * every address space that copies the kernel's top level sees them. */
static void __init preallocate_vmalloc_pages(void)
{
	for (unsigned long addr = VMALLOC_START; addr <= VMALLOC_END && addr >= VMALLOC_START;
	     addr = ALIGN(addr + 1, 1UL << PGDIR_SHIFT)) {
		if (!table_alloc(&init_top_pgt[pgd_index(addr)]))
			panic("Failed to pre-allocate %s pages for vmalloc area\n", "pud");
	}
}

extern "C" void __init vmalloc_init(void)
{
	vmap_area_cachep = kmem_cache_create("vmap_area", sizeof(struct vmap_area), 0, SLAB_PANIC, nullptr);
	preallocate_vmalloc_pages();
	vmap_space_init(&vmap_space, VMALLOC_START, VMALLOC_END + 1);
	init_vmap_block_queues();
	vmap_initialized = true;
}

/* ---- introspection ---- */

static unsigned long vm_usable_size(const struct vm_struct *vm)
{
	return (vm->flags & VM_AREA_NO_GUARD) ? vm->size : vm->size - PAGE_SIZE;
}

/* Copy vmalloc memory page by page; a page not backed reads as zeros. */
static void aligned_vread(char *buf, char *addr, unsigned long count)
{
	while (count) {
		unsigned long offset = (unsigned long)addr & ~PAGE_MASK;
		unsigned long length = min(PAGE_SIZE - offset, count);
		struct page *p = vmalloc_to_page(addr);
		if (p)
			memcpy(buf, (char *)page_address(p) + offset, length);
		else
			memset(buf, 0, length);
		addr += length;
		buf += length;
		count -= length;
	}
}

extern "C" long vread(char *buf, char *addr, unsigned long count)
{
	char *buf_start = buf;
	/* Clamp a range that would wrap past the top of the address space. */
	if ((unsigned long)addr + count < count)
		count = -(unsigned long)addr;
	unsigned long buflen = count;

	spin_lock(&vmap_area_lock);
	struct vmap_area *va = nullptr, *v;
	list_for_each_entry(v, &vmap_space.busy, list) {
		if (v->va_end > (unsigned long)addr) {
			va = v;
			break;
		}
	}
	if (!va || (unsigned long)addr + count <= va->va_start) {
		spin_unlock(&vmap_area_lock);
		return 0;
	}
	list_for_each_entry_from(va, &vmap_space.busy, list) {
		if (!count)
			break;
		struct vm_struct *vm = va->vm;
		if (!vm)
			continue;
		char *vaddr = (char *)vm->addr;
		if (addr >= vaddr + vm_usable_size(vm))
			continue;
		while (addr < vaddr) {
			if (!count)
				break;
			*buf++ = 0;
			addr++;
			count--;
		}
		unsigned long n = (unsigned long)(vaddr + vm_usable_size(vm) - addr);
		if (n > count)
			n = count;
		if (vm->flags & VM_AREA_IOREMAP)
			memset(buf, 0, n);	/* device memory is never read */
		else
			aligned_vread(buf, addr, n);
		buf += n;
		addr += n;
		count -= n;
	}
	spin_unlock(&vmap_area_lock);
	if (buf == buf_start)
		return 0;
	if (buf != buf_start + buflen)
		memset(buf, 0, buflen - (unsigned long)(buf - buf_start));
	return (long)buflen;
}

extern "C" bool vmalloc_dump_obj(void *object)
{
	unsigned long addr = PAGE_ALIGN((unsigned long)object);
	if (!spin_trylock(&vmap_area_lock))
		return false;
	struct vmap_area *va = vmap_space_find(&vmap_space, addr);
	if (!va || !va->vm) {
		spin_unlock(&vmap_area_lock);
		return false;
	}
	struct vm_struct *vm = va->vm;
	unsigned int nr_pages = vm->nr_pages;
	unsigned long start = (unsigned long)vm->addr;
	const void *caller = vm->caller;
	spin_unlock(&vmap_area_lock);
	pr_cont(" %u-page vmalloc region starting at %#lx allocated at %pS\n", nr_pages, start, caller);
	return true;
}
