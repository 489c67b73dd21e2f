// SPDX-License-Identifier: GPL-2.0
/*
 * Starting the other processors: the possible map from the firmware's
 * list, the boot processor's preparation, the INIT/STARTUP wake-up of one
 * processor through its local APIC, the path a woken processor runs until
 * its idle loop, the topology maps built as each one arrives, and taking a
 * processor down until it parks.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/smp.h>
#include <tarvo/sched.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/delay.h>
#include <tarvo/irqflags.h>
#include <tarvo/string.h>
#include <tarvo/bitops.h>
#include <tarvo/nodemask.h>
#include <tarvo/moduleparam.h>
#include <asm/espfix.h>
#include <asm/irq_stack.h>
#include <asm/apic.h>
#include <asm/desc.h>
#include <asm/hw_irq.h>
#include <asm/irq.h>
#include <asm/idtentry.h>
#include <asm/processor.h>
#include <asm/cpufeature.h>
#include <asm/page_types.h>
#include <asm/realmode.h>
#include <asm/smp.h>
#include <asm/cpu.h>
#include <asm/nmi.h>
#include <asm/msr.h>
#include <tarvo/kstrtox.h>
#include <tarvo/jiffies.h>
#include <tarvo/cpuhotplug.h>
#include <tarvo/cpu.h>
#include <tarvo/smpboot.h>
#include <tarvo/delay.h>
#include <asm/x86_init.h>
#include <asm/tsc.h>
#include <tarvo/nmi.h>
#include <tarvo/sched/topology.h>

#undef pr_fmt
#define pr_fmt(fmt) "smpboot: " fmt

/* The scheduler hands a dying processor's borrowed address space back, once address spaces exist. */
extern "C" {
void idle_task_exit(void) __weak;
int cpu_to_node(int cpu);
}
int generic_processor_info(int apicid, int version);

struct cpumask cpu_callin_mask;
struct cpumask cpu_callout_mask;
struct cpumask cpu_initialized_mask;
struct cpumask cpu_sibling_setup_mask;

DEFINE_PER_CPU(struct cpu_topology_info, cpu_topo);
DEFINE_PER_CPU(struct cpumask, cpu_sibling_map);
DEFINE_PER_CPU(struct cpumask, cpu_core_map);
DEFINE_PER_CPU(struct cpumask, cpu_die_map);
DEFINE_PER_CPU(struct cpumask, cpu_llc_shared_map);
DEFINE_PER_CPU(struct cpumask, cpu_l2c_shared_map);

unsigned int smp_num_siblings = 1;
unsigned int __max_smt_threads = 1;
unsigned int __max_logical_packages;
static unsigned int logical_packages;
static unsigned int logical_dies;
static bool x86_has_numa_in_package;
static bool x86_topology_update;
unsigned int init_udelay = UINT_MAX;
int setup_possible_cpus = -1;
unsigned int total_cpus;

/* What the boot processor leaves for a starting one. */
extern "C" unsigned long initial_code, initial_gs, initial_stack;
extern "C" struct desc_ptr early_gdt_descr;
extern "C" void x86_64_start_kernel(void);
static unsigned long boot_cr4;
/* Time-stamp counter at the INIT IPI, and then the cycles it took the
 * processor to reach its idle loop (read by the benchmark suite). */
static u64 bringup_start_tsc[NR_CPUS];
u64 smpboot_bringup_cycles[NR_CPUS];
u64 smpboot_wakeup_cycles[NR_CPUS];	/* the INIT/STARTUP sequence alone */
static u64 boot_pat;
static u64 boot_xcr0;

#define MSR_IA32_CR_PAT 0x277
#define X86_CR4_OSXSAVE_BIT (1UL << 18)
#define PTREGS_SIZE 168

#define BAD_APICID 0xFFFFu


/* Per-CPU park record of a dead processor. */
struct mwait_cpu_dead {
	unsigned int control;
	unsigned int status;
} __aligned(64);
static DEFINE_PER_CPU_ALIGNED(struct mwait_cpu_dead, mwait_cpu_dead);

static int __init cpu_init_udelay(char *str)
{
	unsigned long v;
	if (!str || kstrtoul(str, 0, &v))
		return -EINVAL;
	init_udelay = (unsigned int)v;
	return 0;
}
early_param("cpu_init_udelay", cpu_init_udelay);

static int __init _setup_possible_cpus(char *str)
{
	int v;
	if (!str || kstrtoint(str, 0, &v) || v < 0)
		return -EINVAL;
	setup_possible_cpus = v;
	return 0;
}
early_param("possible_cpus", _setup_possible_cpus);

