/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Handlers on interrupt numbers: one irqaction per request, chained on the
 * number's descriptor, optionally with a thread that runs the slow part.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/cpumask.h>

struct task_struct;
struct proc_dir_entry;

enum irqreturn {
	IRQ_NONE = 0,
	IRQ_HANDLED = 1 << 0,
	IRQ_WAKE_THREAD = 1 << 1,
};
typedef enum irqreturn irqreturn_t;
#define IRQ_RETVAL(x) ((x) ? IRQ_HANDLED : IRQ_NONE)
typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);

/* Request flags. */
enum {
	IRQR_TRIGGER_NONE = 0x0,
	IRQR_TRIGGER_RISING = 0x1,
	IRQR_TRIGGER_FALLING = 0x2,
	IRQR_TRIGGER_HIGH = 0x4,
	IRQR_TRIGGER_LOW = 0x8,
	IRQR_TRIGGER_MASK = 0x0F,
	IRQR_SHARED = 0x80,
	IRQR_PROBE_SHARED = 0x100,
	IRQR_TIMER_BIT = 0x200,
	IRQR_PERCPU = 0x400,
	IRQR_NOBALANCING = 0x800,
	IRQR_IRQPOLL = 0x1000,
	IRQR_ONESHOT = 0x2000,
	IRQR_NO_SUSPEND = 0x4000,
	IRQR_FORCE_RESUME = 0x8000,
	IRQR_NO_THREAD = 0x10000,
	IRQR_EARLY_RESUME = 0x20000,
	IRQR_COND_SUSPEND = 0x40000,
	IRQR_NO_AUTOEN = 0x80000,
	IRQR_NO_DEBUG = 0x100000,
	IRQR_TIMER = IRQR_TIMER_BIT | IRQR_NO_SUSPEND | IRQR_NO_THREAD,
};

/* Thread flags (bit numbers). */
enum {
	IRQTF_RUNTHREAD = 0,
	IRQTF_WARNED = 1,
	IRQTF_AFFINITY = 2,
	IRQTF_FORCED_THREAD = 3,
	IRQTF_READY = 4,
};

struct irqaction {
	irq_handler_t handler;
	void *dev_id;
	void *percpu_dev_id;
	struct irqaction *next;
	irq_handler_t thread_fn;
	struct task_struct *thread;
	struct irqaction *secondary;
	unsigned int irq;
	unsigned int flags;
	unsigned long thread_flags;
	unsigned long thread_mask;
	const char *name;
	struct proc_dir_entry *dir;
	/* Thread life: asked to stop, and stopped. */
	bool thread_should_stop;
	bool thread_exited;
};

extern "C++" {
int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_fn, unsigned long flags,
			 const char *name, void *dev);
static inline int request_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
			      void *dev)
{
	return request_threaded_irq(irq, handler, nullptr, flags, name, dev);
}
int request_any_context_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
			    void *dev_id);
int __request_percpu_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *devname,
			 void *percpu_dev_id);
static inline int request_percpu_irq(unsigned int irq, irq_handler_t handler, const char *devname,
				     void *percpu_dev_id)
{
	return __request_percpu_irq(irq, handler, 0, devname, percpu_dev_id);
}
const void *free_irq(unsigned int irq, void *dev_id);
void free_percpu_irq(unsigned int irq, void *percpu_dev_id);
void disable_irq_nosync(unsigned int irq);
bool disable_hardirq(unsigned int irq);
void disable_irq(unsigned int irq);
void enable_irq(unsigned int irq);
void enable_percpu_irq(unsigned int irq, unsigned int type);
void disable_percpu_irq(unsigned int irq);
void synchronize_irq(unsigned int irq);
bool synchronize_hardirq(unsigned int irq);
int can_request_irq(unsigned int irq, unsigned long irqflags);
int irq_inject_interrupt(unsigned int irq);
int irq_set_affinity_hint(unsigned int irq, const struct cpumask *m);
int __irq_apply_affinity_hint(unsigned int irq, const struct cpumask *m, bool setaffinity);
irqreturn_t no_action(int cpl, void *dev_id);
}
extern bool force_irqthreads;

/* A vector's affinity as spreading hands it out. */
struct irq_affinity_desc {
	struct cpumask mask;
	unsigned int is_managed : 1;
};

#define IRQ_AFFINITY_MAX_SETS 4

/* A driver's request for spreading its vectors: pre_vectors at the start
 * and post_vectors at the end are left alone; the rest are split into up
 * to four sets, each spread over all processors. */
struct irq_affinity {
	unsigned int pre_vectors;
	unsigned int post_vectors;
	unsigned int nr_sets;
	unsigned int set_size[IRQ_AFFINITY_MAX_SETS];
	void (*calc_sets)(struct irq_affinity *affd, unsigned int nvecs);
	void *priv;
};

unsigned int irq_calc_affinity_vectors(unsigned int minvec, unsigned int maxvec, const struct irq_affinity *affd);
struct irq_affinity_desc *irq_create_affinity_masks(unsigned int nvecs, struct irq_affinity *affd);
int irq_affinity_online_cpu(unsigned int cpu);
