/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* One descriptor per allocated interrupt number. */
#include <tarvo/irq.h>
#include <tarvo/mutex.h>
#include <tarvo/atomic.h>
#include <tarvo/percpu.h>
#include <tarvo/kernel.h>

struct irqaction;
struct proc_dir_entry;
struct seq_file;

struct irq_desc {
	struct irq_common_data irq_common_data;
	struct irq_data irq_data;
	unsigned int *kstat_irqs;		/* one counter per possible CPU */
	irq_flow_handler_t handle_irq;
	struct irqaction *action;
	unsigned int status_use_accessors;
	unsigned int core_internal_state__do_not_mess_with_it;
	unsigned int depth;
	unsigned int wake_depth;
	unsigned int tot_count;
	unsigned int irq_count;
	unsigned long last_unhandled;
	unsigned int irqs_unhandled;
	atomic_t threads_handled;
	int threads_handled_last;
	raw_spinlock_t lock;
	struct cpumask *percpu_enabled;
	const struct cpumask *percpu_affinity;
	const struct cpumask *affinity_hint;
	void *affinity_notify;
	struct cpumask pending_mask;
	unsigned long threads_oneshot;
	atomic_t threads_active;
	unsigned int nr_actions;
	unsigned int no_suspend_depth;
	unsigned int cond_suspend_depth;
	unsigned int force_resume_depth;
	struct proc_dir_entry *dir;
	struct mutex request_mutex;
	int parent_irq;
	void *owner;
	const char *name;
};

/* Internal state bits (core_internal_state__do_not_mess_with_it). */
enum {
	IRQS_AUTODETECT = 0x1,
	IRQS_SPURIOUS_DISABLED = 0x2,
	IRQS_POLL_INPROGRESS = 0x8,
	IRQS_ONESHOT = 0x20,
	IRQS_REPLAY = 0x40,
	IRQS_WAITING = 0x80,
	IRQS_PENDING = 0x200,
	IRQS_SUSPENDED = 0x800,
	IRQS_TIMINGS = 0x1000,
	IRQS_NMI = 0x2000,
	IRQS_SYSFS = 0x4000,
};
#define istate core_internal_state__do_not_mess_with_it

struct irq_desc *irq_to_desc(unsigned int irq);
static inline struct irq_desc *irq_data_to_desc(struct irq_data *data)
{
	return container_of(data->common, struct irq_desc, irq_common_data);
}
static inline struct irq_data *irq_desc_get_irq_data(struct irq_desc *desc) { return &desc->irq_data; }
static inline struct irq_chip *irq_desc_get_chip(struct irq_desc *desc) { return desc->irq_data.chip; }
static inline void *irq_desc_get_chip_data(struct irq_desc *desc) { return desc->irq_data.chip_data; }
static inline unsigned int irq_desc_get_irq(struct irq_desc *desc) { return desc->irq_data.irq; }
static inline void *irq_desc_get_handler_data(struct irq_desc *desc) { return desc->irq_common_data.handler_data; }
static inline bool irq_settings_has(const struct irq_desc *desc, unsigned int bits)
{
	return desc->status_use_accessors & bits;
}
static inline void irq_settings_set(struct irq_desc *desc, unsigned int bits) { desc->status_use_accessors |= bits; }
static inline void irq_settings_clr(struct irq_desc *desc, unsigned int bits) { desc->status_use_accessors &= ~bits; }

/* Run the flow handler of a descriptor (or a number, or a domain's hardware number). */
int handle_irq_desc(struct irq_desc *desc);
int generic_handle_irq(unsigned int irq);
int generic_handle_irq_safe(unsigned int irq);
int generic_handle_domain_irq(struct irq_domain *domain, irq_hw_number_t hwirq);
static inline void generic_handle_irq_desc(struct irq_desc *desc) { desc->handle_irq(desc); }

/* Lookup and lock; check bits: 1 check, 2 per-CPU. */
enum { IRQ_GET_DESC_CHECK_GLOBAL = 1, IRQ_GET_DESC_CHECK_PERCPU = 3 };
struct irq_desc *__irq_get_desc_lock(unsigned int irq, unsigned long *flags, bool bus, unsigned int check);
void __irq_put_desc_unlock(struct irq_desc *desc, unsigned long flags, bool bus);

/* Counters. */
unsigned int kstat_irqs_cpu(unsigned int irq, int cpu);
unsigned int kstat_irqs_usr(unsigned int irq);
extern unsigned long kstat_irqs_total[NR_CPUS];

/* Core-internal operations shared by the interrupt layer's files. */
extern "C++" {
int irq_startup(struct irq_desc *desc, bool resend, bool force);
void irq_shutdown(struct irq_desc *desc);
void irq_shutdown_and_deactivate(struct irq_desc *desc);
int irq_activate(struct irq_desc *desc);
int irq_activate_and_startup(struct irq_desc *desc, bool resend);
void irq_enable(struct irq_desc *desc);
void irq_disable(struct irq_desc *desc);
void mask_irq(struct irq_desc *desc);
void unmask_irq(struct irq_desc *desc);
void unmask_threaded_irq(struct irq_desc *desc);
void irq_percpu_enable(struct irq_desc *desc, unsigned int cpu);
void irq_percpu_disable(struct irq_desc *desc, unsigned int cpu);
int __irq_set_trigger(struct irq_desc *desc, unsigned long flags);
void __disable_irq(struct irq_desc *desc);
void __enable_irq(struct irq_desc *desc);
int check_irq_resend(struct irq_desc *desc, bool inject);
void note_interrupt(struct irq_desc *desc, int action_ret);
bool irq_wait_for_poll(struct irq_desc *desc);
int handle_irq_event(struct irq_desc *desc);
int handle_irq_event_percpu(struct irq_desc *desc);
int __handle_irq_event_percpu(struct irq_desc *desc);
void __irq_wake_thread(struct irq_desc *desc, struct irqaction *action);
void __irq_do_set_handler(struct irq_desc *desc, irq_flow_handler_t handle, int is_chained, const char *name);
void irq_setup_affinity(struct irq_desc *desc);
void kstat_incr_irqs_this_cpu(struct irq_desc *desc);
void print_irq_desc(unsigned int irq, struct irq_desc *desc);
void __report_bad_irq(struct irq_desc *desc, int action_ret);
}
extern bool noirqdebug;
extern int irqfixup;
/* The architecture's acknowledge of an interrupt nobody configured. */
void ack_bad_irq(unsigned int irq);

/* /proc/interrupts: one call per line position (0 prints the header,
 * nr_irqs the architecture rows); /proc/irq/<n> read and write routines. */
int show_interrupts(struct seq_file *p, void *v);
int irq_proc_prec(int nr);
int irq_affinity_proc_show(struct seq_file *m, void *v);
int irq_affinity_list_proc_show(struct seq_file *m, void *v);
int irq_node_proc_show(struct seq_file *m, void *v);
int irq_effective_aff_proc_show(struct seq_file *m, void *v);
int irq_effective_aff_list_proc_show(struct seq_file *m, void *v);
int irq_spurious_proc_show(struct seq_file *m, void *v);
int write_irq_affinity_text(int type, unsigned int irq, const char *buffer, size_t count);
int irq_affinity_hint_proc_show(struct seq_file *m, void *v);
int default_affinity_show(struct seq_file *m, void *v);
int write_default_affinity_text(const char *buffer, size_t count);
extern bool no_irq_affinity;
