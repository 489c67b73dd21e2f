// SPDX-License-Identifier: GPL-2.0
/*
 * Cluster x2APIC: logical destinations, one command per cluster of up to
 * sixteen processors. The cluster is bits 16-31 of the logical id the
 * hardware puts in the LDR.
 */
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/printk.h>
#include <asm/apic.h>
#include <asm/processor.h>
#include "apic_msg.h"

struct cluster_mask {
	unsigned int clusterid;
	int node;
	struct cpumask mask;
};

static u32 *x86_cpu_to_logical_apicid;
static struct cluster_mask *cluster_masks[NR_CPUS];
static struct cluster_mask *cluster_hotplug_mask;

static void x2apic_send_cluster(const struct cpumask *mask, int vector, bool include_self)
{
	struct cpumask tmp;
	cpumask_copy(&tmp, mask);
	if (!include_self)
		cpumask_clear_cpu(smp_processor_id(), &tmp);
	u32 dest[NR_CPUS];
	unsigned long flags;
	asm volatile("mfence; lfence" : : : "memory");
	local_irq_save(flags);
	unsigned int n = x2apic_cluster_dests(cpumask_bits(&tmp), nr_cpu_ids, x86_cpu_to_logical_apicid, dest);
	for (unsigned int i = 0; i < n; i++)
		__x2apic_send_IPI_dest(dest[i], vector, APIC_DEST_LOGICAL);
	local_irq_restore(flags);
}

static void x2apic_send_IPI_mask(const struct cpumask *mask, int vector) { x2apic_send_cluster(mask, vector, true); }
static void x2apic_send_IPI_mask_allbutself(const struct cpumask *mask, int vector)
{
	x2apic_send_cluster(mask, vector, false);
}

static void x2apic_send_IPI(int cpu, int vector)
{
	asm volatile("mfence; lfence" : : : "memory");
	__x2apic_send_IPI_dest(x86_cpu_to_logical_apicid[cpu], vector, APIC_DEST_LOGICAL);
}


static u32 x2apic_calc_apicid(unsigned int cpu)
{
	return x86_cpu_to_logical_apicid[cpu];
}

static void init_x2apic_ldr(void)
{
	unsigned int cpu = smp_processor_id();
	u32 apicid = apic_read(APIC_LDR);
	x86_cpu_to_logical_apicid[cpu] = apicid;
	struct cluster_mask *cmsk = cluster_masks[cpu];
	if (!cmsk) {
		unsigned int cpu_i;
		for_each_online_cpu(cpu_i) {
			struct cluster_mask *c = cluster_masks[cpu_i];
			if (c && c->clusterid == apicid >> 16) {
				cmsk = c;
				break;
			}
		}
		if (!cmsk) {
			cmsk = cluster_hotplug_mask;
			cmsk->clusterid = apicid >> 16;
			cluster_hotplug_mask = nullptr;
		}
		cluster_masks[cpu] = cmsk;
	}
	cpumask_set_cpu(cpu, &cmsk->mask);
}

static int x2apic_prepare_cpu(unsigned int cpu)
{
	if (!cluster_masks[cpu] && !cluster_hotplug_mask) {
		cluster_hotplug_mask = (struct cluster_mask *)kzalloc(sizeof(struct cluster_mask), GFP_KERNEL);
		if (!cluster_hotplug_mask)
			return -ENOMEM;
	}
	return 0;
}

static int x2apic_cluster_probe(void)
{
	if (!x2apic_mode)
		return 0;
	unsigned int n = nr_cpu_ids > 16 ? nr_cpu_ids : 16;
	x86_cpu_to_logical_apicid = (u32 *)kcalloc(n, sizeof(u32), GFP_KERNEL);
	if (!x86_cpu_to_logical_apicid)
		return 0;
	if (x2apic_prepare_cpu(smp_processor_id())) {
		pr_err("Failed to register X2APIC_PREPARE\n");
		kfree(x86_cpu_to_logical_apicid);
		x86_cpu_to_logical_apicid = nullptr;
		return 0;
	}
	init_x2apic_ldr();
	return 1;
}

static int x2apic_cluster_madt_oem_check(const char *oem_id, const char *oem_table_id)
{
	u64 v;
	if (!boot_cpu_has(X86_FEATURE_X2APIC))
		return 0;
	v = native_read_msr(MSR_IA32_APICBASE);
	return (v & X2APIC_ENABLE) != 0;
}

static int x2apic_phys_pkg_id(int id, int index_msb) { return id >> index_msb; }

struct apic apic_x2apic_cluster = {
	.eoi_write = native_apic_msr_eoi_write,
	.write = native_apic_msr_write,
	.read = native_apic_msr_read,
	.wait_icr_idle = native_x2apic_wait_icr_idle,
	.safe_wait_icr_idle = native_safe_x2apic_wait_icr_idle,
	.send_IPI = x2apic_send_IPI,
	.send_IPI_mask = x2apic_send_IPI_mask,
	.send_IPI_mask_allbutself = x2apic_send_IPI_mask_allbutself,
	.send_IPI_allbutself = x2apic_send_IPI_allbutself,
	.send_IPI_all = x2apic_send_IPI_all,
	.send_IPI_self = x2apic_send_IPI_self,
	.dest_mode_logical = true,
	.calc_dest_apicid = x2apic_calc_apicid,
	.icr_read = native_x2apic_icr_read,
	.icr_write = native_x2apic_icr_write,
	.probe = x2apic_cluster_probe,
	.acpi_madt_oem_check = x2apic_cluster_madt_oem_check,
	.apic_id_valid = x2apic_apic_id_valid,
	.apic_id_registered = x2apic_apic_id_registered,
	.init_apic_ldr = init_x2apic_ldr,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = x2apic_phys_pkg_id,
	.get_apic_id = x2apic_get_apic_id,
	.set_apic_id = x2apic_set_apic_id,
	.name = "cluster x2apic",
};
