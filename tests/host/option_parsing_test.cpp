// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/cmdline.h>
#include <tarvo/parser.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>

enum { Opt_uid, Opt_mode, Opt_size, Opt_pct, Opt_three, Opt_err };

static const match_table_t tokens = {
	{ Opt_uid, "uid=%u" },
	{ Opt_mode, "mode=%o" },
	{ Opt_size, "size=%s" },
	{ Opt_pct, "%d%%" },
	{ Opt_three, "%2s:%x:%d" },
	{ Opt_err, nullptr },
};

static int match(const char *text, substring_t *args)
{
	static char buf[64];
	strcpy(buf, text);
	return match_token(buf, tokens, args);
}

static std::string str(const substring_t &s)
{
	return std::string(s.from, s.to);
}

TEST(match_token, table_of_patterns)
{
	substring_t args[MAX_OPT_ARGS];
	EXPECT_EQ(match("uid=1000", args), Opt_uid);
	EXPECT_EQ(str(args[0]), "1000");
	EXPECT_EQ(match("mode=0755", args), Opt_mode);
	EXPECT_EQ(str(args[0]), "0755");
	EXPECT_EQ(match("size=10M", args), Opt_size);
	EXPECT_EQ(str(args[0]), "10M");
	EXPECT_EQ(match("uid=abc", args), Opt_err);
	EXPECT_EQ(match("uid=12x", args), Opt_err);
	EXPECT_EQ(match("size=", args), Opt_err);
	EXPECT_EQ(match("uid", args), Opt_err);
	EXPECT_EQ(match("50%", args), Opt_pct);
	EXPECT_EQ(str(args[0]), "50");
	EXPECT_EQ(match("50", args), Opt_err);
	EXPECT_EQ(match("abcd:1f:-3", args), Opt_err); /* %2s takes "ab", then ":" must follow */
	EXPECT_EQ(match("ab:1f:-3", args), Opt_three);
	EXPECT_EQ(str(args[0]), "ab");
	EXPECT_EQ(str(args[1]), "1f");
	EXPECT_EQ(str(args[2]), "-3");
}

TEST(match_token, fourth_capture_and_unknown_conversions_fail)
{
	static const match_table_t t = {
		{ 1, "%u,%u,%u,%u" },
		{ 2, "%q" },
		{ 3, "%u,%u,%u" },
		{ 0, nullptr },
	};
	substring_t args[MAX_OPT_ARGS];
	char four[] = "1,2,3,4";
	EXPECT_EQ(match_token(four, t, args), 0);
	char q[] = "q";
	EXPECT_EQ(match_token(q, t, args), 0);
	char three[] = "1,2,3";
	EXPECT_EQ(match_token(three, t, args), 3);
}

TEST(match_token, argument_conversions)
{
	char text[] = "0x10 3000000000 12abc 0755 ff 10 -1 abc";
	auto sub = [&](const char *word) {
		char *p = strstr(text, word);
		return substring_t{ p, p + strlen(word) };
	};
	int v = 0;
	unsigned int u = 0;
	u64 big = 0;
	substring_t s = sub("0x10");
	EXPECT_EQ(match_int(&s, &v), 0);
	EXPECT_EQ(v, 16);
	s = sub("3000000000");
	EXPECT_EQ(match_int(&s, &v), -ERANGE);
	EXPECT_EQ(match_u64(&s, &big), 0);
	EXPECT_EQ(big, 3000000000ULL);
	EXPECT_EQ(match_uint(&s, &u), 0);
	EXPECT_EQ(u, 3000000000u);
	s = sub("12abc");
	EXPECT_EQ(match_int(&s, &v), 0);
	EXPECT_EQ(v, 12);
	EXPECT_EQ(match_uint(&s, &u), -EINVAL);
	big = 7;
	EXPECT_EQ(match_u64(&s, &big), -EINVAL);
	EXPECT_EQ(big, 7u);
	s = sub("0755");
	EXPECT_EQ(match_octal(&s, &v), 0);
	EXPECT_EQ(v, 0755);
	s = sub("ff");
	EXPECT_EQ(match_hex(&s, &v), 0);
	EXPECT_EQ(v, 255);
	s = sub("-1");
	EXPECT_EQ(match_int(&s, &v), 0);
	EXPECT_EQ(v, -1);
	s = sub("abc");
	EXPECT_EQ(match_int(&s, &v), -EINVAL);

	char word[] = "0123456789";
	substring_t all = { word, word + 10 };
	char dest[4];
	EXPECT_EQ(match_strlcpy(dest, &all, sizeof(dest)), 10u);
	EXPECT_STREQ(dest, "012");
	char *dup = match_strdup(&all);
	EXPECT_STREQ(dup, "0123456789");
	kfree(dup);
}

