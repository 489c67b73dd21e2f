// SPDX-License-Identifier: GPL-2.0
/* Stack traces as arrays of return addresses, with a skip count, and their printing. */
#include <tarvo/kernel.h>
#include <tarvo/sched.h>
#include <tarvo/sprintf.h>
#include <tarvo/stacktrace.h>

void stack_trace_print(const unsigned long *entries, unsigned int nr_entries, int spaces)
{
	if (WARN_ON(!entries))
		return;
	for (unsigned int i = 0; i < nr_entries; i++)
		printk("%*c%pS\n", 1 + spaces, ' ', (void *)entries[i]);
}

int stack_trace_snprint(char *buf, size_t size, const unsigned long *entries, unsigned int nr_entries, int spaces)
{
	int generated, total = 0;

	if (WARN_ON(!entries))
		return 0;
	for (unsigned int i = 0; i < nr_entries && size; i++) {
		generated = snprintf(buf, size, "%*c%pS\n", 1 + spaces, ' ', (void *)entries[i]);
		total += generated;
		if ((size_t)generated >= size) {
			buf += size;
			size = 0;
		} else {
			buf += generated;
			size -= generated;
		}
	}
	return total;
}

struct stacktrace_cookie {
	unsigned long *store;
	unsigned int size;
	unsigned int skip;
	unsigned int len;
};

static bool stack_trace_consume_entry(void *cookie, unsigned long addr)
{
	struct stacktrace_cookie *c = (struct stacktrace_cookie *)cookie;

	if (c->len >= c->size)
		return false;
	if (c->skip > 0) {
		c->skip--;
		return true;
	}
	c->store[c->len++] = addr;
	return c->len < c->size;
}

extern "C" char __sched_text_start[] __attribute__((weak)), __sched_text_end[] __attribute__((weak));

static bool in_sched_functions(unsigned long addr)
{
	return __sched_text_start && addr >= (unsigned long)__sched_text_start && addr < (unsigned long)__sched_text_end;
}

static bool stack_trace_consume_entry_nosched(void *cookie, unsigned long addr)
{
	if (in_sched_functions(addr))
		return true;
	return stack_trace_consume_entry(cookie, addr);
}

unsigned int stack_trace_save(unsigned long *store, unsigned int size, unsigned int skipnr)
{
	struct stacktrace_cookie c = { store, size, skipnr + 1, 0 };
	arch_stack_walk(stack_trace_consume_entry, &c, current, nullptr);
	return c.len;
}


unsigned int stack_trace_save_tsk(struct task_struct *tsk, unsigned long *store, unsigned int size,
				  unsigned int skipnr)
{
	struct stacktrace_cookie c = { store, size, skipnr + (current == tsk), 0 };

	if (!tsk->stack)
		return 0;
	arch_stack_walk(stack_trace_consume_entry_nosched, &c, tsk, nullptr);
	return c.len;
}

unsigned int stack_trace_save_regs(struct pt_regs *regs, unsigned long *store, unsigned int size,
				   unsigned int skipnr)
{
	struct stacktrace_cookie c = { store, size, skipnr, 0 };
	arch_stack_walk(stack_trace_consume_entry, &c, current, regs);
	return c.len;
}

int stack_trace_save_tsk_reliable(struct task_struct *tsk, unsigned long *store, unsigned int size)
{
	struct stacktrace_cookie c = { store, size, 0, 0 };
	int ret;

	if (!tsk->stack)
		return 0;
	ret = arch_stack_walk_reliable(stack_trace_consume_entry, &c, tsk);
	return ret ? ret : (int)c.len;
}

unsigned int stack_trace_save_user(unsigned long *store, unsigned int size)
{
	/* Kernel threads have no user stack; user tasks arrive with process
	 * creation and bring their saved register frame. */
	return 0;
}

extern "C" char __irqentry_text_start[] __attribute__((weak)), __irqentry_text_end[] __attribute__((weak));
extern "C" char __softirqentry_text_start[] __attribute__((weak)), __softirqentry_text_end[] __attribute__((weak));

static bool in_irqentry_text(unsigned long ptr)
{
	return (__irqentry_text_start && ptr >= (unsigned long)__irqentry_text_start &&
		ptr < (unsigned long)__irqentry_text_end) ||
	       (__softirqentry_text_start && ptr >= (unsigned long)__softirqentry_text_start &&
		ptr < (unsigned long)__softirqentry_text_end);
}

unsigned int filter_irq_stacks(unsigned long *entries, unsigned int nr_entries)
{
	for (unsigned int i = 0; i < nr_entries; i++) {
		if (in_irqentry_text(entries[i]))
			return i + 1;
	}
	return nr_entries;
}
