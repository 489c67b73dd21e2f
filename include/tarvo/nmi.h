/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The lockup detectors: the soft-lockup timer per CPU, the hard-lockup
 * check from a non-maskable interrupt, and their common control.
 */
#include <tarvo/types.h>

struct pt_regs;

extern "C" {
extern int watchdog_user_enabled;
extern int nmi_watchdog_user_enabled;
extern int soft_watchdog_user_enabled;
extern int watchdog_thresh;
extern unsigned long watchdog_enabled;
extern int nmi_watchdog_available;
extern int softlockup_panic;
extern int hardlockup_panic;
extern int sysctl_softlockup_all_cpu_backtrace;
extern int sysctl_hardlockup_all_cpu_backtrace;

#define NMI_WATCHDOG_ENABLED_BIT 0
#define SOFT_WATCHDOG_ENABLED_BIT 1
#define NMI_WATCHDOG_ENABLED (1UL << NMI_WATCHDOG_ENABLED_BIT)
#define SOFT_WATCHDOG_ENABLED (1UL << SOFT_WATCHDOG_ENABLED_BIT)

void touch_softlockup_watchdog_sched(void);
void touch_softlockup_watchdog(void);
void touch_softlockup_watchdog_sync(void);
void touch_all_softlockup_watchdogs(void);
bool is_hardlockup(void);
void arch_touch_nmi_watchdog(void);

void lockup_detector_init(void);
int lockup_detector_online_cpu(unsigned int cpu);
int lockup_detector_offline_cpu(unsigned int cpu);
void lockup_detector_reconfigure(void);
void lockup_detector_cleanup(void);
void lockup_detector_soft_poweroff(void);
void hardlockup_detector_disable(void);

/* The hard-lockup detector's counter backend. */
void watchdog_update_hrtimer_threshold(u64 period);
int hardlockup_detector_perf_init(void);
void hardlockup_detector_perf_enable(void);
void hardlockup_detector_perf_disable(void);
void hardlockup_detector_perf_cleanup(void);
void hardlockup_detector_perf_stop(void);
void hardlockup_detector_perf_restart(void);

void reset_hung_task_detector(void);
}

/* Both detectors are told this CPU is alive. */
static inline void touch_nmi_watchdog(void)
{
	arch_touch_nmi_watchdog();
	touch_softlockup_watchdog();
}
