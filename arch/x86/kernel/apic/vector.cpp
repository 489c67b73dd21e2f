// SPDX-License-Identifier: GPL-2.0
/*
 * The vector domain: the root of every interrupt hierarchy on x86. Each
 * interrupt gets a vector on one processor from the vector matrix, either
 * at allocation, at activation (a global reservation holds its place until
 * then) or from managed per-processor reservations. A move keeps the old
 * vector until the first interrupt has arrived on the new one and the old
 * processor has cleaned it up.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/list.h>
#include <tarvo/bitmap.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/msi.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>
#include <asm/io_apic.h>
#include <asm/i8259.h>

struct apic_chip_data {
	struct irq_cfg hw_irq_cfg;
	unsigned int vector;
	unsigned int prev_vector;
	unsigned int cpu;
	unsigned int prev_cpu;
	unsigned int irq;
	struct list_head clist;
	unsigned int move_in_progress : 1, is_managed : 1, can_reserve : 1, has_reserved : 1;
};

struct irq_domain *x86_vector_domain;
static DEFINE_RAW_SPINLOCK(vector_lock);
static struct cpumask vector_searchmask;
static struct irq_matrix *vector_matrix;
static struct list_head cleanup_list[NR_CPUS];
struct irq_desc *vector_irq_of[NR_CPUS][NR_VECTORS];
unsigned long system_vectors[BITS_TO_LONGS(NR_VECTORS)];

static struct irq_desc **this_vector_irq(unsigned int cpu)
{
	return vector_irq_of[cpu];
}

void lock_vector_lock(void)
{
	raw_spin_lock(&vector_lock);
}

void unlock_vector_lock(void)
{
	raw_spin_unlock(&vector_lock);
}

void init_irq_alloc_info(struct irq_alloc_info *info, const struct cpumask *mask)
{
	memset(info, 0, sizeof(*info));
	info->mask = mask;
}

void copy_irq_alloc_info(struct irq_alloc_info *dst, struct irq_alloc_info *src)
{
	if (src)
		*dst = *src;
	else
		memset(dst, 0, sizeof(*dst));
}

static struct apic_chip_data *apic_chip_data(struct irq_data *irqd)
{
	if (!irqd)
		return nullptr;
	while (irqd->parent_data)
		irqd = irqd->parent_data;
	return (struct apic_chip_data *)irqd->chip_data;
}

struct irq_cfg *irqd_cfg(struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	return apicd ? &apicd->hw_irq_cfg : nullptr;
}

struct irq_cfg *irq_cfg(unsigned int irq)
{
	return irqd_cfg(irq_get_irq_data(irq));
}

static struct apic_chip_data *alloc_apic_chip_data(int node)
{
	struct apic_chip_data *apicd = (struct apic_chip_data *)kzalloc(sizeof(*apicd), GFP_KERNEL);
	if (apicd)
		INIT_LIST_HEAD(&apicd->clist);
	return apicd;
}

static void apic_update_irq_cfg(struct irq_data *irqd, unsigned int vector, unsigned int cpu)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	apicd->hw_irq_cfg.vector = vector;
	apicd->hw_irq_cfg.dest_apicid = apic->calc_dest_apicid(cpu);
	irq_data_update_effective_affinity(irqd, cpumask_of(cpu));
}

static void apic_update_vector(struct irq_data *irqd, unsigned int newvec, unsigned int newcpu)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	struct irq_desc *desc = irq_data_to_desc(irqd);
	bool managed = irqd_affinity_is_managed(irqd);
	apicd->prev_vector = 0;
	if (!apicd->vector || apicd->vector == MANAGED_IRQ_SHUTDOWN_VECTOR)
		goto setnew;
	if (cpumask_test_cpu(apicd->cpu, cpu_online_mask)) {
		apicd->move_in_progress = true;
		apicd->prev_vector = apicd->vector;
		apicd->prev_cpu = apicd->cpu;
		WARN_ON_ONCE(apicd->cpu == newcpu);
	} else {
		irq_matrix_free(vector_matrix, apicd->cpu, apicd->vector, managed);
	}
setnew:
	apicd->vector = newvec;
	apicd->cpu = newcpu;
	BUG_ON(this_vector_irq(newcpu)[newvec] && this_vector_irq(newcpu)[newvec] != VECTOR_SHUTDOWN &&
	       this_vector_irq(newcpu)[newvec] != VECTOR_RETRIGGERED);
	this_vector_irq(newcpu)[newvec] = desc;
}

static void vector_assign_managed_shutdown(struct irq_data *irqd)
{
	unsigned int cpu = cpumask_first(cpu_online_mask);
	apic_update_irq_cfg(irqd, MANAGED_IRQ_SHUTDOWN_VECTOR, cpu);
}

static int reserve_managed_vector(struct irq_data *irqd)
{
	const struct cpumask *affmsk = irq_data_get_affinity_mask(irqd);
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	apicd->is_managed = true;
	int ret = irq_matrix_reserve_managed(vector_matrix, affmsk);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return ret;
}

static void reserve_irq_vector_locked(struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	irq_matrix_reserve(vector_matrix);
	apicd->can_reserve = true;
	apicd->has_reserved = true;
	irqd_set(irqd, IRQD_CAN_RESERVE);
	vector_assign_managed_shutdown(irqd);
}

static int reserve_irq_vector(struct irq_data *irqd)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	reserve_irq_vector_locked(irqd);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return 0;
}

static int assign_vector_locked(struct irq_data *irqd, const struct cpumask *dest)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	bool resvd = apicd->has_reserved;
	unsigned int cpu = apicd->cpu;
	int vector = apicd->vector;
	if (vector && cpumask_test_cpu(cpu, cpu_online_mask) && cpumask_test_cpu(cpu, dest))
		return 0;
	if (apicd->move_in_progress || !list_empty(&apicd->clist))
		return -EBUSY;
	vector = irq_matrix_alloc(vector_matrix, dest, resvd, &cpu);
	if (vector < 0)
		return vector;
	apic_update_vector(irqd, vector, cpu);
	apic_update_irq_cfg(irqd, vector, cpu);
	return 0;
}

static int assign_irq_vector(struct irq_data *irqd, const struct cpumask *dest)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	cpumask_and(&vector_searchmask, dest, cpu_online_mask);
	int ret = assign_vector_locked(irqd, &vector_searchmask);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return ret;
}

static int assign_irq_vector_any_locked(struct irq_data *irqd)
{
	const struct cpumask *affmsk = irq_data_get_affinity_mask(irqd);
	/* One node here: its processors are the online ones. */
	cpumask_and(&vector_searchmask, affmsk, cpu_online_mask);
	if (!assign_vector_locked(irqd, &vector_searchmask))
		return 0;
	return assign_vector_locked(irqd, cpu_online_mask);
}

