/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-CPU data, at its least: one processor runs, so every per-CPU variable
 * has one instance. The accessors keep the names the real areas will use.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/gfp.h>

#define NR_CPUS 64
#define DEFINE_PER_CPU(type, name) __typeof__(type) name
#define DECLARE_PER_CPU(type, name) extern __typeof__(type) name
#define per_cpu(var, cpu) (*((void)(cpu), &(var)))
#define per_cpu_ptr(ptr, cpu) ((void)(cpu), (ptr))
#define this_cpu_ptr(ptr) (ptr)
#define raw_cpu_ptr(ptr) (ptr)
#define this_cpu_read(var) (var)
#define this_cpu_write(var, val) ((var) = (val))
#define this_cpu_add(var, val) ((var) += (val))
#define this_cpu_inc(var) ((var)++)
#define this_cpu_dec(var) ((var)--)
#define __this_cpu_read this_cpu_read
#define __this_cpu_write this_cpu_write
#define __this_cpu_add this_cpu_add
#define __this_cpu_inc this_cpu_inc
#define get_cpu_var(var) (var)
#define put_cpu_var(var) do { } while (0)

static inline int smp_processor_id(void) { return 0; }
static inline int raw_smp_processor_id(void) { return 0; }
static inline int get_cpu(void) { return 0; }
static inline void put_cpu(void) { }
/*
 * The preemption count: how deep the running code is in sections that must
 * not be preempted. Bit 31 is the reschedule-needed flag, kept inverted
 * elsewhere; here it is simply left out of the count. One processor, so one
 * count until per-CPU areas exist.
 */
#define PREEMPT_NEED_RESCHED 0x80000000u
extern "C" unsigned int __preempt_count;
static inline int preempt_count(void) { return (int)(READ_ONCE(__preempt_count) & ~PREEMPT_NEED_RESCHED); }
static inline void preempt_count_set(int pc)
{
	unsigned int old = READ_ONCE(__preempt_count);
	WRITE_ONCE(__preempt_count, (old & PREEMPT_NEED_RESCHED) | ((unsigned int)pc & ~PREEMPT_NEED_RESCHED));
}
static inline void preempt_disable(void)
{
	__preempt_count++;
	barrier();
}
static inline void preempt_enable(void)
{
	barrier();
	__preempt_count--;
}

extern unsigned int nr_cpu_ids;

/* Dynamically allocated per-CPU memory: one copy while there is one CPU. */
extern "C" void *__alloc_percpu(size_t size, size_t align);
extern "C" void *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
extern "C" void free_percpu(void *ptr);
#define alloc_percpu(type) ((type *)__alloc_percpu(sizeof(type), __alignof__(type)))
#define alloc_percpu_gfp(type, gfp) ((type *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), gfp))
