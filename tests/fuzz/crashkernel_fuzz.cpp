// SPDX-License-Identifier: GPL-2.0
/*
 * The crash-kernel option: the input is a command line (after one byte that
 * picks the amount of RAM). Each of the three forms answers 0, -ENOENT or
 * -EINVAL without reading past the line or changing it.
 */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/crash_reserve.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	unsigned long long ram = (unsigned long long)(in.take() + 1) << 27;
	std::string line = in.text();
	line = line.substr(0, line.find('\0'));
	const std::string before = line;

	for (auto fn : { parse_crashkernel, parse_crashkernel_high, parse_crashkernel_low }) {
		unsigned long long sz = 1, base = 1;
		int ret = fn(line.data(), ram, &sz, &base);
		if (ret != 0 && ret != -ENOENT && ret != -EINVAL)
			__builtin_trap();
		if (ret == -ENOENT && (sz || base))
			__builtin_trap();
		if (line != before)
			__builtin_trap();
	}
	host_take_log();
	return 0;
}