static int assign_irq_vector_policy(struct irq_data *irqd, struct irq_alloc_info *info)
{
	if (irqd_affinity_is_managed(irqd))
		return reserve_managed_vector(irqd);
	if (info->mask)
		return assign_irq_vector(irqd, info->mask);
	return reserve_irq_vector(irqd);
}

static int assign_managed_vector(struct irq_data *irqd, const struct cpumask *dest)
{
	const struct cpumask *affmsk = irq_data_get_affinity_mask(irqd);
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	cpumask_and(&vector_searchmask, dest, affmsk);
	if (apicd->vector && cpumask_test_cpu(apicd->cpu, &vector_searchmask))
		return 0;
	unsigned int cpu;
	int vector = irq_matrix_alloc_managed(vector_matrix, &vector_searchmask, &cpu);
	if (vector < 0)
		return vector;
	apic_update_vector(irqd, vector, cpu);
	apic_update_irq_cfg(irqd, vector, cpu);
	return 0;
}

static void clear_irq_vector(struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	bool managed = irqd_affinity_is_managed(irqd);
	unsigned int vector = apicd->vector;
	if (!vector)
		return;
	this_vector_irq(apicd->cpu)[vector] = VECTOR_SHUTDOWN;
	irq_matrix_free(vector_matrix, apicd->cpu, vector, managed);
	apicd->vector = 0;
	vector = apicd->prev_vector;
	if (!vector)
		return;
	this_vector_irq(apicd->prev_cpu)[vector] = VECTOR_SHUTDOWN;
	irq_matrix_free(vector_matrix, apicd->prev_cpu, vector, managed);
	apicd->prev_vector = 0;
	apicd->move_in_progress = 0;
	list_del_init(&apicd->clist);
}

