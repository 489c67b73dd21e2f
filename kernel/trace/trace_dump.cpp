// SPDX-License-Identifier: GPL-2.0
/* The trace buffer's dump, for panics and the like. */
#include <tarvo/kernel.h>
#include <tarvo/atomic.h>
#include <tarvo/trace_dump.h>

static const struct trace_dump_ops *trace_dump_ops;

int register_trace_dump(const struct trace_dump_ops *ops)
{
	if (!ops || !ops->dump)
		return -EINVAL;
	return cmpxchg(&trace_dump_ops, (const struct trace_dump_ops *)nullptr, ops) ? -EBUSY : 0;
}

void unregister_trace_dump(const struct trace_dump_ops *ops)
{
	cmpxchg(&trace_dump_ops, ops, (const struct trace_dump_ops *)nullptr);
}

/* Runs with other processors stopped or in a crash: one dump at a time,
 * a nested or concurrent call returns at once. */
void ftrace_dump(enum ftrace_dump_mode mode)
{
	static atomic_t dump_running;
	const struct trace_dump_ops *ops = READ_ONCE(trace_dump_ops);

	if (!ops || mode == DUMP_NONE)
		return;
	if (atomic_inc_return(&dump_running) != 1) {
		atomic_dec(&dump_running);
		return;
	}
	ops->dump(mode);
	atomic_dec(&dump_running);
}
