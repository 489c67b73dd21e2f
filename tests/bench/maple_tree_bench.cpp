// SPDX-License-Identifier: GPL-2.0
/*
 * Maple tree against std::map holding the same ranges: storing ranges in
 * order, looking up random indices and walking every range. Each range is
 * [10 * i, 10 * i + 5], so the tree also holds the empty ranges between.
 *
 * The 10 million range cases take a while and run only when the
 * environment variable MT_BENCH_LARGE is set.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <tarvo/maple_tree.h>

namespace {

void *val(unsigned long i) { return (void *)((i + 1) << 3); }

struct RangeMap {
	/* first index -> (last index, entry) */
	std::map<unsigned long, std::pair<unsigned long, void *>> m;

	void store(unsigned long first, unsigned long last, void *e) { m.emplace_hint(m.end(), first, std::make_pair(last, e)); }
	void *load(unsigned long index) const
	{
		auto it = m.upper_bound(index);
		if (it == m.begin())
			return nullptr;
		--it;
		return index <= it->second.first ? it->second.second : nullptr;
	}
};

void build_tree(maple_tree *mt, unsigned long n)
{
	mt_init(mt);
	for (unsigned long i = 0; i < n; i++)
		if (mtree_store_range(mt, i * 10, i * 10 + 5, val(i), GFP_KERNEL))
			abort();
}

/* Trees and maps are built once per size and kept for the read benchmarks. */
maple_tree *tree_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<maple_tree>> trees;
	auto &t = trees[n];
	if (!t) {
		t = std::make_unique<maple_tree>();
		build_tree(t.get(), n);
	}
	return t.get();
}

RangeMap *map_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<RangeMap>> maps;
	auto &m = maps[n];
	if (!m) {
		m = std::make_unique<RangeMap>();
		for (unsigned long i = 0; i < n; i++)
			m->store(i * 10, i * 10 + 5, val(i));
	}
	return m.get();
}

std::vector<unsigned long> random_indices(unsigned long n)
{
	std::vector<unsigned long> v(1 << 16);
	std::mt19937_64 rng(42);
	for (auto &x : v)
		x = rng() % (n * 10);
	return v;
}

void mt_store(benchmark::State &state)
{
	unsigned long n = state.range(0);
	for (auto _ : state) {
		maple_tree mt;
		build_tree(&mt, n);
		state.PauseTiming();
		mtree_destroy(&mt);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void map_store(benchmark::State &state)
{
	unsigned long n = state.range(0);
	for (auto _ : state) {
		auto m = std::make_unique<RangeMap>();
		for (unsigned long i = 0; i < n; i++)
			m->store(i * 10, i * 10 + 5, val(i));
		state.PauseTiming();
		m.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void mt_lookup(benchmark::State &state)
{
	unsigned long n = state.range(0);
	maple_tree *mt = tree_of(n);
	auto idx = random_indices(n);
	size_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(mtree_load(mt, idx[k]));
		k = (k + 1) & (idx.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void map_lookup(benchmark::State &state)
{
	unsigned long n = state.range(0);
	RangeMap *m = map_of(n);
	auto idx = random_indices(n);
	size_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(m->load(idx[k]));
		k = (k + 1) & (idx.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void mt_iterate(benchmark::State &state)
{
	unsigned long n = state.range(0);
	maple_tree *mt = tree_of(n);
	for (auto _ : state) {
		MA_STATE(mas, mt, 0, 0);
		void *e;
		unsigned long count = 0;
		rcu_read_lock();
		mas_for_each(&mas, e, ULONG_MAX)
			count++;
		rcu_read_unlock();
		if (count != n)
			abort();
	}
	state.SetItemsProcessed(state.iterations() * n);
}

void map_iterate(benchmark::State &state)
{
	unsigned long n = state.range(0);
	RangeMap *m = map_of(n);
	for (auto _ : state) {
		unsigned long count = 0;
		for (auto &kv : m->m) {
			benchmark::DoNotOptimize(kv.second.second);
			count++;
		}
		if (count != n)
			abort();
	}
	state.SetItemsProcessed(state.iterations() * n);
}

int register_all()
{
	std::vector<long> sizes = { 1000, 1000000 };
	if (getenv("MT_BENCH_LARGE"))
		sizes.push_back(10000000);
	struct {
		const char *name;
		void (*fn)(benchmark::State &);
	} benches[] = {
		{ "maple_tree/store", mt_store },     { "std_map/store", map_store },
		{ "maple_tree/lookup", mt_lookup },   { "std_map/lookup", map_lookup },
		{ "maple_tree/iterate", mt_iterate }, { "std_map/iterate", map_iterate },
	};
	for (auto &b : benches)
		for (long n : sizes)
			benchmark::RegisterBenchmark(b.name, b.fn)->Arg(n)->Unit(benchmark::kNanosecond);
	return 0;
}

const int registered = register_all();

} // namespace
