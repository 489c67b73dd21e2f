// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/moduleparam.h>
#include <tarvo/string.h>

/* Start-up (no allocator) or later, as the test chooses. */
static bool test_slab_up;
extern "C" __attribute__((weak)) bool slab_is_available(void) { return test_slab_up; }
static int test_lockdown;
extern "C" __attribute__((weak)) int security_locked_down(int what) { return what == 13 ? test_lockdown : 0; }

namespace {

struct param_fixture : ::testing::Test {
	unsigned char v_byte = 0;
	short v_short = 0;
	unsigned short v_ushort = 0;
	int v_int = 0;
	unsigned int v_uint = 0;
	long v_long = 0;
	unsigned long v_ulong = 0;
	unsigned long long v_ullong = 0;
	unsigned int v_hex = 0;
	char *v_charp = nullptr;
	bool v_bool = false, v_invbool = false, v_enable = false;
	int v_bint = 0;
	char v_str_buf[6] = {};
	kparam_string v_string = { sizeof(v_str_buf), v_str_buf };
	int v_arr[4] = {};
	unsigned int v_arr_num = 0;
	kparam_array v_array = { 4, sizeof(int), &v_arr_num, &param_ops_int, v_arr };
	int v_late = 0, v_unsafe = 0, v_hw = 0;

	std::vector<kernel_param> params;

	void add(const char *name, const kernel_param_ops *ops, void *arg, s8 level = -1, u8 flags = 0)
	{
		kernel_param kp = { .name = name, .mod = nullptr, .ops = ops, .perm = 0644, .level = level,
				    .flags = flags, .arg = arg };
		params.push_back(kp);
	}

	void SetUp() override
	{
		host_reset_state();
		test_slab_up = false;
		test_lockdown = 0;
		add("test.byte", &param_ops_byte, &v_byte);
		add("test.short", &param_ops_short, &v_short);
		add("test.ushort", &param_ops_ushort, &v_ushort);
		add("test.int", &param_ops_int, &v_int);
		add("test.uint", &param_ops_uint, &v_uint);
		add("test.long", &param_ops_long, &v_long);
		add("test.ulong", &param_ops_ulong, &v_ulong);
		add("test.ullong", &param_ops_ullong, &v_ullong);
		add("test.hex", &param_ops_hexint, &v_hex);
		add("test.charp", &param_ops_charp, &v_charp);
		add("test.bool", &param_ops_bool, &v_bool);
		add("test.invbool", &param_ops_invbool, &v_invbool);
		add("test.enable", &param_ops_bool_enable_only, &v_enable);
		add("test.bint", &param_ops_bint, &v_bint);
		add("test.string", &param_ops_string, (void *)&v_string);
		add("test.array", &param_array_ops, (void *)&v_array);
		add("test.some_name", &param_ops_int, &v_int);
		add("late", &param_ops_int, &v_late, 3);
		add("unsafe", &param_ops_int, &v_unsafe, -1, KERNEL_PARAM_FL_UNSAFE);
		add("hwport", &param_ops_int, &v_hw, -1, KERNEL_PARAM_FL_HWPARAM);
	}

	void TearDown() override
	{
		destroy_params(params.data(), params.size());
	}

	/* Parse a copy of text in the boot-option pass; the rest is returned. */
	char *parse(std::string &text, int (*unknown)(char *, char *, const char *, void *) = nullptr,
		    void *arg = nullptr, s16 min_level = -1, s16 max_level = -1)
	{
		return parse_args("Booting kernel", text.data(), params.data(), params.size(), min_level,
				  max_level, arg, unknown);
	}

