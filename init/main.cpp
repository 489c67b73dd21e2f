// SPDX-License-Identifier: GPL-2.0
/*
 * Start-up: the fixed order in which the subsystems come to life, the
 * command-line passes, and process 1 up to the execution of the first
 * program.
 */
#include <asm/mem_encrypt.h>
#include <tarvo/buildid.h>
#include <tarvo/bootconfig.h>
#include <tarvo/delay.h>
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/profile.h>
#include <tarvo/mm.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/moduleparam.h>
#include <tarvo/memblock.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <tarvo/console.h>
#include <tarvo/utsname.h>
#include <tarvo/binfmts.h>
#include <tarvo/ktest.h>
#include <tarvo/cpu.h>
#include <tarvo/smp_call.h>
#include <tarvo/ktime.h>
#include <tarvo/kstrtox.h>
#include <tarvo/irqflags.h>
#include <tarvo/percpu.h>
#include <tarvo/vmalloc.h>
#include <tarvo/softirq.h>
#include <asm/setup.h>
#include <asm/pgtable.h>

extern "C" void pti_init(void);
/* Test-only probes of the protected image (mm/memory_probes.cpp). */
void mm_probe_protected(void);
#include <asm/traps.h>
#include <asm/irq.h>
#include <asm/extable.h>
#include <asm/page.h>
#include <tarvo/smp.h>
#include <tarvo/nmi.h>

#define MAX_INIT_ARGS 32
#define MAX_INIT_ENVS 32
#define CPUHP_ONLINE 237
#define SMP_CACHE_BYTES 64

extern "C" {
void rcu_init(void);
void rcu_scheduler_starting(void);
void rcu_init_nohz(void);
void rcu_end_inkernel_boot(void);
void tsc_early_init(void);
void time_init(void);
void tick_init(void);
void init_timers(void);
void hrtimers_init(void);
void timekeeping_init(void);
int do_one_initcall(initcall_t fn);
}

enum system_states system_state;
bool early_boot_irqs_disabled;
char *saved_command_line;
unsigned int saved_command_line_len;
static char *static_command_line;
static char *execute_command;
static char *ramdisk_execute_command = (char *)"/init";
static const char *argv_init[MAX_INIT_ARGS + 2] = { "init", nullptr };
const char *envp_init[MAX_INIT_ENVS + 2] = { "HOME=/", "TERM=tarvo", nullptr };
static const char *panic_later, *panic_param;
unsigned int reset_devices;
bool rodata_enabled = true;
void (*late_time_init)(void);
static DECLARE_COMPLETION(kthreadd_done);

bool initcall_debug;
core_param(initcall_debug, initcall_debug, bool, 0644);
static ktime_t initcall_calltime;

/* ---- Options of the start-up code ---- */

static int __init set_debug_rodata(char *str)
{
	if (str && !strcmp(str, "on"))
		rodata_enabled = true;
	else if (str && !strcmp(str, "off"))
		rodata_enabled = false;
	else
		pr_warn("Invalid option string for rodata: '%s'\n", str ? str : "");
	return 0;
}
early_param("rodata", set_debug_rodata);

static LIST_HEAD(blacklisted_initcalls);

struct blacklist_entry {
	struct list_head next;
	char *buf;
};

static int __init initcall_blacklist(char *str)
{
	char *str_entry;
	do {
		str_entry = strsep(&str, ",");
		if (str_entry) {
			pr_debug_default_on("blacklisting initcall %s\n", str_entry);
			auto *entry = (struct blacklist_entry *)memblock_alloc(sizeof(struct blacklist_entry), SMP_CACHE_BYTES);
			if (!entry)
				panic("%s: Failed to allocate %zu bytes\n", __func__, sizeof(struct blacklist_entry));
			entry->buf = (char *)memblock_alloc(strlen(str_entry) + 1, SMP_CACHE_BYTES);
			if (!entry->buf)
				panic("%s: Failed to allocate %zu bytes\n", __func__, strlen(str_entry) + 1);
			strcpy(entry->buf, str_entry);
			list_add(&entry->next, &blacklisted_initcalls);
		}
	} while (str_entry);
	return 1;
}
__setup("initcall_blacklist=", initcall_blacklist);

