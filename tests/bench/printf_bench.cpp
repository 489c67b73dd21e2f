// SPDX-License-Identifier: GPL-2.0
/* The kernel's snprintf against the host C library's, format by format. */
#include <cstddef>
#include <cstdint>
#include <benchmark/benchmark.h>

int libc_snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>

namespace {

char buf[256];
volatile int sink;

template <class F> void run(benchmark::State &state, F f)
{
	for (auto _ : state) {
		sink = f();
		benchmark::DoNotOptimize(buf);
	}
}

#define BENCH_PAIR(name, ...)                                                                   \
	void BM_kernel_##name(benchmark::State &state)                                          \
	{                                                                                       \
		run(state, [] { return snprintf(buf, sizeof(buf), __VA_ARGS__); });             \
	}                                                                                       \
	BENCHMARK(BM_kernel_##name);                                                            \
	void BM_libc_##name(benchmark::State &state)                                            \
	{                                                                                       \
		run(state, [] { return libc_snprintf(buf, sizeof(buf), __VA_ARGS__); });        \
	}                                                                                       \
	BENCHMARK(BM_libc_##name)

BENCH_PAIR(literal, "plain text without conversions");
BENCH_PAIR(small_int, "%d", 42);
BENCH_PAIR(big_u64, "%llu", 18446744073709551615ULL);
BENCH_PAIR(hex_padded, "%#018llx", 0xdeadbeefcafeULL);
BENCH_PAIR(string, "%s", "a short string");
BENCH_PAIR(log_line, "e820: [mem %#010llx-%#010llx] %s %d\n", 0x100000ULL, 0x7ffdffffULL, "usable", 7);
BENCH_PAIR(mixed, "%-10s|%5d|%08x|%c|%lu", "name", -17, 0xbeefu, 'q', 123456789UL);

} // namespace
