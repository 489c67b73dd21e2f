// SPDX-License-Identifier: GPL-2.0
/*
 * The log store and its readers: level prefixes, continuations, the record
 * limit, message dumpers, the syslog actions without a user buffer, and the
 * /dev/kmsg record format and write path.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/console.h>
#include <tarvo/ktest.h>
#include <tarvo/kmsg.h>
#include <tarvo/kmsg_dump.h>
#include <tarvo/sched.h>
#include "printk_ringbuffer.h"
#include "internal.h"

static char rec_text[1024];
static struct printk_info rec_info;

/* The newest record in the ring. */
static bool read_last(void)
{
	struct printk_record r;
	prb_rec_init_rd(&r, &rec_info, rec_text, sizeof(rec_text) - 1);
	u64 seq = prb_next_seq(prb);
	if (!seq || !prb_read_valid(prb, seq - 1, &r))
		return false;
	rec_text[rec_info.text_len < sizeof(rec_text) - 1 ? rec_info.text_len : sizeof(rec_text) - 1] = 0;
	return true;
}

static void level_prefix_is_stripped_and_kept(struct ktest *t)
{
	printk("\001" "3" "ktest-word\n");
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT_EQ(t, rec_info.level, 3);
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-word"));
	KTEST_EXPECT(t, rec_info.flags & LOG_NEWLINE);

	/* 'c' then a level: both are taken. */
	printk(KERN_CONT KERN_ERR "ktest-cont-first\n");
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT(t, rec_info.flags & LOG_CONT);
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-cont-first"));
}

static void continuation_joins_one_record(struct ktest *t)
{
	u64 before = prb_next_seq(prb);
	pr_info("ktest-abc");
	pr_cont("def");
	pr_cont("ghi\n");
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-abcdefghi"));
	KTEST_EXPECT_EQ(t, prb_next_seq(prb), before + 1);
	/* Without the prefix a new record starts and closes the open one. */
	pr_info("ktest-open");
	pr_info("ktest-next\n");
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-next"));
	KTEST_EXPECT_EQ(t, prb_next_seq(prb), before + 3);
}

static void long_message_is_cut_at_the_record_limit(struct ktest *t)
{
	static char big[2001];
	memset(big, 'x', 2000);
	big[2000] = 0;
	printk(KERN_DEBUG "%s\n", big);
	/* The newline did not fit, so the record stays open until the next. */
	printk(KERN_DEBUG "ktest-after-long\n");
	struct printk_record r;
	prb_rec_init_rd(&r, &rec_info, rec_text, sizeof(rec_text) - 1);
	KTEST_EXPECT(t, prb_read_valid(prb, prb_next_seq(prb) - 2, &r));
	/* 992 bytes reserved: the NUL and the two-byte level prefix go. */
	KTEST_EXPECT_EQ(t, rec_info.text_len, 989);
	KTEST_EXPECT(t, !(rec_info.flags & LOG_NEWLINE));
}

static void suppressed_log_stores_nothing(struct ktest *t)
{
	u64 before = prb_next_seq(prb);
	suppress_printk = 1;
	int n = printk(KERN_DEBUG "ktest-suppressed\n");
	suppress_printk = 0;
	KTEST_EXPECT_EQ(t, n, 0);
	KTEST_EXPECT_EQ(t, prb_next_seq(prb), before);
}

static int dumps_seen;
static enum kmsg_dump_reason last_reason;
static void ktest_dump(struct kmsg_dumper *d, enum kmsg_dump_reason reason)
{
	dumps_seen++;
	last_reason = reason;
}

