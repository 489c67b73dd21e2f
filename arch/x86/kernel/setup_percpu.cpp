// SPDX-License-Identifier: GPL-2.0
/* Processor numbers and the boot processor's state before its per-CPU unit
 * exists; the areas themselves are built by setup_per_cpu_areas()
 * (mm/percpu.cpp). */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>

unsigned int nr_cpu_ids = 1;
unsigned int __preempt_count;