static void x86_vector_deactivate(struct irq_domain *dom, struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	if (!apicd->is_managed && !apicd->can_reserve)
		return;
	if (apicd->has_reserved)
		return;
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	clear_irq_vector(irqd);
	if (apicd->can_reserve)
		reserve_irq_vector_locked(irqd);
	else
		vector_assign_managed_shutdown(irqd);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
}

static int activate_reserved(struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	int ret = assign_irq_vector_any_locked(irqd);
	if (!ret) {
		apicd->has_reserved = false;
		if (!irqd_can_reserve(irqd))
			apicd->can_reserve = false;
	}
	if (!cpumask_subset(irq_data_get_effective_affinity_mask(irqd), irq_data_get_affinity_mask(irqd)))
		pr_warn("irq %u: Affinity broken due to vector space exhaustion.\n", irqd->irq);
	return ret;
}

static int activate_managed(struct irq_data *irqd)
{
	const struct cpumask *dest = irq_data_get_affinity_mask(irqd);
	cpumask_and(&vector_searchmask, dest, cpu_online_mask);
	if (WARN_ON_ONCE(cpumask_empty(&vector_searchmask))) {
		pr_err("Managed startup for irq %u, but no CPU\n", irqd->irq);
		return -EINVAL;
	}
	struct cpumask search;
	cpumask_copy(&search, &vector_searchmask);
	int ret = assign_managed_vector(irqd, &search);
	if (WARN_ON_ONCE(ret < 0))
		pr_err("Managed startup irq %u, no vector available\n", irqd->irq);
	return ret;
}

static int x86_vector_activate(struct irq_domain *dom, struct irq_data *irqd, bool reserve)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	int ret = 0;
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	if (!apicd->can_reserve && !apicd->is_managed)
		assign_irq_vector_any_locked(irqd);
	else if (reserve || irqd_is_managed_and_shutdown(irqd))
		vector_assign_managed_shutdown(irqd);
	else if (apicd->is_managed)
		ret = activate_managed(irqd);
	else if (apicd->has_reserved)
		ret = activate_reserved(irqd);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return ret;
}

static void vector_free_reserved_and_managed(struct irq_data *irqd)
{
	const struct cpumask *dest = irq_data_get_affinity_mask(irqd);
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	if (apicd->has_reserved)
		irq_matrix_remove_reserved(vector_matrix);
	if (apicd->is_managed)
		irq_matrix_remove_managed(vector_matrix, dest);
}

static void x86_vector_free_irqs(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs)
{
	for (unsigned int i = 0; i < nr_irqs; i++) {
		struct irq_data *irqd = irq_domain_get_irq_data(x86_vector_domain, virq + i);
		if (irqd && irqd->chip_data) {
			unsigned long flags;
			raw_spin_lock_irqsave(&vector_lock, flags);
			clear_irq_vector(irqd);
			vector_free_reserved_and_managed(irqd);
			struct apic_chip_data *apicd = (struct apic_chip_data *)irqd->chip_data;
			irq_domain_reset_irq_data(irqd);
			raw_spin_unlock_irqrestore(&vector_lock, flags);
			kfree(apicd);
		}
	}
}

static bool vector_configure_legacy(unsigned int virq, struct irq_data *irqd, struct apic_chip_data *apicd)
{
	unsigned long flags;
	bool realloc = false;
	apicd->vector = ISA_IRQ_VECTOR(virq);
	apicd->cpu = 0;
	raw_spin_lock_irqsave(&vector_lock, flags);
	if (irqd_is_activated(irqd)) {
		apic_update_irq_cfg(irqd, apicd->vector, apicd->cpu);
	} else {
		apicd->can_reserve = true;
		irqd_set(irqd, IRQD_CAN_RESERVE);
		clear_irq_vector(irqd);
		realloc = true;
	}
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return realloc;
}

