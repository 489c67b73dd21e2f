// SPDX-License-Identifier: GPL-2.0
/*
 * Taking the machine down, for the boot tests: each suite ends the run its
 * own way (the emulator exits on reset and on power-off; a halt is seen by
 * its message). The option parser and the handler chains are checked first.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/reboot.h>
#include <tarvo/err.h>
#include <tarvo/irqflags.h>
#include <tarvo/notifier.h>
#include <asm/processor.h>

static int calls[4];
static int handler_a(struct sys_off_data *d) { calls[0]++; return NOTIFY_DONE; }
static int handler_b(struct sys_off_data *d) { calls[1]++; return NOTIFY_STOP; }
static int handler_c(struct sys_off_data *d) { calls[2]++; return NOTIFY_DONE; }

static unsigned long plain_mode = ~0UL;
static int plain_handler(struct notifier_block *nb, unsigned long mode, void *cmd)
{
	/* Runs between the handlers of priority 10 and 5. */
	if (calls[0] == 1 && calls[1] == 0)
		calls[3]++;
	plain_mode = mode;
	return NOTIFY_DONE;
}
static struct notifier_block plain_nb = { .notifier_call = plain_handler };

static void restart_handlers_by_priority(struct ktest *t)
{
	struct sys_off_handler *a = register_sys_off_handler(SYS_OFF_MODE_RESTART, 10, handler_a, nullptr);
	struct sys_off_handler *b = register_sys_off_handler(SYS_OFF_MODE_RESTART, 5, handler_b, nullptr);
	struct sys_off_handler *c = register_sys_off_handler(SYS_OFF_MODE_RESTART, 1, handler_c, nullptr);
	KTEST_EXPECT(t, !IS_ERR(a) && !IS_ERR(b) && !IS_ERR(c));
	/* A priority can be used once per chain. */
	KTEST_EXPECT_EQ(t, PTR_ERR(register_sys_off_handler(SYS_OFF_MODE_RESTART, 5, handler_a, nullptr)),
			(long)-EBUSY);
	KTEST_EXPECT_EQ(t, PTR_ERR(register_sys_off_handler((enum sys_off_mode)7, 3, handler_a, nullptr)),
			(long)-EINVAL);
	/* A plain notifier block joins the same chain by its priority. */
	plain_nb.priority = 7;
	KTEST_EXPECT_EQ(t, register_restart_handler(&plain_nb), 0);
	do_kernel_restart(nullptr);
	/* Highest first; "stop" ends the chain. */
	KTEST_EXPECT_EQ(t, calls[0], 1);
	KTEST_EXPECT_EQ(t, calls[3], 1);
	KTEST_EXPECT_EQ(t, calls[1], 1);
	KTEST_EXPECT_EQ(t, calls[2], 0);
	KTEST_EXPECT_EQ(t, plain_mode, (unsigned long)reboot_mode);
	KTEST_EXPECT_EQ(t, unregister_restart_handler(&plain_nb), 0);
	KTEST_EXPECT_EQ(t, unregister_restart_handler(&plain_nb), (long)-ENOENT);
	unregister_sys_off_handler(a);
	unregister_sys_off_handler(b);
	unregister_sys_off_handler(c);
	unregister_sys_off_handler(nullptr);
	KTEST_EXPECT(t, kernel_can_power_off());	/* the ACPI platform handler */
	KTEST_EXPECT_EQ(t, do_reboot(0xfee1dead, 1, TARVO_REBOOT_CMD_RESTART, nullptr), (long)-EINVAL);
	KTEST_EXPECT_EQ(t, do_reboot(0xfee1dead, TARVO_REBOOT_MAGIC2, 0x12345, nullptr), (long)-EINVAL);
	KTEST_EXPECT_EQ(t, do_reboot(0xfee1dead, TARVO_REBOOT_MAGIC2, TARVO_REBOOT_CMD_CAD_OFF, nullptr), 0L);
	KTEST_EXPECT_EQ(t, C_A_D, 0);
	do_reboot(0xfee1dead, TARVO_REBOOT_MAGIC2, TARVO_REBOOT_CMD_CAD_ON, nullptr);
}

KTEST_SUITE(reboot, KTEST_CASE(restart_handlers_by_priority));

static int reboot_seen(struct notifier_block *nb, unsigned long event, void *cmd)
{
	pr_emerg("reboot notifier: event %lu, command %s\n", event, cmd ? (const char *)cmd : "none");
	return NOTIFY_DONE;
}
static struct notifier_block reboot_nb = { .notifier_call = reboot_seen };

static void restart(struct ktest *t)
{
	if (register_reboot_notifier(&reboot_nb))
		return;
	kernel_restart(nullptr);
}
KTEST_SUITE(restart_crash, KTEST_CASE(restart));

static void halt(struct ktest *t)
{
	kernel_halt();
}
KTEST_SUITE(halt_crash, KTEST_CASE(halt));

static void power_off(struct ktest *t)
{
	kernel_power_off();
	/* The emulator acts on the power-off request a little later: wait
	 * for it here rather than report back first. */
	local_irq_disable();
	for (;;)
		native_halt();
}
KTEST_SUITE(power_off_crash, KTEST_CASE(power_off));
