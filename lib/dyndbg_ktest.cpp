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
#include <tarvo/sprintf.h>
#include <tarvo/sched.h>
#include <tarvo/device.h>
#include <tarvo/netdevice.h>
#include <tarvo/ib_device.h>

static noinline void dyndbg_site_one(void)
{
	pr_debug("ktest dyndbg site one\n");
}

static noinline void dyndbg_site_two(void)
{
	pr_debug("ktest dyndbg site two\n");
}

/* Whether a record since the iterator's start holds this text (exact:
 * is this text, after its time stamp). */
static bool logged(struct kmsg_dump_iter *iter, const char *text, bool exact)
{
	static char line[256];
	size_t len;
	bool found = false;

	while (kmsg_dump_get_line(iter, false, line, sizeof(line), &len)) {
		line[len < sizeof(line) ? len : sizeof(line) - 1] = 0;
		char *body = strstr(line, "] ");
		body = body ? body + 2 : line;
		char *nl = strchr(body, '\n');
		if (nl)
			*nl = 0;
		if (exact ? !strcmp(body, text) : !!strstr(body, text))
			found = true;
	}
	return found;
}

static bool logged_since(struct kmsg_dump_iter *iter, const char *text)
{
	return logged(iter, text, false);
}

static bool logged_exactly(struct kmsg_dump_iter *iter, const char *text)
{
	return logged(iter, text, true);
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

	/* The module is the file's base name (five sites: two here, three in
	 * dyndbg_object_sites). */
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(q2, nullptr), 5);
	/* A module parameter's queries stay within that module. */
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(q3, "dyndbg_ktest"), 5);
	kmsg_dump_rewind(&iter);
	iter.cur_seq = iter.next_seq;
	dyndbg_site_two();
	kmsg_dump_rewind(&iter);
	KTEST_EXPECT(t, logged_since(&iter, "ktest dyndbg site two"));
	char q4[] = "module dyndbg_ktest -p";
	ddebug_exec_queries(q4, nullptr);
}

static noinline void dyndbg_object_sites(const struct device *dev, const struct net_device *ndev,
					 const struct ib_device *ibdev)
{
	dev_dbg(dev, "ktest object %d\n", 1);
	netdev_dbg(ndev, "ktest object %d\n", 2);
	ibdev_dbg(ibdev, "ktest object %d\n", 3);
}

static void object_messages_name_their_objects(struct ktest *t)
{
	static struct device parent = { .init_name = "ktest-parent" };
	static struct net_device ndev;
	static struct ib_device ibdev;
	struct kmsg_dump_iter iter;
	char on[] = "func dyndbg_object_sites +p";
	char off[] = "func dyndbg_object_sites -pt";
	char tid[] = "func dyndbg_object_sites +t";

	KTEST_EXPECT_EQ(t, ddebug_exec_queries(on, nullptr), 3);
	static const struct {
		bool null_objects, with_parent;
		const char *name;
		u8 reg_state;
		const char *dev_line, *netdev_line, *ibdev_line;
	} rows[] = {
		{ true, false, "", 0, "(NULL device *): ktest object 1", "(NULL net_device): ktest object 2",
		  "(NULL ib_device): ktest object 3" },
		/* No parent: the object alone, no prefix; a name template is not a name. */
		{ false, false, "eth%d", NETREG_UNINITIALIZED, " ktest-parent: ktest object 1",
		  "(unnamed net_device) (uninitialized): ktest object 2", "ib-ktest: ktest object 3" },
		{ false, true, "ktest0", NETREG_REGISTERED, " ktest-parent: ktest object 1",
		  " ktest-parent ktest0: ktest object 2", " ktest-parent ib-ktest: ktest object 3" },
		{ false, true, "ktest0", NETREG_UNREGISTERING, nullptr, " ktest-parent ktest0 (unregistering): ktest object 2",
		  nullptr },
		{ false, false, "ktest0", 9, nullptr, "ktest0 (unknown): ktest object 2", nullptr },
	};
	for (auto &r : rows) {
		strscpy(ndev.name, r.name, sizeof(ndev.name));
		ndev.reg_state = r.reg_state;
		ndev.dev.parent = r.with_parent ? &parent : nullptr;
		ibdev.dev.init_name = "ib-ktest";
		ibdev.dev.parent = r.with_parent ? &parent : nullptr;
		kmsg_dump_rewind(&iter);
		iter.cur_seq = iter.next_seq;
		if (r.null_objects)
			dyndbg_object_sites(nullptr, nullptr, nullptr);
		else
			dyndbg_object_sites(&parent, &ndev, &ibdev);
		const char *want[] = { r.dev_line, r.netdev_line, r.ibdev_line };
		for (const char *w : want) {
			struct kmsg_dump_iter it = iter;
			if (w && !logged_exactly(&it, w))
				ktest_fail(t, __FILE__, __LINE__, "no line \"%s\"", w);
		}
	}

	/* The thread flag: the task's pid in brackets before the device. */
	KTEST_EXPECT_EQ(t, ddebug_exec_queries(tid, nullptr), 3);
	char want[64];
	snprintf(want, sizeof(want), "[%d]  ktest-parent: ktest object 1", current_pid());
	kmsg_dump_rewind(&iter);
	iter.cur_seq = iter.next_seq;
	dyndbg_object_sites(&parent, &ndev, &ibdev);
	KTEST_EXPECT(t, logged_exactly(&iter, want));
	ddebug_exec_queries(off, nullptr);
}

KTEST_SUITE(dyndbg, KTEST_CASE(queries_switch_single_sites), KTEST_CASE(object_messages_name_their_objects));

/* For the boot tests: both sites, switched by the command line only. */
static void sites_as_the_command_line_left_them(struct ktest *t)
{
	dyndbg_site_one();
	dyndbg_site_two();
	KTEST_EXPECT(t, true);
}

KTEST_SUITE(dyndbg_boot, KTEST_CASE(sites_as_the_command_line_left_them));
