// SPDX-License-Identifier: GPL-2.0
/* Warning and bug sites through the bug table, and the image's build id. */
#include <tarvo/bug.h>
#include <tarvo/buildid.h>
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>

extern struct bug_entry __start___bug_table[], __stop___bug_table[];

static volatile int never;
static int once_line, bug_line;

static noinline void warn_once_site(void)
{
	once_line = __LINE__ + 1;
	WARN_ON_ONCE(1);
}

static noinline void bug_site(void)
{
	bug_line = __LINE__ + 2;
	if (never)
		BUG();
}

static struct bug_entry *entry_at(int line)
{
	for (struct bug_entry *bug = __start___bug_table; bug < __stop___bug_table; bug++) {
		const char *file;
		unsigned l;
		bug_get_file_line(bug, &file, &l);
		size_t n = file ? strlen(file) : 0;
		if (l == (unsigned)line && n >= 13 && !strcmp(file + n - 13, "bug_ktest.cpp"))
			return bug;
	}
	return nullptr;
}

static void once_warning_reports_first_time_only(struct ktest *t)
{
	warn_once_site();
	struct bug_entry *bug = entry_at(once_line);
	KTEST_EXPECT(t, bug != nullptr);
	if (!bug)
		return;
	KTEST_EXPECT(t, find_bug(bug_addr(bug)) == bug);
	KTEST_EXPECT(t, bug->flags & BUGFLAG_WARNING);
	KTEST_EXPECT(t, bug->flags & BUGFLAG_DONE);
	KTEST_EXPECT_EQ(t, BUG_GET_TAINT(bug), TAINT_WARN);
	KTEST_EXPECT(t, test_taint(TAINT_WARN));
	/* Silent from now on, yet the trap still continues. */
	KTEST_EXPECT_EQ(t, report_bug(bug_addr(bug), nullptr), BUG_TRAP_TYPE_WARN);
	warn_once_site();
	generic_bug_clear_once();
	KTEST_EXPECT(t, !(bug->flags & BUGFLAG_DONE));
	warn_once_site();
	KTEST_EXPECT(t, bug->flags & BUGFLAG_DONE);
}

static void bug_site_is_fatal_and_other_addresses_are_not_sites(struct ktest *t)
{
	bug_site();
	struct bug_entry *bug = entry_at(bug_line);
	KTEST_EXPECT(t, bug != nullptr);
	if (bug) {
		KTEST_EXPECT(t, !(bug->flags & BUGFLAG_WARNING));
		KTEST_EXPECT_EQ(t, report_bug(bug_addr(bug), nullptr), BUG_TRAP_TYPE_BUG);
		/* One byte on is inside the instruction, not a site. */
		KTEST_EXPECT(t, find_bug(bug_addr(bug) + 1) == nullptr);
	}
	KTEST_EXPECT_EQ(t, report_bug((unsigned long)bug_site, nullptr), BUG_TRAP_TYPE_NONE);
	KTEST_EXPECT(t, find_bug((unsigned long)bug_site) == nullptr);
}

static void image_has_a_build_id(struct ktest *t)
{
	static const unsigned char zero[BUILD_ID_SIZE_MAX] = {};
	KTEST_EXPECT(t, memcmp(vmtarvo_build_id, zero, sizeof(zero)) != 0);
}

KTEST_SUITE(bug_table, KTEST_CASE(once_warning_reports_first_time_only),
	    KTEST_CASE(bug_site_is_fatal_and_other_addresses_are_not_sites), KTEST_CASE(image_has_a_build_id));
