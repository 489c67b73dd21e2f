// SPDX-License-Identifier: GPL-2.0
/*
 * Lookups in an XArray and an IDR against std::unordered_map and std::map
 * holding the same entries: ids 0..n-1, as an identifier map has them,
 * looked up in random order.
 *
 * The 10 million entry cases take memory and time and run only when the
 * environment variable XA_BENCH_LARGE is set.
 */
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <tarvo/idr.h>
#include <tarvo/xarray.h>

namespace {

void *val(unsigned long i) { return (void *)((i + 1) << 3); }

/* A fixed random sequence of ids below n, shared by every container. */
const std::vector<unsigned long> &probes(unsigned long n)
{
	static std::map<unsigned long, std::vector<unsigned long>> cache;
	auto &v = cache[n];
	if (v.empty()) {
		std::mt19937_64 rng(n);
		v.resize(1 << 16);
		for (auto &x : v)
			x = rng() % n;
	}
	return v;
}

struct xarray *xarray_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<struct xarray>> arrays;
	auto &xa = arrays[n];
	if (!xa) {
		xa = std::make_unique<struct xarray>();
		xa_init(xa.get());
		for (unsigned long i = 0; i < n; i++)
			if (xa_is_err(xa_store(xa.get(), i, val(i), GFP_KERNEL)))
				abort();
	}
	return xa.get();
}

struct idr *idr_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<struct idr>> idrs;
	auto &idr = idrs[n];
	if (!idr) {
		idr = std::make_unique<struct idr>();
		idr_init(idr.get());
		for (unsigned long i = 0; i < n; i++)
			if (idr_alloc(idr.get(), val(i), 0, 0, GFP_KERNEL) != (int)i)
				abort();
	}
	return idr.get();
}

std::unordered_map<unsigned long, void *> *hash_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<std::unordered_map<unsigned long, void *>>> maps;
	auto &m = maps[n];
	if (!m) {
		m = std::make_unique<std::unordered_map<unsigned long, void *>>();
		m->reserve(n);
		for (unsigned long i = 0; i < n; i++)
			(*m)[i] = val(i);
	}
	return m.get();
}

std::map<unsigned long, void *> *map_of(unsigned long n)
{
	static std::map<unsigned long, std::unique_ptr<std::map<unsigned long, void *>>> maps;
	auto &m = maps[n];
	if (!m) {
		m = std::make_unique<std::map<unsigned long, void *>>();
		for (unsigned long i = 0; i < n; i++)
			m->emplace_hint(m->end(), i, val(i));
	}
	return m.get();
}

template <class Lookup> void run_lookups(benchmark::State &state, unsigned long n, Lookup lookup)
{
	const auto &p = probes(n);
	size_t i = 0;
	for (auto _ : state) {
		void *e = lookup(p[i]);
		benchmark::DoNotOptimize(e);
		i = (i + 1) & (p.size() - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_xa_load(benchmark::State &state)
{
	unsigned long n = state.range(0);
	struct xarray *xa = xarray_of(n);
	run_lookups(state, n, [xa](unsigned long i) { return xa_load(xa, i); });
}

void BM_idr_find(benchmark::State &state)
{
	unsigned long n = state.range(0);
	struct idr *idr = idr_of(n);
	run_lookups(state, n, [idr](unsigned long i) { return idr_find(idr, i); });
}

void BM_unordered_map_find(benchmark::State &state)
{
	unsigned long n = state.range(0);
	auto *m = hash_of(n);
	run_lookups(state, n, [m](unsigned long i) -> void * {
		auto it = m->find(i);
		return it == m->end() ? nullptr : it->second;
	});
}

void BM_map_find(benchmark::State &state)
{
	unsigned long n = state.range(0);
	auto *m = map_of(n);
	run_lookups(state, n, [m](unsigned long i) -> void * {
		auto it = m->find(i);
		return it == m->end() ? nullptr : it->second;
	});
}

void sizes(benchmark::internal::Benchmark *b)
{
	b->Arg(1000)->Arg(1000000);
	if (getenv("XA_BENCH_LARGE"))
		b->Arg(10000000);
}

BENCHMARK(BM_xa_load)->Apply(sizes);
BENCHMARK(BM_idr_find)->Apply(sizes);
BENCHMARK(BM_unordered_map_find)->Apply(sizes);
BENCHMARK(BM_map_find)->Apply(sizes);

} // namespace
