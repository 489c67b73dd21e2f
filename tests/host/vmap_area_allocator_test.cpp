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

/* Brute force: the highest aligned base at which every range is free. */
long model_congruent(const std::map<unsigned long, unsigned long> &busy, const std::vector<unsigned long> &offs,
		     const std::vector<unsigned long> &sizes, unsigned long align)
{
	unsigned long last_end = 0;
	for (size_t i = 0; i < offs.size(); i++)
		if (offs[i] + sizes[i] > last_end)
			last_end = offs[i] + sizes[i];
	for (long base = (long)((kEnd - last_end) & ~(align - 1)); base >= (long)kBase; base -= (long)align) {
		bool ok = true;
		for (size_t i = 0; i < offs.size() && ok; i++) {
			unsigned long a = base + offs[i], e = a + sizes[i];
			for (auto &b : busy)
				if (b.first < e && a < b.second)
					ok = false;
		}
		if (ok && base >= (long)ALIGN(kBase, align))
			return base;
	}
	return -EBUSY;
}

TEST(VmapAreaAllocator, CongruentRangesTakeTheHighestCommonBase)
{
	Space s;
	std::map<unsigned long, unsigned long> busy;
	std::vector<vmap_area *> taken;
	std::mt19937 rnd(11);
	for (int step = 0; step < 300; step++) {
		if (rnd() % 3 == 0) {
			/* Scatter a few ordinary ranges. */
			auto *va = (vmap_area *)kzalloc(sizeof(vmap_area), GFP_KERNEL);
			unsigned long size = (1 + rnd() % 8) * 4096;
			unsigned long vstart = kBase + (rnd() % 1024) * 4096;
			if (vmap_space_alloc(&s.vs, size, 4096, vstart, kEnd, va)) {
				kfree(va);
				continue;
			}
			busy[va->va_start] = va->va_end;
			taken.push_back(va);
			continue;
		}
		/* Two or three groups with gaps between them, as a per-CPU chunk has. */
		unsigned long align = 4096UL << (rnd() % 3);
		int nr = 2 + (int)(rnd() % 2);
		std::vector<unsigned long> offs, sizes;
		unsigned long off = 0;
		for (int i = 0; i < nr; i++) {
			offs.push_back(off);
			sizes.push_back((1 + rnd() % 4) * align);
			off += sizes.back() + (rnd() % 3) * align;
		}
		if (rnd() % 2) {
			/* The highest group need not be the last. */
			unsigned long o = offs[0], z = sizes[0];
			offs[0] = offs[nr - 1], sizes[0] = sizes[nr - 1];
			offs[nr - 1] = o, sizes[nr - 1] = z;
		}
		std::vector<vmap_area *> vas(nr);
		for (auto &v : vas)
			v = (vmap_area *)kzalloc(sizeof(vmap_area), GFP_KERNEL);
		long want = model_congruent(busy, offs, sizes, align);
		long err = vmap_space_alloc_congruent(&s.vs, offs.data(), sizes.data(), nr, align, kBase, kEnd,
						      vas.data());
		ASSERT_EQ(err ? err : (long)(vas[0]->va_start - offs[0]), want) << "step " << step;
		if (err) {
			for (auto *v : vas)
				kfree(v);
			continue;
		}
		for (int i = 0; i < nr; i++) {
			EXPECT_EQ(vas[i]->va_end - vas[i]->va_start, sizes[i]);
			EXPECT_EQ(vmap_space_find(&s.vs, vas[i]->va_start), vas[i]);
			busy[vas[i]->va_start] = vas[i]->va_end;
			taken.push_back(vas[i]);
		}
	}
	for (auto *va : taken)
		vmap_space_unbusy(&s.vs, va);
	for (auto *va : taken)
		vmap_space_release(&s.vs, va);
	auto fr = s.free_ranges();
	ASSERT_EQ(fr.size(), 1u);
	EXPECT_EQ(fr[0].second - fr[0].first, kEnd - kBase);
}

TEST(VmapAreaAllocator, CongruentLayoutsThatCannotBePlaced)
{
	Space s;
	vmap_area a = {}, b = {};
	vmap_area *vas[2] = { &a, &b };
	/* Overlapping, unaligned and wider than the window. */
	unsigned long o1[2] = { 0, 4096 }, z1[2] = { 8192, 4096 };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o1, z1, 2, 4096, kBase, kEnd, vas), -EINVAL);
	unsigned long o2[2] = { 0, 8192 }, z2[2] = { 4096, 100 };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o2, z2, 2, 4096, kBase, kEnd, vas), -EINVAL);
	unsigned long o3[2] = { 0, kEnd - kBase }, z3[2] = { 4096, 4096 };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o3, z3, 2, 4096, kBase, kEnd, vas), -E2BIG);
	/* Groups 0 and 2 MiB apart, 1 MiB each, in a 4 MiB window: the highest base is 1 MiB up. */
	unsigned long o4[2] = { 0, 2UL << 20 }, z4[2] = { 1UL << 20, 1UL << 20 };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o4, z4, 2, 1UL << 20, kBase, kEnd, vas), 0);
	EXPECT_EQ(a.va_start, kBase + (1UL << 20));
	EXPECT_EQ(b.va_start, kBase + (3UL << 20));
	/* The same layout again only fits below. */
	vmap_area c = {}, d = {};
	vmap_area *vas2[2] = { &c, &d };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o4, z4, 2, 1UL << 20, kBase, kEnd, vas2), 0);
	EXPECT_EQ(c.va_start, kBase);
	EXPECT_EQ(d.va_start, kBase + (2UL << 20));
	vmap_area e = {}, f = {};
	vmap_area *vas3[2] = { &e, &f };
	EXPECT_EQ(vmap_space_alloc_congruent(&s.vs, o4, z4, 2, 1UL << 20, kBase, kEnd, vas3), -EBUSY);
	EXPECT_TRUE(s.free_ranges().empty());
}

} // namespace
