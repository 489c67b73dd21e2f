// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/textsearch.h>
#include <tarvo/module.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

static std::vector<std::string> requests;

/* No module loader on the host: record what was asked for. */
int __request_module(bool wait, const char *fmt, ...)
{
	char name[64];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(name, sizeof(name), fmt, ap);
	va_end(ap);
	requests.push_back(name);
	return -ENOENT;
}

namespace {

/* A plain search within each block, enough to drive the framework. */
struct plain_priv {
	unsigned int len;
	u8 pattern[32];
};

int init_error;
int destroyed;

ts_config *plain_init(const void *pattern, unsigned int len, gfp_t gfp, int flags)
{
	if (init_error)
		return (ts_config *)ERR_PTR(init_error);
	if (len > sizeof(plain_priv::pattern))
		return (ts_config *)ERR_PTR(-EINVAL);
	ts_config *conf = alloc_ts_config(sizeof(plain_priv), gfp);
	if (IS_ERR(conf))
		return conf;
	auto *p = (plain_priv *)ts_config_priv(conf);
	p->len = len;
	memcpy(p->pattern, pattern, len);
	conf->flags = flags;
	return conf;
}

unsigned int plain_find(ts_config *conf, ts_state *state)
{
	auto *p = (plain_priv *)ts_config_priv(conf);
	const u8 *text;
	unsigned int consumed = state->offset, n;

	while ((n = conf->get_next_block(consumed, &text, conf, state)) != 0) {
		for (unsigned int i = 0; i + p->len <= n; i++) {
			if (!memcmp(text + i, p->pattern, p->len)) {
				state->offset = consumed + i + 1;
				return consumed + i;
			}
		}
		consumed += n;
	}
	return UINT_MAX;
}

void plain_destroy(ts_config *conf) { destroyed++; }
void *plain_pattern(ts_config *conf) { return ((plain_priv *)ts_config_priv(conf))->pattern; }
unsigned int plain_pattern_len(ts_config *conf) { return ((plain_priv *)ts_config_priv(conf))->len; }

struct module plain_mod = { "ts_plain", {}, false };

ts_ops plain_ops = {
	.name = "plain", .init = plain_init, .find = plain_find, .destroy = plain_destroy,
	.get_pattern = plain_pattern, .get_pattern_len = plain_pattern_len, .owner = &plain_mod, .list = {},
};

struct Registered {
	Registered() { EXPECT_EQ(textsearch_register(&plain_ops), 0); }
	~Registered() { EXPECT_EQ(textsearch_unregister(&plain_ops), 0); }
};

TEST(textsearch, registry_refuses_incomplete_duplicate_and_unknown_records)
{
	Registered reg;
	ts_ops twin = plain_ops, incomplete = plain_ops;
	incomplete.get_pattern_len = nullptr;
	EXPECT_EQ(textsearch_register(&incomplete), -EINVAL);
	EXPECT_EQ(textsearch_register(&twin), -EEXIST);
	EXPECT_EQ(textsearch_unregister(&twin), -ENOENT) << "removal is by identity, not by name";
}

TEST(textsearch, prepare_loads_on_demand_and_keeps_the_module_pinned)
{
	requests.clear();
	EXPECT_EQ(PTR_ERR(textsearch_prepare("nosuch", "", 0, GFP_KERNEL, TS_AUTOLOAD)), -EINVAL)
		<< "an empty pattern is refused before any lookup";
	EXPECT_EQ(PTR_ERR(textsearch_prepare("nosuch", "x", 1, GFP_KERNEL, 0)), -ENOENT);
	EXPECT_TRUE(requests.empty());
	EXPECT_EQ(PTR_ERR(textsearch_prepare("nosuch", "x", 1, GFP_KERNEL, TS_AUTOLOAD)), -ENOENT);
	EXPECT_EQ(requests, std::vector<std::string>{ "ts_nosuch" });

	Registered reg;
	ts_config *conf = textsearch_prepare("plain", "ab", 2, GFP_KERNEL, TS_AUTOLOAD | TS_IGNORECASE);
	ASSERT_FALSE(IS_ERR(conf));
	EXPECT_EQ(module_refcount(&plain_mod), 1);
	EXPECT_EQ(conf->flags, TS_AUTOLOAD | TS_IGNORECASE) << "every flag reaches the algorithm";
	EXPECT_EQ(textsearch_get_pattern_len(conf), 2u);

	init_error = -ENOSPC;
	EXPECT_EQ(PTR_ERR(textsearch_prepare("plain", "ab", 2, GFP_KERNEL, 0)), -ENOSPC);
	EXPECT_EQ(module_refcount(&plain_mod), 1) << "a failed init gives its reference back";
	init_error = 0;

	plain_mod.going = true;
	EXPECT_EQ(PTR_ERR(textsearch_prepare("plain", "ab", 2, GFP_KERNEL, 0)), -ENOENT);
	plain_mod.going = false;

	destroyed = 0;
	textsearch_destroy(conf);
	EXPECT_EQ(destroyed, 1);
	EXPECT_EQ(module_refcount(&plain_mod), 0);

	/* A record that never got its algorithm is only freed. */
	ts_config *bare = (ts_config *)kzalloc(sizeof(ts_config), GFP_KERNEL);
	textsearch_destroy(bare);
	EXPECT_EQ(destroyed, 1);
}

TEST(textsearch, continuous_and_block_searches_report_stream_offsets)
{
	Registered reg;
	ts_config *conf = textsearch_prepare("plain", "ab", 2, GFP_KERNEL, 0);
	ASSERT_FALSE(IS_ERR(conf));
	ts_state st;
	const char text[] = "xxabyyabab";
	EXPECT_EQ(textsearch_find_continuous(conf, &st, text, 10), 2u);
	EXPECT_EQ(textsearch_next(conf, &st), 6u);
	EXPECT_EQ(textsearch_next(conf, &st), 8u);
	EXPECT_EQ(textsearch_next(conf, &st), UINT_MAX);
	EXPECT_EQ(textsearch_find_continuous(conf, &st, text, 0), UINT_MAX) << "an empty buffer";

	/* A reader of our own: three blocks of a longer stream. */
	static const char *blocks[] = { "....", "..ab", "ab.." };
	conf->get_next_block = [](unsigned int consumed, const u8 **dst, ts_config *, ts_state *) -> unsigned int {
		unsigned int i = consumed / 4;
		if (i >= 3)
			return 0;
		*dst = (const u8 *)blocks[i] + consumed % 4;
		return 4 - consumed % 4;
	};
	EXPECT_EQ(textsearch_find(conf, &st), 6u);
	EXPECT_EQ(textsearch_next(conf, &st), 8u);
	EXPECT_EQ(textsearch_next(conf, &st), UINT_MAX);
	textsearch_destroy(conf);
}

} // namespace
