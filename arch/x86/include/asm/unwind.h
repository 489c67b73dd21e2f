/* SPDX-License-Identifier: GPL-2.0 */
/* Walking kernel stacks one frame at a time. */
#pragma once
#include <tarvo/types.h>
#include <asm/stacktrace.h>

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

/* ORC entries: how to find the caller's stack pointer, frame base and
 * return address at each instruction. */
#define ORC_REG_UNDEFINED 0
#define ORC_REG_PREV_SP 1
#define ORC_REG_DX 2
#define ORC_REG_DI 3
#define ORC_REG_BP 4
#define ORC_REG_SP 5
#define ORC_REG_R10 6
#define ORC_REG_R13 7
#define ORC_REG_BP_INDIRECT 8
#define ORC_REG_SP_INDIRECT 9
#define ORC_REG_MAX 15

#define ORC_TYPE_CALL 0
#define ORC_TYPE_REGS 1
#define ORC_TYPE_REGS_PARTIAL 2

struct orc_entry {
	s16 sp_offset;
	s16 bp_offset;
	unsigned sp_reg : 4;
	unsigned bp_reg : 4;
	unsigned type : 2;
	unsigned end : 1;
	unsigned unused : 5;
} __attribute__((__packed__));
static_assert(sizeof(struct orc_entry) == 6);

#define LOOKUP_BLOCK_ORDER 8
#define LOOKUP_BLOCK_SIZE (1 << LOOKUP_BLOCK_ORDER)

/* Exposed for the in-kernel tests. */
struct orc_entry *orc_find(unsigned long ip);
struct orc_entry *__orc_find(int *ip_table, struct orc_entry *u_table, unsigned int num_entries, unsigned long ip);
