/* SPDX-License-Identifier: GPL-2.0 */
/*
 * System-core operations: callbacks that run on one processor with
 * interrupts off, suspend in reverse registration order, resume in order,
 * shutdown in reverse order.
 */
#pragma once
#include <tarvo/list.h>

struct syscore_ops {
	struct list_head node;
	int (*suspend)(void);
	void (*resume)(void);
	void (*shutdown)(void);
};

void register_syscore_ops(struct syscore_ops *ops);
void unregister_syscore_ops(struct syscore_ops *ops);
[[nodiscard]] int syscore_suspend(void);
void syscore_resume(void);
void syscore_shutdown(void);