static bool initcall_blacklisted(initcall_t fn)
{
	struct blacklist_entry *entry;
	char fn_name[KSYM_SYMBOL_LEN];

	if (list_empty(&blacklisted_initcalls))
		return false;
	sprint_symbol_no_offset(fn_name, (unsigned long)fn);
	/* Drop a module suffix: the name ends at the first blank. */
	if (char *blank = strchr(fn_name, ' '))
		*blank = '\0';
	list_for_each_entry(entry, &blacklisted_initcalls, next) {
		if (!strcmp(fn_name, entry->buf)) {
			pr_debug_default_on("initcall %s blacklisted\n", fn_name);
			return true;
		}
	}
	return false;
}

static int __init rdinit_setup(char *str)
{
	ramdisk_execute_command = str;
	for (int i = 1; i < MAX_INIT_ARGS; i++)
		argv_init[i] = nullptr;
	return 1;
}
__setup("rdinit=", rdinit_setup);

static int __init init_setup(char *str)
{
	execute_command = str;
	for (int i = 1; i < MAX_INIT_ARGS; i++)
		argv_init[i] = nullptr;
	return 1;
}
__setup("init=", init_setup);

static int __init warn_bootconfig(char *str)
{
	pr_warn("WARNING: 'bootconfig' found on the kernel command line but CONFIG_BOOT_CONFIG is not set.\n");
	return 0;
}
early_param("bootconfig", warn_bootconfig);

static int __init loglevel(char *str)
{
	int newlevel;
	if (get_option(&str, &newlevel)) {
		console_loglevel = newlevel;
		return 0;
	}
	return -EINVAL;
}
early_param("loglevel", loglevel);

static int __init quiet_kernel(char *str)
{
	console_loglevel = 4;
	return 0;
}
early_param("quiet", quiet_kernel);

static int __init debug_kernel(char *str)
{
	console_loglevel = 10;
	return 0;
}
early_param("debug", debug_kernel);

static int __init set_reset_devices(char *str)
{
	reset_devices = 1;
	return 1;
}
__setup("reset_devices", set_reset_devices);

static int __init early_hostname(char *arg)
{
	/* Without a value there is nothing to set. */
	if (!arg)
		return -EINVAL;
	size_t bufsize = sizeof(init_uts_ns.name.nodename);
	size_t arglen = strlcpy(init_uts_ns.name.nodename, arg, bufsize);
	if (arglen >= bufsize)
		pr_warn("hostname parameter exceeds %zd characters and will be truncated", bufsize - 1);
	return 0;
}
early_param("hostname", early_hostname);

/* ---- The command-line passes ---- */

static bool __init obsolete_checksetup(char *line)
{
	bool had_early_param = false;
	for (const struct obs_kernel_param *p = __setup_start; p < __setup_end; p++) {
		int n = (int)strlen(p->str);
		if (!parameqn(line, p->str, n))
			continue;
		if (p->early) {
			/* The early pass saw it already. */
			if (line[n] == '\0' || line[n] == '=')
				had_early_param = true;
		} else if (!p->setup_func) {
			pr_warn("Parameter %s is obsolete, ignored\n", p->str);
			return true;
		} else if (p->setup_func(line + n)) {
			return true;
		}
	}
	return had_early_param;
}

/* Undo the parser's cut so that param reads as name=value again. */
static void __init repair_env_string(char *param, char *val)
{
	if (!val)
		return;
	if (val == param + strlen(param) + 1) {
		val[-1] = '=';
	} else if (val == param + strlen(param) + 2) {
		val[-2] = '=';
		memmove(val - 1, val, strlen(val) + 1);
	} else {
		BUG();
	}
}

