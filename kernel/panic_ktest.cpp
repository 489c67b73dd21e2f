// SPDX-License-Identifier: GPL-2.0
/*
 * A panic for the boot tests: the notifier chain runs once the other
 * processors have stopped, and sees the panic message; the trace buffer
 * is dumped when "panic_print" asks for it.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/notifier.h>
#include <tarvo/panic.h>
#include <tarvo/cpumask.h>
#include <tarvo/trace_dump.h>

static int panic_seen(struct notifier_block *nb, unsigned long action, void *data)
{
	pr_emerg("panic notifier: action %lu, \"%s\", %u online\n", action, (const char *)data,
		 num_online_cpus());
	return NOTIFIER_RESULT_IGNORED;
}

static struct notifier_block panic_nb = { .notifier_call = panic_seen };

/* A tracer's dump, as far as the panic sees it. */
static void trace_dump_seen(enum ftrace_dump_mode mode)
{
	pr_emerg("trace dump: mode %d\n", mode);
}

static const struct trace_dump_ops trace_dump_stand_in = { .dump = trace_dump_seen };

static void panic_runs_the_notifiers(struct ktest *t)
{
	if (atomic_notifier_chain_register(&panic_notifier_list, &panic_nb))
		return;
	if (register_trace_dump(&trace_dump_stand_in))
		return;
	panic("test panic %d", 42);
}
KTEST_SUITE(panic_crash, KTEST_CASE(panic_runs_the_notifiers));