static void dumpers_by_reason_and_lines(struct ktest *t)
{
	struct kmsg_dumper d = {};
	d.dump = ktest_dump;
	KTEST_EXPECT_EQ(t, kmsg_dump_register(&d), 0);
	KTEST_EXPECT_EQ(t, kmsg_dump_register(&d), -EBUSY);
	kmsg_dump(KMSG_DUMP_SHUTDOWN);
	KTEST_EXPECT_EQ(t, dumps_seen, 0);
	kmsg_dump(KMSG_DUMP_OOPS);
	KTEST_EXPECT_EQ(t, dumps_seen, 1);
	d.max_reason = KMSG_DUMP_EMERG;
	kmsg_dump(KMSG_DUMP_EMERG);
	KTEST_EXPECT_EQ(t, dumps_seen, 2);
	KTEST_EXPECT_EQ(t, kmsg_dump_unregister(&d), 0);
	KTEST_EXPECT_EQ(t, kmsg_dump_unregister(&d), -EINVAL);

	/* The marker is found line by line, with its syslog prefix. */
	pr_warn("ktest-dump-marker\n");
	struct kmsg_dump_iter iter;
	static char line[256];
	size_t len;
	bool found = false;
	kmsg_dump_rewind(&iter);
	while (kmsg_dump_get_line(&iter, true, line, sizeof(line), &len)) {
		line[len < sizeof(line) ? len : sizeof(line) - 1] = 0;
		if (strstr(line, "ktest-dump-marker") && !strncmp(line, "<4>", 3))
			found = true;
	}
	KTEST_EXPECT(t, found);

	/* Blocks of whole records, newest first, never beyond size - 1. */
	static char block[100];
	kmsg_dump_rewind(&iter);
	KTEST_EXPECT(t, kmsg_dump_get_buffer(&iter, false, block, sizeof(block), &len));
	KTEST_EXPECT(t, len <= 99);
	KTEST_EXPECT(t, len > 0 && block[len - 1] == '\n');
}

static void syslog_actions_without_buffers(struct ktest *t)
{
	int saved = console_loglevel;
	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_CONSOLE_LEVEL, nullptr, 0, SYSLOG_FROM_READER), -EINVAL);
	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_CONSOLE_LEVEL, nullptr, 9, SYSLOG_FROM_READER), -EINVAL);
	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_CONSOLE_LEVEL, nullptr, 1, SYSLOG_FROM_READER), 0);
	KTEST_EXPECT_EQ(t, console_loglevel, 1);
	console_loglevel = 6;
	do_syslog(SYSLOG_ACTION_CONSOLE_OFF, nullptr, 0, SYSLOG_FROM_READER);
	do_syslog(SYSLOG_ACTION_CONSOLE_OFF, nullptr, 0, SYSLOG_FROM_READER);
	KTEST_EXPECT_EQ(t, console_loglevel, 1);
	do_syslog(SYSLOG_ACTION_CONSOLE_ON, nullptr, 0, SYSLOG_FROM_READER);
	KTEST_EXPECT_EQ(t, console_loglevel, 6);
	console_loglevel = saved;

	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_SIZE_BUFFER, nullptr, 0, SYSLOG_FROM_READER),
			(int)log_buf_len_get());
	KTEST_EXPECT_EQ(t, do_syslog(11, nullptr, 0, SYSLOG_FROM_READER), -EINVAL);
	KTEST_EXPECT_EQ(t, do_syslog(-1, nullptr, 0, SYSLOG_FROM_READER), -EINVAL);
	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_READ_ALL, nullptr, 10, SYSLOG_FROM_READER), -EINVAL);
	/* /proc/kmsg counts records, the system call bytes. */
	int recs = do_syslog(SYSLOG_ACTION_SIZE_UNREAD, nullptr, 0, SYSLOG_FROM_PROC);
	int bytes = do_syslog(SYSLOG_ACTION_SIZE_UNREAD, nullptr, 0, SYSLOG_FROM_READER);
	KTEST_EXPECT(t, recs > 0 && bytes > recs * 4);
	/* After a clear, a rewound dumper starts after it. */
	KTEST_EXPECT_EQ(t, do_syslog(SYSLOG_ACTION_CLEAR, nullptr, 0, SYSLOG_FROM_READER), 0);
	pr_info("ktest-after-clear\n");
	struct kmsg_dump_iter iter;
	static char line[256];
	size_t len;
	kmsg_dump_rewind(&iter);
	KTEST_EXPECT(t, kmsg_dump_get_line(&iter, false, line, sizeof(line), &len));
	line[len < sizeof(line) ? len : sizeof(line) - 1] = 0;
	KTEST_EXPECT(t, strstr(line, "ktest-after-clear") != nullptr);
}