static int __init set_init_arg(char *param, char *val, const char *unused, void *arg)
{
	unsigned int i;
	if (panic_later)
		return 0;
	repair_env_string(param, val);
	for (i = 0; argv_init[i]; i++) {
		if (i == MAX_INIT_ARGS) {
			panic_later = "init";
			panic_param = param;
			return 0;
		}
	}
	argv_init[i] = param;
	return 0;
}

static int __init unknown_bootoption(char *param, char *val, const char *unused, void *arg)
{
	size_t len = strlen(param);

	repair_env_string(param, val);
	if (!strncmp(param, "BOOT_IMAGE=", 11) || !strncmp(param, "kexec", 5))
		return 0;
	if (obsolete_checksetup(param))
		return 0;
	/* A parameter of a module that is not built in. */
	if (strnchr(param, len, '.'))
		return 0;
	if (panic_later)
		return 0;

	if (val) {
		unsigned int i;
		for (i = 0; envp_init[i]; i++) {
			if (i == MAX_INIT_ENVS) {
				panic_later = "env";
				panic_param = param;
				return 0;
			}
			if (!strncmp(param, envp_init[i], len + 1))
				break;
		}
		envp_init[i] = param;
	} else {
		unsigned int i;
		for (i = 0; argv_init[i]; i++) {
			if (i == MAX_INIT_ARGS) {
				panic_later = "init";
				panic_param = param;
				return 0;
			}
		}
		argv_init[i] = param;
	}
	return 0;
}

static int __init do_early_param(char *param, char *val, const char *unused, void *arg)
{
	for (const struct obs_kernel_param *p = __setup_start; p < __setup_end; p++) {
		if ((p->early && parameq(param, p->str)) || (strcmp(param, "console") == 0 && strcmp(p->str, "earlycon") == 0)) {
			if (p->setup_func(val) != 0)
				pr_warn("Malformed early option '%s'\n", param);
		}
	}
	return 0;
}

extern "C" void __init parse_early_options(char *cmdline)
{
	parse_args("early options", cmdline, nullptr, 0, 0, 0, nullptr, do_early_param);
}

extern "C" void __init parse_early_param(void)
{
	static int done __initdata;
	static char tmp_cmdline[COMMAND_LINE_SIZE] __initdata;
	if (done)
		return;
	strscpy(tmp_cmdline, boot_command_line, COMMAND_LINE_SIZE);
	parse_early_options(tmp_cmdline);
	done = 1;
}

static void __init print_unknown_bootoptions(void)
{
	char *unknown_options, *end;
	const char *const *p;
	size_t len;

	if (panic_later || (!argv_init[1] && !envp_init[2]))
		return;
	len = 1;
	for (p = &argv_init[1]; *p; p++)
		len += strlen(*p) + 1;
	for (p = &envp_init[2]; *p; p++)
		len += strlen(*p) + 1;
	unknown_options = (char *)memblock_alloc(len, SMP_CACHE_BYTES);
	if (!unknown_options) {
		pr_err("%s: Failed to allocate %zu bytes\n", __func__, len);
		return;
	}
	end = unknown_options;
	for (p = &argv_init[1]; *p; p++)
		end += sprintf(end, " %s", *p);
	for (p = &envp_init[2]; *p; p++)
		end += sprintf(end, " %s", *p);
	pr_notice("Unknown kernel command line parameters \"%s\", will be passed to user space.\n",
		  &unknown_options[1]);
	memblock_free(unknown_options, len);
}

static void __init setup_command_line(char *command_line)
{
	size_t len = strlen(boot_command_line) + 1;
	saved_command_line = (char *)memblock_alloc(len, SMP_CACHE_BYTES);
	if (!saved_command_line)
		panic("%s: Failed to allocate %zu bytes\n", __func__, len);
	len = strlen(command_line) + 1;
	static_command_line = (char *)memblock_alloc(len, SMP_CACHE_BYTES);
	if (!static_command_line)
		panic("%s: Failed to allocate %zu bytes\n", __func__, len);
	strcpy(saved_command_line, boot_command_line);
	strcpy(static_command_line, command_line);
	saved_command_line_len = strlen(saved_command_line);
}

