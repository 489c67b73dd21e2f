/* SPDX-License-Identifier: GPL-2.0 */
/* Walking kernel stacks one frame at a time. */
#pragma once
#include <tarvo/types.h>
#include <asm/stacktrace.h>
#include <asm/orc_types.h>

struct task_struct;
struct pt_regs;

struct unwind_state {
	struct stack_info stack_info;
	unsigned long stack_mask;
	struct task_struct *task;
	int graph_idx;
	void *kr_cur;
	bool error;
	bool signal;
	bool full_regs;
	unsigned long sp, bp, ip;
	struct pt_regs *regs, *prev_regs;
};

void __unwind_start(struct unwind_state *state, struct task_struct *task, struct pt_regs *regs,
		    unsigned long *first_frame);
bool unwind_next_frame(struct unwind_state *state);
unsigned long unwind_get_return_address(struct unwind_state *state);
unsigned long *unwind_get_return_address_ptr(struct unwind_state *state);
void unwind_init(void);

static inline bool unwind_done(struct unwind_state *state)
{
	return state->stack_info.type == STACK_TYPE_UNKNOWN;
}

static inline bool unwind_error(struct unwind_state *state)
{
	return state->error;
}

static inline void unwind_start(struct unwind_state *state, struct task_struct *task, struct pt_regs *regs,
				unsigned long *first_frame)
{
	first_frame = first_frame ? first_frame : (unsigned long *)__builtin_frame_address(0);
	__unwind_start(state, task, regs, first_frame);
}

static inline struct pt_regs *unwind_get_entry_regs(struct unwind_state *state, bool *partial)
{
	if (unwind_done(state))
		return nullptr;
	if (partial)
		*partial = !state->full_regs;
	return state->regs;
}

/* Exposed for the in-kernel tests. */
struct orc_entry *orc_find(unsigned long ip);