/* ---- possible processors ---- */

extern unsigned int disabled_cpus __weak;

void __init prefill_possible_map(void)
{
	unsigned int listed = num_processors;
	if (!num_processors && boot_cpu_has(X86_FEATURE_APIC)) {
		int apicid = boot_cpu_physical_apicid;
		pr_warn("Boot CPU (id %d) not listed by BIOS\n", apicid);
		if (apicid != (int)~0U && apicid >= 0)
			generic_processor_info(apicid, boot_cpu_apic_version);
		listed = num_processors;
	}
	if (!listed)
		listed = 1;

	unsigned int limit = setup_max_cpus ? setup_max_cpus : 1;
	unsigned int disabled = &disabled_cpus ? disabled_cpus : 0;
	int possible = setup_possible_cpus != -1 ? setup_possible_cpus
						 : (int)(listed + (setup_max_cpus ? disabled : 0));
	total_cpus = max((unsigned int)possible, listed + disabled);
	if (possible > (int)NR_CPUS) {
		pr_warn("%d Processors exceeds NR_CPUS limit of %u\n", possible, (unsigned int)NR_CPUS);
		possible = NR_CPUS;
	}
	if (!setup_max_cpus && possible > (int)limit) {
		pr_warn("%d Processors exceeds max_cpus limit of %u\n", possible, limit);
		possible = (int)limit;
	}
	if (possible < 1)
		possible = 1;
	nr_cpu_ids = (unsigned int)possible;
	pr_info("Allowing %d CPUs, %d hotplug CPUs\n", possible, max(possible - (int)listed, 0));

	cpumask_clear(&__cpu_possible_mask);
	for (int i = 0; i < possible; i++)
		set_cpu_possible(i, true);
	/* Listed processors are present; the rest may be plugged later. */
	for (unsigned int i = 0; i < NR_CPUS; i++)
		if (i >= nr_cpu_ids || (i && i >= num_processors))
			set_cpu_present(i, false);
	set_cpu_present(0, true);
}

/* ---- topology ---- */

static unsigned int count_order(unsigned int n)
{
	return n <= 1 ? 0 : (unsigned int)fls((int)(n - 1));
}

/* Reads this processor's place from CPUID: leaf 0xB where it exists,
 * otherwise the leaf 1 / leaf 4 counts. */
static void detect_topology(struct cpu_topology_info *c)
{
	u32 a, b, cx, d;
	u32 max_leaf = cpuid_eax(0);
	cpuid(1, &a, &b, &cx, &d);
	u32 apicid = b >> 24;
	unsigned int threads = 1, pkg_shift = 0, smt_shift = 0;

	c->cpu_die_id = 0;
	c->cu_id = 0xff;
	if (max_leaf >= 0xb && (cpuid_count(0xb, 0, &a, &b, &cx, &d), b & 0xffff)) {
		apicid = d;
		for (u32 sub = 0; sub < 8; sub++) {
			cpuid_count(0xb, sub, &a, &b, &cx, &d);
			unsigned int type = (cx >> 8) & 0xff;
			if (!type)
				break;
			if (type == 1) {
				smt_shift = a & 0x1f;
				threads = b & 0xffff;
			}
			pkg_shift = a & 0x1f;
		}
		if (!threads)
			threads = 1;
		smp_num_siblings = threads;
		c->phys_proc_id = (u16)(apicid >> pkg_shift);
		c->cpu_core_id = (u16)((apicid & ((1U << pkg_shift) - 1)) >> smt_shift);
		cpuid_count(0xb, 1, &a, &b, &cx, &d);
		unsigned int lp = b & 0xffff;
		c->x86_max_cores = (u16)(lp && threads ? max(lp / threads, 1U) : 1);
	} else {
		unsigned int siblings = (d & (1U << 28)) ? (b >> 16) & 0xff : 1;
		unsigned int cores = 1;
		if (boot_cpu_data.x86_vendor == X86_VENDOR_INTEL && max_leaf >= 4) {
			cpuid_count(4, 0, &a, &b, &cx, &d);
			if (a & 0x1f)
				cores = (a >> 26) + 1;
		}
		if (!siblings)
			siblings = 1;
		threads = max(siblings / cores, 1U);
		smp_num_siblings = threads;
		pkg_shift = count_order(siblings);
		smt_shift = count_order(threads);
		c->phys_proc_id = (u16)(apicid >> pkg_shift);
		c->cpu_core_id = (u16)((apicid & ((1U << pkg_shift) - 1)) >> smt_shift);
		c->x86_max_cores = (u16)cores;
	}
	c->apicid = apicid;

	/* Caches: the deterministic cache leaf names how many share each. */
	c->cpu_llc_id = c->phys_proc_id;
	c->cpu_l2c_id = 0xffff;
	u32 cache_leaf = 0;
	if (boot_cpu_data.x86_vendor == X86_VENDOR_INTEL && max_leaf >= 4)
		cache_leaf = 4;
	else if (cpuid_eax(0x80000000) >= 0x8000001d && (cpuid_ecx(0x80000001) & (1U << 22)))
		cache_leaf = 0x8000001d;
	if (cache_leaf) {
		unsigned int top = 0;
		for (u32 sub = 0; sub < 16; sub++) {
			cpuid_count(cache_leaf, sub, &a, &b, &cx, &d);
			if (!(a & 0x1f))
				break;
			unsigned int level = (a >> 5) & 7;
			unsigned int sharing = ((a >> 14) & 0xfff) + 1;
			u16 id = (u16)(apicid >> count_order(sharing));
			if (level == 2)
				c->cpu_l2c_id = id;
			if (level >= top) {
				top = level;
				c->cpu_llc_id = id;
			}
		}
	}
}

