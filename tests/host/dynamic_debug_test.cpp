// SPDX-License-Identifier: GPL-2.0
/*
 * The query language of the per-site debug switches: a small table of
 * sites, queries run against it, the flags read back.
 */
#include <gtest/gtest.h>
#include <string>
#include "tests/host/host_layer.h"

#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/dynamic_debug.h>
#include <tarvo/moduleparam.h>

namespace {

struct dyndbg_fixture : ::testing::Test {
	static constexpr unsigned N = 6;
	struct _ddebug sites[N] = {
		{ "main", "start_kernel", "init/main.c", "hello %d\n", 10, _DPRINTK_CLASS_DFLT, 0 },
		{ "main", "start_kernel", "init/main.c", "world\n", 20, _DPRINTK_CLASS_DFLT, 0 },
		{ "main", "rest_init", "init/main.c", "tab\there\n", 30, _DPRINTK_CLASS_DFLT, 0 },
		{ "main", "kernel_init", "init/main.c", "bye\n", 40, _DPRINTK_CLASS_DFLT, _DPRINTK_FLAGS_PRINT },
		{ "main", "start_secondary", "init/main.c", "classed\n", 50, 0, 0 },
		{ "main", "start_kernel", "init/main.c", "hello again\n", 60, _DPRINTK_CLASS_DFLT, 0 },
	};
	struct _ddebug other[1] = {
		{ "fork", "copy_process", "kernel/fork.c", "fork %d\n", 7, _DPRINTK_CLASS_DFLT, 0 },
	};
	const char *main_name = "main";
	const char *fork_name = "fork";

