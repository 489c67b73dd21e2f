// SPDX-License-Identifier: GPL-2.0
/*
 * Symbols and stack walks: every symbol's name and address lead back to each
 * other, the text forms of addresses, and walks from inside an interrupt
 * that cross its register frame and end at the task's first frame.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/ktest.h>
#include <tarvo/kallsyms.h>
#include <tarvo/stacktrace.h>
#include <tarvo/sched.h>
#include <asm/irq.h>
#include <asm/unwind.h>
#include <asm/ptrace.h>
#include <asm/traps.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>

struct roundtrip {
	struct ktest *t;
	unsigned long checked, bad;
	char name[KSYM_NAME_LEN];
};

static int find_addr(void *data, unsigned long addr)
{
	return addr == *(unsigned long *)data;
}

static int check_symbol(void *data, const char *name, void *mod, unsigned long addr)
{
	struct roundtrip *rt = (struct roundtrip *)data;
	unsigned long size, offset;
	unsigned long want = addr;

	rt->checked++;
	/* Name to address: one of the symbols of that name is this one. */
	if (!kallsyms_lookup_name(name) || !kallsyms_on_each_match_symbol(find_addr, name, &want)) {
		if (rt->bad++ < 5)
			pr_info("symbol %s at %lx does not come back by name\n", name, addr);
		return 0;
	}
	/* Address to name: the first alias at that address, offset 0. */
	if (!kallsyms_lookup(addr, &size, &offset, nullptr, rt->name) || offset != 0 ||
	    kallsyms_lookup_name(rt->name) == 0) {
		if (rt->bad++ < 5)
			pr_info("symbol %s at %lx does not come back by address\n", name, addr);
	}
	return 0;
}

static void every_symbol_round_trips(struct ktest *t)
{
	static struct roundtrip rt;
	rt.t = t;
	kallsyms_on_each_symbol(check_symbol, &rt);
	KTEST_EXPECT(t, rt.checked > 1000);
	KTEST_EXPECT_EQ(t, rt.bad, 0UL);
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name(""), 0UL);
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name("no_such_symbol_anywhere"), 0UL);
	KTEST_EXPECT_EQ(t, kallsyms_lookup_name("every_symbol_round_trips"), (unsigned long)every_symbol_round_trips);
}

/* Names expanded into short buffers are cut at the buffer's end, never
 * written past it, and the walk goes on at the same next entry. */
static void names_are_cut_to_the_buffer(struct ktest *t)
{
	static char full[KSYM_NAME_LEN], cut[KSYM_NAME_LEN + 16];
	unsigned long bad = 0, checked = 0;

	for (unsigned int i = 0; i < kallsyms_num(); i += 53) {
		unsigned int off = get_symbol_offset(i);
		unsigned int next = kallsyms_expand_symbol(off, full, sizeof(full));
		size_t len = strlen(full);

		for (size_t maxlen = 0; maxlen <= len + 2; maxlen++) {
			memset(cut, 0x5a, sizeof(cut));
			bool ok = kallsyms_expand_symbol(off, cut, maxlen) == next;
			for (size_t k = maxlen; k < sizeof(cut); k++)
				ok &= cut[k] == 0x5a;
			if (maxlen) {
				size_t keep = min(maxlen - 1, len);
				ok &= !memcmp(cut, full, keep) && cut[keep] == '\0';
			}
			checked++;
			if (!ok && bad++ < 5)
				pr_info("%s cut to %zu bytes: \"%.*s\"\n", full, maxlen, (int)min(maxlen, sizeof(cut)), cut);
		}
	}
	KTEST_EXPECT(t, checked > 1000);
	KTEST_EXPECT_EQ(t, bad, 0UL);
}

static noinline int symbol_probe_target(int x)
{
	return x * 3 + 1;
}

static void text_forms_of_addresses(struct ktest *t)
{
	char buf[KSYM_SYMBOL_LEN];
	unsigned long size, offset;
	unsigned long fn = (unsigned long)symbol_probe_target;

	KTEST_EXPECT(t, kallsyms_lookup_size_offset(fn, &size, &offset));
	KTEST_EXPECT_EQ(t, offset, 0UL);
	sprint_symbol(buf, fn + 1);
	char want[KSYM_SYMBOL_LEN];
	snprintf(want, sizeof(want), "symbol_probe_target+0x1/%#lx", size);
	KTEST_EXPECT(t, !strcmp(buf, want));
	snprintf(buf, sizeof(buf), "%pS", (void *)(fn + 1));
	KTEST_EXPECT(t, !strcmp(buf, want));
	/* A return address just past the end names the function itself. */
	snprintf(buf, sizeof(buf), "%pB", (void *)(fn + size));
	snprintf(want, sizeof(want), "symbol_probe_target+%#lx/%#lx", size, size);
	KTEST_EXPECT(t, !strcmp(buf, want));
	sprint_symbol_no_offset(buf, fn + 2);
	KTEST_EXPECT(t, !strcmp(buf, "symbol_probe_target"));
	/* Outside the image: the bare address. */
	sprint_symbol(buf, 0x1234);
	KTEST_EXPECT(t, !strcmp(buf, "0x1234"));
	KTEST_EXPECT_EQ(t, symbol_probe_target(1), 4);
}

