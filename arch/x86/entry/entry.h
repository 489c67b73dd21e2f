/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct pt_regs;

/* Set by the ring-3 harness while its tests run: the harness's own calls,
 * reached only by harness tasks and only past both numberings. */
extern long (*ring3_syscall_hook)(struct pt_regs *regs, unsigned long nr);
