/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The x86 side of multiprocessing: the operation table the generic code
 * calls, the start-up hand-shake masks and the per-CPU topology maps.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>
#include <tarvo/percpu.h>
#include <tarvo/atomic.h>

struct task_struct;

struct smp_ops {
	void (*smp_prepare_boot_cpu)(void);
	void (*smp_prepare_cpus)(unsigned int max_cpus);
	void (*smp_cpus_done)(unsigned int max_cpus);
	void (*stop_other_cpus)(int wait);
	void (*crash_stop_other_cpus)(void);
	void (*smp_send_reschedule)(int cpu);
	int (*cpu_up)(unsigned int cpu, struct task_struct *tidle);
	int (*cpu_disable)(void);
	void (*cpu_die)(unsigned int cpu);
	void (*play_dead)(void);
	void (*send_call_func_ipi)(const struct cpumask *mask);
	void (*send_call_func_single_ipi)(int cpu);
};
extern struct smp_ops smp_ops;

/* Start-up hand-shake between the boot processor and a starting one. */
extern struct cpumask cpu_callin_mask;
extern struct cpumask cpu_callout_mask;
extern struct cpumask cpu_initialized_mask;
extern struct cpumask cpu_sibling_setup_mask;

/* Topology of every processor, filled when it starts. */
struct cpu_topology_info {
	u32 apicid;
	u16 phys_proc_id;
	u16 logical_proc_id;
	u16 cpu_core_id;
	u16 cpu_die_id;
	u16 logical_die_id;
	u16 cpu_llc_id;		/* 0xffff: not known */
	u16 cpu_l2c_id;
	u8 cu_id;		/* 0xff: none */
	u16 booted_cores;
	u16 x86_max_cores;
	bool smt_active;
	bool initialized;
	unsigned int cpu_index;
	unsigned long loops_per_jiffy;
};
DECLARE_PER_CPU(struct cpu_topology_info, cpu_topo);
#define cpu_data(cpu) per_cpu(cpu_topo, cpu)

DECLARE_PER_CPU(struct cpumask, cpu_sibling_map);
DECLARE_PER_CPU(struct cpumask, cpu_core_map);
DECLARE_PER_CPU(struct cpumask, cpu_die_map);
DECLARE_PER_CPU(struct cpumask, cpu_llc_shared_map);
DECLARE_PER_CPU(struct cpumask, cpu_l2c_shared_map);

#define topology_sibling_cpumask(cpu) (&per_cpu(cpu_sibling_map, cpu))
#define topology_core_cpumask(cpu) (&per_cpu(cpu_core_map, cpu))
#define topology_die_cpumask(cpu) (&per_cpu(cpu_die_map, cpu))
#define topology_physical_package_id(cpu) (cpu_data(cpu).phys_proc_id)
#define topology_core_id(cpu) (cpu_data(cpu).cpu_core_id)

extern unsigned int smp_num_siblings;
extern unsigned int __max_smt_threads;
extern unsigned int __max_logical_packages;
extern unsigned int init_udelay;
extern int setup_possible_cpus;
extern unsigned int total_cpus;
extern atomic_t stopping_cpu;
extern struct cpumask cpus_stop_mask;
extern bool smp_no_nmi_ipi;

void prefill_possible_map(void);
void native_smp_prepare_boot_cpu(void);
void native_smp_prepare_cpus(unsigned int max_cpus);
void native_smp_cpus_done(unsigned int max_cpus);
int native_cpu_up(unsigned int cpu, struct task_struct *tidle);
int native_cpu_disable(void);
void native_cpu_die(unsigned int cpu);
void native_play_dead(void);
void native_stop_other_cpus(int wait);
void set_cpu_sibling_map(int cpu);
void cpu_disable_common(void);
int common_cpu_up(unsigned int cpu, struct task_struct *tidle);
int common_cpu_die(unsigned int cpu);
void play_dead_common(void);
void __noreturn hlt_play_dead(void);
void __noreturn stop_this_cpu(void *dummy);
int topology_phys_to_logical_pkg(unsigned int pkg);
int topology_phys_to_logical_die(unsigned int die, unsigned int cpu);
int arch_update_cpu_topology(void);
int wakeup_secondary_cpu_via_init(u32 phys_apicid, unsigned long start_eip);

/* The table's thin wrappers, called by the generic processor code. */
extern "C" {
void smp_prepare_boot_cpu(void);
void smp_prepare_cpus(unsigned int max_cpus);
void smp_cpus_done(unsigned int max_cpus);
int __cpu_up(unsigned int cpu, struct task_struct *tidle);
int __cpu_disable(void);
void __cpu_die(unsigned int cpu);
void play_dead(void);
void smp_send_reschedule(int cpu);
void arch_send_call_function_single_ipi(int cpu);
void arch_send_call_function_ipi_mask(const struct cpumask *mask);
void stop_other_cpus(void);
void smp_send_stop(void);
bool topology_is_primary_thread(unsigned int cpu);
bool topology_smt_supported(void);
void arch_disable_smp_support(void);
}
