/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* x86 interrupt hardware: the per-processor vector table, the
 * configuration a vector-domain level hands upwards, allocation info. */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>
#include <asm/irq_vectors.h>

struct irq_desc;
struct irq_data;
struct msi_desc;
struct msi_msg;
struct pt_regs;
struct irq_chip;
struct irq_fwspec;

/* vector_irq entries besides descriptors. */
#define VECTOR_UNUSED nullptr
#define VECTOR_SHUTDOWN ((struct irq_desc *)-1L)
#define VECTOR_RETRIGGERED ((struct irq_desc *)-2L)
extern struct irq_desc *vector_irq_of[][NR_VECTORS];

struct irq_cfg {
	unsigned int dest_apicid;
	unsigned int vector;
};

enum irq_alloc_type {
	X86_IRQ_ALLOC_TYPE_IOAPIC = 1,
	X86_IRQ_ALLOC_TYPE_HPET,
	X86_IRQ_ALLOC_TYPE_PCI_MSI,
	X86_IRQ_ALLOC_TYPE_PCI_MSIX,
	X86_IRQ_ALLOC_TYPE_DMAR,
	X86_IRQ_ALLOC_TYPE_AMDVI,
	X86_IRQ_ALLOC_TYPE_UV,
};
#define X86_IRQ_ALLOC_CONTIGUOUS_VECTORS 0x1
#define X86_IRQ_ALLOC_LEGACY 0x2

struct ioapic_alloc_info {
	int pin;
	int node;
	u32 is_level : 1;
	u32 active_low : 1;
	u32 valid : 1;
};

struct irq_alloc_info {
	enum irq_alloc_type type;
	u32 flags;
	u32 devid;
	unsigned long hwirq;
	const struct cpumask *mask;
	struct msi_desc *desc;
	void *data;
	union {
		struct ioapic_alloc_info ioapic;
	};
};

void init_irq_alloc_info(struct irq_alloc_info *info, const struct cpumask *mask);
void copy_irq_alloc_info(struct irq_alloc_info *dst, struct irq_alloc_info *src);
struct irq_cfg *irq_cfg(unsigned int irq);
struct irq_cfg *irqd_cfg(struct irq_data *irq_data);
void lock_vector_lock(void);
void unlock_vector_lock(void);
void lapic_online(void);
void lapic_offline(void);
bool lapic_vector_set_in_irr(unsigned int vector);
void lapic_assign_legacy_vector(unsigned int isairq, bool replace);
void lapic_assign_system_vectors(void);
void lapic_update_legacy_vectors(void);
int lapic_can_unplug_cpu(void);
void send_cleanup_vector(struct irq_cfg *cfg);
void irq_complete_move(struct irq_cfg *cfg);
void irq_force_complete_move(struct irq_desc *desc);
void apic_ack_irq(struct irq_data *data);
void apic_ack_edge(struct irq_data *data);
extern struct irq_domain *x86_vector_domain;
extern unsigned long system_vectors[];
void __irq_msi_compose_msg(struct irq_cfg *cfg, struct msi_msg *msg, bool dmar);
u32 x86_msi_msg_get_destid(struct msi_msg *msg, bool extid);

/* System vectors without a descriptor: installed in the dispatch table. */
typedef void (*sysvec_handler_t)(struct pt_regs *regs);
void sysvec_install(unsigned int vector, sysvec_handler_t handler);

/* Per-processor interrupt statistics. */
struct irq_cpustat {
	u16 __softirq_pending;	/* owned by its processor, changed with interrupts off */
	u8 kvm_cpu_l1tf_flush_l1d;
	unsigned int __nmi_count;
	unsigned int apic_timer_irqs;
	unsigned int irq_spurious_count;
	unsigned int icr_read_retry_count;
	unsigned int kvm_posted_intr_ipis;
	unsigned int kvm_posted_intr_wakeup_ipis;
	unsigned int kvm_posted_intr_nested_ipis;
	unsigned int x86_platform_ipis;
	unsigned int apic_perf_irqs;
	unsigned int apic_irq_work_irqs;
	unsigned int irq_resched_count;
	unsigned int irq_call_count;
	unsigned int irq_tlb_count;
	unsigned int irq_thermal_count;
	unsigned int irq_threshold_count;
	unsigned int irq_deferred_error_count;
	unsigned int irq_hv_callback_count;
	unsigned int irq_hv_reenlightenment_count;
	unsigned int hyperv_stimer0_count;
};
extern struct irq_cpustat irq_stat[];
extern int irq_err_count;
extern int irq_mis_count;
extern struct irq_chip lapic_controller;
bool x86_fwspec_is_ioapic(struct irq_fwspec *fwspec);
bool x86_fwspec_is_hpet(struct irq_fwspec *fwspec);
unsigned int irq_vector_of(unsigned int irq, unsigned int *cpu, unsigned int *prev_vector);
void vector_install_system_vectors(void);
void apic_install_system_vectors(void);
void x86_create_pci_msi_domain(void);
