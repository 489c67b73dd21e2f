/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Multiprocessing: running a function on other processors, and the
 * architecture's operations behind it.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#ifndef TARVO_HOSTED
#include <asm/smp.h>
#endif

/* Cross-processor calls and the processor limit ("maxcpus=" / "nosmp"). */
#include <tarvo/smp_call.h>
#define generic_smp_call_function_interrupt generic_smp_call_function_single_interrupt

/* The scheduler's side of the reschedule interrupt. */
void scheduler_ipi(void);

extern "C" void smp_init(void);
