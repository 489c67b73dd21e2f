/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* NMI handler chains: four types, each a list of actions called in order
 * for every NMI of that type. */
#include <tarvo/types.h>
#include <tarvo/list.h>

struct pt_regs;

enum {
	NMI_LOCAL = 0,
	NMI_UNKNOWN,
	NMI_SERR,
	NMI_IO_CHECK,
	NMI_MAX
};

#define NMI_FLAG_FIRST 1
#define NMI_DONE 0
#define NMI_HANDLED 1

typedef int (*nmi_handler_t)(unsigned int type, struct pt_regs *regs);

struct nmiaction {
	struct list_head list;
	nmi_handler_t handler;
	u64 max_duration;
	unsigned long flags;
	const char *name;
};

struct nmi_stats {
	unsigned int normal;
	unsigned int unknown;
	unsigned int external;
	unsigned int swallow;
};

extern "C" {
int __register_nmi_handler(unsigned int type, struct nmiaction *action);
void unregister_nmi_handler(unsigned int type, const char *name);
int set_emergency_nmi_handler(unsigned int type, nmi_handler_t handler);
void stop_nmi(void);
void restart_nmi(void);
void local_touch_nmi(void);
void default_do_nmi(struct pt_regs *regs);
void exc_nmi_noist(struct pt_regs *regs);
}

#define register_nmi_handler(t, fn, fg, n) \
	({ \
		static struct nmiaction __nmi_action_##fn = { LIST_HEAD_INIT(__nmi_action_##fn.list), (fn), 0, (fg), (n) }; \
		__register_nmi_handler((t), &__nmi_action_##fn); \
	})

extern struct nmi_stats nmi_stats;
extern unsigned int irq_nmi_count;
extern int unknown_nmi_panic;
extern int panic_on_unrecovered_nmi;
extern int panic_on_io_nmi;
extern u64 nmi_longest_ns;
