// SPDX-License-Identifier: GPL-2.0
/* The kernel virtual-range allocator against an interval model. */
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>
#include "tests/host/host_layer.h"
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>

namespace {

constexpr unsigned long kBase = 0x100000, kEnd = 0x100000 + 0x400000;	/* 1024 pages */

struct Space {
	vmap_space vs;
	Space() { vmap_space_init(&vs, kBase, kEnd); }
	~Space()
	{
		/* Busy and parked ranges are the test's; free ranges are the space's. */
		while (!list_empty(&vs.free)) {
			auto *va = list_first_entry(&vs.free, struct vmap_area, list);
			list_del(&va->list);
			kfree(va);
		}
	}
	std::vector<std::pair<unsigned long, unsigned long>> free_ranges()
	{
		std::vector<std::pair<unsigned long, unsigned long>> r;
		struct vmap_area *va;
		list_for_each_entry(va, &vs.free, list) r.push_back({ va->va_start, va->va_end });
		return r;
	}
};

/* The model: busy intervals; the lowest aligned fit is the answer. */
long model_fit(const std::map<unsigned long, unsigned long> &busy, unsigned long size, unsigned long align,
	       unsigned long vstart, unsigned long vend)
{
	unsigned long cand = ALIGN(max(kBase, vstart), align);
	for (;;) {
		if (cand + size > min(kEnd, vend))
			return -EBUSY;
		auto it = busy.upper_bound(cand);
		bool clash = false;
		if (it != busy.begin()) {
			auto prev = std::prev(it);
			if (prev->second > cand) {
				cand = ALIGN(prev->second, align);
				clash = true;
			}
		}
		if (!clash && it != busy.end() && it->first < cand + size) {
			cand = ALIGN(it->second, align);
			clash = true;
		}
		if (!clash)
			return (long)cand;
	}
}

TEST(VmapAreaAllocator, LowestFitMatchesTheModelThroughRandomUse)
{
	Space s;
	std::map<unsigned long, unsigned long> busy;	/* start -> end, busy or parked */
	std::vector<vmap_area *> live, parked;
	std::mt19937 rnd(7);
	for (int step = 0; step < 4000; step++) {
		unsigned op = rnd() % 10;
		if (op < 5) {
			unsigned long size = (1 + rnd() % 16) * 4096, align = 4096UL << (rnd() % 4);
			unsigned long vstart = kBase + (rnd() % 4 == 0 ? (rnd() % 256) * 4096 : 0);
			auto *va = (vmap_area *)kzalloc(sizeof(vmap_area), GFP_KERNEL);
			long want = model_fit(busy, size, align, vstart, kEnd);
			long err = vmap_space_alloc(&s.vs, size, align, vstart, kEnd, va);
			long got = err ? err : (long)va->va_start;
			ASSERT_EQ(got, want) << "step " << step;
			if (err) {
				kfree(va);
				continue;
			}
			EXPECT_EQ(vmap_space_find(&s.vs, got + size - 1), va);
			busy[got] = got + size;
			live.push_back(va);
		} else if (op < 8 && !live.empty()) {
			size_t i = rnd() % live.size();
			vmap_space_unbusy(&s.vs, live[i]);
			EXPECT_EQ(vmap_space_find(&s.vs, live[i]->va_start), nullptr);
			parked.push_back(live[i]);
			live.erase(live.begin() + i);
		} else if (!parked.empty()) {
			/* A purge returns every parked range at once. */
			for (auto *va : parked) {
				busy.erase(va->va_start);
				vmap_space_release(&s.vs, va);
			}
			parked.clear();
			EXPECT_EQ(s.vs.lazy_pages, 0u);
		}
	}
	for (auto *va : live)
		vmap_space_unbusy(&s.vs, va), parked.push_back(va);
	for (auto *va : parked)
		vmap_space_release(&s.vs, va);
	/* Everything merged back into one free range. */
	auto fr = s.free_ranges();
	ASSERT_EQ(fr.size(), 1u);
	EXPECT_EQ(fr[0].first, kBase);
	EXPECT_EQ(fr[0].second, kEnd);
}

TEST(VmapAreaAllocator, BadRequestsAndExhaustion)
{
	Space s;
	vmap_area va = {}, vb = {};
	EXPECT_EQ(vmap_space_alloc(&s.vs, 0, 4096, kBase, kEnd, &va), -EINVAL);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 100, 4096, kBase, kEnd, &va), -EINVAL);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 4096, 3, kBase, kEnd, &va), -EINVAL);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 4096, 4096, kEnd, kBase, &va), -EINVAL);
	/* The whole window at once, then nothing more. */
	EXPECT_EQ(vmap_space_alloc(&s.vs, kEnd - kBase, 4096, kBase, kEnd, &va), 0);
	EXPECT_EQ(va.va_start, kBase);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 4096, 4096, kBase, kEnd, &vb), -EBUSY);
	EXPECT_TRUE(s.free_ranges().empty());
	/* A parked range is not free until released. */
	vmap_space_unbusy(&s.vs, &va);
	EXPECT_EQ(s.vs.lazy_pages, (kEnd - kBase) / 4096);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 4096, 4096, kBase, kEnd, &vb), -EBUSY);
	auto *heap = (vmap_area *)kzalloc(sizeof(vmap_area), GFP_KERNEL);
	*heap = va;
	INIT_LIST_HEAD(&heap->list);
	list_replace(&va.list, &heap->list);
	vmap_space_release(&s.vs, heap);
	EXPECT_EQ(vmap_space_alloc(&s.vs, 4096, 1UL << 20, kBase + 1, kEnd, &vb), 0);
	EXPECT_EQ(vb.va_start, kBase + (1UL << 20));
}

} // namespace
