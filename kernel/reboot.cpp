// SPDX-License-Identifier: GPL-2.0
/*
 * Taking the machine down in order: the reboot system call, the restart,
 * halt and power-off sequences, the prioritised handlers that really reset
 * or cut power, and the "reboot=" option.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/reboot.h>
#include <tarvo/kmsg_dump.h>
#include <tarvo/slab.h>
#include <tarvo/err.h>
#include <tarvo/sched.h>
#include <tarvo/cpumask.h>
#include <tarvo/kstrtox.h>
#include <tarvo/uaccess.h>
#include <tarvo/kmsg.h>
#include <tarvo/ctype.h>
#include <tarvo/notifier.h>
#include <tarvo/devres.h>
#include <tarvo/cpu.h>

enum reboot_mode reboot_mode = REBOOT_COLD;
enum reboot_type reboot_type = BOOT_ACPI;
int reboot_default = 1;
int reboot_cpu;
int reboot_force;
int C_A_D = 1;
void (*pm_power_off)(void);
char poweroff_cmd[256] = "/sbin/poweroff";
static bool poweroff_force;

/* Told of every restart (1), halt (2) and power-off (3) before it starts. */
BLOCKING_NOTIFIER_HEAD(reboot_notifier_list);

/*
 * System-off handlers: notifier blocks on four chains, highest priority
 * first, one handler per priority. The preparation chains may sleep; the
 * restart and power-off chains run with interrupts off on the reboot CPU.
 */
static BLOCKING_NOTIFIER_HEAD(restart_prep_handler_list);
static ATOMIC_NOTIFIER_HEAD(restart_handler_list);
static BLOCKING_NOTIFIER_HEAD(power_off_prep_handler_list);
static ATOMIC_NOTIFIER_HEAD(power_off_handler_list);

struct sys_off_handler {
	struct notifier_block nb;
	int (*sys_off_cb)(struct sys_off_data *data);
	void *cb_data;
	enum sys_off_mode mode;
	bool blocking;
	void *list;
	bool is_static;
};

static struct sys_off_handler platform_sys_off_handler;

static int sys_off_notify(struct notifier_block *nb, unsigned long mode, void *cmd)
{
	struct sys_off_handler *handler = container_of(nb, struct sys_off_handler, nb);
	struct sys_off_data data = { (int)mode, handler->cb_data, (const char *)cmd };

	return handler->sys_off_cb(&data);
}

static void free_sys_off_handler(struct sys_off_handler *handler)
{
	if (handler->is_static)
		memset(handler, 0, sizeof(*handler));
	else
		kfree(handler);
}

struct sys_off_handler *register_sys_off_handler(enum sys_off_mode mode, int priority,
						 int (*callback)(struct sys_off_data *data), void *cb_data)
{
	struct sys_off_handler *handler;
	int err;

	if (priority == SYS_OFF_PRIO_PLATFORM) {
		handler = &platform_sys_off_handler;
		if (handler->cb_data)
			return (struct sys_off_handler *)ERR_PTR(-EBUSY);
		handler->is_static = true;
	} else {
		handler = (struct sys_off_handler *)kzalloc(sizeof(*handler),
							    system_state > SYSTEM_RUNNING ? GFP_ATOMIC : GFP_KERNEL);
		if (!handler)
			return (struct sys_off_handler *)ERR_PTR(-ENOMEM);
	}

	switch (mode) {
	case SYS_OFF_MODE_POWER_OFF_PREPARE:
		handler->list = &power_off_prep_handler_list;
		handler->blocking = true;
		break;
	case SYS_OFF_MODE_POWER_OFF:
		handler->list = &power_off_handler_list;
		break;
	case SYS_OFF_MODE_RESTART_PREPARE:
		handler->list = &restart_prep_handler_list;
		handler->blocking = true;
		break;
	case SYS_OFF_MODE_RESTART:
		handler->list = &restart_handler_list;
		break;
	default:
		free_sys_off_handler(handler);
		return (struct sys_off_handler *)ERR_PTR(-EINVAL);
	}
	handler->nb.notifier_call = sys_off_notify;
	handler->nb.priority = priority;
	handler->sys_off_cb = callback;
	handler->cb_data = cb_data;
	handler->mode = mode;

	if (handler->blocking)
		err = blocking_notifier_chain_register_unique_prio(
			(struct blocking_notifier_head *)handler->list, &handler->nb);
	else
		err = atomic_notifier_chain_register_unique_prio(
			(struct atomic_notifier_head *)handler->list, &handler->nb);
	if (err) {
		free_sys_off_handler(handler);
		return (struct sys_off_handler *)ERR_PTR(err);
	}
	return handler;
}

