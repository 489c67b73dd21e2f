/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/atomic.h>

struct pt_regs;
struct atomic_notifier_head;

extern int panic_timeout;
extern int panic_on_oops;
extern int panic_on_warn;
extern unsigned int warn_limit;
extern unsigned long panic_print;
extern unsigned long panic_on_taint;
extern bool panic_on_taint_nousertaint;
extern atomic_t panic_cpu;
extern int pause_on_oops;
extern int sysctl_oops_all_cpu_backtrace;
extern bool crash_kexec_post_notifiers;
extern long (*panic_blink)(int state);
extern int debug_locks;
extern int debug_locks_silent;
/* Called with action 0 and the message once the other processors stopped. */
extern struct atomic_notifier_head panic_notifier_list;

void nmi_panic(struct pt_regs *regs, const char *msg);
__noreturn void panic_smp_self_stop(void);
void nmi_panic_self_stop(struct pt_regs *regs);
void check_panic_on_warn(const char *origin);
int warn_count_get(void);
void oops_enter(void);
void oops_exit(void);
bool oops_may_print(void);
void bust_spinlocks(int yes);
int debug_locks_off(void);
int __debug_locks_off(void);
unsigned long get_taint(void);

/* One record per taint flag, by bit number. */
struct taint_flag {
	char c_true;
	char c_false;
	bool module;
};
extern const struct taint_flag taint_flags[];
/* The text of a taint mask, in buf (TAINT_STRING_LEN bytes) or constant. */
#define TAINT_STRING_LEN 32
const char *taint_string(char *buf, unsigned long mask);

static inline bool panic_in_progress(void)
{
	return atomic_read(&panic_cpu) != -1;
}
