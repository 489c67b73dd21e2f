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

/* The cross-call interface is the generic code's when it is built in. */
#if __has_include(<tarvo/smp_call.h>)
#include <tarvo/smp_call.h>
#else
typedef void (*smp_call_func_t)(void *info);
typedef bool (*smp_cond_func_t)(int cpu, void *info);
extern "C" void on_each_cpu(smp_call_func_t func, void *info, int wait);
#endif

extern "C" {
/* The processor limit from "maxcpus=" / "nosmp". */
extern unsigned int setup_max_cpus;

int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait);
/* func(par) in process context on cpu; its result, or -ENXIO. */
int smp_call_on_cpu(unsigned int cpu, int (*func)(void *), void *par, bool phys);
void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait);
void smp_call_function(smp_call_func_t func, void *info, int wait);
int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait);

/* Drains this processor's queue of cross calls (the IPI handlers call it). */
void generic_smp_call_function_single_interrupt(void);
#define generic_smp_call_function_interrupt generic_smp_call_function_single_interrupt

/* The scheduler's side of the reschedule interrupt. */
void scheduler_ipi(void);

void smp_init(void);
}