	std::string get(const char *name)
	{
		char page[4096];
		for (auto &kp : params)
			if (!strcmp(kp.name, name)) {
				kernel_param_lock(nullptr);
				int n = kp.ops->get(page, &kp);
				kernel_param_unlock(nullptr);
				return n < 0 ? std::string("error ") + std::to_string(n) : std::string(page, n);
			}
		return "missing";
	}
};

TEST_F(param_fixture, every_scalar_type_parses_and_prints_back)
{
	std::string cmd = "test.byte=0x10 test.short=-32768 test.ushort=65535 test.int=-017 test.uint=4000000000 "
			  "test.long=-9000000000 test.ulong=18446744073709551615 test.ullong=0x20 test.hex=255 "
			  "test.bool test.invbool=n test.bint=yes";
	EXPECT_EQ(parse(cmd), nullptr);
	EXPECT_EQ(get("test.byte"), "16\n");
	EXPECT_EQ(get("test.short"), "-32768\n");
	EXPECT_EQ(get("test.ushort"), "65535\n");
	EXPECT_EQ(get("test.int"), "-15\n");
	EXPECT_EQ(get("test.uint"), "4000000000\n");
	EXPECT_EQ(get("test.long"), "-9000000000\n");
	EXPECT_EQ(get("test.ulong"), "18446744073709551615\n");
	EXPECT_EQ(get("test.ullong"), "32\n");
	EXPECT_EQ(get("test.hex"), "0x0000ff\n");
	EXPECT_EQ(get("test.bool"), "Y\n");
	EXPECT_EQ(get("test.invbool"), "N\n");
	EXPECT_TRUE(v_invbool);
	EXPECT_EQ(get("test.bint"), "1\n");
	EXPECT_EQ(host_take_log().find("Booting kernel:"), std::string::npos);
}

TEST_F(param_fixture, bad_values_are_reported_and_parsing_goes_on)
{
	struct {
		const char *word;
		const char *message;
		long err;
	} cases[] = {
		{ "test.byte=256", "Booting kernel: `256' invalid for parameter `test.byte'\n", -ERANGE },
		{ "test.int=12x", "Booting kernel: `12x' invalid for parameter `test.int'\n", -EINVAL },
		{ "test.int", "Booting kernel: `' invalid for parameter `test.int'\n", -EINVAL },
		{ "test.invbool", "Booting kernel: `' invalid for parameter `test.invbool'\n", -EINVAL },
		{ "nosuch=1", "Booting kernel: Unknown parameter `nosuch'\n", -ENOENT },
		{ "test.string=toolong", "test.string: string doesn't fit in 5 chars.\n"
					 "Booting kernel: `toolong' too large for parameter `test.string'\n", -ENOSPC },
	};
	for (auto &c : cases) {
		std::string cmd = std::string(c.word) + " test.uint=5";
		v_uint = 0;
		host_take_log();
		char *r = parse(cmd);
		EXPECT_EQ(PTR_ERR(r), c.err) << c.word;
		std::string log = host_take_log();
		EXPECT_NE(log.find(c.message), std::string::npos) << c.word << " logged:\n" << log;
		EXPECT_EQ(v_uint, 5u) << "parsing stopped after " << c.word;
	}
}

TEST_F(param_fixture, names_match_with_dashes_or_underscores)
{
	std::string cmd = "test.some-name=7";
	EXPECT_EQ(parse(cmd), nullptr);
	EXPECT_EQ(v_int, 7);
	EXPECT_TRUE(parameq("a-b_c", "a_b-c"));
	EXPECT_FALSE(parameq("a-b", "a-bc"));
	EXPECT_TRUE(parameqn("a-bX", "a_bY", 3));
}

TEST_F(param_fixture, quotes_group_words_and_are_removed)
{
	std::string cmd = "test.charp=\"hello world\" \"test.int=5\" other";
	std::vector<std::string> unknown;
	auto collect = [](char *param, char *val, const char *doing, void *arg) -> int {
		auto *v = (std::vector<std::string> *)arg;
		v->push_back(std::string(param) + (val ? std::string("=") + val : std::string()));
		return 0;
	};
	EXPECT_EQ(parse(cmd, collect, &unknown), nullptr);
	EXPECT_STREQ(v_charp, "hello world");
	EXPECT_EQ(v_int, 5);
	EXPECT_EQ(unknown, std::vector<std::string>{ "other" });

	char word[] = "  =x=y rest";
	char *param, *val;
	/* An "=" at the start of a word does not split it. */
	char *rest = next_arg(word + 2, &param, &val);
	EXPECT_STREQ(param, "=x");
	EXPECT_STREQ(val, "y");
	EXPECT_STREQ(rest, "rest");
}

TEST_F(param_fixture, double_dash_ends_the_parameters)
{
	std::string cmd = "test.int=1 -- test.int=2 init-arg";
	char *rest = parse(cmd);
	ASSERT_FALSE(IS_ERR_OR_NULL(rest));
	EXPECT_STREQ(rest, "test.int=2 init-arg");
	EXPECT_EQ(v_int, 1);

	std::string quoted = "test.int=3 \"--\" x";
	rest = parse(quoted);
	ASSERT_FALSE(IS_ERR_OR_NULL(rest));
	EXPECT_STREQ(rest, "x");

	/* A word that merely starts with two dashes is a parameter. */
	std::string dashes = "--foo";
	EXPECT_EQ(PTR_ERR(parse(dashes)), -ENOENT);

	/* An error before "--" wins over the rest. */
	std::string failed = "nosuch -- x";
	EXPECT_EQ(PTR_ERR(parse(failed)), -ENOENT);

	std::string blank = "   ";
	EXPECT_EQ(parse(blank), nullptr);
}

TEST_F(param_fixture, parameters_of_other_levels_count_as_handled)
{
	bool fallback_called = false;
	auto fallback = [](char *, char *, const char *, void *arg) -> int {
		*(bool *)arg = true;
		return 0;
	};
	std::string cmd = "late=9";
	EXPECT_EQ(parse(cmd, fallback, &fallback_called), nullptr);
	EXPECT_EQ(v_late, 0);
	EXPECT_FALSE(fallback_called);

	std::string again = "late=9";
	EXPECT_EQ(parse(again, nullptr, nullptr, 3, 3), nullptr);
	EXPECT_EQ(v_late, 9);
}

TEST_F(param_fixture, unsafe_parameters_taint_and_hardware_ones_obey_lockdown)
{
	std::string cmd = "unsafe=1";
	EXPECT_EQ(parse(cmd), nullptr);
	EXPECT_EQ(v_unsafe, 1);
	EXPECT_NE(host_take_log().find("Setting dangerous option unsafe - tainting kernel\n"), std::string::npos);
	EXPECT_TRUE(host_taint_mask() & (1UL << TAINT_USER));

	test_lockdown = -EPERM;
	std::string hw = "hwport=0x3f8";
	EXPECT_EQ(PTR_ERR(parse(hw)), -EPERM);
	EXPECT_EQ(v_hw, 0);
	test_lockdown = 0;
	std::string hw2 = "hwport=0x3f8";
	EXPECT_EQ(parse(hw2), nullptr);
	EXPECT_EQ(v_hw, 0x3f8);
}

TEST_F(param_fixture, charp_points_into_the_command_line_until_the_allocator_is_up)
{
	std::string boot = "test.charp=early";
	EXPECT_EQ(parse(boot), nullptr);
	EXPECT_GE(v_charp, boot.data());
	EXPECT_LT(v_charp, boot.data() + boot.size());

	/* Later writes copy; replacing the start-up string must not free it. */
	test_slab_up = true;
	std::string later = "test.charp=later";
	EXPECT_EQ(parse(later), nullptr);
	EXPECT_STREQ(v_charp, "later");
	EXPECT_TRUE(v_charp < later.data() || v_charp >= later.data() + later.size());
	std::string again = "test.charp=again";
	EXPECT_EQ(parse(again), nullptr);
	EXPECT_STREQ(v_charp, "again");
	EXPECT_EQ(get("test.charp"), "again\n");

	std::string huge = "test.charp=" + std::string(1025, 'x');
	EXPECT_EQ(PTR_ERR(parse(huge)), -ENOSPC);
	EXPECT_NE(host_take_log().find("test.charp: string parameter too long\n"), std::string::npos);
	/* TearDown's destroy_params frees the last copy (checked by the sanitizer build). */
}

TEST_F(param_fixture, enable_only_bool_cannot_be_switched_off)
{
	std::string off = "test.enable=0";
	EXPECT_EQ(parse(off), nullptr);
	EXPECT_FALSE(v_enable);
	std::string on = "test.enable";
	EXPECT_EQ(parse(on), nullptr);
	EXPECT_TRUE(v_enable);
	std::string off_again = "test.enable=n";
	EXPECT_EQ(PTR_ERR(parse(off_again)), -EROFS);
	EXPECT_TRUE(v_enable);
	std::string bad = "test.enable=maybe";
	EXPECT_EQ(PTR_ERR(parse(bad)), -EINVAL);
}

TEST_F(param_fixture, string_parameter_copies_into_its_buffer)
{
	std::string cmd = "test.string=abcde";
	EXPECT_EQ(parse(cmd), nullptr);
	EXPECT_STREQ(v_str_buf, "abcde");
	EXPECT_EQ(get("test.string"), "abcde\n");
}

TEST_F(param_fixture, arrays_take_comma_separated_values_up_to_capacity)
{
	std::string cmd = "test.array=1,2,3";
	EXPECT_EQ(parse(cmd), nullptr);
	EXPECT_EQ(v_arr_num, 3u);
	EXPECT_EQ(get("test.array"), "1,2,3\n");

	host_take_log();
	std::string five = "test.array=5,6,7,8,9";
	EXPECT_EQ(PTR_ERR(parse(five)), -EINVAL);
	EXPECT_NE(host_take_log().find("test.array: can only take 4 arguments\n"), std::string::npos);
	EXPECT_EQ(v_arr_num, 4u);
	EXPECT_EQ(v_arr[3], 8);

	/* An empty value is one empty element, which int refuses. */
	std::string empty = "test.array=";
	EXPECT_EQ(PTR_ERR(parse(empty)), -EINVAL);
	std::string bad = "test.array=1,x";
	EXPECT_EQ(PTR_ERR(parse(bad)), -EINVAL);
	EXPECT_EQ(v_arr_num, 1u);
}

TEST_F(param_fixture, array_output_stays_inside_one_page)
{
	static unsigned long long big[500];
	for (auto &v : big)
		v = ~0ULL;
	kparam_array arr = { 500, sizeof(big[0]), nullptr, &param_ops_ullong, big };
	kernel_param kp = { .name = "big", .mod = nullptr, .ops = &param_array_ops, .perm = 0, .level = -1,
			    .flags = 0, .arr = &arr };
	std::vector<char> page(4096 + 64, '#');
	kernel_param_lock(nullptr);
	int n = param_array_get(page.data(), &kp);
	kernel_param_unlock(nullptr);
	EXPECT_EQ(n, 4095);
	EXPECT_EQ(page[4095], '\0');
	EXPECT_EQ(page[4096], '#');
	EXPECT_EQ(std::string(page.data(), 21), "18446744073709551615,");
}

TEST_F(param_fixture, array_of_charp_frees_each_allocated_element)
{
	test_slab_up = true;
	char *names[3] = {};
	unsigned int num = 0;
	kparam_array arr = { 3, sizeof(char *), &num, &param_ops_charp, names };
	kernel_param kp = { .name = "names", .mod = nullptr, .ops = &param_array_ops, .perm = 0, .level = -1,
			    .flags = 0, .arr = &arr };
	std::string cmd = "names=a,bb,ccc";
	EXPECT_EQ(parse_args("m", cmd.data(), &kp, 1, -1, -1, nullptr, nullptr), nullptr);
	EXPECT_EQ(num, 3u);
	EXPECT_STREQ(names[2], "ccc");
	char page[4096];
	kernel_param_lock(nullptr);
	EXPECT_EQ(param_array_get(page, &kp), 9);
	kernel_param_unlock(nullptr);
	EXPECT_STREQ(page, "a,bb,ccc\n");
	destroy_params(&kp, 1); /* leaks would show in the sanitizer build */
}

TEST(param_types, uint_minmax_checks_bounds)
{
	unsigned int v = 3;
	kernel_param kp = { .name = "x", .mod = nullptr, .ops = &param_ops_uint, .perm = 0, .level = -1,
			    .flags = 0, .arg = &v };
	EXPECT_EQ(param_set_uint_minmax("10", &kp, 1, 10), 0);
	EXPECT_EQ(v, 10u);
	EXPECT_EQ(param_set_uint_minmax("11", &kp, 1, 10), -EINVAL);
	EXPECT_EQ(param_set_uint_minmax("0", &kp, 1, 10), -EINVAL);
	EXPECT_EQ(param_set_uint_minmax("x", &kp, 1, 10), -EINVAL);
	EXPECT_EQ(param_set_uint_minmax("99999999999", &kp, 1, 10), -ERANGE);
	EXPECT_EQ(param_set_uint_minmax(nullptr, &kp, 1, 10), -EINVAL);
	EXPECT_EQ(v, 10u);
}

TEST(param_types, array_setter_without_the_lock_is_fatal)
{
	int a[2];
	kparam_array arr = { 2, sizeof(int), nullptr, &param_ops_int, a };
	kernel_param kp = { .name = "a", .mod = nullptr, .ops = &param_array_ops, .perm = 0, .level = -1,
			    .flags = 0, .arr = &arr };
	char val[] = "1";
	EXPECT_DEATH(param_array_set(val, &kp), "");
}

TEST(cmdline_options, get_options_count_stops_short_of_overflow)
{
	/* A range that brings the count to its limit, then one more number. */
	int count[1];
	get_options("0-2147483645,7,8", 0, count);
	EXPECT_EQ(count[0], INT_MAX - 1);
}

TEST(cmdline_options, get_option_reaches_both_ends_of_int)
{
	const struct { const char *text; int value; int ret; } cases[] = {
		{ "-2147483648", INT_MIN, 1 },
		{ "2147483647,", INT_MAX, 2 },
		{ "-0x80000000-", INT_MIN, 3 },
		{ "4294967295", -1, 1 },
	};
	for (const auto &c : cases) {
		char buf[32];
		strcpy(buf, c.text);
		char *p = buf;
		int v = 0;
		EXPECT_EQ(get_option(&p, &v), c.ret) << c.text;
		EXPECT_EQ(v, c.value) << c.text;
	}
}

TEST(cmdline_options, get_options_reads_lists_and_ranges)
{
	int ints[10] = {};
	const char *rest = get_options("1-4,7", 10, ints);
	EXPECT_EQ(ints[0], 5);
	EXPECT_EQ(std::vector<int>(ints + 1, ints + 6), (std::vector<int>{ 1, 2, 3, 4, 7 }));
	EXPECT_STREQ(rest, "");

	/* Counting only. */
	int count[1];
	get_options("1-4,7,-3", 0, count);
	EXPECT_EQ(count[0], 6);

	/* Room for three values: the count never exceeds what was stored. */
	int small[4] = {};
	get_options("1-10", 4, small);
	EXPECT_EQ(small[0], 3);
	EXPECT_EQ(std::vector<int>(small + 1, small + 4), (std::vector<int>{ 1, 2, 3 }));

	/* A backwards range stops parsing. */
	int back[5] = {};
	get_options("5,4-2,9", 5, back);
	EXPECT_EQ(back[0], 1);
	EXPECT_EQ(back[1], 5);

	/* Ranges too wide to count stop instead of overflowing. */
	get_options("-2147483647-2147483647,0-2147483647", 0, count);
	EXPECT_GE(count[0], 0);

	int stop[4] = {};
	rest = get_options("3,4,x", 4, stop);
	EXPECT_EQ(stop[0], 2);
	EXPECT_STREQ(rest, "x");
}

TEST(cmdline_options, get_option_results)
{
	char text[] = "-12,0x10-3";
	char *p = text;
	int v;
	EXPECT_EQ(get_option(&p, &v), 2);
	EXPECT_EQ(v, -12);
	EXPECT_EQ(get_option(&p, &v), 3);
	EXPECT_EQ(v, 16);
	char none[] = "x";
	p = none;
	EXPECT_EQ(get_option(&p, &v), 0);
	char *null = nullptr;
	EXPECT_EQ(get_option(&null, &v), 0);
}

TEST(cmdline_options, memparse_suffixes)
{
	char *end;
	const char *m = "16M rest";
	EXPECT_EQ(memparse(m, &end), 16ULL << 20);
	EXPECT_EQ(end, m + 3);
	const char *x = "4x";
	EXPECT_EQ(memparse(x, &end), 4u);
	EXPECT_EQ(end, x + 1);
	EXPECT_EQ(memparse("1k", nullptr), 1024u);
	EXPECT_EQ(memparse("2G", nullptr), 2ULL << 30);
	EXPECT_EQ(memparse("1e", nullptr), 1ULL << 60);
	EXPECT_EQ(memparse("0x10T", nullptr), 16ULL << 40);
}

TEST(cmdline_options, parse_option_str_matches_whole_items)
{
	EXPECT_FALSE(parse_option_str("a,bc,d", "b"));
	EXPECT_TRUE(parse_option_str("a,bc,d", "bc"));
	EXPECT_TRUE(parse_option_str("a,bc,d", "d"));
	EXPECT_FALSE(parse_option_str("", "a"));
}

} // namespace