static int x86_vector_alloc_irqs(struct irq_domain *domain, unsigned int virq, unsigned int nr_irqs, void *arg)
{
	struct irq_alloc_info *info = (struct irq_alloc_info *)arg;
	if (disable_apic)
		return -ENXIO;
	if ((info->flags & X86_IRQ_ALLOC_CONTIGUOUS_VECTORS) && nr_irqs > 1)
		return -ENOSYS;
	if (WARN_ON_ONCE(info->flags & X86_IRQ_ALLOC_LEGACY && virq == 2))
		return -EINVAL;
	int err;
	unsigned int i;
	for (i = 0; i < nr_irqs; i++) {
		struct irq_data *irqd = irq_domain_get_irq_data(domain, virq + i);
		BUG_ON(!irqd);
		WARN_ON_ONCE(irqd->chip_data);
		struct apic_chip_data *apicd = alloc_apic_chip_data(irqd->common->node);
		if (!apicd) {
			err = -ENOMEM;
			goto error;
		}
		apicd->irq = virq + i;
		irqd->chip = &lapic_controller;
		irqd->chip_data = apicd;
		irqd->hwirq = virq + i;
		irqd_set(irqd, IRQD_SINGLE_TARGET | IRQD_HANDLE_ENFORCE_IRQCTX | IRQD_AFFINITY_ON_ACTIVATE);
		if (info->flags & X86_IRQ_ALLOC_LEGACY) {
			if (!vector_configure_legacy(virq + i, irqd, apicd))
				continue;
		}
		err = assign_irq_vector_policy(irqd, info);
		if (err) {
			irqd->chip_data = nullptr;
			kfree(apicd);
			goto error;
		}
	}
	return 0;
error:
	x86_vector_free_irqs(domain, virq, i);
	return err;
}

static bool x86_fwspec_name_is(const struct irq_fwspec *fwspec, const char *prefix, size_t len)
{
	if (fwspec->param_count != 1 || !is_fwnode_irqchip(fwspec->fwnode))
		return false;
	const char *name = irqchip_fwnode_name(fwspec->fwnode);
	if (!name || strncmp(name, prefix, len))
		return false;
	unsigned long id = 0;
	const char *p = name + len;
	if (!*p)
		return false;
	for (; *p; p++) {
		if (*p < '0' || *p > '9')
			return false;
		id = id * 10 + (*p - '0');
	}
	return id == fwspec->param[0];
}

bool x86_fwspec_is_ioapic(struct irq_fwspec *fwspec)
{
	return x86_fwspec_name_is(fwspec, "IO-APIC-", 8);
}

bool x86_fwspec_is_hpet(struct irq_fwspec *fwspec)
{
	return x86_fwspec_name_is(fwspec, "HPET-MSI-", 9);
}

static int x86_vector_select(struct irq_domain *d, struct irq_fwspec *fwspec, enum irq_domain_bus_token bus_token)
{
	if (apic->apic_id_valid(32768))
		return 0;
	return x86_fwspec_is_ioapic(fwspec) || x86_fwspec_is_hpet(fwspec);
}

static const struct irq_domain_ops x86_vector_domain_ops = {
	.select = x86_vector_select,
	.alloc = x86_vector_alloc_irqs,
	.free = x86_vector_free_irqs,
	.activate = x86_vector_activate,
	.deactivate = x86_vector_deactivate,
};

/* Boot sizing and set-up. */
int arch_probe_nr_irqs(void)
{
	int nr;
	if (nr_irqs > (int)(NR_VECTORS * nr_cpu_ids))
		nr_irqs = NR_VECTORS * nr_cpu_ids;
	nr = (gsi_top + nr_legacy_irqs()) + 8 * nr_cpu_ids;
	if (gsi_top <= NR_IRQS_LEGACY)
		nr += 8 * nr_cpu_ids;
	else
		nr += gsi_top * 16;
	if (nr < nr_irqs)
		nr_irqs = nr;
	return legacy_pic->probe();
}

void lapic_assign_legacy_vector(unsigned int irq, bool replace)
{
	irq_matrix_assign_system(vector_matrix, ISA_IRQ_VECTOR(irq), replace);
}

void __init lapic_update_legacy_vectors(void)
{
	if (nr_ioapics)
		return;
	for (unsigned int i = 0; i < nr_legacy_irqs(); i++)
		if (i != PIC_CASCADE_IR)
			lapic_assign_legacy_vector(i, true);
}

