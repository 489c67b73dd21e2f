// SPDX-License-Identifier: GPL-2.0
/*
 * Resizable hash table against std::unordered_map holding the same keys:
 * successful lookups of random keys, in a random order, and lookups of
 * absent keys. Both tables are filled by inserting one key at a time, so
 * the hash table has grown through all its sizes.
 *
 * The 10 million key cases take a while and need a few hundred megabytes;
 * they run only when the environment variable RHT_BENCH_LARGE is set.
 */
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <tarvo/rhashtable.h>

namespace {

struct bench_obj {
	u32 key;
	struct rhash_head node;
};

const struct rhashtable_params bench_params = {
	.key_len = sizeof(u32),
	.key_offset = offsetof(bench_obj, key),
	.head_offset = offsetof(bench_obj, node),
	.automatic_shrinking = true,
};

struct data_set {
	std::vector<bench_obj> objs;
	std::vector<u32> probes;	/* present keys, shuffled */
	std::vector<u32> misses;	/* absent keys */
	size_t mask;			/* probes - 1: a power of two */
	struct rhashtable ht;
	std::unordered_map<u32, bench_obj *> map;
};

/* Distinct random keys: even ones are present, odd ones never are. */
data_set *data_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<data_set>> sets;
	auto &d = sets[n];
	if (d)
		return d.get();
	d = std::make_unique<data_set>();
	std::mt19937 rng(n);
	std::uniform_int_distribution<u32> dist;
	d->objs.resize(n);
	if (rhashtable_init(&d->ht, &bench_params))
		abort();
	d->map.reserve(0); /* let it grow as the hash table does */
	for (unsigned long i = 0; i < n; i++) {
		u32 key;
		do
			key = dist(rng) & ~1U;
		while (d->map.count(key));
		d->objs[i].key = key;
		d->map.emplace(key, &d->objs[i]);
		if (rhashtable_insert_fast(&d->ht, &d->objs[i].node, bench_params))
			abort();
	}
	/* Enough probes to defeat caching the answers, few enough to stay in cache themselves. */
	size_t nprobes = 4096;
	while (nprobes < 4 * n && nprobes < (1 << 20))
		nprobes <<= 1;
	d->mask = nprobes - 1;
	for (size_t i = 0; i < nprobes; i++)
		d->probes.push_back(d->objs[rng() % n].key);
	for (size_t i = 0; i < nprobes; i++)
		d->misses.push_back(dist(rng) | 1);
	return d.get();
}

void rhashtable_lookup_hit(benchmark::State &state)
{
	data_set *d = data_of(state.range(0));
	size_t i = 0;
	for (auto _ : state) {
		void *o = rhashtable_lookup_fast(&d->ht, &d->probes[i++ & d->mask], bench_params);
		benchmark::DoNotOptimize(o);
	}
}

void unordered_map_lookup_hit(benchmark::State &state)
{
	data_set *d = data_of(state.range(0));
	size_t i = 0;
	for (auto _ : state) {
		auto it = d->map.find(d->probes[i++ & d->mask]);
		benchmark::DoNotOptimize(it);
	}
}

void rhashtable_lookup_miss(benchmark::State &state)
{
	data_set *d = data_of(state.range(0));
	size_t i = 0;
	for (auto _ : state) {
		void *o = rhashtable_lookup_fast(&d->ht, &d->misses[i++ & d->mask], bench_params);
		benchmark::DoNotOptimize(o);
	}
}

void unordered_map_lookup_miss(benchmark::State &state)
{
	data_set *d = data_of(state.range(0));
	size_t i = 0;
	for (auto _ : state) {
		auto it = d->map.find(d->misses[i++ & d->mask]);
		benchmark::DoNotOptimize(it);
	}
}

int register_benchmarks()
{
	std::vector<long> sizes = { 1000, 1000000 };
	if (getenv("RHT_BENCH_LARGE"))
		sizes.push_back(10000000);
	struct {
		const char *name;
		void (*fn)(benchmark::State &);
	} benches[] = {
		{ "rhashtable_lookup_hit", rhashtable_lookup_hit },
		{ "unordered_map_lookup_hit", unordered_map_lookup_hit },
		{ "rhashtable_lookup_miss", rhashtable_lookup_miss },
		{ "unordered_map_lookup_miss", unordered_map_lookup_miss },
	};
	for (long n : sizes)
		for (auto &b : benches)
			benchmark::RegisterBenchmark(b.name, b.fn)->Arg(n)->Unit(benchmark::kNanosecond);
	return 0;
}

int registered = register_benchmarks();

} // namespace
