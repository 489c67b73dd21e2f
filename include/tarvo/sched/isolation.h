/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Housekeeping: which processors may do each kind of background work, as
 * narrowed at boot by "isolcpus=" and "nohz_full=". Without either option
 * every processor does every kind.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>

enum hk_type {
	HK_TYPE_TIMER,
	HK_TYPE_RCU,
	HK_TYPE_MISC,
	HK_TYPE_SCHED,
	HK_TYPE_TICK,
	HK_TYPE_DOMAIN,
	HK_TYPE_WQ,
	HK_TYPE_MANAGED_IRQ,
	HK_TYPE_KTHREAD,
	HK_TYPE_MAX
};

#define HK_FLAG_TIMER (1UL << HK_TYPE_TIMER)
#define HK_FLAG_RCU (1UL << HK_TYPE_RCU)
#define HK_FLAG_MISC (1UL << HK_TYPE_MISC)
#define HK_FLAG_SCHED (1UL << HK_TYPE_SCHED)
#define HK_FLAG_TICK (1UL << HK_TYPE_TICK)
#define HK_FLAG_DOMAIN (1UL << HK_TYPE_DOMAIN)
#define HK_FLAG_WQ (1UL << HK_TYPE_WQ)
#define HK_FLAG_MANAGED_IRQ (1UL << HK_TYPE_MANAGED_IRQ)
#define HK_FLAG_KTHREAD (1UL << HK_TYPE_KTHREAD)

struct task_struct;

/* The record the boot options fill in: per restricted type, its housekeepers
 * (a type's mask means something only while its flag is set). */
struct housekeeping {
	cpumask_t cpumasks[HK_TYPE_MAX];
	unsigned long flags;
};

extern "C" {
bool housekeeping_enabled(enum hk_type type);
const struct cpumask *housekeeping_cpumask(enum hk_type type);
bool housekeeping_test_cpu(int cpu, enum hk_type type);
int housekeeping_any_cpu(enum hk_type type);
void housekeeping_affine(struct task_struct *t, enum hk_type type);
void housekeeping_init(void);
/* The option parsers, on any record: 1 handled, 0 not. */
int housekeeping_setup(struct housekeeping *hk, const char *str, unsigned long flags);
int housekeeping_isolcpus_parse(struct housekeeping *hk, const char *str);
}

static inline bool housekeeping_cpu(int cpu, enum hk_type type) { return housekeeping_test_cpu(cpu, type); }
