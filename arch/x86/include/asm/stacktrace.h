/* SPDX-License-Identifier: GPL-2.0 */
/* The stacks of a CPU and of a task, as the unwinder and the oops report see them. */
#pragma once
#include <tarvo/types.h>

enum stack_type {
	STACK_TYPE_UNKNOWN,
	STACK_TYPE_TASK,
	STACK_TYPE_IRQ,
	STACK_TYPE_SOFTIRQ,
	STACK_TYPE_ENTRY,
	STACK_TYPE_EXCEPTION,
	STACK_TYPE_EXCEPTION_LAST = STACK_TYPE_EXCEPTION + 5,
};

struct stack_info {
	enum stack_type type;
	unsigned long *begin, *end, *next_sp;
};

struct task_struct;
struct pt_regs;

int get_stack_info(unsigned long *stack, struct task_struct *task, struct stack_info *info,
		   unsigned long *visit_mask);
bool get_stack_info_noinstr(unsigned long *stack, struct task_struct *task, struct stack_info *info);
const char *stack_type_name(enum stack_type type);

static inline bool on_stack(struct stack_info *info, void *addr, size_t len)
{
	void *begin = info->begin;
	void *end = info->end;

	return info->type != STACK_TYPE_UNKNOWN && addr >= begin && addr < end && len <= (size_t)((char *)end - (char *)addr);
}

void show_trace_log_lvl(struct task_struct *task, struct pt_regs *regs, unsigned long *stack, const char *log_lvl);
void show_stack(struct task_struct *task, unsigned long *sp, const char *loglvl);
void show_stack_regs(struct pt_regs *regs);
void show_ip(struct pt_regs *regs, const char *loglvl);
void show_iret_regs(struct pt_regs *regs, const char *log_lvl);
void show_opcodes(struct pt_regs *regs, const char *loglvl);
void show_regs_print_info(const char *log_lvl);
void dump_stack_print_info(const char *log_lvl);
void dump_stack_lvl(const char *log_lvl);

enum show_regs_mode { SHOW_REGS_SHORT, SHOW_REGS_USER, SHOW_REGS_ALL };
void __show_regs(struct pt_regs *regs, enum show_regs_mode mode, const char *log_lvl);

unsigned long oops_begin(void);
void oops_end(unsigned long flags, struct pt_regs *regs, int signr);
int __die(const char *str, struct pt_regs *regs, long err);
