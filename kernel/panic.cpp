// SPDX-License-Identifier: GPL-2.0
/* Panic, warnings and the taint mask. */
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

int panic_timeout;
int panic_on_oops;
int panic_on_warn;
unsigned int warn_limit;
static atomic_t warn_count;
unsigned long panic_print;
static atomic_t panic_cpu = ATOMIC_INIT(-1);
static unsigned long tainted_mask;
int pause_on_oops;
bool crash_kexec_post_notifiers;
extern int oops_in_progress;
extern bool printk_suppressed;
int debug_locks = 1;
int debug_locks_silent;

core_param(panic, panic_timeout, int, 0644);
core_param(panic_print, panic_print, ulong, 0644);
core_param(pause_on_oops, pause_on_oops, int, 0644);
core_param(panic_on_warn, panic_on_warn, int, 0644);
core_param(crash_kexec_post_notifiers, crash_kexec_post_notifiers, bool, 0644);

struct taint_flag {
	char c_true;
	char c_false;
	bool module;
};

static const struct taint_flag taint_flags[TAINT_FLAGS_COUNT] = {
	{ 'P', 'G', true }, { 'F', ' ', true }, { 'S', ' ', false }, { 'R', ' ', false }, { 'M', ' ', false },
	{ 'B', ' ', false }, { 'U', ' ', false }, { 'D', ' ', false }, { 'A', ' ', false }, { 'W', ' ', false },
	{ 'C', ' ', true }, { 'I', ' ', false }, { 'O', ' ', true }, { 'E', ' ', true }, { 'L', ' ', false },
	{ 'K', ' ', true }, { 'X', ' ', true }, { 'T', ' ', true }, { 'N', ' ', true },
};

extern "C" const char *print_tainted(void)
{
	static char buf[TAINT_FLAGS_COUNT + sizeof("Tainted: ")];
	if (!tainted_mask)
		return "Not tainted";
	char *s = buf + sprintf(buf, "Tainted: ");
	for (int i = 1; i < TAINT_FLAGS_COUNT; i++)
		*s++ = (tainted_mask & (1UL << i)) ? taint_flags[i].c_true : taint_flags[i].c_false;
	*s = 0;
	return buf;
}

extern "C" int test_taint(unsigned flag)
{
	return !!(tainted_mask & (1UL << flag));
}

extern "C" void add_taint(unsigned flag, int lockdep_ok)
{
	if (lockdep_ok == LOCKDEP_NOW_UNRELIABLE && __atomic_exchange_n(&debug_locks, 0, __ATOMIC_SEQ_CST))
		pr_warn("Disabling lock debugging due to kernel taint\n");
	__atomic_fetch_or(&tainted_mask, 1UL << flag, __ATOMIC_SEQ_CST);
}

static void panic_smp_self_stop(void)
{
	for (;;)
		cpu_relax();
}

static void bust_spinlocks(int yes)
{
	if (yes)
		++oops_in_progress;
	else
		--oops_in_progress;
}

extern "C" void panic(const char *fmt, ...)
{
	static char buf[1024];
	va_list args;
	int this_cpu = 0;

	if (panic_on_warn)
		panic_on_warn = 0;
	local_irq_disable();
	preempt_disable();

	int old = -1;
	if (!atomic_try_cmpxchg(&panic_cpu, &old, this_cpu) && old != this_cpu)
		panic_smp_self_stop();

	bust_spinlocks(1);
	va_start(args, fmt);
	int len = vscnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	if (len && buf[len - 1] == '\n')
		buf[len - 1] = '\0';

	pr_emerg("Kernel panic - not syncing: %s\n", buf);
	if (!test_taint(TAINT_DIE) && oops_in_progress <= 1)
		dump_stack();

	if (panic_timeout > 0) {
		pr_emerg("Rebooting in %d seconds..\n", panic_timeout);
		for (long i = 0; i < panic_timeout * 1000L; i += 100)
			mdelay(100);
	}
	if (panic_timeout != 0)
		emergency_restart();

	pr_emerg("---[ end Kernel panic - not syncing: %s ]---\n", buf);
	printk_suppressed = true;
	local_irq_enable();
	for (;;)
		mdelay(100);
}

static void check_panic_on_warn(const char *origin)
{
	if (panic_on_warn)
		panic("%s: panic_on_warn set ...\n", origin);
	unsigned int count = atomic_inc_return(&warn_count);
	if (warn_limit && count >= warn_limit)
		panic("%s: system warned too often (kernel.warn_limit is %d)", origin, warn_limit);
}

extern "C" void __warn_printk(const char *fmt, ...)
{
	va_list args;
	pr_warn("------------[ cut here ]------------\n");
	va_start(args, fmt);
	vprintk(fmt, args);
	va_end(args);
}

extern "C" void __warn(const char *file, int line, void *caller, unsigned taint, struct pt_regs *regs,
		       struct warn_args *args)
{
	if (file)
		pr_warn("WARNING: CPU: %d PID: %d at %s:%d %pS\n", 0, current_pid(), file, line, caller);
	else
		pr_warn("WARNING: CPU: %d PID: %d at %pS\n", 0, current_pid(), caller);
	check_panic_on_warn("kernel");
	dump_stack();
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
