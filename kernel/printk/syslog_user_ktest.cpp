// SPDX-License-Identifier: GPL-2.0
/*
 * The syslog call from user mode: one user program makes the calls its
 * script lists and reports each result; reads land in the data page, where
 * the kernel side checks the record format.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/kmsg.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define NR_syslog 103
#define SCRIPT_AT 8		/* first call, in longs: nr, type, buffer, length, 32-bit */
#define BUF_AT 0x800		/* the read buffer, in bytes */
#define BUF_LEN 0x400

RING3_FN static void r3_syslog_script(unsigned long arg)
{
	volatile long *d = r3_data();
	for (long i = 0; i < d[0]; i++) {
		volatile long *c = d + SCRIPT_AT + i * 5;
		long ret;
		if (c[4]) {
			asm volatile("int $0x80"
				     : "=a"(ret)
				     : "a"(c[0]), "b"(c[1]), "c"(c[2]), "d"(c[3])
				     : "r8", "r9", "r10", "r11", "memory");
		} else {
			ret = r3_syscall6(c[0], c[1], c[2], c[3], 0, 0, 0);
		}
		r3_report(ret);
	}
	r3_exit(0);
}

static void syslog_actions_from_user_mode(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	unsigned long entry = ring3_load(s, (const void *)r3_syslog_script);
	char *data = (char *)ring3_data(s);
	memset(data, 0, PAGE_SIZE);
	pr_info("syslog user test: a line to read back\n");

	const long buf = (long)(RING3_DATA_BASE + BUF_AT);
	const long size = do_syslog(SYSLOG_ACTION_SIZE_BUFFER, nullptr, 0, SYSLOG_FROM_READER);
	static const struct {
		long type, buf, len, ia32;
		long want;	/* LONG_MIN: any non-negative value */
	} calls[] = {
		{ SYSLOG_ACTION_SIZE_BUFFER, 0, 0, 0, -1 /* the ring's size */ },
		{ SYSLOG_ACTION_SIZE_UNREAD, 0, 0, 0, LONG_MIN },
		{ SYSLOG_ACTION_READ_ALL, buf, BUF_LEN, 0, LONG_MIN },
		{ SYSLOG_ACTION_READ_ALL, buf, 0, 0, 0 },
		{ SYSLOG_ACTION_READ_ALL, buf, -1, 0, -EINVAL },
		{ SYSLOG_ACTION_READ_ALL, 0, 16, 0, -EINVAL },
		{ SYSLOG_ACTION_READ_ALL, 0x10, BUF_LEN, 0, -EFAULT },
		{ SYSLOG_ACTION_READ_ALL, (long)0xffff800000000000UL, BUF_LEN, 0, -EFAULT },
		{ SYSLOG_ACTION_CONSOLE_LEVEL, 0, 9, 0, -EINVAL },
		{ 11, 0, 0, 0, -EINVAL },
		{ -1, 0, 0, 0, -EINVAL },
		{ SYSLOG_ACTION_SIZE_BUFFER, 0, 0, 1, -1 /* the ring's size, through the 32-bit entry */ },
	};
	volatile long *d = (volatile long *)data;
	d[0] = ARRAY_SIZE(calls);
	for (size_t i = 0; i < ARRAY_SIZE(calls); i++) {
		volatile long *c = d + SCRIPT_AT + i * 5;
		c[0] = NR_syslog, c[1] = calls[i].type, c[2] = calls[i].buf, c[3] = calls[i].len;
		c[4] = calls[i].ia32;
	}

	struct ring3_task *task = ring3_spawn(s, entry, 0);
	KTEST_EXPECT(t, task);
	if (!task) {
		ring3_space_destroy(s);
		return;
	}
	ring3_wait(task);
	KTEST_EXPECT(t, task->result.exited);
	KTEST_EXPECT_EQ(t, task->result.nr_reports, (int)ARRAY_SIZE(calls));
	for (int i = 0; i < task->result.nr_reports && i < (int)ARRAY_SIZE(calls); i++) {
		long got = task->result.reports[i], want = calls[i].want == -1 ? size : calls[i].want;
		if (want == LONG_MIN ? got < 0 : got != want)
			ktest_fail(t, __FILE__, __LINE__, "call %d (type %ld): got %ld, want %ld", i, calls[i].type,
				   got, want);
	}
	/* Whole records that fit, each "<level>[seconds] text\n"; the newest last. */
	const char *text = data + BUF_AT;
	long n = task->result.nr_reports > 2 ? task->result.reports[2] : 0;
	KTEST_EXPECT(t, n > 0 && n <= BUF_LEN);
	KTEST_EXPECT(t, text[0] == '<' && text[2] == '>' && text[3] == '[');
	if (n > 0 && n <= BUF_LEN) {
		KTEST_EXPECT(t, text[n - 1] == '\n');
		KTEST_EXPECT(t, !text[n]);
	}
	ring3_task_free(task);
	ring3_space_destroy(s);
}

KTEST_SUITE(syslog_user, KTEST_CASE(syslog_actions_from_user_mode));