void unregister_sys_off_handler(struct sys_off_handler *handler)
{
	if (IS_ERR_OR_NULL(handler))
		return;
	if (handler->blocking)
		blocking_notifier_chain_unregister((struct blocking_notifier_head *)handler->list, &handler->nb);
	else
		atomic_notifier_chain_unregister((struct atomic_notifier_head *)handler->list, &handler->nb);
	free_sys_off_handler(handler);
}

static void devm_unregister_sys_off_handler(struct device *dev, void *res)
{
	unregister_sys_off_handler(*(struct sys_off_handler **)res);
}

int devm_register_sys_off_handler(struct device *dev, enum sys_off_mode mode, int priority,
				  int (*callback)(struct sys_off_data *data), void *cb_data)
{
	auto **ptr = (struct sys_off_handler **)devres_alloc(devm_unregister_sys_off_handler, sizeof(void *),
							     GFP_KERNEL);
	if (!ptr)
		return -ENOMEM;
	struct sys_off_handler *handler = register_sys_off_handler(mode, priority, callback, cb_data);
	if (IS_ERR(handler)) {
		devres_free(ptr);
		return (int)PTR_ERR(handler);
	}
	*ptr = handler;
	devres_add(dev, ptr);
	return 0;
}

int devm_register_power_off_handler(struct device *dev, int (*callback)(struct sys_off_data *data), void *cb_data)
{
	return devm_register_sys_off_handler(dev, SYS_OFF_MODE_POWER_OFF, SYS_OFF_PRIO_DEFAULT, callback, cb_data);
}

int devm_register_restart_handler(struct device *dev, int (*callback)(struct sys_off_data *data), void *cb_data)
{
	return devm_register_sys_off_handler(dev, SYS_OFF_MODE_RESTART, SYS_OFF_PRIO_DEFAULT, callback, cb_data);
}

int register_reboot_notifier(struct notifier_block *nb)
{
	return blocking_notifier_chain_register(&reboot_notifier_list, nb);
}

int unregister_reboot_notifier(struct notifier_block *nb)
{
	return blocking_notifier_chain_unregister(&reboot_notifier_list, nb);
}

static void devm_unregister_reboot_notifier(struct device *dev, void *res)
{
	WARN_ON(unregister_reboot_notifier(*(struct notifier_block **)res));
}

int devm_register_reboot_notifier(struct device *dev, struct notifier_block *nb)
{
	auto **ptr = (struct notifier_block **)devres_alloc(devm_unregister_reboot_notifier, sizeof(void *),
							    GFP_KERNEL);
	if (!ptr)
		return -ENOMEM;
	int ret = register_reboot_notifier(nb);
	if (ret) {
		devres_free(ptr);
		return ret;
	}
	*ptr = nb;
	devres_add(dev, ptr);
	return 0;
}

/* Plain notifier blocks on the restart chain, beside the system-off handlers. */
int register_restart_handler(struct notifier_block *nb)
{
	return atomic_notifier_chain_register(&restart_handler_list, nb);
}

int unregister_restart_handler(struct notifier_block *nb)
{
	return atomic_notifier_chain_unregister(&restart_handler_list, nb);
}

static int platform_power_off_notify(struct sys_off_data *data)
{
	void (*platform_power_power_off_cb)(void) = (void (*)(void))data->cb_data;
	platform_power_power_off_cb();
	return NOTIFY_DONE;
}

int register_platform_power_off(void (*power_off)(void))
{
	struct sys_off_handler *handler = register_sys_off_handler(
		SYS_OFF_MODE_POWER_OFF, SYS_OFF_PRIO_PLATFORM, platform_power_off_notify, (void *)power_off);
	return IS_ERR(handler) ? (int)PTR_ERR(handler) : 0;
}