int topology_phys_to_logical_pkg(unsigned int pkg)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct cpu_topology_info *c = &cpu_data(cpu);
		if (c->initialized && c->phys_proc_id == pkg)
			return c->logical_proc_id;
	}
	return -1;
}

int topology_phys_to_logical_die(unsigned int die, unsigned int cur)
{
	unsigned int cpu;
	int proc_id = cpu_data(cur).phys_proc_id;
	for_each_possible_cpu(cpu) {
		struct cpu_topology_info *c = &cpu_data(cpu);
		if (c->initialized && c->cpu_die_id == die && c->phys_proc_id == proc_id)
			return c->logical_die_id;
	}
	return -1;
}

static int topology_update_package_map(unsigned int pkg, unsigned int cpu)
{
	int newpkg = topology_phys_to_logical_pkg(pkg);
	if (newpkg < 0) {
		newpkg = (int)logical_packages++;
		if ((unsigned int)newpkg != pkg)
			pr_info("CPU %u Converting physical %u to logical package %u\n", cpu, pkg, newpkg);
	}
	cpu_data(cpu).logical_proc_id = (u16)newpkg;
	return 0;
}

static int topology_update_die_map(unsigned int die, unsigned int cpu)
{
	int newdie = topology_phys_to_logical_die(die, cpu);
	if (newdie < 0) {
		newdie = (int)logical_dies++;
		if ((unsigned int)newdie != die)
			pr_info("CPU %u Converting physical %u to logical die %u\n", cpu, die, newdie);
	}
	cpu_data(cpu).logical_die_id = (u16)newdie;
	return 0;
}

/* Identifies the running processor and records it as cpu. */
static void smp_store_cpu_info(int cpu)
{
	struct cpu_topology_info *c = &cpu_data(cpu);
	c->cpu_index = cpu;
	detect_topology(c);
	c->loops_per_jiffy = cpu_data(0).loops_per_jiffy;
	topology_update_package_map(c->phys_proc_id, cpu);
	topology_update_die_map(c->cpu_die_id, cpu);
	c->initialized = true;
}

static bool topology_sane(int cpu1, int cpu2, const char *name)
{
	int n1 = cpu_to_node(cpu1), n2 = cpu_to_node(cpu2);
	if (n1 == n2)
		return true;
	static bool warned;
	if (!warned) {
		warned = true;
		printk(KERN_WARNING "sched: CPU #%d's %s-sibling CPU #%d is not on the same node! [node: %d != %d]. "
				    "Ignoring dependency.\n",
		       cpu1, name, cpu2, n1, n2);
	}
	return false;
}

static bool match_pkg(const struct cpu_topology_info *c, const struct cpu_topology_info *o)
{
	return c->phys_proc_id == o->phys_proc_id;
}

static bool match_die(const struct cpu_topology_info *c, const struct cpu_topology_info *o)
{
	return match_pkg(c, o) && c->cpu_die_id == o->cpu_die_id;
}

