/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Bringing processors up and down, the hot-plug lock, SMT control and the
 * mitigation mode chosen at boot.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/cpumask.h>
#include <tarvo/cpuhotplug.h>

struct task_struct;

enum cpuhp_smt_control {
	CPU_SMT_ENABLED,
	CPU_SMT_DISABLED,
	CPU_SMT_FORCE_DISABLED,
	CPU_SMT_NOT_SUPPORTED,
	CPU_SMT_NOT_IMPLEMENTED,
};

enum cpu_mitigations {
	CPU_MITIGATIONS_OFF,
	CPU_MITIGATIONS_AUTO,
	CPU_MITIGATIONS_AUTO_NOSMT,
};

extern "C" {
extern enum cpuhp_smt_control cpu_smt_control;
extern int __boot_cpu_id;

void cpus_read_lock(void);
bool cpus_read_trylock(void);
void cpus_read_unlock(void);
void cpus_write_lock(void);
void cpus_write_unlock(void);
static inline void lockdep_assert_cpus_held(void) {}
void cpu_maps_update_begin(void);
void cpu_maps_update_done(void);
void cpu_hotplug_disable(void);
void cpu_hotplug_enable(void);

[[nodiscard]] int cpu_up(unsigned int cpu, enum cpuhp_state target);
int cpu_down_maps_locked(unsigned int cpu, enum cpuhp_state target);
int add_cpu(unsigned int cpu);
int remove_cpu(unsigned int cpu);
void bringup_nonboot_cpus(unsigned int setup_max_cpus);
void smp_init(void);

/* Called by the processor itself while it starts or dies. */
void notify_cpu_starting(unsigned int cpu);
void cpuhp_online_idle(enum cpuhp_state state);
void cpuhp_report_idle_dead(void);
void boot_cpu_hotplug_init(void);

int freeze_secondary_cpus(int primary);
void thaw_secondary_cpus(void);
void smp_shutdown_nonboot_cpus(unsigned int primary_cpu);

void cpu_smt_disable(bool force);
int cpuhp_smt_disable(enum cpuhp_smt_control ctrlval);
int cpuhp_smt_enable(void);
ssize_t cpuhp_smt_control_show(char *buf, size_t size);
ssize_t cpuhp_smt_control_store(const char *buf, size_t count);
ssize_t cpuhp_smt_active_show(char *buf, size_t size);
void cpu_smt_check_topology(void);
bool cpu_smt_possible(void);
bool cpu_mitigations_off(void);
bool cpu_mitigations_auto_nosmt(void);

/* Re-evaluates what depends on SMT after each up or down. */
void arch_smt_update(void);
}
