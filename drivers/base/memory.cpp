// SPDX-License-Identifier: GPL-2.0
/*
 * Memory blocks: hot-pluggable memory is onlined and offlined one block (a
 * whole number of sections, memory_block_size_bytes()) at a time. Each block
 * records its state, the type it was onlined with, its zone and how many of
 * its first pages hold its own memory map. The memory notifier chain tells
 * interested subsystems about blocks going on- and offline.
 */
#include <tarvo/kernel.h>
#include <tarvo/mm.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/mutex.h>
#include <tarvo/notifier.h>
#include <tarvo/slab.h>
#include <tarvo/errno.h>
#include <asm/page.h>

static DEFINE_MUTEX(device_hotplug_lock);
static BLOCKING_NOTIFIER_HEAD(memory_chain);
/* Blocks sorted by id; changed under the device hot-plug lock. */
static struct memory_block *memory_blocks;

extern "C" void lock_device_hotplug(void) { mutex_lock(&device_hotplug_lock); }
extern "C" void unlock_device_hotplug(void) { mutex_unlock(&device_hotplug_lock); }

extern "C" int register_memory_notifier(struct notifier_block *nb)
{
	return blocking_notifier_chain_register(&memory_chain, nb);
}

extern "C" void unregister_memory_notifier(struct notifier_block *nb)
{
	blocking_notifier_chain_unregister(&memory_chain, nb);
}

extern "C" int memory_notify(unsigned long val, void *v)
{
	return blocking_notifier_call_chain(&memory_chain, val, v);
}

static unsigned long sections_per_block(void) { return memory_block_size_bytes() / (PAGES_PER_SECTION << PAGE_SHIFT); }
static unsigned long memory_block_id(unsigned long section_nr) { return section_nr / sections_per_block(); }
static unsigned long block_start_pfn(const struct memory_block *mem) { return section_nr_to_pfn(mem->start_section_nr); }
static unsigned long block_nr_pages(void) { return memory_block_size_bytes() >> PAGE_SHIFT; }

static struct memory_block *find_memory_block_by_id(unsigned long id)
{
	for (struct memory_block *mem = memory_blocks; mem && mem->id <= id; mem = mem->next)
		if (mem->id == id)
			return mem;
	return nullptr;
}

extern "C" struct memory_block *find_memory_block(unsigned long section_nr)
{
	return find_memory_block_by_id(memory_block_id(section_nr));
}

static int add_memory_block(unsigned long block_id, unsigned long state, unsigned long nr_vmemmap_pages,
			    struct memory_group *group)
{
	if (find_memory_block_by_id(block_id))
		return -EEXIST;
	struct memory_block *mem = (struct memory_block *)kzalloc(sizeof(struct memory_block), GFP_KERNEL);
	if (!mem)
		return -ENOMEM;
	mem->id = block_id;
	mem->start_section_nr = block_id * sections_per_block();
	mem->state = state;
	mem->nid = group ? group->nid : NUMA_NO_NODE;
	mem->nr_vmemmap_pages = nr_vmemmap_pages;
	mem->group = group;
	struct memory_block **pos = &memory_blocks;
	while (*pos && (*pos)->id < block_id)
		pos = &(*pos)->next;
	mem->next = *pos;
	*pos = mem;
	return 0;
}

static void remove_memory_block(struct memory_block *mem)
{
	for (struct memory_block **pos = &memory_blocks; *pos; pos = &(*pos)->next) {
		if (*pos == mem) {
			*pos = mem->next;
			break;
		}
	}
	kfree(mem);
}

/*
 * Memory groups: a driver registers one before adding its memory, giving
 * the node and either the most pages it will ever add (static) or the unit
 * it adds and removes memory in (dynamic); memory is then added with the
 * group's id in place of a node. Ids are small indexes into a table.
 */
#define MEMORY_GROUPS_MAX 64
static DEFINE_MUTEX(memory_groups_lock);
static struct memory_group *memory_groups[MEMORY_GROUPS_MAX];

