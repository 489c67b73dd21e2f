// SPDX-License-Identifier: GPL-2.0
/*
 * Costs of the log, the symbol table and the unwinder, each next to a
 * minimal floor doing the same effect, in nanoseconds of the local clock
 * per operation (instructions, under the emulator's instruction counting).
 * Not a pass/fail test: boot with "ktest=logbench" and read the console.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/console.h>
#include <tarvo/kallsyms.h>
#include <tarvo/slab.h>
#include <tarvo/sched.h>
#include <tarvo/ktime.h>
#include <asm/io.h>
#include <asm/unwind.h>
#include "printk_ringbuffer.h"
#include "internal.h"

#define ROUNDS 1000

static const char line64[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";

static void report(const char *what, u64 ns, u64 floor_ns, unsigned long ops)
{
	u64 per = ns / ops, floor_per = floor_ns / ops;
	pr_info("logbench: %-28s %6llu per op, floor %6llu, ratio %llu.%02llu\n", what, per, floor_per,
		floor_per ? per / floor_per : 0, floor_per ? (per * 100 / floor_per) % 100 : 0);
}

static noinline void floor_format_copy(char *dst)
{
	char buf[128];
	int n = scnprintf(buf, sizeof(buf), "%s\n", line64);
	memcpy(dst, buf, n);
}

static void printk_against_format_and_copy(void)
{
	static char dst[128];
	int saved = console_loglevel;
	u64 t0, t1, t2;

	console_loglevel = 0;	/* consoles skip every record */
	t0 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		printk(KERN_INFO "%s\n", line64);
	t1 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		floor_format_copy(dst);
	t2 = local_clock();
	console_loglevel = saved;
	report("printk 64 bytes, consoles off", t1 - t0, t2 - t1, ROUNDS);
}

static char bench_text[1 << 14] __aligned(8);
static struct prb_desc bench_descs[1 << 9];
static struct printk_info bench_infos[1 << 9];
static struct printk_ringbuffer bench_rb;

static void ring_reserve_commit_against_memcpy(void)
{
	static char dst[64];
	struct prb_reserved_entry e;
	struct printk_record r;
	u64 t0, t1, t2;

	prb_init(&bench_rb, bench_text, 14, bench_descs, 9, bench_infos);
	t0 = local_clock();
	for (int i = 0; i < ROUNDS; i++) {
		prb_rec_init_wr(&r, 64);
		if (prb_reserve(&e, &bench_rb, &r)) {
			memcpy(r.text_buf, line64, 64);
			r.info->text_len = 64;
			prb_final_commit(&e);
		}
	}
	t1 = local_clock();
	for (int i = 0; i < ROUNDS; i++) {
		memcpy(dst, line64, 64);
		barrier();
	}
	t2 = local_clock();
	report("ring reserve+commit 64 bytes", t1 - t0, t2 - t1, ROUNDS);
}

static void serial_console_against_outb(void)
{
	struct console *con = nullptr;
	u64 t0, t1, t2;
	const int lines = 20;

	for (struct console *c = console_drivers; c; c = c->next)
		if (!strcmp(c->name, "ttyS"))
			con = c;
	if (!con)
		return;
	/* The console path hands a record's text and its line feed over in
	 * one call. */
	static char line[64];
	memcpy(line, line64, 63);
	line[63] = '\n';
	pr_info("logbench: serial lines follow\n");
	/* Ticks stay out of the two short windows. */
	unsigned long flags;
	local_irq_save(flags);
	t0 = local_clock();
	for (int i = 0; i < lines; i++)
		con->write(con, line, 64);
	t1 = local_clock();
	for (int i = 0; i < lines; i++) {
		for (int k = 0; k < 63; k++)
			outb(line64[k], 0x3f8);
		outb('\r', 0x3f8);
		outb('\n', 0x3f8);
	}
	t2 = local_clock();
	local_irq_restore(flags);
	u64 bytes = (u64)lines * 64;
	pr_info("logbench: %-28s %6llu bytes per million, floor %6llu, ratio 0.%02llu\n", "serial console",
		bytes * 1000000 / (t1 - t0 + 1), bytes * 1000000 / (t2 - t1 + 1), (t2 - t1) * 100 / (t1 - t0 + 1));
}

static unsigned long *sorted_addrs;
static unsigned int nr_addrs;

static noinline unsigned int floor_bsearch(unsigned long addr)
{
	unsigned int lo = 0, hi = nr_addrs;
	while (hi - lo > 1) {
		unsigned int mid = lo + (hi - lo) / 2;
		if (sorted_addrs[mid] <= addr)
			lo = mid;
		else
			hi = mid;
	}
	return lo;
}

static void kallsyms_against_binary_search(void)
{
	static char name[KSYM_NAME_LEN];
	unsigned long size, off, sum = 0;
	u64 t0, t1, t2;

	nr_addrs = kallsyms_num();
	sorted_addrs = (unsigned long *)kmalloc(nr_addrs * sizeof(unsigned long), GFP_KERNEL);
	if (!sorted_addrs)
		return;
	for (unsigned int i = 0; i < nr_addrs; i++)
		sorted_addrs[i] = kallsyms_sym_address(i);
	unsigned long base = sorted_addrs[0], span = sorted_addrs[nr_addrs - 1] - base;

	t0 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		if (kallsyms_lookup(base + (i * 2654435761UL) % span, &size, &off, nullptr, name))
			sum += off;
	t1 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		sum += floor_bsearch(base + (i * 2654435761UL) % span);
	t2 = local_clock();
	kfree(sorted_addrs);
	report("symbol lookup", t1 - t0, t2 - t1, ROUNDS);
	(void)sum;
}

static noinline unsigned int fp_walk(void)
{
	unsigned long *fp = (unsigned long *)__builtin_frame_address(0);
	unsigned long lo = (unsigned long)current->stack, hi = lo + 4 * 4096;
	unsigned int n = 0;

	while ((unsigned long)fp >= lo && (unsigned long)fp + 16 <= hi && fp[1]) {
		unsigned long *next = (unsigned long *)fp[0];
		n++;
		if (next <= fp)
			break;
		fp = next;
	}
	return n;
}

static noinline unsigned int orc_walk(void)
{
	struct unwind_state state;
	unsigned int n = 0;

	for (unwind_start(&state, current, nullptr, nullptr); !unwind_done(&state); unwind_next_frame(&state))
		n++;
	return n;
}

static void orc_against_frame_pointers(void)
{
	unsigned long orc_frames = 0, fp_frames = 0;
	u64 t0, t1, t2;

	t0 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		orc_frames += orc_walk();
	t1 = local_clock();
	for (int i = 0; i < ROUNDS; i++)
		fp_frames += fp_walk();
	t2 = local_clock();
	pr_info("logbench: unwind %lu frames per walk, frame pointers %lu\n", orc_frames / ROUNDS, fp_frames / ROUNDS);
	u64 orc_per = (t1 - t0) / (orc_frames ? orc_frames : 1), fp_per = (t2 - t1) / (fp_frames ? fp_frames : 1);
	pr_info("logbench: %-28s %6llu per frame, floor %6llu, ratio %llu\n", "unwind", orc_per, fp_per,
		fp_per ? orc_per / fp_per : 0);
}

static void log_costs(struct ktest *t)
{
	printk_against_format_and_copy();
	ring_reserve_commit_against_memcpy();
	serial_console_against_outb();
	kallsyms_against_binary_search();
	orc_against_frame_pointers();
	KTEST_EXPECT(t, true);
}

KTEST_SUITE(logbench, KTEST_CASE(log_costs));
