// SPDX-License-Identifier: GPL-2.0
/* Panic, warnings, the oops bracket and the taint mask. */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/atomic.h>
#include <tarvo/moduleparam.h>
#include <tarvo/reboot.h>
#include <tarvo/delay.h>
#include <tarvo/sched.h>
#include <tarvo/irqflags.h>
#include <tarvo/percpu.h>
#include <tarvo/console.h>
#include <tarvo/panic.h>
#include <tarvo/kmsg_dump.h>
#include <tarvo/spinlock.h>
#include <tarvo/kstrtox.h>
#include <tarvo/kexec.h>
#include <tarvo/nmi.h>
#include <tarvo/notifier.h>
#include <tarvo/smp.h>
#include <tarvo/mm.h>
#include <tarvo/trace_dump.h>
#include <asm/smp.h>
#include "time/timer_list.h"
#include <asm/traps.h>

int panic_timeout;
int panic_on_oops;
int panic_on_warn;
unsigned int warn_limit;
static atomic_t warn_count;
unsigned long panic_print;
unsigned long panic_on_taint;
bool panic_on_taint_nousertaint;
atomic_t panic_cpu = ATOMIC_INIT(-1);
static unsigned long tainted_mask;
int pause_on_oops;
static int pause_on_oops_flag;
static DEFINE_RAW_SPINLOCK(pause_on_oops_lock);
int sysctl_oops_all_cpu_backtrace;
bool crash_kexec_post_notifiers;
enum reboot_mode panic_reboot_mode = REBOOT_UNDEFINED;
long (*panic_blink)(int state);
ATOMIC_NOTIFIER_HEAD(panic_notifier_list);
int debug_locks = 1;
int debug_locks_silent;

core_param(panic, panic_timeout, int, 0644);
core_param(panic_print, panic_print, ulong, 0644);
core_param(pause_on_oops, pause_on_oops, int, 0644);
core_param(panic_on_warn, panic_on_warn, int, 0644);
core_param(crash_kexec_post_notifiers, crash_kexec_post_notifiers, bool, 0644);

#define PANIC_PRINT_TASK_INFO 0x00000001
#define PANIC_PRINT_MEM_INFO 0x00000002
#define PANIC_PRINT_TIMER_INFO 0x00000004
#define PANIC_PRINT_LOCK_INFO 0x00000008
#define PANIC_PRINT_FTRACE_INFO 0x00000010
#define PANIC_PRINT_ALL_PRINTK_MSG 0x00000020
#define PANIC_PRINT_ALL_CPU_BT 0x00000040

/* "Tainted: " and one letter (or blank) per flag from bit 1 up. */
extern "C" const char *print_tainted(void)
{
	static char buf[TAINT_STRING_LEN];
	return taint_string(buf, __atomic_load_n(&tainted_mask, __ATOMIC_RELAXED));
}

extern "C" int test_taint(unsigned flag)
{
	return !!(__atomic_load_n(&tainted_mask, __ATOMIC_RELAXED) & (1UL << flag));
}

unsigned long get_taint(void)
{
	return __atomic_load_n(&tainted_mask, __ATOMIC_RELAXED);
}

extern "C" void add_taint(unsigned flag, int lockdep_ok)
{
	if (lockdep_ok == LOCKDEP_NOW_UNRELIABLE && __debug_locks_off())
		pr_warn("Disabling lock debugging due to kernel taint\n");
	__atomic_fetch_or(&tainted_mask, 1UL << flag, __ATOMIC_SEQ_CST);
	if (tainted_mask & panic_on_taint) {
		panic_on_taint = 0;
		panic("panic_on_taint set ...");
	}
}

int __debug_locks_off(void)
{
	return __atomic_exchange_n(&debug_locks, 0, __ATOMIC_SEQ_CST);
}

int debug_locks_off(void)
{
	if (debug_locks && __debug_locks_off()) {
		if (!debug_locks_silent) {
			console_verbose();
			return 1;
		}
	}
	return 0;
}

void __noreturn panic_smp_self_stop(void)
{
	for (;;)
		cpu_relax();
}

