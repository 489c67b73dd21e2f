/* SPDX-License-Identifier: GPL-2.0 */
/* Restarting, halting and powering off the machine. */
#pragma once
#include <tarvo/compiler.h>
#include <tarvo/types.h>

#define SYS_DOWN 0x0001
#define SYS_RESTART SYS_DOWN
#define SYS_HALT 0x0002
#define SYS_POWER_OFF 0x0003

enum reboot_mode {
	REBOOT_UNDEFINED = -1,
	REBOOT_COLD = 0,
	REBOOT_WARM,
	REBOOT_HARD,
	REBOOT_SOFT,
	REBOOT_GPIO,
};

enum reboot_type {
	BOOT_TRIPLE = 't',
	BOOT_KBD = 'k',
	BOOT_BIOS = 'b',
	BOOT_ACPI = 'a',
	BOOT_EFI = 'e',
	BOOT_CF9_FORCE = 'p',
	BOOT_CF9_SAFE = 'q',
};

extern enum reboot_mode reboot_mode;
extern enum reboot_mode panic_reboot_mode;
extern enum reboot_type reboot_type;
extern int reboot_default;
extern int reboot_cpu;
extern int reboot_force;
extern int C_A_D;
extern void (*pm_power_off)(void);

/* The reboot system call's magic numbers and commands. */
#define TARVO_REBOOT_MAGIC1 0xfee1dead
#define TARVO_REBOOT_MAGIC2 672274793
#define TARVO_REBOOT_MAGIC2A 85072278
#define TARVO_REBOOT_MAGIC2B 369367448
#define TARVO_REBOOT_MAGIC2C 537993216
#define TARVO_REBOOT_CMD_RESTART 0x01234567
#define TARVO_REBOOT_CMD_HALT 0xCDEF0123
#define TARVO_REBOOT_CMD_CAD_ON 0x89ABCDEF
#define TARVO_REBOOT_CMD_CAD_OFF 0x00000000
#define TARVO_REBOOT_CMD_POWER_OFF 0x4321FEDC
#define TARVO_REBOOT_CMD_RESTART2 0xA1B2C3D4
#define TARVO_REBOOT_CMD_SW_SUSPEND 0xD000FCE2
#define TARVO_REBOOT_CMD_KEXEC 0x45584543

long do_reboot(unsigned int magic1, unsigned int magic2, unsigned int cmd, const char *arg);

void kernel_restart_prepare(char *cmd);
void kernel_restart(char *cmd);
void kernel_halt(void);
void kernel_power_off(void);
bool kernel_can_power_off(void);
void do_kernel_restart(char *cmd);
void do_kernel_power_off(void);
void migrate_to_reboot_cpu(void);
void ctrl_alt_del(void);
void orderly_poweroff(bool force);
void orderly_reboot(void);
void hw_protection_shutdown(const char *reason, int ms_until_forced);

/* Prioritised handlers that really restart or cut the power. */
enum sys_off_mode {
	SYS_OFF_MODE_POWER_OFF_PREPARE,
	SYS_OFF_MODE_POWER_OFF,
	SYS_OFF_MODE_RESTART_PREPARE,
	SYS_OFF_MODE_RESTART,
};
struct sys_off_data {
	int mode;
	void *cb_data;
	const char *cmd;
};
#define SYS_OFF_PRIO_PLATFORM -256
#define SYS_OFF_PRIO_DEFAULT 0
#define NOTIFY_DONE 0x0000
#define NOTIFY_OK 0x0001
#define NOTIFY_STOP_MASK 0x8000
#define NOTIFY_STOP (NOTIFY_OK | NOTIFY_STOP_MASK)
struct sys_off_handler;
struct sys_off_handler *register_sys_off_handler(enum sys_off_mode mode, int priority,
						 int (*callback)(struct sys_off_data *data), void *cb_data);
void unregister_sys_off_handler(struct sys_off_handler *handler);
int register_platform_power_off(void (*power_off)(void));
void unregister_platform_power_off(void (*power_off)(void));
struct device;
int devm_register_sys_off_handler(struct device *dev, enum sys_off_mode mode, int priority,
				  int (*callback)(struct sys_off_data *data), void *cb_data);
int devm_register_power_off_handler(struct device *dev, int (*callback)(struct sys_off_data *data), void *cb_data);
int devm_register_restart_handler(struct device *dev, int (*callback)(struct sys_off_data *data), void *cb_data);

/* Told of every restart (SYS_RESTART, with the command), halt and power-off. */
struct notifier_block;
struct blocking_notifier_head;
extern struct blocking_notifier_head reboot_notifier_list;
int register_reboot_notifier(struct notifier_block *nb);
int unregister_reboot_notifier(struct notifier_block *nb);
int devm_register_reboot_notifier(struct device *dev, struct notifier_block *nb);
/* A plain notifier block on the restart chain: called with the reboot mode. */
int register_restart_handler(struct notifier_block *nb);
int unregister_restart_handler(struct notifier_block *nb);

/* The machine operations of the architecture. */
extern "C" __noreturn void emergency_restart(void);
void machine_restart(char *cmd);
void machine_halt(void);
void machine_power_off(void);
void machine_shutdown(void);
void machine_emergency_restart(void);
