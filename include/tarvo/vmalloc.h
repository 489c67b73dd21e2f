/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Virtually contiguous kernel memory: ranges of the vmalloc area handed
 * out as vmap_area records, and the mapped areas (vm_struct) built on them.
 */
#include <tarvo/types.h>
#include <tarvo/gfp.h>
#include <tarvo/list.h>
#include <tarvo/rbtree.h>

struct page;
struct seq_buf;

#define VM_AREA_IOREMAP 0x00000001
#define VM_AREA_VMALLOC 0x00000002
#define VM_AREA_VMAP 0x00000004
#define VM_AREA_USER 0x00000008
#define VM_AREA_DMA_COHERENT 0x00000010
#define VM_AREA_UNINITIALIZED 0x00000020
#define VM_AREA_NO_GUARD 0x00000040
#define VM_AREA_MAP_PUT_PAGES 0x00000200
#define VM_AREA_ALLOW_HUGE 0x00000400
/* The names callers use. */
#define VM_IOREMAP VM_AREA_IOREMAP
#define VM_ALLOC VM_AREA_VMALLOC
#define VM_MAP VM_AREA_VMAP
#define VM_USERMAP VM_AREA_USER
#define VM_NO_GUARD VM_AREA_NO_GUARD

struct vm_struct {
	struct vm_struct *next;
	void *addr;
	unsigned long size;	/* guard page included */
	unsigned long flags;
	struct page **pages;
	unsigned int page_order;
	unsigned int nr_pages;
	phys_addr_t phys_addr;
	const void *caller;
};

struct vmap_area {
	unsigned long va_start;
	unsigned long va_end;	/* exclusive */
	struct rb_node rb_node;
	struct list_head list;
	union {
		unsigned long subtree_max_size;
		struct vm_struct *vm;
	};
};

/* A space of kernel virtual addresses: free, busy and lazily freed ranges. */
struct vmap_space {
	struct list_head free;	/* by address, merged */
	struct rb_root busy_root;
	struct list_head busy;	/* by address */
	struct list_head purge;	/* lazily freed, by address */
	unsigned long lazy_pages;
};

extern unsigned long vmalloc_base;
#define VMALLOC_START vmalloc_base
#define VMALLOC_SIZE_TB 32UL
#define VMALLOC_END (vmalloc_base + (VMALLOC_SIZE_TB << 40) - 1)

extern "C" {
/* The range allocator (mm/vmalloc_area.cpp), also built for host tests. */
void vmap_space_init(struct vmap_space *vs, unsigned long start, unsigned long end);
/* Take the lowest free range of size bytes aligned to align inside
 * [vstart, vend) into va: 0, or -EINVAL, -ENOMEM, -EBUSY (nothing fits). */
long vmap_space_alloc(struct vmap_space *vs, unsigned long size, unsigned long align, unsigned long vstart,
		      unsigned long vend, struct vmap_area *va);
/* Congruent ranges: nr_vms ranges [base + offsets[i], + sizes[i]) at the
 * highest base aligned to align at which all are free inside [vstart, vend),
 * taken into vas[i]. 0, -EINVAL (bad layout), -E2BIG (wider than the
 * window), -EBUSY (no fit) or -ENOMEM (out of split records: the records of
 * ranges already taken went back to the free space and their vas[i] are
 * NULL). */
long vmap_space_alloc_congruent(struct vmap_space *vs, const unsigned long *offsets, const unsigned long *sizes,
				int nr_vms, unsigned long align, unsigned long vstart, unsigned long vend,
				struct vmap_area **vas);
struct vmap_area *vmap_space_find(struct vmap_space *vs, unsigned long addr);
/* Busy to lazily freed, and the lazily freed back to the free space. */
void vmap_space_unbusy(struct vmap_space *vs, struct vmap_area *va);
void vmap_space_release(struct vmap_space *vs, struct vmap_area *va);

void *vmalloc(unsigned long size);
void *vzalloc(unsigned long size);
void *vmalloc_node(unsigned long size, int node);
void *__vmalloc(unsigned long size, gfp_t gfp_mask);
void *__vmalloc_node_range(unsigned long size, unsigned long align, unsigned long start, unsigned long end,
			   gfp_t gfp_mask, u64 prot, unsigned long vm_flags, int node, const void *caller);
void vfree(const void *addr);
/* Congruent areas for the groups of a per-CPU chunk, and their release. */
struct vm_struct **pcpu_get_vm_areas(const unsigned long *offsets, const size_t *sizes, int nr_vms, size_t align);
void pcpu_free_vm_areas(struct vm_struct **vms, int nr_vms);
void *vmap(struct page **pages, unsigned int count, unsigned long flags, u64 prot);
void vunmap(const void *addr);
/* Short-lived mappings of page arrays; small ones come from per-CPU blocks. */
void *vm_map_ram(struct page **pages, unsigned int count, int node);
void vm_unmap_ram(const void *mem, unsigned int count);
struct vm_struct *get_vm_area(unsigned long size, unsigned long flags);
struct vm_struct *get_vm_area_caller(unsigned long size, unsigned long flags, const void *caller);
struct vm_struct *__get_vm_area_caller(unsigned long size, unsigned long flags, unsigned long start,
				       unsigned long end, const void *caller);
struct vm_struct *find_vm_area(const void *addr);
struct vm_struct *remove_vm_area(const void *addr);
void free_vm_area(struct vm_struct *area);
struct vmap_area *find_vmap_area(unsigned long addr);
struct page *vmalloc_to_page(const void *addr);
unsigned long vmalloc_to_pfn(const void *addr);
bool is_vmalloc_addr(const void *x);
/* Arrays from the vmalloc area; NULL when n * size overflows. */
void *__vmalloc_array(size_t n, size_t size, gfp_t flags);
void *vmalloc_array(size_t n, size_t size);
void *__vcalloc(size_t n, size_t size, gfp_t flags);
void *vcalloc(size_t n, size_t size);
int vmap_pages_range(unsigned long addr, unsigned long end, u64 prot, struct page **pages, unsigned int page_shift);
void vunmap_range_noflush(unsigned long addr, unsigned long end);
int ioremap_page_range(unsigned long addr, unsigned long end, phys_addr_t phys_addr, u64 prot);
void vunmap_range(unsigned long addr, unsigned long end);
void vm_unmap_aliases(void);
unsigned long vmalloc_nr_pages(void);
void vmalloc_init(void);
bool vmalloc_area_ready(void);
/* The /proc/vmallocinfo text. */
void vmallocinfo_show(struct seq_buf *m);
/* Bytes of vmalloc memory copied to buf: 0, or count with gaps and device memory read as zeros. */
long vread(char *buf, char *addr, unsigned long count);
/* Describes the vmalloc area behind a pointer as the rest of the current log line. */
bool vmalloc_dump_obj(void *object);
}
