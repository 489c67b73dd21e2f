// SPDX-License-Identifier: GPL-2.0
/*
 * The serial console's writer sends plain text in words: text of every
 * length and start alignment, line feeds inside a word, other control
 * characters and a NUL that ends the text. The lines are checked on the
 * console by the boot test that runs this suite.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/console.h>

static struct console *serial_console(void)
{
	for (struct console *c = console_drivers; c; c = c->next)
		if (!strcmp(c->name, "ttyS"))
			return c;
	return nullptr;
}

static void lines_of_every_alignment(struct ktest *t)
{
	static const char dotted[] = ".......serial-line:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\n";
	static const char mixed[] = "sw-a:0123\nsw-b:4567\tx\nsw-c:end\0hidden\n";
	struct console *con = serial_console();

	KTEST_EXPECT(t, con);
	if (!con)
		return;
	/* Seven to no leading dots: the text starts at every offset of a word. */
	for (unsigned int off = 0; off < 8; off++)
		con->write(con, dotted + off, (unsigned int)(sizeof(dotted) - 1 - off));
	/* Lengths 1 to 20 of one text, each followed by its own line feed. */
	for (unsigned int len = 1; len <= 20; len++) {
		con->write(con, "sw-len:", 7);
		con->write(con, "abcdefghijklmnopqrst", len);
		con->write(con, "\n", 1);
	}
	con->write(con, mixed, sizeof(mixed) - 1);
	con->write(con, "|\n", 2);
}

KTEST_SUITE(serial_write, KTEST_CASE(lines_of_every_alignment));