void bust_spinlocks(int yes)
{
	if (yes) {
		++oops_in_progress;
	} else {
		console_unblank();
		if (--oops_in_progress == 0)
			wake_up_klogd();
	}
}

static long no_blink(int state)
{
	return 0;
}

static void panic_print_sys_info(bool console_flush)
{
	if (console_flush) {
		if (panic_print & PANIC_PRINT_ALL_PRINTK_MSG)
			console_flush_on_panic(CONSOLE_REPLAY_ALL);
		return;
	}
	if (panic_print & PANIC_PRINT_TASK_INFO)
		show_state_filter(0);
	if (panic_print & PANIC_PRINT_MEM_INFO)
		show_mem();
	if (panic_print & PANIC_PRINT_TIMER_INFO)
		sysrq_timer_list_show();
	/* Bit 3 has nothing to print: no lock records are kept. */
	if (panic_print & PANIC_PRINT_FTRACE_INFO)
		ftrace_dump(DUMP_ALL);
}

static void panic_other_cpus_backtrace(void)
{
	if (panic_print & PANIC_PRINT_ALL_CPU_BT)
		trigger_all_cpu_backtrace();
}

extern "C" void panic(const char *fmt, ...)
{
	static char buf[1024];
	va_list args;
	long i, i_next = 0, len;
	int state = 0;
	int old_cpu, this_cpu;

	if (panic_on_warn)
		panic_on_warn = 0;

	local_irq_disable();
	preempt_disable();

	this_cpu = raw_smp_processor_id();
	old_cpu = -1;
	if (!atomic_try_cmpxchg(&panic_cpu, &old_cpu, this_cpu) && old_cpu != this_cpu)
		panic_smp_self_stop();

	console_verbose();
	bust_spinlocks(1);
	va_start(args, fmt);
	len = vscnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	if (len && buf[len - 1] == '\n')
		buf[len - 1] = '\0';

	pr_emerg("Kernel panic - not syncing: %s\n", buf);
	if (!test_taint(TAINT_DIE) && oops_in_progress <= 1)
		dump_stack();

	if (!crash_kexec_post_notifiers) {
		__crash_kexec(nullptr);
		panic_other_cpus_backtrace();
		smp_send_stop();
	} else {
		panic_other_cpus_backtrace();
		crash_smp_send_stop();
	}
	atomic_notifier_call_chain(&panic_notifier_list, 0, buf);
	panic_print_sys_info(false);
	kmsg_dump(KMSG_DUMP_PANIC);
	if (crash_kexec_post_notifiers)
		__crash_kexec(nullptr);

	console_unblank();
	debug_locks_off();
	console_flush_on_panic(CONSOLE_FLUSH_PENDING);
	panic_print_sys_info(true);

	if (!panic_blink)
		panic_blink = no_blink;

	if (panic_timeout > 0) {
		pr_emerg("Rebooting in %d seconds..\n", panic_timeout);
		for (i = 0; i < panic_timeout * 1000; i += 100) {
			touch_nmi_watchdog();
			if (i >= i_next) {
				i += panic_blink(state ^= 1);
				i_next = i + 3600 / 18;
			}
			mdelay(100);
		}
	}
	if (panic_timeout != 0) {
		if (panic_reboot_mode != REBOOT_UNDEFINED)
			reboot_mode = panic_reboot_mode;
		emergency_restart();
	}

	pr_emerg("---[ end Kernel panic - not syncing: %s ]---\n", buf);
	suppress_printk = 1;
	console_flush_on_panic(CONSOLE_FLUSH_PENDING);
	local_irq_enable();
	for (i = 0;; i += 100) {
		touch_softlockup_watchdog();
		if (i >= i_next) {
			i += panic_blink(state ^= 1);
			i_next = i + 3600 / 18;
		}
		mdelay(100);
	}
}

void nmi_panic(struct pt_regs *regs, const char *msg)
{
	int old_cpu = -1, cpu = raw_smp_processor_id();

	if (atomic_try_cmpxchg(&panic_cpu, &old_cpu, cpu))
		panic("%s", msg);
	else if (old_cpu != cpu)
		nmi_panic_self_stop(regs);
}

