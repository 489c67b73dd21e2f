/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor sets: what the scheduler asks of them. Without a configured
 * hierarchy the whole machine is one partition.
 */
void cpuset_update_active_cpus(void);
void rebuild_sched_domains(void);
struct task_struct;
struct cpumask;
/* The processors p's set allows. */
void cpuset_cpus_allowed(struct task_struct *p, struct cpumask *mask);
