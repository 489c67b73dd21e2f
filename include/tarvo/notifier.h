/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Notifier chains: priority-ordered lists of callbacks that a publisher
 * calls with an event code and a pointer. The four heads differ only in how
 * registration and calls are serialised: atomic (spin lock for writers, RCU
 * for walkers), blocking (read-write semaphore), raw (the caller locks) and
 * SRCU (a sleepable RCU domain per head).
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/spinlock.h>
#include <tarvo/rwsem.h>
#include <tarvo/mutex.h>
#include <tarvo/srcu.h>

struct notifier_block;
typedef int (*notifier_fn_t)(struct notifier_block *nb, unsigned long action, void *data);

struct notifier_block {
	notifier_fn_t notifier_call;
	struct notifier_block *next;
	int priority;
};

struct atomic_notifier_head {
	spinlock_t lock;
	struct notifier_block *head;
};

struct blocking_notifier_head {
	struct rw_semaphore rwsem;
	struct notifier_block *head;
};

struct raw_notifier_head {
	struct notifier_block *head;
};

struct srcu_notifier_head {
	struct mutex mutex;
	struct srcu_struct srcu;
	struct notifier_block *head;
};

#define ATOMIC_NOTIFIER_INIT(name) { __SPIN_LOCK_UNLOCKED(name.lock), nullptr }
#define BLOCKING_NOTIFIER_INIT(name) { __RWSEM_INITIALIZER((name).rwsem), nullptr }
#define RAW_NOTIFIER_INIT(name) { nullptr }
#define ATOMIC_NOTIFIER_HEAD(name) struct atomic_notifier_head name = ATOMIC_NOTIFIER_INIT(name)
#define BLOCKING_NOTIFIER_HEAD(name) struct blocking_notifier_head name = BLOCKING_NOTIFIER_INIT(name)
#define RAW_NOTIFIER_HEAD(name) struct raw_notifier_head name = RAW_NOTIFIER_INIT(name)

static inline void ATOMIC_INIT_NOTIFIER_HEAD(struct atomic_notifier_head *nh)
{
	spin_lock_init(&nh->lock);
	nh->head = nullptr;
}
static inline void BLOCKING_INIT_NOTIFIER_HEAD(struct blocking_notifier_head *nh)
{
	init_rwsem(&nh->rwsem);
	nh->head = nullptr;
}
static inline void RAW_INIT_NOTIFIER_HEAD(struct raw_notifier_head *nh) { nh->head = nullptr; }

/* Result codes; bit 15 ends the walk. */
#define NOTIFIER_RESULT_IGNORED 0x0000
#define NOTIFIER_RESULT_HANDLED 0x0001
#define NOTIFIER_STOP_BIT 0x8000
#define NOTIFIER_RESULT_HANDLED_STOP (NOTIFIER_RESULT_HANDLED | NOTIFIER_STOP_BIT)
#define NOTIFIER_RESULT_VETO (NOTIFIER_STOP_BIT | 0x0002)

static inline int notifier_from_errno(int err)
{
	if (err)
		return NOTIFIER_STOP_BIT | (NOTIFIER_RESULT_HANDLED - err);
	return NOTIFIER_RESULT_HANDLED;
}

static inline int notifier_to_errno(int ret)
{
	ret &= ~NOTIFIER_STOP_BIT;
	return ret > NOTIFIER_RESULT_HANDLED ? NOTIFIER_RESULT_HANDLED - ret : 0;
}

extern "C" {
[[nodiscard]] int atomic_notifier_chain_register(struct atomic_notifier_head *nh, struct notifier_block *nb);
[[nodiscard]] int atomic_notifier_chain_register_unique_prio(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_chain_unregister(struct atomic_notifier_head *nh, struct notifier_block *nb);
int atomic_notifier_call_chain(struct atomic_notifier_head *nh, unsigned long val, void *v);
bool atomic_notifier_call_chain_is_empty(struct atomic_notifier_head *nh);

[[nodiscard]] int blocking_notifier_chain_register(struct blocking_notifier_head *nh, struct notifier_block *nb);
[[nodiscard]] int blocking_notifier_chain_register_unique_prio(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_chain_unregister(struct blocking_notifier_head *nh, struct notifier_block *nb);
int blocking_notifier_call_chain(struct blocking_notifier_head *nh, unsigned long val, void *v);
int blocking_notifier_call_chain_robust(struct blocking_notifier_head *nh, unsigned long val_up,
					unsigned long val_down, void *v);

[[nodiscard]] int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *nb);
int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *nb);
int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v);
int raw_notifier_call_chain_robust(struct raw_notifier_head *nh, unsigned long val_up,
				   unsigned long val_down, void *v);

void srcu_init_notifier_head(struct srcu_notifier_head *nh);
[[nodiscard]] int srcu_notifier_chain_register(struct srcu_notifier_head *nh, struct notifier_block *nb);
int srcu_notifier_chain_unregister(struct srcu_notifier_head *nh, struct notifier_block *nb);
int srcu_notifier_call_chain(struct srcu_notifier_head *nh, unsigned long val, void *v);
}

/* The die chain, called by the exception and crash paths. */
struct pt_regs;
struct die_args {
	struct pt_regs *regs;
	const char *str;
	long err;
	int trapnr;
	int signr;
};

enum die_val {
	DIE_OOPS = 1,
	DIE_INT3,
	DIE_DEBUG,
	DIE_PANIC,
	DIE_NMI,
	DIE_DIE,
	DIE_KERNELDEBUG,
	DIE_TRAP,
	DIE_GPF,
	DIE_CALL,
	DIE_PAGE_FAULT,
	DIE_NMIUNKNOWN,
};

extern "C" {
[[nodiscard]] int register_die_notifier(struct notifier_block *nb);
int unregister_die_notifier(struct notifier_block *nb);
int notify_die(enum die_val val, const char *str, struct pt_regs *regs, long err, int trap, int sig);
}
