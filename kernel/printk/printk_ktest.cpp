// SPDX-License-Identifier: GPL-2.0
/*
 * The log ring: when it has wrapped many times over, a console that
 * registers late still gets every record that fits, in order and intact,
 * ending with the newest.
 */
#include <tarvo/kernel.h>
#include <tarvo/console.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/kstrtox.h>

#define LINES 6000	/* about 4 times the ring */

static unsigned long replay_lines, replay_first, replay_last;
static bool replay_in_order = true, replay_torn;
static char partial[128];
static size_t partial_len;

/* Sees the replay as console output: a time prefix, then the text. */
static void capture_write(struct console *co, const char *s, unsigned int count)
{
	for (unsigned i = 0; i < count; i++) {
		if (s[i] != '\n') {
			if (partial_len < sizeof(partial) - 1)
				partial[partial_len++] = s[i];
			continue;
		}
		partial[partial_len] = '\0';
		partial_len = 0;
		const char *mark = strstr(partial, "ring test line ");
		if (!mark)
			continue;
		char *end;
		unsigned long n = simple_strtoul(mark + 15, &end, 10);
		if (strcmp(end, " end")) {
			replay_torn = true;
			continue;
		}
		if (replay_lines && n != replay_last + 1)
			replay_in_order = false;
		if (!replay_lines)
			replay_first = n;
		replay_last = n;
		replay_lines++;
	}
}

static struct console capture_console = {
	.name = "ktestcap", .write = capture_write, .flags = CON_REPLAY | CON_ACTIVE, .index = -1,
};

static void late_console_gets_the_newest_records_intact(struct ktest *t)
{
	/* Debug level: stored in the ring, kept off the serial console. */
	for (unsigned i = 0; i < LINES; i++)
		printk(KERN_DEBUG "ring test line %u end\n", i);

	int saved = console_loglevel;
	console_loglevel = 15;
	register_console(&capture_console);
	unregister_console(&capture_console);
	console_loglevel = saved;

	KTEST_EXPECT(t, !replay_torn);
	KTEST_EXPECT(t, replay_in_order);
	KTEST_EXPECT_EQ(t, replay_last, LINES - 1);
	/* The ring is far smaller than what was printed, and far larger than
	 * one line: the oldest went, a good many stayed. */
	KTEST_EXPECT(t, replay_first > 0);
	KTEST_EXPECT(t, replay_lines > 500);
	KTEST_EXPECT_EQ(t, replay_first + replay_lines, LINES);
}

KTEST_SUITE(printk_ring, KTEST_CASE(late_console_gets_the_newest_records_intact));