void check_panic_on_warn(const char *origin)
{
	unsigned int limit;

	if (panic_on_warn)
		panic("%s: panic_on_warn set ...\n", origin);
	limit = READ_ONCE(warn_limit);
	if (atomic_inc_return(&warn_count) >= (int)limit && limit)
		panic("%s: system warned too often (kernel.warn_limit is %d)", origin, limit);
}

int warn_count_get(void)
{
	return atomic_read(&warn_count);
}

/* Lets one CPU print its oops while the others wait pause_on_oops seconds. */
static void do_oops_enter_exit(void)
{
	unsigned long flags;
	static int spin_counter;

	if (!pause_on_oops)
		return;
	raw_spin_lock_irqsave(&pause_on_oops_lock, flags);
	if (pause_on_oops_flag == 0) {
		pause_on_oops_flag = 1;
	} else {
		if (!spin_counter) {
			spin_counter = pause_on_oops;
			do {
				raw_spin_unlock(&pause_on_oops_lock);
				mdelay(1000);
				raw_spin_lock(&pause_on_oops_lock);
			} while (--spin_counter);
			pause_on_oops_flag = 0;
		} else {
			while (spin_counter) {
				raw_spin_unlock(&pause_on_oops_lock);
				mdelay(1);
				raw_spin_lock(&pause_on_oops_lock);
			}
		}
	}
	raw_spin_unlock_irqrestore(&pause_on_oops_lock, flags);
}

bool oops_may_print(void)
{
	return pause_on_oops_flag == 0;
}

void oops_enter(void)
{
	debug_locks_off();
	do_oops_enter_exit();
}

void oops_exit(void)
{
	do_oops_enter_exit();
	pr_warn("---[ end trace %016llx ]---\n", 0ULL);
	kmsg_dump(KMSG_DUMP_OOPS);
}

extern "C" void __warn_printk(const char *fmt, ...)
{
	va_list args;

	preempt_disable();
	pr_warn("------------[ cut here ]------------\n");
	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
	preempt_enable();
}

extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, struct pt_regs *regs,
		       struct warn_args *args)
{
	if (file)
		pr_warn("WARNING: CPU: %d PID: %d at %s:%d %pS\n", raw_smp_processor_id(), current_pid(), file, line,
			caller);
	else
		pr_warn("WARNING: CPU: %d PID: %d at %pS\n", raw_smp_processor_id(), current_pid(), caller);

	if (regs) {
		show_regs(regs);
		check_panic_on_warn("kernel");
	} else {
		check_panic_on_warn("kernel");
		dump_stack();
	}
	pr_warn("---[ end trace %016llx ]---\n", 0ULL);
	add_taint(taint, LOCKDEP_STILL_OK);
}

extern "C" void __bug_fail(const char *file, int line, const char *cond)
{
	pr_crit("kernel BUG at %s:%d!\n", file, line);
	if (cond)
		pr_crit("BUG_ON(%s)\n", cond);
	add_taint(TAINT_DIE, LOCKDEP_NOW_UNRELIABLE);
	panic("Fatal exception");
}

extern "C" void __stack_chk_fail(void)
{
	panic("stack-protector: Kernel stack is corrupted in: %pB", __builtin_return_address(0));
}

static int __init oops_setup(char *s)
{
	if (!s)
		return -EINVAL;
	if (!strcmp(s, "panic"))
		panic_on_oops = 1;
	return 0;
}
early_param("oops", oops_setup);

static int __init panic_on_taint_setup(char *s)
{
	char *taint_str;

	if (!s)
		return -EINVAL;
	taint_str = strsep(&s, ",");
	if (kstrtoul(taint_str, 16, &panic_on_taint))
		return -EINVAL;
	panic_on_taint &= (1UL << TAINT_FLAGS_COUNT) - 1;
	if (!panic_on_taint)
		return -EINVAL;
	if (s && !strcmp(s, "nousertaint"))
		panic_on_taint_nousertaint = true;
	pr_info("panic_on_taint: bitmask=0x%lx nousertaint_mode=%sabled\n", panic_on_taint,
		panic_on_taint_nousertaint ? "en" : "dis");
	return 0;
}
early_param("panic_on_taint", panic_on_taint_setup);
