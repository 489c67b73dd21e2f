// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <climits>
#include <string>

#include <tarvo/kernel.h>
#include <tarvo/errname.h>

TEST(errname, names_with_and_without_sign)
{
	EXPECT_STREQ(errname(-2), "-ENOENT");
	EXPECT_STREQ(errname(2), "ENOENT");
	EXPECT_STREQ(errname(-517), "-EPROBE_DEFER");
	EXPECT_STREQ(errname(1), "EPERM");
	EXPECT_STREQ(errname(-133), "-EHWPOISON");
	EXPECT_STREQ(errname(-40), "-ELOOP");
	EXPECT_STREQ(errname(42), "ENOMSG");
	EXPECT_STREQ(errname(59), "EBFONT");
	EXPECT_STREQ(errname(516), "ERESTART_RESTARTBLOCK");
	EXPECT_STREQ(errname(-530), "-ERECALLCONFLICT");
	EXPECT_STREQ(errname(-EAGAIN), "-EAGAIN");
}

TEST(errname, numbers_without_a_name)
{
	for (int err : { 0, 41, -41, 58, 520, -520, 134, 511, 531, 1000, INT_MIN, INT_MAX })
		EXPECT_EQ(errname(err), nullptr) << err;
}

TEST(errname, table_has_149_names)
{
	int named = 0;
	for (int err = 1; err < 2000; err++) {
		const char *n = errname(-err);
		if (!n)
			continue;
		named++;
		EXPECT_EQ(n[0], '-');
		EXPECT_EQ(n[1], 'E');
		EXPECT_EQ(errname(err), n + 1);
	}
	EXPECT_EQ(named, 149);
}
