// SPDX-License-Identifier: GPL-2.0
/*
 * STAND-IN, to be replaced: the architecture's re-evaluation of what
 * depends on SMT after each up or down. Weak, so that the real one takes
 * over when the processor-support code provides it.
 */
#include <tarvo/kernel.h>
#include <tarvo/cpu.h>

extern "C" __weak void arch_smt_update(void) {}