static unsigned long irq_trace[32];
static unsigned int irq_trace_len;
static bool irq_walk_ended_cleanly, irq_walk_crossed_regs;

static void record_walk(struct pt_regs *regs, unsigned vector)
{
	struct unwind_state state;

	irq_trace_len = stack_trace_save(irq_trace, ARRAY_SIZE(irq_trace), 0);
	for (unwind_start(&state, current, nullptr, nullptr); !unwind_done(&state); unwind_next_frame(&state)) {
		if (unwind_get_entry_regs(&state, nullptr) == regs)
			irq_walk_crossed_regs = true;
	}
	irq_walk_ended_cleanly = !unwind_error(&state);
}

/* The recorded trace has a return address inside fn. */
static bool trace_holds(void (*fn)(void))
{
	for (unsigned i = 0; i < irq_trace_len; i++) {
		unsigned long size, off;
		if (kallsyms_lookup_size_offset(irq_trace[i], &size, &off) && irq_trace[i] - off == (unsigned long)fn)
			return true;
	}
	return false;
}

static noinline void raise_test_vector(void)
{
	asm volatile("int $0xf0" ::: "memory");
}

static void walk_from_an_interrupt_reaches_the_first_frame(struct ktest *t)
{
	static bool registered;
	if (!registered)
		KTEST_EXPECT_EQ(t, request_vector_handler(0xf0, record_walk), 0);
	registered = true;
	raise_test_vector();
	KTEST_EXPECT(t, irq_walk_crossed_regs);
	KTEST_EXPECT(t, irq_walk_ended_cleanly);
	KTEST_EXPECT(t, irq_trace_len > 3 && irq_trace_len < ARRAY_SIZE(irq_trace));
	/* The interrupted function is in the trace, found through the frame. */
	KTEST_EXPECT(t, trace_holds(raise_test_vector));
}

/* The same from an exception: a breakpoint heard on the die chain. */
static struct pt_regs *exc_regs_seen;

static int walk_at_breakpoint(struct notifier_block *nb, unsigned long val, void *data)
{
	struct die_args *args = (struct die_args *)data;

	if (val != DIE_INT3)
		return NOTIFY_DONE;
	exc_regs_seen = args->regs;
	record_walk(args->regs, X86_TRAP_BP);
	return NOTIFY_STOP;
}

static noinline void hit_breakpoint(void)
{
	asm volatile("int3" ::: "memory");
}

static void walk_from_an_exception_reaches_the_first_frame(struct ktest *t)
{
	static struct notifier_block nb = { .notifier_call = walk_at_breakpoint };

	irq_walk_crossed_regs = irq_walk_ended_cleanly = false;
	irq_trace_len = 0;
	KTEST_EXPECT_EQ(t, register_die_notifier(&nb), 0);
	hit_breakpoint();
	KTEST_EXPECT_EQ(t, unregister_die_notifier(&nb), 0);
	KTEST_EXPECT(t, exc_regs_seen != nullptr);
	KTEST_EXPECT(t, irq_walk_crossed_regs);
	KTEST_EXPECT(t, irq_walk_ended_cleanly);
	KTEST_EXPECT(t, trace_holds(hit_breakpoint));
}

static void walk_of_this_task_is_reliable(struct ktest *t)
{
	unsigned long entries[32];
	int n = stack_trace_save_tsk_reliable(current, entries, ARRAY_SIZE(entries));
	KTEST_EXPECT(t, n > 2);
	KTEST_EXPECT_EQ(t, stack_trace_save(entries, 0, 0), 0u);
	KTEST_EXPECT_EQ(t, stack_trace_save(entries, ARRAY_SIZE(entries), 1000), 0u);
	char buf[16];
	unsigned long one = (unsigned long)symbol_probe_target;
	KTEST_EXPECT(t, stack_trace_snprint(buf, sizeof(buf), &one, 1, 0) > 16);
}

KTEST_SUITE(unwind_orc, KTEST_CASE(every_symbol_round_trips), KTEST_CASE(names_are_cut_to_the_buffer),
	    KTEST_CASE(text_forms_of_addresses),
	    KTEST_CASE(walk_from_an_interrupt_reaches_the_first_frame),
	    KTEST_CASE(walk_from_an_exception_reaches_the_first_frame), KTEST_CASE(walk_of_this_task_is_reliable));

/* Test-only reports, for the boot tests: a warning, and a BUG in a thread of its own. */
static void warning_report(struct ktest *t)
{
	WARN(1, "ktest warning %d\n", 42);
	KTEST_EXPECT(t, test_taint(TAINT_WARN));
}

static int bug_thread(void *arg)
{
	asm volatile("ud2");
	return 0;
}

static void bug_kills_only_its_task(struct ktest *t)
{
	kernel_thread(bug_thread, nullptr, "ktest_bug", 0);
	/* Let it run and die. */
	for (int i = 0; i < 10; i++)
		schedule();
	KTEST_EXPECT(t, test_taint(TAINT_DIE));
}

KTEST_SUITE(oops_reports, KTEST_CASE(warning_report), KTEST_CASE(bug_kills_only_its_task));