	void SetUp() override
	{
		struct _ddebug_info a = { sites, nullptr, N, 0 };
		struct _ddebug_info b = { other, nullptr, 1, 0 };
		ASSERT_EQ(ddebug_add_module(&a, main_name), 0);
		ASSERT_EQ(ddebug_add_module(&b, fork_name), 0);
		host_take_log();
	}
	void TearDown() override
	{
		EXPECT_EQ(ddebug_remove_module(main_name), 0);
		EXPECT_EQ(ddebug_remove_module(fork_name), 0);
	}
	static int run(const char *q, const char *mod = nullptr)
	{
		std::string s = q;
		return ddebug_exec_queries(s.data(), mod);
	}
	std::string printing()
	{
		std::string r;
		for (unsigned i = 0; i < N; i++)
			r += (sites[i].flags & _DPRINTK_FLAGS_PRINT) ? 'p' : '-';
		return r + ((other[0].flags & _DPRINTK_FLAGS_PRINT) ? 'p' : '-');
	}
};

TEST_F(dyndbg_fixture, queries_select_sites)
{
	struct {
		const char *query;
		int matches;
		const char *after;
	} cases[] = {
		{ "file main.c +p", 5, "pppp-p-" },		/* base name; classed site untouched */
		{ "file init/main.c -p", 5, "-------" },
		{ "file main.c:20 +p", 1, "-p-----" },		/* file:line */
		{ "file main.c:start_* +p", 3, "pp---p-" },		/* file:function pattern */
		{ "func start_k* +p", 3, "pp---p-" },
		{ "format ^hello +p", 2, "p----p-" },
		{ "format again +p", 1, "-----p-" },
		{ "format \"tab\\there\" +p", 1, "--p----" },	/* escapes are undone */
		{ "line 30- +p", 3, "--pp-p-" },			/* open upper end */
		{ "line -20 +p", 3, "pp----p" },			/* open lower end */
		{ "module fork +p", 1, "------p" },
		{ "module ma?n line 10 +p", 1, "p------" },
		{ "+p", 6, "pppp-pp" },				/* flags alone: every unclassed site */
		{ "class nosuch +p", 0, "-------" },
	};
	for (auto &c : cases) {
		for (auto &s : sites)
			s.flags = 0;
		other[0].flags = 0;
		EXPECT_EQ(run(c.query), c.matches) << c.query;
		EXPECT_EQ(printing(), c.after) << c.query;
	}
}

TEST_F(dyndbg_fixture, flag_operators_and_letters)
{
	EXPECT_EQ(run("func rest_init +pmf"), 1);
	EXPECT_EQ(sites[2].flags, (unsigned)(_DPRINTK_FLAGS_PRINT | _DPRINTK_FLAGS_INCL_MODNAME | _DPRINTK_FLAGS_INCL_FUNCNAME));
	EXPECT_EQ(run("func rest_init -m"), 1);
	EXPECT_EQ(sites[2].flags, (unsigned)(_DPRINTK_FLAGS_PRINT | _DPRINTK_FLAGS_INCL_FUNCNAME));
	EXPECT_EQ(run("func rest_init =lt"), 1);
	EXPECT_EQ(sites[2].flags, (unsigned)(_DPRINTK_FLAGS_INCL_LINENO | _DPRINTK_FLAGS_INCL_TID));
	EXPECT_EQ(run("func rest_init =_"), 1);
	EXPECT_EQ(sites[2].flags, 0u);

	char line[256];
	sites[2].flags = _DPRINTK_FLAGS_PRINT | _DPRINTK_FLAGS_INCL_LINENO;
	ddebug_site_line(line, sizeof(line), main_name, &sites[2]);
	EXPECT_STREQ(line, "init/main.c:30 [main]rest_init =pl \"tab\\there\\n\"\n");
	ddebug_site_line(line, sizeof(line), main_name, &sites[4]);
	EXPECT_STREQ(line, "init/main.c:50 [main]start_secondary =_ \"classed\\n\" class unknown, _id:0\n");
}

TEST_F(dyndbg_fixture, batches_add_errors_and_counts)
{
	/* Add then remove in one write: back as before, both counted. */
	EXPECT_EQ(run("func start_kernel +p; func start_kernel -p"), 6);
	EXPECT_EQ(printing(), "---p---");
	/* One bad query fails the batch; the good one before it stays. */
	EXPECT_EQ(run("func rest_init +p\nbogus word +p"), -EINVAL);
	EXPECT_EQ(printing(), "--pp---");
	/* Comments and empty pieces are skipped. */
	EXPECT_EQ(run("  # nothing here ;; ;"), 0);
	/* The module of a boot or module parameter applies unless one is named. */
	EXPECT_EQ(run("+p", "fork"), 1);
	EXPECT_EQ(printing(), "--pp--p");
}

TEST_F(dyndbg_fixture, parse_errors)
{
	const char *bad[] = {
		"func",				/* flag spec missing its operator */
		"func x",			/* bad flag-op */
		"func x +z",			/* unknown flag */
		"func +p",			/* odd number of words */
		"module main module fork +p",	/* set twice */
		"line 5 line 6 +p",		/* line used twice */
		"line 20-10 +p",		/* last below first */
		"line x +p",			/* bad line number */
		"frobnicate x +p",		/* unknown keyword */
		"func \"open +p",		/* unclosed quote */
		"a b c d e f g h i j +p",	/* too many words */
		"",				/* nothing: skipped, not an error */
	};
	for (unsigned i = 0; i + 1 < sizeof(bad) / sizeof(bad[0]); i++)
		EXPECT_EQ(run(bad[i]), -EINVAL) << bad[i];
	EXPECT_EQ(run(""), 0);
	/* Nothing changed along the way. */
	EXPECT_EQ(printing(), "---p---");
	std::string log = host_take_log();
	EXPECT_NE(log.find("dyndbg: match-spec:module val:main overridden by fork"), std::string::npos);
	EXPECT_NE(log.find("dyndbg: last-line:10 < 1st-line:20"), std::string::npos);
}

TEST_F(dyndbg_fixture, control_write_limits)
{
	std::string big(4095, ' ');
	memcpy(&big[0], "func rest_init +p", 17);
	EXPECT_EQ(ddebug_proc_write_text(big.data(), big.size()), 4095);
	EXPECT_EQ(printing(), "--pp---");
	std::string too_big(4096, ' ');
	EXPECT_EQ(ddebug_proc_write_text(too_big.data(), too_big.size()), -E2BIG);
	EXPECT_EQ(ddebug_proc_write_text("x", 0), 0);
}

TEST_F(dyndbg_fixture, module_parameter_hook)
{
	char param[] = "dyndbg";
	char val[] = "func copy_process +p";
	EXPECT_EQ(ddebug_dyndbg_module_param_cb(param, val, "fork"), 0);
	EXPECT_EQ(printing(), "---p--p");
	char other_param[] = "debug";
	EXPECT_EQ(ddebug_dyndbg_module_param_cb(other_param, val, "fork"), -ENOENT);
}

/* A driver with three debug classes exposed as one parameter of each type. */
struct dyndbg_classes : ::testing::Test {
	static constexpr unsigned N = 4;
	struct _ddebug sites[N] = {
		{ "drv", "core_fn", "drv/core.c", "core\n", 1, 0, 0 },
		{ "drv", "drv_fn", "drv/drv.c", "driver\n", 2, 1, 0 },
		{ "drv", "kms_fn", "drv/kms.c", "kms\n", 3, 2, 0 },
		{ "drv", "plain_fn", "drv/plain.c", "plain\n", 4, _DPRINTK_CLASS_DFLT, 0 },
	};
	const char *names[3] = { "DRV_CORE", "DRV_DRIVER", "DRV_KMS" };
	struct ddebug_class_map map = { {}, nullptr, "drv", names, 3, 0, DD_CLASS_TYPE_DISJOINT_BITS };
	unsigned long bits = 0;
	unsigned int lvl = 0;
	struct ddebug_class_param dcp = {};
	struct kernel_param kp = { "drv.debug", nullptr, &param_ops_dyndbg_classes, 0644, -1, 0, { &dcp } };