void __init lapic_assign_system_vectors(void)
{
	unsigned int i, vector;
	for_each_set_bit(vector, system_vectors, NR_VECTORS + 0u)
		irq_matrix_assign_system(vector_matrix, vector, false);
	if (nr_legacy_irqs() > 1)
		lapic_assign_legacy_vector(PIC_CASCADE_IR, false);
	irq_matrix_online(vector_matrix);
	for (i = 0; i < nr_legacy_irqs(); i++)
		if (i != PIC_CASCADE_IR)
			irq_matrix_assign(vector_matrix, ISA_IRQ_VECTOR(i));
}

int __init arch_early_irq_init(void)
{
	struct fwnode_handle *fn = irq_domain_alloc_named_fwnode("VECTOR");
	BUG_ON(!fn);
	x86_vector_domain = irq_domain_create_tree(fn, &x86_vector_domain_ops, nullptr);
	BUG_ON(x86_vector_domain == nullptr);
	irq_set_default_host(x86_vector_domain);
	for (unsigned int cpu = 0; cpu < NR_CPUS; cpu++)
		INIT_LIST_HEAD(&cleanup_list[cpu]);
	vector_matrix = irq_alloc_matrix(NR_VECTORS, FIRST_EXTERNAL_VECTOR, FIRST_SYSTEM_VECTOR);
	BUG_ON(!vector_matrix);
	return arch_early_ioapic_init();
}

static struct irq_desc *__setup_vector_irq(int vector)
{
	int isairq = vector - ISA_IRQ_VECTOR(0);
	if (isairq < 0 || isairq >= (int)nr_legacy_irqs())
		return VECTOR_UNUSED;
	if (test_bit(isairq, io_apic_irqs_bits()))
		return VECTOR_UNUSED;
	return irq_to_desc(isairq);
}

void lapic_online(void)
{
	irq_matrix_online(vector_matrix);
	for (unsigned int vector = 0; vector < NR_VECTORS; vector++)
		this_vector_irq(smp_processor_id())[vector] = __setup_vector_irq(vector);
}

/* Like lapic_online, called with the vector lock held (cpu_disable_common). */
void lapic_offline(void)
{
	irq_matrix_offline(vector_matrix);
}

int lapic_can_unplug_cpu(void)
{
	int ret = 0;
	raw_spin_lock(&vector_lock);
	unsigned int tomove = irq_matrix_allocated(vector_matrix);
	unsigned int avl = irq_matrix_available(vector_matrix, true);
	if (avl < tomove) {
		pr_warn("CPU %u has %u vectors, %u available. Cannot disable CPU\n", smp_processor_id(), tomove, avl);
		ret = -ENOSPC;
		goto out;
	}
	{
		unsigned int rsvd = irq_matrix_reserved(vector_matrix);
		if (avl < rsvd)
			pr_warn("Reserved vectors %u > available %u. IRQ request may fail\n", rsvd, avl);
	}
out:
	raw_spin_unlock(&vector_lock);
	return ret;
}

/* The chip of the vector domain. */
static int apic_set_affinity(struct irq_data *irqd, const struct cpumask *dest, bool force)
{
	if (WARN_ON_ONCE(!irqd_is_activated(irqd)))
		return -EIO;
	raw_spin_lock(&vector_lock);
	cpumask_and(&vector_searchmask, dest, cpu_online_mask);
	struct cpumask search;
	cpumask_copy(&search, &vector_searchmask);
	int err = irqd_affinity_is_managed(irqd) ? assign_managed_vector(irqd, &search)
						  : assign_vector_locked(irqd, &search);
	raw_spin_unlock(&vector_lock);
	return err ? err : IRQ_SET_MASK_OK;
}

static int apic_retrigger_irq(struct irq_data *irqd)
{
	struct apic_chip_data *apicd = apic_chip_data(irqd);
	unsigned long flags;
	raw_spin_lock_irqsave(&vector_lock, flags);
	apic->send_IPI(apicd->cpu, apicd->vector);
	raw_spin_unlock_irqrestore(&vector_lock, flags);
	return 1;
}

void apic_ack_irq(struct irq_data *irqd)
{
	irq_move_irq(irqd);
	apic_eoi();
}

void apic_ack_edge(struct irq_data *irqd)
{
	irq_complete_move(irqd_cfg(irqd));
	apic_ack_irq(irqd);
}

static void x86_vector_msi_compose_msg(struct irq_data *data, struct msi_msg *msg)
{
	__irq_msi_compose_msg(irqd_cfg(data), msg, false);
}