static void devkmsg_format_and_writes(struct ktest *t)
{
	static char buf[256];
	struct printk_info info = {};
	info.seq = 42;
	info.ts_nsec = 1500000123ULL;
	info.level = 6;
	size_t len = info_print_ext_header(buf, sizeof(buf), &info);
	len += msg_print_ext_body(buf + len, sizeof(buf) - len, (char *)"a\x1b\\b", 4, nullptr);
	buf[len] = 0;
	KTEST_EXPECT(t, !strcmp(buf, "6,42,1500000,-;a\\x1b\\x5cb\n"));

	struct dev_printk_info dev = {};
	strcpy(dev.subsystem, "pci");
	strcpy(dev.device, "+pci:0000:00:01.0");
	len = msg_print_ext_body(buf, sizeof(buf), (char *)"t", 1, &dev);
	buf[len] = 0;
	KTEST_EXPECT(t, !strcmp(buf, "t\n SUBSYSTEM=pci\n DEVICE=+pci:0000:00:01.0\n"));

	int err;
	struct devkmsg_user *u = devkmsg_open(0, &err);
	KTEST_EXPECT(t, u != nullptr);
	if (!u)
		return;
	KTEST_EXPECT_EQ(t, devkmsg_write_text(u, "<14>ktest-user-line\n", 20), 20);
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT_EQ(t, rec_info.facility, 1);
	KTEST_EXPECT_EQ(t, rec_info.level, 6);
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-user-line"));
	devkmsg_write_text(u, "<6>kernel-facility-refused\n", 27);
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT_EQ(t, rec_info.facility, 1);
	devkmsg_write_text(u, "<x>whole\n", 9);
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT(t, !strcmp(rec_text, "<x>whole"));
	KTEST_EXPECT_EQ(t, rec_info.level, 4);
	/* Level prefixes from user space are not interpreted. */
	devkmsg_write_text(u, "\0012x\n", 4);
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT_EQ(t, rec_info.text_len, 3);

	KTEST_EXPECT_EQ(t, devkmsg_llseek(u, 1, SEEK_SET), -ESPIPE);
	KTEST_EXPECT_EQ(t, devkmsg_llseek(u, 0, 7), -EINVAL);
	KTEST_EXPECT_EQ(t, devkmsg_llseek(u, 0, SEEK_END), 0);
	KTEST_EXPECT_EQ(t, devkmsg_poll(u), 0u);
	pr_info("ktest-poll\n");
	KTEST_EXPECT_EQ(t, devkmsg_poll(u), (unsigned)(EPOLLIN | EPOLLRDNORM));
	KTEST_EXPECT_EQ(t, devkmsg_write_text(u, buf, 993), -EINVAL);
	KTEST_EXPECT_EQ(t, devkmsg_release(u), 0);
}

KTEST_SUITE(printk_store, KTEST_CASE(level_prefix_is_stripped_and_kept), KTEST_CASE(continuation_joins_one_record),
	    KTEST_CASE(long_message_is_cut_at_the_record_limit), KTEST_CASE(suppressed_log_stores_nothing),
	    KTEST_CASE(dumpers_by_reason_and_lines), KTEST_CASE(syslog_actions_without_buffers),
	    KTEST_CASE(devkmsg_format_and_writes));

/* Test-only: one warning-level line, for the boot tests of the console level. */
static void warning_line_reaches_the_ring(struct ktest *t)
{
	pr_warn("ktest-level-4-line\n");
	KTEST_EXPECT(t, read_last());
	KTEST_EXPECT(t, !strcmp(rec_text, "ktest-level-4-line"));
	KTEST_EXPECT_EQ(t, rec_info.level, 4);
}

KTEST_SUITE(printk_levels, KTEST_CASE(warning_line_reaches_the_ring));
