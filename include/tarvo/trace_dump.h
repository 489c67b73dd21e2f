/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Printing the trace buffer on the consoles when the system dies. The
 * tracer registers how its buffer is printed; with none registered there
 * is nothing to print.
 */
enum ftrace_dump_mode {
	DUMP_NONE,
	DUMP_ALL,	/* every processor's buffer */
	DUMP_ORIG,	/* the calling processor's only */
};

struct trace_dump_ops {
	void (*dump)(enum ftrace_dump_mode mode);
};

/* -EBUSY when another tracer is registered. */
int register_trace_dump(const struct trace_dump_ops *ops);
void unregister_trace_dump(const struct trace_dump_ops *ops);
void ftrace_dump(enum ftrace_dump_mode mode);