void unregister_platform_power_off(void (*power_off)(void))
{
	if (platform_sys_off_handler.cb_data == (void *)power_off)
		unregister_sys_off_handler(&platform_sys_off_handler);
}

static int legacy_pm_power_off(struct sys_off_data *data)
{
	if (pm_power_off)
		pm_power_off();
	return NOTIFY_DONE;
}

void do_kernel_power_off(void)
{
	struct sys_off_handler *sys_off = nullptr;

	if (pm_power_off)
		sys_off = register_sys_off_handler(SYS_OFF_MODE_POWER_OFF, SYS_OFF_PRIO_DEFAULT, legacy_pm_power_off,
						   nullptr);
	atomic_notifier_call_chain(&power_off_handler_list, 0, nullptr);
	unregister_sys_off_handler(sys_off);
}

void do_kernel_restart(char *cmd)
{
	atomic_notifier_call_chain(&restart_handler_list, reboot_mode, cmd);
}

bool kernel_can_power_off(void)
{
	return !atomic_notifier_call_chain_is_empty(&power_off_handler_list) || pm_power_off;
}

/* ---- The sequences ---------------------------------------------------------- */

/* Moves the caller for good onto the reboot CPU, or the first online one. */
void migrate_to_reboot_cpu(void)
{
	int cpu = reboot_cpu;

	cpu_hotplug_disable();
	if (cpu < 0 || cpu >= (int)nr_cpu_ids || !cpu_online(cpu))
		cpu = (int)cpumask_first(cpu_online_mask);
	current->flags |= PF_NO_SETAFFINITY;
	set_cpus_allowed_ptr(current, cpumask_of(cpu));
}

static void system_down_common(unsigned long event, char *cmd)
{
	blocking_notifier_call_chain(&reboot_notifier_list, event, cmd);
	/* User-mode helpers and device shut-down come with their subsystems. */
}

void kernel_restart_prepare(char *cmd)
{
	system_down_common(SYS_RESTART, cmd);
	system_state = SYSTEM_RESTART;
	blocking_notifier_call_chain(&restart_prep_handler_list, 0, cmd);
}

void kernel_restart(char *cmd)
{
	kernel_restart_prepare(cmd);
	migrate_to_reboot_cpu();
	if (!cmd)
		pr_emerg("reboot: Restarting system\n");
	else
		pr_emerg("reboot: Restarting system with command '%s'\n", cmd);
	kmsg_dump(KMSG_DUMP_SHUTDOWN);
	machine_restart(cmd);
}

void kernel_halt(void)
{
	system_down_common(SYS_HALT, nullptr);
	system_state = SYSTEM_HALT;
	migrate_to_reboot_cpu();
	pr_emerg("reboot: System halted\n");
	kmsg_dump(KMSG_DUMP_SHUTDOWN);
	machine_halt();
}

void kernel_power_off(void)
{
	system_down_common(SYS_POWER_OFF, nullptr);
	system_state = SYSTEM_POWER_OFF;
	blocking_notifier_call_chain(&power_off_prep_handler_list, 0, nullptr);
	migrate_to_reboot_cpu();
	pr_emerg("reboot: Power down\n");
	kmsg_dump(KMSG_DUMP_SHUTDOWN);
	machine_power_off();
}

extern "C" void emergency_restart(void)
{
	kmsg_dump(KMSG_DUMP_EMERG);
	system_state = SYSTEM_RESTART;
	machine_emergency_restart();
	for (;;)
		;
}

void ctrl_alt_del(void)
{
	/* No work queue context or signals to run it from yet: restart now
	 * when asked to. */
	if (C_A_D)
		kernel_restart(nullptr);
}

void orderly_poweroff(bool force)
{
	if (force)
		poweroff_force = true;
	/* No user-mode helpers yet: the program cannot be started. */
	if (poweroff_force) {
		pr_warn("reboot: Failed to start orderly shutdown: forcing the issue\n");
		kernel_power_off();
	}
}

void orderly_reboot(void)
{
	pr_warn("reboot: Failed to start orderly reboot: forcing the issue\n");
	kernel_restart(nullptr);
}

