/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Per-processor threads that follow their processor through hot plug: one
 * thread per processor, created parked before the processor comes up,
 * unparked once it is online and parked again when it goes down. The
 * client gives a test for pending work and a function doing one round.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>

struct task_struct;

struct smp_hotplug_thread {
	struct task_struct **store;	/* per-processor slot (a per-CPU variable) */
	struct list_head list;
	int (*thread_should_run)(unsigned int cpu);
	void (*thread_fn)(unsigned int cpu);
	void (*create)(unsigned int cpu);
	void (*setup)(unsigned int cpu);
	void (*cleanup)(unsigned int cpu, bool online);
	void (*park)(unsigned int cpu);
	void (*unpark)(unsigned int cpu);
	bool selfparking;
	const char *thread_comm;
};

extern "C" {
[[nodiscard]] int smpboot_register_percpu_thread(struct smp_hotplug_thread *plug_thread);
void smpboot_unregister_percpu_thread(struct smp_hotplug_thread *plug_thread);

struct task_struct *idle_thread_get(unsigned int cpu);
void idle_thread_set_boot_cpu(void);
void idle_threads_init(void);

/* Agreeing on the moment a processor dies. */
int cpu_report_state(int cpu);
int cpu_check_up_prepare(int cpu);
void cpu_set_state_online(int cpu);
bool cpu_wait_death(unsigned int cpu, int seconds);
bool cpu_report_death(void);
}

/* Death-report states. */
#define CPU_ONLINE 0x0002
#define CPU_UP_PREPARE 0x0003
#define CPU_DEAD 0x0007
#define CPU_DEAD_FROZEN 0x0008
#define CPU_POST_DEAD 0x0009
#define CPU_BROKEN 0x000B