TEST(wildcards, match_wildcard_cases)
{
	const struct { const char *pat, *str; bool match; } cases[] = {
		{ "a*c", "abbbc", true }, { "a?c", "ac", false }, { "a?c", "abc", true }, { "*", "", true },
		{ "", "", true }, { "", "a", false }, { "a*", "a", true }, { "*b*", "aabaa", true },
		{ "*ab", "aab", true }, { "a*b*c", "axbyc", true }, { "abc", "abd", false }, { "ab", "abc", false },
		{ "abc", "ab", false }, { "**", "x", true },
	};
	for (auto &c : cases)
		EXPECT_EQ(match_wildcard(c.pat, c.str), c.match) << c.pat << " / " << c.str;
}

TEST(wildcards, glob_match_cases)
{
	const struct { const char *pat, *str; bool match; } cases[] = {
		{ "[!a-c]x", "dx", true }, { "[!a-c]x", "bx", false }, { "[!a]", "", false }, { "[a]", "", false },
		{ "[a", "[a", true }, { "[a-", "[a-", true }, { "a\\*b", "a*b", true }, { "a\\*b", "axb", false },
		{ "*.c", "dir/x.c", true }, { "*.c", "x.h", false }, { "?", "", false }, { "?", "a", true },
		{ "[]]", "]", true }, { "[]a]", "a", true }, { "[a-]", "-", true }, { "[a-c]", "B", false },
		{ "Ab", "ab", false }, { "*a*b", "xaxxb", true }, { "a*", "a", true }, { "", "", true },
		{ "", "x", false }, { "a*b*c*d", "aXbYcZd", true }, { "a*b*c*d", "aXbYcZ", false },
		{ "[\x80-\xff]", "\xe9", true },
	};
	for (auto &c : cases)
		EXPECT_EQ(glob_match(c.pat, c.str), c.match) << c.pat << " / " << c.str;
}

TEST(argv_split, words_at_white_space)
{
	int argc = -1;
	char **argv = argv_split(GFP_KERNEL, "  ls\t-l ", &argc);
	ASSERT_NE(argv, nullptr);
	EXPECT_EQ(argc, 2);
	EXPECT_STREQ(argv[0], "ls");
	EXPECT_STREQ(argv[1], "-l");
	EXPECT_EQ(argv[2], nullptr);
	argv_free(argv);

	argv = argv_split(GFP_KERNEL, " \n ", &argc);
	ASSERT_NE(argv, nullptr);
	EXPECT_EQ(argc, 0);
	EXPECT_EQ(argv[0], nullptr);
	argv_free(argv);

	argv = argv_split(GFP_KERNEL, "\"a b\"", nullptr);
	ASSERT_NE(argv, nullptr);
	EXPECT_STREQ(argv[0], "\"a");
	EXPECT_STREQ(argv[1], "b\"");
	argv_free(argv);
}

TEST(early_cmdline, boolean_search_finds_whole_words)
{
	EXPECT_EQ(cmdline_find_option_bool("nosmp quiet", "quiet"), 7);
	EXPECT_EQ(cmdline_find_option_bool("nosmp quiet", "quie"), 0);
	EXPECT_EQ(cmdline_find_option_bool("nosmp=1", "nosmp"), 0);
	EXPECT_EQ(cmdline_find_option_bool("nosmp", "nosmp"), 1);
	EXPECT_EQ(cmdline_find_option_bool("a\x01nosmp", "nosmp"), 3);
	EXPECT_EQ(cmdline_find_option_bool(nullptr, "nosmp"), -1);

	/* A line that is not terminated is read up to its size limit only. */
	std::vector<char> line(COMMAND_LINE_SIZE + 16, 'x');
	memcpy(&line[COMMAND_LINE_SIZE + 1], " ok", 3);
	EXPECT_EQ(cmdline_find_option_bool(line.data(), "ok"), 0);
	line[10] = ' ';
	memcpy(&line[11], "ok ", 3);
	EXPECT_EQ(cmdline_find_option_bool(line.data(), "ok"), 12);
}

TEST(early_cmdline, value_search_takes_the_last_occurrence)
{
	char buf[8];
	EXPECT_EQ(cmdline_find_option("a=1 b=2 a=3", "a", buf, sizeof(buf)), 1);
	EXPECT_STREQ(buf, "3");
	char small[4];
	EXPECT_EQ(cmdline_find_option("x=123456789012 y", "x", small, sizeof(small)), 12);
	EXPECT_STREQ(small, "123");
	EXPECT_EQ(cmdline_find_option("ab=1", "a", buf, sizeof(buf)), -1);
	EXPECT_EQ(cmdline_find_option("a", "a", buf, sizeof(buf)), -1);
	EXPECT_EQ(cmdline_find_option("a= b", "a", buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(cmdline_find_option(nullptr, "a", buf, sizeof(buf)), -1);
	char untouched = '#';
	EXPECT_EQ(cmdline_find_option("a=1", "a", &untouched, 0), 1);
	EXPECT_EQ(untouched, '#');
}
