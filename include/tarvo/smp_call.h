/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Cross-processor function calls: a call descriptor is queued on the
 * target's lock-less queue and an interrupt is sent only when that queue
 * was empty; the target runs the function from the interrupt with
 * interrupts off. The same queue carries interrupt work and remote wake-ups.
 */
#include <tarvo/types.h>
#include <tarvo/irq_work.h>
#include <tarvo/cpumask.h>

struct cpumask;

/* Flags word of a queue entry. */
#define CSD_FLAG_LOCK 0x01
#define CSD_TYPE_ASYNC 0x00
#define CSD_TYPE_SYNC 0x10
#define CSD_TYPE_IRQ_WORK 0x20
#define CSD_TYPE_TTWU 0x30
#define CSD_FLAG_TYPE_MASK 0xF0

/* Many-call flags. */
#define SCF_WAIT 0x1
#define SCF_RUN_LOCAL 0x2

typedef void (*smp_call_func_t)(void *info);
typedef bool (*smp_cond_func_t)(int cpu, void *info);

struct __call_single_data {
	struct __call_single_node node;
	smp_call_func_t func;
	void *info;
};
typedef struct __call_single_data call_single_data_t __aligned(32);

#define CSD_INIT(_func, _info) { .node = {}, .func = (_func), .info = (_info) }
#define INIT_CSD(_csd, _func, _info) do { *(_csd) = (struct __call_single_data)CSD_INIT(_func, _info); } while (0)

extern "C" {
extern unsigned int setup_max_cpus;

int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait);
int smp_call_function_single_async(int cpu, struct __call_single_data *csd);
void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait);
void smp_call_function(smp_call_func_t func, void *info, int wait);
int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait);
void on_each_cpu_cond_mask(smp_cond_func_t cond_func, smp_call_func_t func, void *info, bool wait,
			   const struct cpumask *mask);
void kick_all_cpus_sync(void);
void wake_up_all_idle_cpus(void);
void generic_smp_call_function_single_interrupt(void);
void flush_smp_call_function_queue(void);
void __smp_call_single_queue(int cpu, struct llist_node *node);
void call_function_init(void);
void setup_nr_cpu_ids(void);
}

static inline void on_each_cpu(smp_call_func_t func, void *info, int wait)
{
	on_each_cpu_cond_mask(nullptr, func, info, wait, cpu_online_mask);
}
static inline void on_each_cpu_mask(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait)
{
	on_each_cpu_cond_mask(nullptr, func, info, wait, mask);
}
static inline void on_each_cpu_cond(smp_cond_func_t cond_func, smp_call_func_t func, void *info, bool wait)
{
	on_each_cpu_cond_mask(cond_func, func, info, wait, cpu_online_mask);
}