static int memory_group_register(const struct memory_group *group)
{
	if (group->nid < 0 || group->nid >= MAX_NUMNODES || !node_state(group->nid, N_POSSIBLE))
		return -EINVAL;
	struct memory_group *new_group = (struct memory_group *)kzalloc(sizeof(struct memory_group), GFP_KERNEL);
	if (!new_group)
		return -ENOMEM;
	*new_group = *group;
	mutex_lock(&memory_groups_lock);
	int mgid;
	for (mgid = 0; mgid < MEMORY_GROUPS_MAX && memory_groups[mgid]; mgid++)
		;
	if (mgid < MEMORY_GROUPS_MAX)
		memory_groups[mgid] = new_group;
	mutex_unlock(&memory_groups_lock);
	if (mgid == MEMORY_GROUPS_MAX) {
		kfree(new_group);
		return -EBUSY;
	}
	return mgid;
}

extern "C" int memory_group_register_static(int nid, unsigned long max_pages)
{
	struct memory_group group = {};
	group.nid = nid;
	group.s.max_pages = max_pages;
	if (!max_pages)
		return -EINVAL;
	return memory_group_register(&group);
}

extern "C" int memory_group_register_dynamic(int nid, unsigned long unit_pages)
{
	struct memory_group group = {};
	group.nid = nid;
	group.is_dynamic = true;
	group.d.unit_pages = unit_pages;
	if (!unit_pages || (unit_pages & (unit_pages - 1)) || unit_pages < block_nr_pages())
		return -EINVAL;
	return memory_group_register(&group);
}

/* Only a group without memory blocks can go. */
extern "C" int memory_group_unregister(int mgid)
{
	if (mgid < 0 || mgid >= MEMORY_GROUPS_MAX)
		return -EINVAL;
	lock_device_hotplug();
	mutex_lock(&memory_groups_lock);
	struct memory_group *group = memory_groups[mgid];
	int ret = group ? 0 : -EINVAL;
	for (struct memory_block *mem = memory_blocks; mem && !ret; mem = mem->next)
		if (mem->group == group)
			ret = -EBUSY;
	if (!ret)
		memory_groups[mgid] = nullptr;
	mutex_unlock(&memory_groups_lock);
	unlock_device_hotplug();
	if (!ret)
		kfree(group);
	return ret;
}

extern "C" struct memory_group *memory_group_find_by_id(int mgid)
{
	if (mgid < 0 || mgid >= MEMORY_GROUPS_MAX)
		return nullptr;
	return READ_ONCE(memory_groups[mgid]);
}

/* func for every dynamic group of nid (any node for NUMA_NO_NODE) but excluded; stops at a non-zero result. */
extern "C" int walk_dynamic_memory_groups(int nid, int (*func)(struct memory_group *, void *),
					  struct memory_group *excluded, void *arg)
{
	int ret = 0;
	mutex_lock(&memory_groups_lock);
	for (int mgid = 0; mgid < MEMORY_GROUPS_MAX && !ret; mgid++) {
		struct memory_group *group = memory_groups[mgid];
		if (!group || !group->is_dynamic || group == excluded)
			continue;
		if (nid != NUMA_NO_NODE && group->nid != nid)
			continue;
		ret = func(group, arg);
	}
	mutex_unlock(&memory_groups_lock);
	return ret;
}

/* Blocks for [start, start + size), all offline; none is left behind on failure. */
extern "C" int create_memory_block_devices(unsigned long start, unsigned long size, unsigned long vmemmap_pages,
					   struct memory_group *group)
{
	unsigned long start_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start)));
	unsigned long end_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start + size)));
	if (WARN_ON_ONCE(!IS_ALIGNED(start, memory_block_size_bytes()) ||
			 !IS_ALIGNED(size, memory_block_size_bytes())))
		return -EINVAL;
	for (unsigned long id = start_id; id != end_id; id++) {
		int ret = add_memory_block(id, MEM_BLOCK_OFFLINE, vmemmap_pages, group);
		if (ret) {
			while (id-- > start_id)
				remove_memory_block(find_memory_block_by_id(id));
			return ret;
		}
	}
	return 0;
}

extern "C" void remove_memory_block_devices(unsigned long start, unsigned long size)
{
	unsigned long start_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start)));
	unsigned long end_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start + size)));
	for (unsigned long id = start_id; id != end_id; id++) {
		struct memory_block *mem = find_memory_block_by_id(id);
		if (WARN_ON_ONCE(!mem))
			continue;
		remove_memory_block(mem);
	}
}

