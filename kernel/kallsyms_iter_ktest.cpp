// SPDX-License-Identifier: GPL-2.0
/*
 * The symbol walk: each image symbol's line names the symbol at its
 * address, a jump or a walk restarted at 0 gives the lines a forward walk
 * gave, the walk ends after the image's table while the later sources are
 * empty, and hidden addresses read as zeros.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/kallsyms.h>
#include <tarvo/seq_file.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>

struct walker {
	struct seq_file m;
	char buf[640];
	loff_t pos;
	void *v;
};

static bool walker_open(struct walker *w)
{
	seq_file_init(&w->m, w->buf, sizeof(w->buf));
	if (kallsyms_open(&w->m))
		return false;
	w->pos = 0;
	w->v = kallsyms_op.start(&w->m, &w->pos);
	return true;
}

/* The current line (empty for a skipped symbol), then a step forwards. */
static const char *walker_line(struct walker *w)
{
	w->m.count = 0;
	w->buf[0] = 0;
	kallsyms_op.show(&w->m, w->v);
	return w->buf;
}

static void walker_step(struct walker *w)
{
	w->v = kallsyms_op.next(&w->m, w->v, &w->pos);
}

static void walker_seek(struct walker *w, loff_t pos)
{
	kallsyms_op.stop(&w->m, w->v);
	w->pos = pos;
	w->v = kallsyms_op.start(&w->m, &w->pos);
}

static void walker_close(struct walker *w)
{
	kallsyms_op.stop(&w->m, w->v);
	kallsyms_release(&w->m);
}

static struct walker w1, w2;

static void lines_name_the_symbol_at_their_address(struct ktest *t)
{
	int saved = kptr_restrict;
	kptr_restrict = 0;
	KTEST_EXPECT(t, walker_open(&w1));
	unsigned int n = kallsyms_num(), checked = 0, wrong = 0;
	for (unsigned int i = 0; i < n && w1.v; i++, walker_step(&w1)) {
		const char *line = walker_line(&w1);
		if (!line[0] || i % 7)
			continue;
		/* "address type name": the name is the rest of the line (names of
		 * templates and overloads hold blanks). */
		unsigned long addr;
		char type;
		static char name[KSYM_NAME_LEN];
		int off = 0;
		if (sscanf(line, "%lx %c %n", &addr, &type, &off) != 2 || !off) {
			wrong++;
			continue;
		}
		strscpy(name, line + off, sizeof(name));
		name[strcspn(name, "\n")] = '\0';
		checked++;
		/* The address is the table's, and the name resolves. */
		if (addr != kallsyms_sym_address(i) || kallsyms_lookup_name(name) == 0)
			wrong++;
	}
	KTEST_EXPECT(t, checked > 100);
	KTEST_EXPECT_EQ(t, wrong, 0u);
	/* Past the image's table every later source is empty: the walk ends. */
	KTEST_EXPECT(t, w1.v == nullptr);
	KTEST_EXPECT_EQ(t, w1.pos, (loff_t)n);
	walker_close(&w1);
	kptr_restrict = saved;
}

static void jumps_and_restarts_repeat_the_forward_walk(struct ktest *t)
{
	static char forward[300][96];
	KTEST_EXPECT(t, walker_open(&w1));
	for (int i = 0; i < 300 && w1.v; i++, walker_step(&w1))
		strscpy(forward[i], walker_line(&w1), sizeof(forward[i]));

	/* Back to 0 on the same open walker, and a fresh one. */
	walker_seek(&w1, 0);
	KTEST_EXPECT(t, walker_open(&w2));
	KTEST_EXPECT(t, !strncmp(walker_line(&w1), forward[0], sizeof(forward[0]) - 1));
	KTEST_EXPECT(t, !strncmp(walker_line(&w2), forward[0], sizeof(forward[0]) - 1));
	/* A jump into the middle lands on the same line. */
	walker_seek(&w2, 257);
	KTEST_EXPECT(t, !strncmp(walker_line(&w2), forward[257], sizeof(forward[257]) - 1));
	walker_step(&w2);
	KTEST_EXPECT(t, !strncmp(walker_line(&w2), forward[258], sizeof(forward[258]) - 1));
	walker_close(&w1);
	walker_close(&w2);
}

static void hidden_addresses_read_as_zeros(struct ktest *t)
{
	int saved = kptr_restrict;
	kptr_restrict = 2;
	KTEST_EXPECT(t, walker_open(&w1));
	kptr_restrict = saved;
	/* The decision stays with the open walker. */
	int zeros = 0, lines = 0;
	for (int i = 0; i < 50 && w1.v; i++, walker_step(&w1)) {
		const char *line = walker_line(&w1);
		if (!line[0])
			continue;
		lines++;
		zeros += !strncmp(line, "0000000000000000 ", 17);
	}
	KTEST_EXPECT(t, lines > 0);
	KTEST_EXPECT_EQ(t, zeros, lines);
	walker_close(&w1);
}

KTEST_SUITE(kallsyms_walk,
	KTEST_CASE(lines_name_the_symbol_at_their_address),
	KTEST_CASE(jumps_and_restarts_repeat_the_forward_walk),
	KTEST_CASE(hidden_addresses_read_as_zeros));
