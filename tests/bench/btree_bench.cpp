// SPDX-License-Identifier: GPL-2.0
/*
 * Point lookups of present keys: the B+ tree with one-word keys against
 * std::map and the maple tree holding the same keys (7 * i + 1), at a
 * thousand and a million keys.
 */
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <tarvo/btree.h>
#include <tarvo/maple_tree.h>

namespace {

unsigned long key_of(unsigned long i) { return 7 * i + 1; }
void *val(unsigned long i) { return (void *)((i + 1) << 3); }

std::vector<unsigned long> random_keys(unsigned long n)
{
	std::vector<unsigned long> v(1 << 16);
	std::mt19937_64 rng(42);
	for (auto &k : v)
		k = key_of(rng() % n);
	return v;
}

btree_head *btree_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<btree_head>> trees;
	auto &t = trees[n];
	if (!t) {
		t = std::make_unique<btree_head>();
		if (btree_module_init() || btree_init(t.get()))
			abort();
		for (unsigned long i = 0; i < n; i++) {
			unsigned long k = key_of(i);
			if (btree_insert(t.get(), &btree_geo64, &k, val(i), GFP_KERNEL))
				abort();
		}
	}
	return t.get();
}

std::map<unsigned long, void *> *map_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<std::map<unsigned long, void *>>> maps;
	auto &m = maps[n];
	if (!m) {
		m = std::make_unique<std::map<unsigned long, void *>>();
		for (unsigned long i = 0; i < n; i++)
			m->emplace_hint(m->end(), key_of(i), val(i));
	}
	return m.get();
}

maple_tree *maple_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<maple_tree>> trees;
	auto &t = trees[n];
	if (!t) {
		t = std::make_unique<maple_tree>();
		mt_init(t.get());
		for (unsigned long i = 0; i < n; i++)
			if (mtree_store(t.get(), key_of(i), val(i), GFP_KERNEL))
				abort();
	}
	return t.get();
}

void btree_lookup_bench(benchmark::State &state)
{
	btree_head *t = btree_of(state.range(0));
	auto keys = random_keys(state.range(0));
	size_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(btree_lookup(t, &btree_geo64, &keys[k]));
		k = (k + 1) & (keys.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void map_lookup_bench(benchmark::State &state)
{
	auto *m = map_of(state.range(0));
	auto keys = random_keys(state.range(0));
	size_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(m->find(keys[k]));
		k = (k + 1) & (keys.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void maple_lookup_bench(benchmark::State &state)
{
	maple_tree *t = maple_of(state.range(0));
	auto keys = random_keys(state.range(0));
	size_t k = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(mtree_load(t, keys[k]));
		k = (k + 1) & (keys.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(btree_lookup_bench)->Arg(1000)->Arg(1000000);
BENCHMARK(map_lookup_bench)->Arg(1000)->Arg(1000000);
BENCHMARK(maple_lookup_bench)->Arg(1000)->Arg(1000000);
