// SPDX-License-Identifier: GPL-2.0
/*
 * The log's settings under kernel/: values read as text, bounded writes
 * refused whole, administrator-only settings refused to others before
 * their text is looked at, and the timed rate limit.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/sched.h>
#include <tarvo/jiffies.h>
#include <tarvo/ratelimit.h>
#include <tarvo/kmsg.h>
#include <tarvo/sysctl.h>

extern struct ratelimit_state printk_ratelimit_state;
extern int printk_delay_msec;

static char text[128];

/* The setting's text, or the error as text. */
static const char *read_setting(const char *name)
{
	ssize_t n = sysctl_read("kernel", name, text, sizeof(text) - 1);
	if (n < 0)
		snprintf(text, sizeof(text), "error %zd", n);
	else
		text[n] = 0;
	return text;
}

static ssize_t write_setting(const char *name, const char *value)
{
	return sysctl_write("kernel", name, value, strlen(value));
}

#define EXPECT_READ(t, name, want) \
	do { \
		const char *__got = read_setting(name); \
		if (strcmp(__got, want)) \
			ktest_fail(t, __FILE__, __LINE__, "%s reads \"%s\", not \"%s\"", name, __got, want); \
	} while (0)

static void settings_read_and_write_as_tabled(struct ktest *t)
{
	char want[64];
	snprintf(want, sizeof(want), "%d\t%d\t%d\t%d\n", console_printk[0], console_printk[1], console_printk[2],
		 console_printk[3]);
	EXPECT_READ(t, "printk", want);
	EXPECT_READ(t, "printk_ratelimit", "5\n");
	EXPECT_READ(t, "printk_ratelimit_burst", "10\n");
	EXPECT_READ(t, "printk_delay", "0\n");
	EXPECT_READ(t, "printk_devkmsg", "ratelimit\n");
	EXPECT_READ(t, "dmesg_restrict", "1\n");
	EXPECT_READ(t, "no_such_setting", "error -2");

	/* Writes in order; each row's read-back follows it. */
	static const struct {
		const char *name, *value;
		ssize_t ret;
		const char *after;
	} rows[] = {
		{ "printk_delay", "10001\n", -EINVAL, "0\n" },
		{ "printk_delay", "-1\n", -EINVAL, "0\n" },
		{ "printk_delay", "5x\n", -EINVAL, "0\n" },
		{ "printk_delay", "0\n", 2, "0\n" },
		{ "printk_ratelimit", "2\n", 2, "2\n" },
		{ "printk_ratelimit", "5\n", 2, "5\n" },
		{ "printk_ratelimit_burst", "12\n", 3, "12\n" },
		{ "printk_ratelimit_burst", "10\n", 3, "10\n" },
		{ "printk", "8 4 1 7\n", 8, "8\t4\t1\t7\n" },
		{ "printk_devkmsg", "on\n", 3, "on\n" },
		{ "printk_devkmsg", "onx\n", -EINVAL, "on\n" },
		{ "printk_devkmsg", "off", -EINVAL, "on\n" },
		{ "printk_devkmsg", "ratelimit\n", 10, "ratelimit\n" },
		{ "kptr_restrict", "3\n", -EINVAL, "0\n" },
		{ "kptr_restrict", "2\n", 2, "2\n" },
		{ "kptr_restrict", "0\n", 2, "0\n" },
		{ "dmesg_restrict", "2\n", -EINVAL, "1\n" },
	};
	int saved[4];
	memcpy(saved, console_printk, sizeof(saved));
	for (auto &r : rows) {
		ssize_t ret = write_setting(r.name, r.value);
		if (ret != r.ret)
			ktest_fail(t, __FILE__, __LINE__, "writing %s to %s gave %zd, not %zd", r.value, r.name, ret,
				   r.ret);
		EXPECT_READ(t, r.name, r.after);
	}
	memcpy(console_printk, saved, sizeof(saved));
	/* Seconds shown, jiffies stored. */
	write_setting("printk_ratelimit", "2\n");
	KTEST_EXPECT_EQ(t, printk_ratelimit_state.interval, 2 * HZ);
	write_setting("printk_ratelimit", "5\n");
	KTEST_EXPECT_EQ(t, printk_ratelimit_state.interval, 5 * HZ);

	/* The upper bound itself is accepted (on a copy of the entry: a real
	 * ten-second delay would hold up every message). */
	const struct ctl_table *tbl = sysctl_find("kernel", "printk_delay");
	KTEST_EXPECT(t, tbl);
	if (!tbl)
		return;
	struct ctl_table copy = *tbl;
	int delay = 0;
	char in[] = "10000\n";
	size_t inlen = strlen(in);
	loff_t inpos = 0;
	copy.data = &delay;
	KTEST_EXPECT_EQ(t, copy.proc_handler(&copy, 1, in, &inlen, &inpos), 0);
	KTEST_EXPECT_EQ(t, delay, 10000);

	/* A read goes on from its position: the rest of a value is empty. */
	size_t len = sizeof(text);
	loff_t pos = 1;
	KTEST_EXPECT(t, !tbl->proc_handler(tbl, 0, text, &len, &pos) && len == 0);
}

static void administrator_settings_refuse_others_first(struct ktest *t)
{
	unsigned int euid = current->sched_cred_euid;
	const struct ctl_table *tbl = sysctl_find("kernel", "dmesg_restrict");
	KTEST_EXPECT(t, tbl);
	if (!tbl)
		return;

	current->sched_cred_euid = 1000;
	/* The handler itself refuses, even the value already set, even text
	 * it could not parse. */
	static const char *const values[] = { "1\n", "0\n", "garbage" };
	for (const char *v : values) {
		char in[16];
		strscpy(in, v, sizeof(in));
		size_t len = strlen(in);
		loff_t pos = 0;
		KTEST_EXPECT_EQ(t, tbl->proc_handler(tbl, 1, in, &len, &pos), -EPERM);
	}
	/* So does every file of the superuser, and reads stay open. */
	KTEST_EXPECT_EQ(t, write_setting("kptr_restrict", "0\n"), -EPERM);
	KTEST_EXPECT_EQ(t, write_setting("printk_delay", "0\n"), -EPERM);
	EXPECT_READ(t, "dmesg_restrict", "1\n");
	current->sched_cred_euid = euid;
	KTEST_EXPECT_EQ(t, dmesg_restrict, 1);
}

static void timed_rate_limit_allows_one_per_interval(struct ktest *t)
{
	unsigned long stamp = 0;
	KTEST_EXPECT(t, printk_timed_ratelimit(&stamp, 1000));
	KTEST_EXPECT(t, stamp != 0 || jiffies == 0);
	KTEST_EXPECT(t, !printk_timed_ratelimit(&stamp, 1000));
	/* A stamp older than the interval allows the next message. */
	stamp = jiffies - msecs_to_jiffies(1000) - 1;
	KTEST_EXPECT(t, printk_timed_ratelimit(&stamp, 1000));
}

KTEST_SUITE(printk_settings, KTEST_CASE(settings_read_and_write_as_tabled),
	    KTEST_CASE(administrator_settings_refuse_others_first),
	    KTEST_CASE(timed_rate_limit_allows_one_per_interval));