extern "C" int walk_memory_blocks(unsigned long start, unsigned long size, void *arg,
				  int (*func)(struct memory_block *, void *))
{
	if (!size)
		return 0;
	unsigned long start_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start)));
	unsigned long end_id = memory_block_id(pfn_to_section_nr(PFN_DOWN(start + size - 1)));
	for (unsigned long id = start_id; id <= end_id; id++) {
		struct memory_block *mem = find_memory_block_by_id(id);
		if (!mem)
			continue;
		int ret = func(mem, arg);
		if (ret)
			return ret;
	}
	return 0;
}

static int memory_block_online(struct memory_block *mem)
{
	unsigned long start_pfn = block_start_pfn(mem);
	unsigned long nr_pages = block_nr_pages(), nr_vmemmap_pages = mem->nr_vmemmap_pages;
	struct zone *zone = zone_for_pfn_range(mem->online_type, mem->nid, mem->group, start_pfn, nr_pages);
	if (!zone)
		return -EINVAL;
	mem_hotplug_begin();
	int ret = 0;
	if (nr_vmemmap_pages) {
		ret = mhp_init_memmap_on_memory(start_pfn, nr_vmemmap_pages, zone);
		if (ret)
			goto out;
	}
	ret = online_pages(start_pfn + nr_vmemmap_pages, nr_pages - nr_vmemmap_pages, zone, mem->group);
	if (ret) {
		if (nr_vmemmap_pages)
			mhp_deinit_memmap_on_memory(start_pfn, nr_vmemmap_pages);
		goto out;
	}
	/* The memory map's own pages count as present once the rest is online. */
	if (nr_vmemmap_pages)
		adjust_present_page_count(pfn_to_page(start_pfn), mem->group, (long)nr_vmemmap_pages);
	mem->zone = zone;
out:
	mem_hotplug_done();
	return ret;
}

static int memory_block_offline(struct memory_block *mem)
{
	unsigned long start_pfn = block_start_pfn(mem);
	unsigned long nr_pages = block_nr_pages(), nr_vmemmap_pages = mem->nr_vmemmap_pages;
	if (!mem->zone)
		return -EINVAL;
	mem_hotplug_begin();
	if (nr_vmemmap_pages)
		adjust_present_page_count(pfn_to_page(start_pfn), mem->group, -(long)nr_vmemmap_pages);
	int ret = offline_pages(start_pfn + nr_vmemmap_pages, nr_pages - nr_vmemmap_pages, mem->zone, mem->group);
	if (ret) {
		if (nr_vmemmap_pages)
			adjust_present_page_count(pfn_to_page(start_pfn), mem->group, (long)nr_vmemmap_pages);
		goto out;
	}
	if (nr_vmemmap_pages)
		mhp_deinit_memmap_on_memory(start_pfn, nr_vmemmap_pages);
	mem->zone = nullptr;
out:
	mem_hotplug_done();
	return ret;
}

/*
 * Brings a block online with the given type (MMOP_ONLINE*): 1 if it already
 * was, 0 on success, a negative error otherwise. Caller holds the device
 * hot-plug lock.
 */
extern "C" int memory_block_online_type(struct memory_block *mem, int online_type)
{
	if (mem->state == MEM_BLOCK_ONLINE)
		return 1;
	if (online_type < MMOP_ONLINE || online_type > MMOP_ONLINE_MOVABLE)
		return -EINVAL;
	mem->online_type = online_type;
	int ret = memory_block_online(mem);
	mem->online_type = MMOP_OFFLINE;
	if (!ret) {
		mem->state = MEM_BLOCK_ONLINE;
		mem->online_type = online_type;
	}
	return ret;
}

/* Takes a block offline: 1 if it already was, 0 or a negative error. Caller
 * holds the device hot-plug lock. */
extern "C" int memory_block_offline_dev(struct memory_block *mem)
{
	if (mem->state == MEM_BLOCK_OFFLINE)
		return 1;
	mem->state = MEM_BLOCK_GOING_OFFLINE;
	int ret = memory_block_offline(mem);
	mem->state = ret ? MEM_BLOCK_ONLINE : MEM_BLOCK_OFFLINE;
	if (!ret)
		mem->online_type = MMOP_OFFLINE;
	return ret;
}

extern "C" int online_memory_block(struct memory_block *mem, void *arg)
{
	int ret = memory_block_online_type(mem, mhp_default_online_type);
	return ret > 0 ? 0 : ret;
}