/* Cut a trailing boot configuration off the initial RAM disk. */
static void __init setup_boot_config(void)
{
	struct bootconfig_trailer bc;

	if (!initrd_end)
		return;
	switch (bootconfig_find_trailer((const void *)initrd_start, initrd_end - initrd_start, &bc)) {
	case BOOTCONFIG_NONE:
		break;
	case BOOTCONFIG_TOO_BIG:
		pr_err("bootconfig size %d is greater than initrd size %ld\n", bc.size,
		       (long)(initrd_end - initrd_start));
		break;
	case BOOTCONFIG_BAD_SUM:
		pr_err("bootconfig checksum failed\n");
		break;
	case BOOTCONFIG_FOUND:
		initrd_end = initrd_start + bc.data_offset;
		break;
	}
}

/* ---- Initcalls ---- */

initcall_t initcall_probe_for_level(int level);

static const char *initcall_level_names[] __initdata = {
	"pure", "core", "postcore", "arch", "subsys", "fs", "device", "late",
};

static initcall_entry_t *initcall_levels[] __initdata = {
	__initcall0_start, __initcall1_start, __initcall2_start, __initcall3_start, __initcall4_start,
	__initcall5_start, __initcall6_start, __initcall7_start, __initcall_end,
};

/* The two timing probes; they hang on the initcall trace points. */
static void trace_initcall_start_cb(void *data, initcall_t fn)
{
	ktime_t *calltime = (ktime_t *)data;
	printk(KERN_DEBUG "calling  %pS @ %i\n", fn, current_pid());
	*calltime = ktime_get();
}

static void trace_initcall_finish_cb(void *data, initcall_t fn, int ret)
{
	ktime_t rettime = ktime_get(), *calltime = (ktime_t *)data;
	printk(KERN_DEBUG "initcall %pS returned %d after %lld usecs\n", fn, ret,
	       (long long)ktime_to_us(ktime_sub(rettime, *calltime)));
}

static bool initcall_probes_registered;

static void initcall_debug_enable(void)
{
	initcall_probes_registered = true;
}

static void trace_initcall_start(initcall_t fn)
{
	if (initcall_probes_registered)
		trace_initcall_start_cb(&initcall_calltime, fn);
}

static void trace_initcall_finish(initcall_t fn, int ret)
{
	if (initcall_probes_registered)
		trace_initcall_finish_cb(&initcall_calltime, fn, ret);
}

static void trace_initcall_level(const char *level)
{
	(void)level;
}

extern "C" int do_one_initcall(initcall_t fn)
{
	char msgbuf[64];
	int ret;

	int count = preempt_count();

	if (initcall_blacklisted(fn))
		return -EPERM;
	msgbuf[0] = 0;
	trace_initcall_start(fn);
	ret = fn();
	trace_initcall_finish(fn, ret);
	if (preempt_count() != count) {
		strscpy(msgbuf, "preemption imbalance ", sizeof(msgbuf));
		preempt_count_set(count);
	}
	if (irqs_disabled()) {
		strlcat(msgbuf, "disabled interrupts ", sizeof(msgbuf));
		local_irq_enable();
	}
	WARN(msgbuf[0], "initcall %pS returned with %s\n", fn, msgbuf);
	return ret;
}

static int __init ignore_unknown_bootoption(char *param, char *val, const char *doing, void *arg)
{
	return 0;
}

