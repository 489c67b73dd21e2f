// SPDX-License-Identifier: GPL-2.0
/* Per-CPU data of the boot processor. One processor runs until the others
 * are brought up, so its area is static. */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>

/* GS points here: the stack-protector canary sits at offset 40. */
struct fixed_percpu_data {
	char gs_base[40];
	unsigned long stack_canary;
};

extern "C" {
__aligned(64) struct fixed_percpu_data fixed_percpu_data;
}

unsigned int nr_cpu_ids = 1;
unsigned int __preempt_count;
