// SPDX-License-Identifier: GPL-2.0
/*
 * System-core operations: the last callbacks before the machine sleeps and
 * the first after it wakes, run on one processor with interrupts off.
 */
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/irqflags.h>
#include <tarvo/mutex.h>
#include <tarvo/printk.h>
#include <tarvo/syscore_ops.h>

static LIST_HEAD(syscore_ops_list);
static DEFINE_MUTEX(syscore_ops_lock);

void register_syscore_ops(struct syscore_ops *ops)
{
	mutex_lock(&syscore_ops_lock);
	list_add_tail(&ops->node, &syscore_ops_list);
	mutex_unlock(&syscore_ops_lock);
}

void unregister_syscore_ops(struct syscore_ops *ops)
{
	mutex_lock(&syscore_ops_lock);
	list_del(&ops->node);
	mutex_unlock(&syscore_ops_lock);
}

/* Suspends in reverse order; a failure resumes the ones already suspended. */
int syscore_suspend(void)
{
	struct syscore_ops *ops;
	int ret = 0;

	WARN_ONCE(!irqs_disabled(), "Interrupts enabled before system core suspend.\n");
	list_for_each_entry_reverse(ops, &syscore_ops_list, node) {
		if (!ops->suspend)
			continue;
		ret = ops->suspend();
		if (ret)
			goto err_out;
		WARN_ONCE(!irqs_disabled(), "Interrupts enabled after %ps\n", ops->suspend);
	}
	return 0;

err_out:
	pr_err("PM: System core suspend callback %pS failed.\n", ops->suspend);
	list_for_each_entry_continue(ops, &syscore_ops_list, node)
		if (ops->resume)
			ops->resume();
	return ret;
}

void syscore_resume(void)
{
	struct syscore_ops *ops;

	WARN_ONCE(!irqs_disabled(), "Interrupts enabled before system core resume.\n");
	list_for_each_entry(ops, &syscore_ops_list, node) {
		if (!ops->resume)
			continue;
		ops->resume();
		WARN_ONCE(!irqs_disabled(), "Interrupts enabled after %ps\n", ops->resume);
	}
}

void syscore_shutdown(void)
{
	struct syscore_ops *ops;

	mutex_lock(&syscore_ops_lock);
	list_for_each_entry_reverse(ops, &syscore_ops_list, node)
		if (ops->shutdown)
			ops->shutdown();
	mutex_unlock(&syscore_ops_lock);
}