static void __init do_initcall_level(int level, char *command_line)
{
	strcpy(command_line, saved_command_line);
	parse_args(initcall_level_names[level], command_line, __param_start, __param_end - __param_start, level,
		   level, nullptr, ignore_unknown_bootoption);
	trace_initcall_level(initcall_level_names[level]);
	for (initcall_entry_t *fn = initcall_levels[level]; fn < initcall_levels[level + 1]; fn++)
		do_one_initcall(initcall_from_entry(fn));
	if (initcall_t probe = initcall_probe_for_level(level))
		do_one_initcall(probe);
}

static void __init do_initcalls(void)
{
	size_t len = saved_command_line_len + 1;
	char *command_line = (char *)kzalloc(len, GFP_KERNEL);
	if (!command_line)
		panic("%s: Failed to allocate %zu bytes\n", __func__, len);
	for (int level = 0; level < (int)ARRAY_SIZE(initcall_levels) - 1; level++)
		do_initcall_level(level, command_line);
	kfree(command_line);
}

static void __init do_pre_smp_initcalls(void)
{
	trace_initcall_level("early");
	for (initcall_entry_t *fn = __initcall_start; fn < __initcall0_start; fn++)
		do_one_initcall(initcall_from_entry(fn));
	if (initcall_t probe = initcall_probe_for_level(-1))
		do_one_initcall(probe);
}

static void __init do_basic_setup(void)
{
	do_initcalls();
}

/* ---- Process 1 ---- */

static int run_init_process(const char *init_filename)
{
	const char *const *p;
	argv_init[0] = init_filename;
	pr_info("Run %s as init process\n", init_filename);
	pr_debug_default_on("  with arguments:\n");
	for (p = argv_init; *p; p++)
		pr_debug_default_on("    %s\n", *p);
	pr_debug_default_on("  with environment:\n");
	for (p = envp_init; *p; p++)
		pr_debug_default_on("    %s\n", *p);
	return kernel_execve(init_filename, argv_init, envp_init);
}

static int try_to_run_init_process(const char *init_filename)
{
	int ret = run_init_process(init_filename);
	if (ret && ret != -ENOENT)
		pr_err("Starting init: %s exists but couldn't execute it (error %d)\n", init_filename, ret);
	return ret;
}

static void __init console_on_rootfs(void)
{
	/* No file system yet: nothing to open. */
	pr_err("Warning: unable to open an initial console.\n");
}

static void __init kernel_init_freeable(void)
{
	/* Allocations may now sleep and start I/O. */
	gfp_allowed_mask = __GFP_BITS_MASK;
	smp_prepare_cpus(setup_max_cpus);
	do_pre_smp_initcalls();
	lockup_detector_init();
	smp_init();
	sched_init_smp();
	/* All memory in the buddy allocator before the device model and the initcalls. */
	page_alloc_init_late();
	do_basic_setup();
	ktest_run_requested();
	console_on_rootfs();
	if (init_eaccess(ramdisk_execute_command) != 0)
		ramdisk_execute_command = nullptr;
}

static void mark_readonly(void)
{
	if (rodata_enabled)
		mark_rodata_ro();
	else
		pr_info("Kernel memory protection disabled.\n");
}

static int kernel_init(void *unused)
{
	int ret;

	wait_for_completion(&kthreadd_done);
	kernel_init_freeable();
	system_state = SYSTEM_FREEING_INITMEM;
	free_initmem();
	mark_readonly();
	rcu_end_inkernel_boot();
	system_state = SYSTEM_RUNNING;
	mm_probe_protected();

	if (ramdisk_execute_command) {
		ret = run_init_process(ramdisk_execute_command);
		if (!ret)
			return 0;
		pr_err("Failed to execute %s (error %d)\n", ramdisk_execute_command, ret);
	}
	if (execute_command) {
		ret = run_init_process(execute_command);
		if (!ret)
			return 0;
		panic("Requested init %s failed (error %d).", execute_command, ret);
	}
	if (!try_to_run_init_process("/sbin/init") || !try_to_run_init_process("/etc/init") ||
	    !try_to_run_init_process("/bin/init") || !try_to_run_init_process("/bin/sh"))
		return 0;
	panic("No working init found.  Try passing init= option to kernel. "
	      "See Tarvo Documentation/admin-guide/init.rst for guidance.");
}