struct irq_chip lapic_controller = {
	.name = "APIC",
	.irq_ack = apic_ack_edge,
	.irq_set_affinity = apic_set_affinity,
	.irq_retrigger = apic_retrigger_irq,
	.irq_compose_msi_msg = x86_vector_msi_compose_msg,
};

/* The move protocol. */
static void free_moved_vector(struct apic_chip_data *apicd)
{
	unsigned int vector = apicd->prev_vector;
	unsigned int cpu = apicd->prev_cpu;
	bool managed = apicd->is_managed;
	irq_matrix_free(vector_matrix, cpu, vector, managed);
	this_vector_irq(cpu)[vector] = VECTOR_UNUSED;
	list_del_init(&apicd->clist);
	apicd->prev_vector = 0;
	apicd->move_in_progress = 0;
}

bool lapic_vector_set_in_irr(unsigned int vector)
{
	u32 irr = apic_read(APIC_IRR + (vector / 32 * 0x10));
	return irr & (1U << (vector % 32));
}

static void sysvec_irq_move_cleanup(struct pt_regs *regs)
{
	struct list_head *clist = &cleanup_list[smp_processor_id()];
	apic_eoi();
	raw_spin_lock(&vector_lock);
	struct apic_chip_data *apicd, *n;
	list_for_each_entry_safe(apicd, n, clist, clist) {
		unsigned int vector = apicd->prev_vector;
		if (lapic_vector_set_in_irr(vector)) {
			apic->send_IPI(apicd->prev_cpu, IRQ_MOVE_CLEANUP_VECTOR);
			continue;
		}
		free_moved_vector(apicd);
	}
	raw_spin_unlock(&vector_lock);
}

static void __send_cleanup_vector(struct apic_chip_data *apicd)
{
	raw_spin_lock(&vector_lock);
	apicd->move_in_progress = 0;
	unsigned int cpu = apicd->prev_cpu;
	if (cpumask_test_cpu(cpu, cpu_online_mask)) {
		list_add(&apicd->clist, &cleanup_list[cpu]);
		apic->send_IPI(cpu, IRQ_MOVE_CLEANUP_VECTOR);
	} else {
		pr_warn("IRQ %u schedule cleanup for offline CPU %u\n", apicd->irq, cpu);
		free_moved_vector(apicd);
	}
	raw_spin_unlock(&vector_lock);
}

void send_cleanup_vector(struct irq_cfg *cfg)
{
	struct apic_chip_data *apicd = container_of(cfg, struct apic_chip_data, hw_irq_cfg);
	if (apicd->move_in_progress)
		__send_cleanup_vector(apicd);
}

void irq_complete_move(struct irq_cfg *cfg)
{
	if (!cfg)
		return;
	struct apic_chip_data *apicd = container_of(cfg, struct apic_chip_data, hw_irq_cfg);
	if (likely(!apicd->move_in_progress))
		return;
	if (apicd->cpu == (unsigned)smp_processor_id())
		__send_cleanup_vector(apicd);
}

void irq_force_complete_move(struct irq_desc *desc)
{
	struct irq_data *irqd = irq_domain_get_irq_data(x86_vector_domain, desc->irq_data.irq);
	if (!irqd)
		return;
	struct apic_chip_data *apicd = (struct apic_chip_data *)irqd->chip_data;
	if (!apicd)
		return;
	raw_spin_lock(&vector_lock);
	if (apicd->prev_vector) {
		if (apicd->move_in_progress)
			pr_warn("IRQ fixup: irq %d move in progress, old vector %d\n", irqd->irq, apicd->prev_vector);
		free_moved_vector(apicd);
	}
	raw_spin_unlock(&vector_lock);
}

/* What the tests inspect. */
unsigned int irq_vector_of(unsigned int irq, unsigned int *cpu, unsigned int *prev_vector)
{
	struct apic_chip_data *apicd = apic_chip_data(irq_get_irq_data(irq));
	if (!apicd)
		return 0;
	if (cpu)
		*cpu = apicd->cpu;
	if (prev_vector)
		*prev_vector = apicd->prev_vector;
	return apicd->vector;
}

void __init vector_install_system_vectors(void)
{
	sysvec_install(IRQ_MOVE_CLEANUP_VECTOR, sysvec_irq_move_cleanup);
}