	void use(enum class_map_type type, int length = 3)
	{
		*const_cast<enum class_map_type *>(&map.map_type) = type;
		*const_cast<int *>(&map.length) = length;
	}
	void SetUp() override
	{
		INIT_LIST_HEAD(&map.link);
		dcp.bits = &bits;
		strcpy(dcp.flags, "p");
		dcp.map = &map;
		struct _ddebug_info di = { sites, &map, N, 1 };
		ASSERT_EQ(ddebug_add_module(&di, "drv"), 0);
		host_take_log();
	}
	void TearDown() override { EXPECT_EQ(ddebug_remove_module("drv"), 0); }
	std::string printing()
	{
		std::string r;
		for (unsigned i = 0; i < N; i++)
			r += (sites[i].flags & _DPRINTK_FLAGS_PRINT) ? 'p' : '-';
		return r;
	}
	std::string get()
	{
		char buf[4096];
		int n = param_get_dyndbg_classes(buf, &kp);
		return n < 0 ? std::to_string(n) : std::string(buf, n);
	}
};

TEST_F(dyndbg_classes, bit_mask_switches_classes_and_masks_extra_bits)
{
	EXPECT_EQ(param_set_dyndbg_classes("0x5", &kp), 0);
	EXPECT_EQ(printing(), "p-p-");		/* never the unclassed site */
	EXPECT_EQ(get(), "0x5\n");
	EXPECT_EQ(param_set_dyndbg_classes("+2", &kp), 0);
	EXPECT_EQ(printing(), "-p--");
	/* Only two classes known: bit 2 is dropped with a warning. */
	use(DD_CLASS_TYPE_DISJOINT_BITS, 2);
	host_take_log();
	EXPECT_EQ(param_set_dyndbg_classes("0x5", &kp), 0);
	EXPECT_EQ(bits, 0x1UL);
	EXPECT_NE(host_take_log().find("drv.debug: input: 0x5 exceeds mask: 0x3, masking"), std::string::npos);
	EXPECT_EQ(param_set_dyndbg_classes("five", &kp), -EINVAL);
	EXPECT_NE(host_take_log().find("expecting numeric input: five > drv.debug"), std::string::npos);
	EXPECT_EQ(bits, 0x1UL);
}

TEST_F(dyndbg_classes, level_turns_on_every_class_below_it)
{
	use(DD_CLASS_TYPE_LEVEL_NUM);
	dcp.lvl = &lvl;
	EXPECT_EQ(param_set_dyndbg_classes("2", &kp), 0);
	EXPECT_EQ(printing(), "pp--");
	EXPECT_EQ(get(), "2\n");
	EXPECT_EQ(param_set_dyndbg_classes("9", &kp), 0);	/* clamped to 3 */
	EXPECT_EQ(lvl, 3u);
	EXPECT_EQ(printing(), "ppp-");
	EXPECT_EQ(param_set_dyndbg_classes("1", &kp), 0);
	EXPECT_EQ(printing(), "p---");
}

TEST_F(dyndbg_classes, names_switch_single_classes_and_skip_unknown_ones)
{
	use(DD_CLASS_TYPE_DISJOINT_NAMES);
	bits = 0x1;
	sites[0].flags = _DPRINTK_FLAGS_PRINT;
	EXPECT_EQ(param_set_dyndbg_classes("-DRV_CORE,DRV_KMS,NOSUCH\n", &kp), 0);
	EXPECT_EQ(printing(), "--p-");
	EXPECT_EQ(bits, 0x4UL);
	EXPECT_NE(host_take_log().find("NOSUCH unknown to drv.debug"), std::string::npos);

	use(DD_CLASS_TYPE_LEVEL_NAMES);
	dcp.lvl = &lvl;
	lvl = 0;
	for (auto &site : sites)
		site.flags = 0;
	EXPECT_EQ(param_set_dyndbg_classes("+DRV_DRIVER", &kp), 0);
	EXPECT_EQ(lvl, 2u);
	EXPECT_EQ(printing(), "pp--");
	EXPECT_EQ(param_set_dyndbg_classes("-DRV_DRIVER", &kp), 0);
	EXPECT_EQ(lvl, 1u);
	EXPECT_EQ(printing(), "p---");
}

} // namespace
