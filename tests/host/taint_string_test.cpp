// The taint text of oops reports: one column per flag from bit 1 up.
#include <gtest/gtest.h>
#include <string>
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/panic.h>

namespace {

std::string text_of(unsigned long mask)
{
	char buf[TAINT_STRING_LEN];
	return taint_string(buf, mask);
}

TEST(TaintString, ColumnsFollowTheFlags)
{
	struct Row {
		unsigned long mask;
		std::string want;
	} rows[] = {
		{ 0, "Not tainted" },
		{ 1UL << 9, "Tainted: " + std::string(8, ' ') + "W" + std::string(9, ' ') },
		/* Bit 0 has no column of its own. */
		{ 1UL << 0, "Tainted: " + std::string(18, ' ') },
		{ (1UL << 19) - 1, "Tainted: FSRMBUDAWCIOELKXTN" },
		{ (1UL << 7) | (1UL << 18), "Tainted: " + std::string(6, ' ') + "D" + std::string(10, ' ') + "N" },
		/* Bits above the last flag are not shown. */
		{ (1UL << 19) | (1UL << 1), "Tainted: F" + std::string(17, ' ') },
	};
	for (const Row &r : rows)
		EXPECT_EQ(text_of(r.mask), r.want) << "mask " << std::hex << r.mask;
}

TEST(TaintString, FitsItsBuffer)
{
	EXPECT_LE(text_of(~0UL).size() + 1, (size_t)TAINT_STRING_LEN);
}

} // namespace