static bool match_smt(int cpu1, int cpu2)
{
	const struct cpu_topology_info *c = &cpu_data(cpu1), *o = &cpu_data(cpu2);
	if (match_die(c, o) && c->cpu_core_id == o->cpu_core_id)
		return topology_sane(cpu1, cpu2, "smt");
	return false;
}

static bool match_llc(int cpu1, int cpu2)
{
	const struct cpu_topology_info *c = &cpu_data(cpu1), *o = &cpu_data(cpu2);
	if (c->cpu_llc_id == 0xffff || c->cpu_llc_id != o->cpu_llc_id)
		return false;
	return topology_sane(cpu1, cpu2, "llc");
}

static bool match_l2c(int cpu1, int cpu2)
{
	const struct cpu_topology_info *c = &cpu_data(cpu1), *o = &cpu_data(cpu2);
	if (c->cpu_l2c_id == 0xffff)
		return match_smt(cpu1, cpu2);
	if (c->cpu_l2c_id != o->cpu_l2c_id)
		return false;
	return topology_sane(cpu1, cpu2, "l2c");
}

static void link_mask(struct cpumask *(*mfunc)(int), int c1, int c2)
{
	cpumask_set_cpu(c1, mfunc(c2));
	cpumask_set_cpu(c2, mfunc(c1));
}

static struct cpumask *sibling_mask(int cpu) { return &per_cpu(cpu_sibling_map, cpu); }
static struct cpumask *core_mask(int cpu) { return &per_cpu(cpu_core_map, cpu); }
static struct cpumask *die_mask(int cpu) { return &per_cpu(cpu_die_map, cpu); }
static struct cpumask *llc_mask(int cpu) { return &per_cpu(cpu_llc_shared_map, cpu); }
static struct cpumask *l2c_mask(int cpu) { return &per_cpu(cpu_l2c_shared_map, cpu); }

void set_cpu_sibling_map(int cpu)
{
	bool has_smt = smp_num_siblings > 1;
	bool has_mp = has_smt || cpu_data(0).x86_max_cores > 1;
	struct cpu_topology_info *c = &cpu_data(cpu);
	unsigned int i;

	cpumask_set_cpu(cpu, &cpu_sibling_setup_mask);
	if (!has_mp) {
		cpumask_set_cpu(cpu, sibling_mask(cpu));
		cpumask_set_cpu(cpu, llc_mask(cpu));
		cpumask_set_cpu(cpu, l2c_mask(cpu));
		cpumask_set_cpu(cpu, core_mask(cpu));
		cpumask_set_cpu(cpu, die_mask(cpu));
		c->booted_cores = 1;
		return;
	}

	for_each_cpu(i, &cpu_sibling_setup_mask) {
		struct cpu_topology_info *o = &cpu_data(i);
		if (match_pkg(c, o) && cpu_to_node(cpu) != cpu_to_node(i))
			x86_has_numa_in_package = true;
		if ((int)i == cpu || (has_smt && match_smt(cpu, i)))
			link_mask(sibling_mask, cpu, i);
		if ((int)i == cpu || (has_mp && match_llc(cpu, i)))
			link_mask(llc_mask, cpu, i);
		if ((int)i == cpu || (has_mp && match_l2c(cpu, i)))
			link_mask(l2c_mask, cpu, i);
		if ((int)i == cpu || (has_mp && match_die(c, o)))
			link_mask(die_mask, cpu, i);
	}

	unsigned int threads = cpumask_weight(sibling_mask(cpu));
	if (threads > __max_smt_threads)
		__max_smt_threads = threads;
	for_each_cpu(i, sibling_mask(cpu))
		cpu_data(i).smt_active = threads > 1;

	for_each_cpu(i, &cpu_sibling_setup_mask) {
		if ((int)i != cpu && !(has_mp && match_pkg(c, &cpu_data(i))))
			continue;
		link_mask(core_mask, cpu, i);
		if (threads == 1) {
			/* This processor starts a new core. */
			if ((int)i == (int)cpumask_first(sibling_mask(i)))
				c->booted_cores++;
			if ((int)i != cpu)
				cpu_data(i).booted_cores++;
		} else if ((int)i != cpu && !c->booted_cores) {
			c->booted_cores = cpu_data(i).booted_cores;
		}
	}
}

