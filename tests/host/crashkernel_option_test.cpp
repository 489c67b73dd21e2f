// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include "tests/host/host_layer.h"
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/crash_reserve.h>

namespace {

constexpr unsigned long long MiB = 1ULL << 20, GiB = 1ULL << 30;

enum Variant { PLAIN, HIGH, LOW };

struct Case {
	const char *cmdline;
	Variant variant;
	unsigned long long ram;
	int ret;
	unsigned long long size, base;
	const char *log; /* a line the parser must have printed, or "" */
};

const Case cases[] = {
	{ "crashkernel=256M crashkernel=512M", PLAIN, 4 * GiB, 0, 512 * MiB, 0, "" },
	{ "crashkernel=512M,high crashkernel=256M", PLAIN, 4 * GiB, 0, 256 * MiB, 0, "" },
	{ "crashkernel=512M,high crashkernel=256M", HIGH, 4 * GiB, 0, 512 * MiB, 0, "" },
	{ "crashkernel=512M,high crashkernel=256M", LOW, 4 * GiB, -ENOENT, 0, 0, "" },
	{ "quiet crashkernel=64M@16M root=/dev/sda", PLAIN, 1 * GiB, 0, 64 * MiB, 16 * MiB, "" },
	{ "crashkernel=64M@", PLAIN, 1 * GiB, 0, 64 * MiB, 0, "" },
	{ "crashkernel=1G-4G:256M,4G-:512M", PLAIN, 4 * GiB - 100 * MiB, 0, 512 * MiB, 0, "" },
	{ "crashkernel=1G-4G:256M,4G-:512M", PLAIN, 2 * GiB, 0, 256 * MiB, 0, "" },
	{ "crashkernel=1G-4G:256M,4G-:512M@32M quiet", PLAIN, 8 * GiB, 0, 512 * MiB, 32 * MiB, "" },
	{ "crashkernel=2G-:256M", PLAIN, 1 * GiB, 0, 0, 0, "crashkernel size resulted in zero bytes" },
	{ "crashkernel=0-:64M@", PLAIN, 1 * GiB, -EINVAL, 64 * MiB, 0, "Memory value expected after '@'" },
	{ "crashkernel=4G-2G:64M", PLAIN, 8 * GiB, -EINVAL, 0, 0, "crashkernel: end <= start" },
	{ "crashkernel=1G-:2G", PLAIN, 3 * GiB / 2, -EINVAL, 0, 0, "crashkernel: invalid size" },
	{ "crashkernel=128M,lowx", PLAIN, 1 * GiB, -EINVAL, 128 * MiB, 0, "crashkernel: unrecognized char: ," },
	{ "crashkernel=128M,lowx", LOW, 1 * GiB, -ENOENT, 0, 0, "" },
	{ "crashkernel=128M,low", LOW, 1 * GiB, 0, 128 * MiB, 0, "" },
	{ "crashkernel=,low", LOW, 1 * GiB, -EINVAL, 0, 0, "crashkernel: memory value expected" },
	{ "crashkernel=x", PLAIN, 1 * GiB, -EINVAL, 0, 0, "crashkernel: memory value expected" },
	{ "crashkernel=64Mx", PLAIN, 1 * GiB, -EINVAL, 64 * MiB, 0, "crashkernel: unrecognized char: x" },
	{ "crashkernel=1G:64M", PLAIN, 4 * GiB, -EINVAL, 0, 0, "crashkernel: '-' expected" },
	{ "crashkernel=1G-2Gx:64M", PLAIN, 4 * GiB, -EINVAL, 0, 0, "crashkernel: ':' expected" },
	{ "crashkernel=1G-:x", PLAIN, 4 * GiB, -EINVAL, 0, 0, "Memory value expected" },
	{ "crashkernel=-:64M", PLAIN, 4 * GiB, -EINVAL, 0, 0, "crashkernel: Memory value expected" },
	{ "root=/dev/sda", PLAIN, 1 * GiB, -ENOENT, 0, 0, "" },
	/* A ':' after the word belongs to another option: this is the plain form. */
	{ "crashkernel=64M a=b:c", PLAIN, 1 * GiB, 0, 64 * MiB, 0, "" },
};

TEST(CrashkernelOption, ChoosesParsesAndRefusesAsSpecified)
{
	for (const Case &c : cases) {
		std::string line = c.cmdline;
		unsigned long long size = 1, base = 1;
		host_take_log();
		int (*fn)(char *, unsigned long long, unsigned long long *, unsigned long long *) =
			c.variant == PLAIN ? parse_crashkernel : c.variant == HIGH ? parse_crashkernel_high
										 : parse_crashkernel_low;
		int ret = fn(line.data(), c.ram, &size, &base);
		std::string log = host_take_log();
		SCOPED_TRACE(std::string(c.cmdline) + " variant " + std::to_string(c.variant));
		EXPECT_EQ(ret, c.ret);
		EXPECT_EQ(size, c.size);
		EXPECT_EQ(base, c.base);
		if (*c.log)
			EXPECT_NE(log.find(c.log), std::string::npos) << log;
		else if (ret != -EINVAL)
			EXPECT_EQ(log, "");
		/* The command line is only read. */
		EXPECT_EQ(line, c.cmdline);
	}
}

} // namespace
