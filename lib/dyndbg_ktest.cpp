// SPDX-License-Identifier: GPL-2.0
/*
 * Per-site debug switches in the image: queries turn single sites of this
 * file on and off, and "dyndbg=" / "dyndbg_ktest.dyndbg=" at boot do the
 * same (the boot tests read the console).
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ktest.h>
#include <tarvo/dynamic_debug.h>
#include <tarvo/kmsg_dump.h>

static noinline void dyndbg_site_one(void)
{
	pr_debug("ktest dyndbg site one\n");
}

static noinline void dyndbg_site_two(void)
{
	pr_debug("ktest dyndbg site two\n");
}

/* Whether a line with this text was logged since the iterator's start. */
static bool logged_since(struct kmsg_dump_iter *iter, const char *text)
{
	static char line[256];
	size_t len;
	bool found = false;

	while (kmsg_dump_get_line(iter, false, line, sizeof(line), &len)) {
		line[len < sizeof(line) ? len : sizeof(line) - 1] = 0;
		if (strstr(line, text))
			found = true;
	}
	return found;
}

static void queries_switch_single_sites(struct ktest *t)
{
	struct kmsg_dump_iter iter;
	char q1[] = "func dyndbg_site_one +p";
	char q2[] = "module dyndbg_ktest -p";
	char q3[] = "+p";

	kmsg_dump_rewind(&iter);
	iter.cur_seq = iter.next_seq;
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(q1, nullptr), 1);
	dyndbg_site_one();
	dyndbg_site_two();
	KTEST_EXPECT(t, logged_since(&iter, "ktest dyndbg site one"));
	kmsg_dump_rewind(&iter);
	KTEST_EXPECT(t, !logged_since(&iter, "ktest dyndbg site two"));

	/* The module is the file's base name. */
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(q2, nullptr), 2);
	/* A module parameter's queries stay within that module. */
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(q3, "dyndbg_ktest"), 2);
	kmsg_dump_rewind(&iter);
	iter.cur_seq = iter.next_seq;
	dyndbg_site_two();
	kmsg_dump_rewind(&iter);
	KTEST_EXPECT(t, logged_since(&iter, "ktest dyndbg site two"));
	char q4[] = "module dyndbg_ktest -p";
	ddebug_exec_queries(q4, nullptr);
}

KTEST_SUITE(dyndbg, KTEST_CASE(queries_switch_single_sites));

/* For the boot tests: both sites, switched by the command line only. */
static void sites_as_the_command_line_left_them(struct ktest *t)
{
	dyndbg_site_one();
	dyndbg_site_two();
	KTEST_EXPECT(t, true);
}

KTEST_SUITE(dyndbg_boot, KTEST_CASE(sites_as_the_command_line_left_them));