static void remove_siblinginfo(int cpu)
{
	struct cpu_topology_info *c = &cpu_data(cpu);
	unsigned int sibling;

	for_each_cpu(sibling, core_mask(cpu)) {
		cpumask_clear_cpu(cpu, core_mask(sibling));
		/* The last thread of a core takes the core with it. */
		if (cpumask_weight(sibling_mask(cpu)) == 1)
			cpu_data(sibling).booted_cores--;
	}
	for_each_cpu(sibling, die_mask(cpu))
		cpumask_clear_cpu(cpu, die_mask(sibling));
	for_each_cpu(sibling, sibling_mask(cpu)) {
		cpumask_clear_cpu(cpu, sibling_mask(sibling));
		if (cpumask_weight(sibling_mask(sibling)) == 1)
			cpu_data(sibling).smt_active = false;
	}
	for_each_cpu(sibling, llc_mask(cpu))
		cpumask_clear_cpu(cpu, llc_mask(sibling));
	for_each_cpu(sibling, l2c_mask(cpu))
		cpumask_clear_cpu(cpu, l2c_mask(sibling));
	cpumask_clear(llc_mask(cpu));
	cpumask_clear(l2c_mask(cpu));
	cpumask_clear(sibling_mask(cpu));
	cpumask_clear(core_mask(cpu));
	cpumask_clear(die_mask(cpu));
	c->cpu_core_id = 0;
	c->booted_cores = 0;
	cpumask_clear_cpu(cpu, &cpu_sibling_setup_mask);

	unsigned int max_threads = 1, i;
	for_each_online_cpu(i) {
		if ((int)i == cpu)
			continue;
		max_threads = max(max_threads, cpumask_weight(sibling_mask(i)));
	}
	__max_smt_threads = max_threads;
}

bool topology_smt_supported(void) { return smp_num_siblings > 1; }

bool topology_is_primary_thread(unsigned int cpu)
{
	u32 apicid = cpu_data(cpu).apicid;
	return !(apicid & (max(smp_num_siblings, 1U) - 1));
}

int arch_update_cpu_topology(void)
{
	int r = x86_topology_update;
	x86_topology_update = false;
	return r;
}

/* ---- the boot processor ---- */

void native_smp_prepare_boot_cpu(void)
{
	switch_to_new_gdt(0);
	cpumask_set_cpu(0, &cpu_callout_mask);
	cpu_set_state_online(0);
}