static void rest_init(void)
{
	rcu_scheduler_starting();
	pid_t pid = user_mode_thread(kernel_init, nullptr, CLONE_FS);
	struct task_struct *tsk = find_task_by_pid_ns(pid, nullptr);
	if (tsk) {
		tsk->flags |= PF_NO_SETAFFINITY;
		set_cpus_allowed_ptr(tsk, nullptr);
	}
	pid = kernel_thread(kthreadd, nullptr, "kthreadd", CLONE_FS | CLONE_FILES);
	kthreadd_task = find_task_by_pid_ns(pid, nullptr);
	system_state = SYSTEM_SCHEDULING;
	complete(&kthreadd_done);
	schedule_preempt_disabled();
	cpu_startup_entry(CPUHP_ONLINE);
}

static void report_meminit(void)
{
	pr_info("mem auto-init: stack:%s, heap alloc:%s, heap free:%s\n", "all(zero)", init_on_alloc ? "on" : "off",
		init_on_free ? "on" : "off");
}

/* The page allocator takes over from the boot allocator. */
static void __init mm_core_init(void)
{
	init_mem_debugging_and_hardening();
	report_meminit();
	mem_init();
	mem_init_print_info();
	kmem_cache_init();
	setup_per_cpu_pageset();
}

extern "C" void __init start_kernel(void)
{
	char *command_line;
	char *after_dashes;

	set_task_stack_end_magic(&init_task);
	local_irq_disable();
	early_boot_irqs_disabled = true;

	init_vmtarvo_build_id();
	printk(KERN_NOTICE "%s", tarvo_banner);
	setup_arch(&command_line);
	setup_boot_config();
	setup_command_line(command_line);
	setup_per_cpu_areas();
	smp_prepare_boot_cpu();
	boot_cpu_hotplug_init();
	build_all_zonelists(nullptr);
	page_alloc_init();

	pr_notice("Kernel command line: %s\n", saved_command_line);
	parse_early_param();
	after_dashes = parse_args("Booting kernel", static_command_line, __param_start,
				  __param_end - __param_start, -1, -1, nullptr, &unknown_bootoption);
	print_unknown_bootoptions();
	if (!IS_ERR_OR_NULL(after_dashes))
		parse_args("Setting init args", after_dashes, nullptr, 0, -1, -1, nullptr, set_init_arg);

	setup_log_buf(0);
	sort_main_extable();
	trap_init();

	mm_core_init();
	vmalloc_init();
	pti_init();

	sched_init();
	if (WARN(!irqs_disabled(), "Interrupts were enabled *very* early, fixing it\n"))
		local_irq_disable();
	rcu_init();
	softirq_init();
	call_function_init();
	if (initcall_debug)
		initcall_debug_enable();

	early_irq_init();
	init_IRQ();
	rcu_init_nohz();
	tick_init();
	init_timers();
	hrtimers_init();
	tsc_early_init();
	timekeeping_init();
	time_init();
	x86_intr_mode_init();
	sched_clock_init();
	profile_init();

	WARN(!irqs_disabled(), "Interrupts were enabled early\n");
	early_boot_irqs_disabled = false;
	local_irq_enable();

	kmem_cache_init_late();
	console_init();
	if (panic_later)
		panic("Too many boot %s vars at `%s'", panic_later, panic_param);

	if (initrd_start && !initrd_below_start_ok && PFN_DOWN(__pa(initrd_start)) < min_low_pfn) {
		pr_crit("initrd overwritten (0x%08lx < 0x%08lx) - disabling it.\n", PFN_DOWN(__pa(initrd_start)),
			min_low_pfn);
		initrd_start = 0;
	}
	if (late_time_init)
		late_time_init();
	calibrate_delay();
	mem_encrypt_init();

	rest_init();
}