void hw_protection_shutdown(const char *reason, int ms_until_forced)
{
	static int allow_proceed = 1;

	pr_emerg("reboot: HARDWARE PROTECTION shutdown (%s)\n", reason);
	if (__atomic_sub_fetch(&allow_proceed, 1, __ATOMIC_SEQ_CST) != 0)
		return;
	orderly_poweroff(true);
}

/* ---- The system call ---------------------------------------------------------- */

static bool reboot_capable_stub(void)
{
	/* No credentials yet: every caller holds the boot capability. */
	return true;
}

long do_reboot(unsigned int magic1, unsigned int magic2, unsigned int cmd, const char __user *arg)
{
	char buffer[256];

	if (!reboot_capable_stub())
		return -EPERM;
	if (magic1 != TARVO_REBOOT_MAGIC1 ||
	    (magic2 != TARVO_REBOOT_MAGIC2 && magic2 != TARVO_REBOOT_MAGIC2A && magic2 != TARVO_REBOOT_MAGIC2B &&
	     magic2 != TARVO_REBOOT_MAGIC2C))
		return -EINVAL;

	if ((cmd == TARVO_REBOOT_CMD_POWER_OFF) && !kernel_can_power_off())
		cmd = TARVO_REBOOT_CMD_HALT;

	switch (cmd) {
	case TARVO_REBOOT_CMD_RESTART:
		kernel_restart(nullptr);
		break;
	case TARVO_REBOOT_CMD_CAD_ON:
		C_A_D = 1;
		break;
	case TARVO_REBOOT_CMD_CAD_OFF:
		C_A_D = 0;
		break;
	case TARVO_REBOOT_CMD_HALT:
		kernel_halt();
		do_exit(0);
	case TARVO_REBOOT_CMD_POWER_OFF:
		kernel_power_off();
		do_exit(0);
	case TARVO_REBOOT_CMD_RESTART2: {
		long ret = strncpy_from_user(&buffer[0], arg, sizeof(buffer) - 1);
		if (ret < 0)
			return -EFAULT;
		buffer[sizeof(buffer) - 1] = '\0';
		kernel_restart(buffer);
		break;
	}
	case TARVO_REBOOT_CMD_KEXEC:
	case TARVO_REBOOT_CMD_SW_SUSPEND:
		return -EINVAL;	/* no new-kernel loading or hibernation yet */
	default:
		return -EINVAL;
	}
	return 0;
}

/* ---- "reboot=" ------------------------------------------------------------------ */

static int __init reboot_setup(char *str)
{
	for (;;) {
		enum reboot_mode *mode;

		reboot_default = 0;
		if (!strncmp(str, "panic_", 6)) {
			mode = &panic_reboot_mode;
			str += 6;
		} else {
			mode = &reboot_mode;
		}

		switch (*str) {
		case 'w':
			*mode = REBOOT_WARM;
			break;
		case 'c':
			*mode = REBOOT_COLD;
			break;
		case 'h':
			*mode = REBOOT_HARD;
			break;
		case 's':
			if (isdigit(*(str + 1)) || (str[1] == 'm' && str[2] == 'p' && isdigit(*(str + 3)))) {
				char *p = str + (isdigit(str[1]) ? 1 : 3);
				int cpu = (int)simple_strtoul(p, nullptr, 0);
				int nr = (int)cpumask_weight(cpu_possible_mask);
				if (cpu >= nr)
					pr_err("reboot: Ignoring the CPU number in reboot= option. CPU %d exceeds possible cpu number %d\n",
					       cpu, nr);
				else
					reboot_cpu = cpu;
			} else {
				*mode = REBOOT_SOFT;
			}
			break;
		case 'g':
			*mode = REBOOT_GPIO;
			break;
		case 'b':
		case 'a':
		case 'k':
		case 't':
		case 'e':
		case 'p':
			reboot_type = (enum reboot_type)*str;
			break;
		case 'f':
			reboot_force = 1;
			break;
		}

		str = strchr(str, ',');
		if (str)
			str++;
		else
			break;
	}
	return 1;
}
__setup("reboot=", reboot_setup);