static void print_cpu_info(void)
{
	u32 regs[12];
	char brand[49] = "";
	if (cpuid_eax(0x80000000) >= 0x80000004) {
		for (u32 i = 0; i < 3; i++)
			cpuid(0x80000002 + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
		memcpy(brand, regs, 48);
		brand[48] = 0;
	}
	const char *b = brand;
	while (*b == ' ')
		b++;
	pr_info("CPU0: %s (family: 0x%x, model: 0x%x, stepping: 0x%x)\n", *b ? b : "unknown", boot_cpu_data.x86,
		boot_cpu_data.x86_model, boot_cpu_data.x86_stepping);
}

static void disable_smp(void)
{
	pr_info("SMP disabled\n");
	disable_ioapic_support();
	cpumask_clear(&__cpu_present_mask);
	set_cpu_present(0, true);
	cpumask_clear(&__cpu_possible_mask);
	set_cpu_possible(0, true);
	cpumask_set_cpu(0, sibling_mask(0));
	cpumask_set_cpu(0, core_mask(0));
	cpumask_set_cpu(0, die_mask(0));
}

void native_smp_prepare_cpus(unsigned int max_cpus)
{
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		cpu_data(cpu).cpu_index = nr_cpu_ids;
	cpu_data(0).loops_per_jiffy = loops_per_jiffy;
	smp_store_cpu_info(0);
	cpu_data(0).cpu_index = 0;
	cpumask_clear(&cpu_callin_mask);
	cpumask_set_cpu(0, &cpu_callin_mask);
	set_cpu_sibling_map(0);

	preempt_disable();
	if (!test_bit(boot_cpu_physical_apicid, phys_cpu_present_map)) {
		pr_warn("weird, boot CPU (#%d) not listed by the BIOS\n", boot_cpu_physical_apicid);
		set_bit(boot_cpu_physical_apicid, phys_cpu_present_map);
	}
	preempt_enable();

	switch (apic_intr_mode) {
	case APIC_PIC:
	case APIC_VIRTUAL_WIRE_NO_CONFIG:
		disable_smp();
		return;
	case APIC_SYMMETRIC_IO_NO_ROUTING:
		disable_smp();
		return;
	default:
		break;
	}

	print_cpu_info();

	if (init_udelay == UINT_MAX) {
		const struct cpuinfo_x86 *c = &boot_cpu_data;
		if ((c->x86_vendor == X86_VENDOR_INTEL && c->x86 == 6) ||
		    (c->x86_vendor == X86_VENDOR_HYGON && c->x86 >= 0x18) ||
		    (c->x86_vendor == X86_VENDOR_AMD && c->x86 >= 0xf))
			init_udelay = 0;
		else
			init_udelay = 10000;
	}

	/* What every starting processor copies from this one. */
	boot_cr4 = __read_cr4();
	rdmsrl_safe(MSR_IA32_CR_PAT, &boot_pat);
	if (boot_cr4 & X86_CR4_OSXSAVE_BIT) {
		u32 lo, hi;
		asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
		boot_xcr0 = ((u64)hi << 32) | lo;
	}
	if (!boot_cpu_data.x86_capability[0])
		boot_cpu_data.x86_capability[0] = cpuid_edx(1);
}

/*
 * Scheduling-topology tables: SMT threads, cluster (shared L2), last-level
 * cache and package; without the package level when a memory node lies
 * inside a package (the node levels take its place).
 */
static struct sched_domain_topology_level x86_numa_in_package_topology[] = {
	SDTL_INIT(cpu_smt_mask, cpu_smt_flags, "SMT"),
	SDTL_INIT(cpu_clustergroup_mask, cpu_cluster_flags, "CLS"),
	SDTL_INIT(cpu_coregroup_mask, cpu_core_flags, "MC"),
	SDTL_INIT(nullptr, nullptr, nullptr),
};

static struct sched_domain_topology_level x86_topology[] = {
	SDTL_INIT(cpu_smt_mask, cpu_smt_flags, "SMT"),
	SDTL_INIT(cpu_clustergroup_mask, cpu_cluster_flags, "CLS"),
	SDTL_INIT(cpu_coregroup_mask, cpu_core_flags, "MC"),
	SDTL_INIT(cpu_cpu_mask, nullptr, "DIE"),
	SDTL_INIT(nullptr, nullptr, nullptr),
};

static void build_sched_topology(void)
{
	set_sched_topology(x86_has_numa_in_package ? x86_numa_in_package_topology : x86_topology);
}

void native_smp_cpus_done(unsigned int max_cpus)
{
	build_sched_topology();

	unsigned int cores = max((unsigned int)cpu_data(0).booted_cores, 1U);
	__max_logical_packages = DIV_ROUND_UP(total_cpus, cores * max(__max_smt_threads, 1U));
	pr_info("Max logical packages: %u\n", __max_logical_packages);

	unsigned long bogosum = 0;
	unsigned int cpu;
	for_each_cpu(cpu, &cpu_callout_mask)
		bogosum += cpu_data(cpu).loops_per_jiffy;
	pr_info("Total of %d processors activated (%lu.%02lu BogoMIPS)\n", num_online_cpus(), bogosum / (500000 / HZ),
		(bogosum / (5000 / HZ)) % 100);
}

/* ---- waking one processor ---- */

static int apic_clear_and_read_esr(int maxlvt)
{
	if (maxlvt > 3)
		apic_write(APIC_ESR, 0);
	return (int)(apic_read(APIC_ESR) & 0xEF);
}

int wakeup_secondary_cpu_via_init(u32 phys_apicid, unsigned long start_eip)
{
	unsigned long send_status = 0, accept_status = 0;
	int maxlvt = lapic_get_maxlvt();

	if (maxlvt > 3)
		apic_write(APIC_ESR, 0);
	apic_read(APIC_ESR);

	apic_icr_write(APIC_INT_LEVELTRIG | APIC_INT_ASSERT | APIC_DM_INIT, phys_apicid);
	send_status = safe_apic_wait_icr_idle();
	udelay(init_udelay);

	apic_icr_write(APIC_INT_LEVELTRIG | APIC_DM_INIT, phys_apicid);
	send_status = safe_apic_wait_icr_idle();
	smp_mb();

	for (int j = 1; j <= 2; j++) {
		if (maxlvt > 3)
			apic_write(APIC_ESR, 0);
		apic_icr_write(APIC_DM_STARTUP | (u32)(start_eip >> 12), phys_apicid);
		udelay(init_udelay == 0 ? 10 : 300);
		send_status = safe_apic_wait_icr_idle();
		udelay(init_udelay == 0 ? 10 : 200);
		accept_status = (unsigned long)apic_clear_and_read_esr(maxlvt);
		if (send_status || accept_status)
			break;
	}
	if (send_status)
		pr_err("APIC never delivered???\n");
	if (accept_status)
		pr_err("APIC delivery error (%lx)\n", accept_status);
	return (int)(send_status | accept_status);
}

static void announce_cpu(int cpu, int apicid)
{
	static int width, node_width, first = 1;
	static int current_node = NUMA_NO_NODE;
	int node = cpu_to_node(cpu);

	if (!width)
		width = (int)num_digits((int)num_possible_cpus()) + 1;
	if (!node_width)
		node_width = (int)num_digits((int)nr_node_ids) + 1;
	if (cpu == 1)
		printk(KERN_INFO "x86: Booting SMP configuration:\n");
	if (system_state < SYSTEM_RUNNING) {
		if (node != current_node) {
			if (current_node > (-1))
				pr_cont("\n");
			current_node = node;
			printk(KERN_INFO ".... node %*s#%d, CPUs:  ", node_width - (int)num_digits(node), " ", node);
		}
		if (cpu == 1)
			pr_cont("%*s", width + 1, " ");
		pr_cont("%*s#%d", width - (int)num_digits(cpu), " ", cpu);
	} else {
		pr_info("Booting Node %d Processor %d APIC 0x%x\n", node, cpu, apicid);
	}
	(void)first;
}

/* Handed to the trampoline's 64-bit entry for the processor being started. */
extern "C" void __noreturn start_secondary(void *unused);

static int do_boot_cpu(u32 apicid, int cpu, struct task_struct *idle)
{
	unsigned long start_ip = real_mode_header->trampoline_start;
	int boot_error;

	idle->thread.sp = (unsigned long)idle->stack + THREAD_SIZE - PTREGS_SIZE;
	early_gdt_descr.address = (unsigned long)&per_cpu(gdt_page, cpu);
	initial_code = (unsigned long)start_secondary;
	initial_stack = idle->thread.sp;
	initial_gs = per_cpu_offset(cpu);

	announce_cpu(cpu, apicid);

	cpumask_clear_cpu(cpu, &cpu_initialized_mask);
	smp_mb();

	preempt_disable();
	bringup_start_tsc[cpu] = rdtsc_ordered();
	if (apic->wakeup_secondary_cpu_64)
		boot_error = apic->wakeup_secondary_cpu_64(apicid, start_ip);
	else if (apic->wakeup_secondary_cpu)
		boot_error = apic->wakeup_secondary_cpu(apicid, start_ip);
	else
		boot_error = wakeup_secondary_cpu_via_init(apicid, start_ip);
	smpboot_wakeup_cycles[cpu] = rdtsc_ordered() - bringup_start_tsc[cpu];
	preempt_enable();

	if (!boot_error) {
		/* Up to ten seconds for it to show up. */
		boot_error = -1;
		for (int i = 0; i < 100000; i++) {
			if (cpumask_test_cpu(cpu, &cpu_initialized_mask)) {
				boot_error = 0;
				break;
			}
			udelay(100);
		}
		if (!boot_error) {
			cpumask_set_cpu(cpu, &cpu_callout_mask);
			while (!cpumask_test_cpu(cpu, &cpu_callin_mask))
				cpu_relax();
		}
	}

	/* The next processor gets the boot processor's values back. */
	initial_code = (unsigned long)x86_64_start_kernel;
	early_gdt_descr.address = (unsigned long)&gdt_page;
	return boot_error;
}

int common_cpu_up(unsigned int cpu, struct task_struct *idle)
{
	per_cpu(current_task, cpu) = idle;
	/* The idle task runs with preemption off and no reschedule folded in. */
	per_cpu(__preempt_count, cpu) = PREEMPT_NEED_RESCHED | 1;
	int err = irq_init_percpu_irqstack(cpu);
	if (!err)
		err = init_espfix_ap(cpu);
	if (err)
		return err;
	return alloc_exception_stacks(cpu);
}

int native_cpu_up(unsigned int cpu, struct task_struct *tidle)
{
	int apicid = apic->cpu_present_to_apicid(cpu);
	int err;

	if (apicid == BAD_APICID || !test_bit(apicid, phys_cpu_present_map) || !apic->apic_id_valid(apicid)) {
		pr_err("%s: bad cpu %d\n", __func__, cpu);
		return -EINVAL;
	}
	if (cpumask_test_cpu(cpu, &cpu_callin_mask))
		return -ENOSYS;
	err = cpu_check_up_prepare(cpu);
	if (err && err != -EBUSY)
		return err;
	if (!real_mode_header)
		return -ENODEV;
	err = common_cpu_up(cpu, tidle);
	if (err)
		return err;

	err = do_boot_cpu(apicid, cpu, tidle);
	if (err) {
		pr_err("do_boot_cpu failed(%d) to wakeup CPU#%u\n", err, cpu);
		return -EIO;
	}
	{
		unsigned long flags;

		local_irq_save(flags);
		check_tsc_sync_source((int)cpu);
		local_irq_restore(flags);
	}
	while (!cpu_online(cpu)) {
		cpu_relax();
		touch_nmi_watchdog();
	}
	return 0;
}

/* ---- the starting processor ---- */

static void cpu_init_secondary(int cpu)
{
	switch_to_new_gdt(cpu);
	cpu_init_exception_handling();
	if (boot_pat)
		wrmsrl(MSR_IA32_CR_PAT, boot_pat);
	if (boot_xcr0)
		asm volatile("xsetbv" : : "a"((u32)boot_xcr0), "d"((u32)(boot_xcr0 >> 32)), "c"(0));
	cpumask_set_cpu(cpu, &cpu_initialized_mask);
	while (!cpumask_test_cpu(cpu, &cpu_callout_mask))
		cpu_relax();
}

extern "C" void __noreturn start_secondary(void *unused)
{
	/* The boot processor's features first: nothing below may run without. */
	__write_cr4(boot_cr4);
	int cpu = smp_processor_id();

	cpu_init_secondary(cpu);

	per_cpu(mwait_cpu_dead, cpu).control = 0;
	per_cpu(mwait_cpu_dead, cpu).status = 0;
	x2apic_setup();
	apic_ap_setup();
	smp_store_cpu_info(cpu);
	set_cpu_sibling_map(cpu);
	smp_mb();

	notify_cpu_starting(cpu);
	cpumask_set_cpu(cpu, &cpu_callin_mask);

	/* The booting CPU runs the other side of this test. */
	check_tsc_sync_target();

	lock_vector_lock();
	set_cpu_online(cpu, true);
	lapic_online();
	unlock_vector_lock();
	cpu_set_state_online(cpu);
	local_irq_enable();
	/* This CPU's own tick: its local APIC timer as its clock event device. */
	x86_cpuinit.setup_percpu_clockev();
	/* Its own delay loop, with the tick running. */
	calibrate_delay();
	cpu_data(cpu).loops_per_jiffy = cpu_lpj(cpu);
	smp_mb();

	smpboot_bringup_cycles[cpu] = rdtsc_ordered() - bringup_start_tsc[cpu];
	cpu_startup_entry(CPUHP_AP_ONLINE_IDLE);
}

/* ---- taking a processor down ---- */

void cpu_disable_common(void)
{
	int cpu = smp_processor_id();
	remove_siblinginfo(cpu);

	lock_vector_lock();
	set_cpu_online(cpu, false);
	cpumask_clear_cpu(cpu, &cpu_callout_mask);
	cpumask_clear_cpu(cpu, &cpu_callin_mask);
	cpumask_clear_cpu(cpu, &cpu_initialized_mask);
	unlock_vector_lock();

	/* Its interrupts move elsewhere (that takes the vector lock itself), then its vectors go. */
	fixup_irqs();
	lock_vector_lock();
	lapic_offline();
	unlock_vector_lock();
}

int native_cpu_disable(void)
{
	int ret = lapic_can_unplug_cpu();
	if (ret)
		return ret;
	cpu_disable_common();
	apic_soft_disable();
	return 0;
}

int common_cpu_die(unsigned int cpu)
{
	if (cpu_wait_death(cpu, 5)) {
		if (system_state == SYSTEM_RUNNING)
			pr_info("CPU %u is now offline\n", cpu);
		return 0;
	}
	pr_err("CPU %u didn't die...\n", cpu);
	return -1;
}

void native_cpu_die(unsigned int cpu)
{
	common_cpu_die(cpu);
}

void play_dead_common(void)
{
	if (idle_task_exit)
		idle_task_exit();
	cpu_report_death();
	local_irq_disable();
}

void __noreturn hlt_play_dead(void)
{
	if (boot_cpu_data.x86 >= 4)
		asm volatile("wbinvd" ::: "memory");
	for (;;)
		asm volatile("hlt" ::: "memory");
}

void native_play_dead(void)
{
	play_dead_common();
	/* Parked with HLT: a new INIT/STARTUP brings it back. */
	hlt_play_dead();
}

void arch_disable_smp_support(void)
{
	disable_ioapic_support();
}
