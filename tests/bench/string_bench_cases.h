/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The string benchmarks, written once and compiled twice: in a file that
 * includes the kernel's string header (whose host names map memcpy and
 * friends to ours) and in one that includes only the C library's.
 */
#pragma once
#include <benchmark/benchmark.h>
#include <vector>

#define STRING_BENCH_SIZES ->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)

#define STRING_BENCHES(side) \
	static void side##_memcpy(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n, 1), b(n, 2); \
		for (auto _ : st) { \
			memcpy(a.data(), b.data(), n); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_memcpy) STRING_BENCH_SIZES; \
	static void side##_memset(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n); \
		for (auto _ : st) { \
			memset(a.data(), 0x5a, n); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_memset) STRING_BENCH_SIZES; \
	static void side##_memcmp(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n, 7), b(n, 7); \
		for (auto _ : st) { \
			int r = memcmp(a.data(), b.data(), n); \
			benchmark::DoNotOptimize(r); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_memcmp) STRING_BENCH_SIZES; \
	static void side##_strlen(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n, 'x'); \
		a[n - 1] = '\0'; \
		for (auto _ : st) { \
			size_t r = strlen(a.data()); \
			benchmark::DoNotOptimize(r); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_strlen) STRING_BENCH_SIZES; \
	static void side##_strcmp(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n, 'x'), b(n, 'x'); \
		a[n - 1] = b[n - 1] = '\0'; \
		for (auto _ : st) { \
			int r = strcmp(a.data(), b.data()); \
			benchmark::DoNotOptimize(r); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_strcmp) STRING_BENCH_SIZES; \
	static void side##_memchr(benchmark::State &st) \
	{ \
		size_t n = st.range(0); \
		std::vector<char> a(n, 'x'); \
		for (auto _ : st) { \
			const void *r = memchr(a.data(), 'y', n); \
			benchmark::DoNotOptimize(r); \
			benchmark::ClobberMemory(); \
		} \
		st.SetBytesProcessed(st.iterations() * n); \
	} \
	BENCHMARK(side##_memchr) STRING_BENCH_SIZES;
