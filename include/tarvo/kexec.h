/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Crash-kernel entry points the panic and oops paths call. No loader exists
 * yet, so no crash kernel is ever loaded and entering one returns at once.
 */
#include <tarvo/types.h>

struct pt_regs;
struct task_struct;

bool kexec_crash_loaded(void);
void __crash_kexec(struct pt_regs *regs);
void crash_kexec(struct pt_regs *regs);
bool kexec_should_crash(struct task_struct *p);
void crash_smp_send_stop(void);
