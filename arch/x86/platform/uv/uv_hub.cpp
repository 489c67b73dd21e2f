// SPDX-License-Identifier: GPL-2.0
/*
 * UV large systems: recognised from the firmware's MADT ids (and the arch
 * type in the UV system table), with an APIC driver whose IPIs are written
 * into the hub's IPI register, and the small services other code asks
 * for. Elsewhere detection answers "not UV" and nothing here runs.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include <tarvo/ctype.h>
#include <tarvo/cpumask.h>
#include <tarvo/smp.h>
#include <tarvo/moduleparam.h>
#include <asm/apic.h>
#include <asm/io.h>
#include <asm/page.h>
#include <tarvo/sprintf.h>
#include <asm/msr.h>
#include <asm/processor.h>
#include <asm/tsc.h>
#include <asm/x86_init.h>
#include <asm/uv/uv.h>
#include <asm/numa.h>
#include <tarvo/pci.h>
#include <tarvo/reboot.h>

int uv_system_type_val;
u32 uv_hubbed_system, uv_hubless_system;
u32 uv_min_hub_revision_id;
unsigned long uv_node_id;
struct uv_cpuid_s uv_cpuid;
struct uv_hub_info_s uv_hub_info_node0;
struct uv_hub_info_s *uv_hub_info;
u64 mem_block_size = 0x80000000ULL;
unsigned long gru_start_paddr, gru_end_paddr;
char uv_oem_id[7], uv_oem_table_id[9], uv_archtype[9];

/* Hub registers on the real machine: the local window through the
 * direct mapping, other hubs' through the global window. */
static u64 native_read_local(unsigned long offset)
{
	return *(volatile u64 *)__va(UV_LOCAL_MMR_BASE | offset);
}

static void native_write_global(int pnode, unsigned long offset, u64 val)
{
	unsigned long pa = uv_hub_info->global_mmr_base | ((unsigned long)pnode << uv_hub_info->global_mmr_shift) | offset;
	*(volatile u64 *)__va(pa) = val;
}

static void __iomem *native_map(unsigned long phys, unsigned long size, bool cached)
{
	return cached ? ioremap_cache(phys, size) : ioremap(phys, size);
}

const struct uv_mmr_ops uv_native_mmr_ops = {
	.read_local = native_read_local,
	.write_global = native_write_global,
	.map = native_map,
};
const struct uv_mmr_ops *uv_mmr = &uv_native_mmr_ops;

bool is_uv_system(void) { return uv_system_type_val != UV_NONE; }
int is_uv_hubbed(int uvtype) { return uv_hubbed_system & uvtype; }
int uv_get_hubless_system(void) { return uv_hubless_system; }
int get_uv_system_type(void) { return uv_system_type_val; }

int uv_get_archtype(char *buf, int len)
{
	return snprintf(buf, len, "%s/%s", uv_archtype, uv_oem_table_id);
}

/* At most len - 1 characters, surrounding white space stripped. */
void uv_stringify(int len, char *to, const char *from)
{
	strscpy(to, from, len);
	char *s = to;
	while (*s && isspace(*s))
		s++;
	memmove(to, s, strlen(s) + 1);
	for (int n = strlen(to); n > 0 && isspace(to[n - 1]); n--)
		to[n - 1] = 0;
}

u64 uv_undefined(const char *name)
{
	pr_crit("UV: error: undefined MMR: %s\n", name);
	return ~0ULL;
}

/* The architecture type: from the UV system table when it has one of 1 to
 * 7 characters, else the MADT OEM id. */
static void uv_set_archtype(const char *oem_id)
{
	struct uv_systab *st = uv_systab_ptr;

	if (st && st->revision >= 0x500) {
		for (int i = 0; st->entry[i]; i++) {
			if ((st->entry[i] & 0xff) != UV_SYSTAB_TYPE_ARCH_TYPE || !(st->entry[i] >> 8))
				continue;
			const char *type = (const char *)st + (st->entry[i] >> 8);
			size_t len = strnlen(type, 8);
			if (len >= 1 && len <= 7) {
				pr_info("UV: UVarchtype received from BIOS\n");
				uv_stringify(sizeof(uv_archtype), uv_archtype, type);
				return;
			}
			break;
		}
	}
	uv_stringify(sizeof(uv_archtype), uv_archtype, oem_id);
}

static void uv_tsc_check_sync(void)
{
	if (!(uv_hub_info->hub_type & (UV2 | UV3 | UV4))) {
		mark_tsc_async_resets("UV5+");
		return;
	}
	u64 mmr = uv_mmr->read_local(uv_hub_info->hub_type & UV4 ? 0xb0200 : 0x2d0200);
	int state = uv_hub_info->hub_type & UV2 ? (mmr >> 16) & 3 : (mmr >> 10) & 3;
	const char *txt;

	switch (state) {
	case 3:
		txt = "in sync";
		mark_tsc_async_resets("UV BIOS");
		break;
	case 1:
	case 2:
		txt = "unstable";
		mark_tsc_unstable("UV BIOS");
		break;
	default:
		txt = "unknown";
		break;
	}
	pr_info("UV: TSC sync state from BIOS:0%d(%s)\n", state, txt);
}

static void uv_set_topology(void)
{
	u32 type = uv_hub_info->hub_type;
	u32 eax, ebx, ecx, edx, shift = 0;

	uv_cpuid.m_skt = 0;
	if (type & UV5) {
		u64 v = uv_mmr->read_local(0x470000);
		uv_cpuid.nasid_shift = 0;
		uv_cpuid.n_skt = (v >> 6) & 0x7;
	} else if (type & (UV4 | UV3 | UV2)) {
		u64 v = uv_mmr->read_local(type & UV4 ? 0x480000 : 0x1600000);
		uv_cpuid.n_skt = (v >> 6) & 0xf;
		if (type & (UV3 | UV2))
			uv_cpuid.m_skt = v & 0x3f;
		uv_cpuid.nasid_shift = 1;
	} else {
		pr_warn("UV: WARN: GAM_ADDR_MAP_CONFIG is not available\n");
	}
	if (type & (UV4 | UV5))
		uv_cpuid.gnode_shift = 2;
	uv_cpuid.gpa_shift = 46;
	uv_cpuid.pnode_mask = (1 << uv_cpuid.n_skt) - 1;
	pr_info("UV: n_skt:%d pnmsk:%x pn:%x\n", uv_cpuid.n_skt, uv_cpuid.pnode_mask,
		(unsigned int)((uv_node_id >> uv_cpuid.nasid_shift) & uv_cpuid.pnode_mask));

	/* The socket id's place in the APIC id, from the topology leaf. */
	if (boot_cpu_data.cpuid_level <= 10) {
		pr_info("UV: CPU does not have CPUID.11\n");
	} else {
		cpuid_count(0xb, 0, &eax, &ebx, &ecx, &edx);
		if (!ebx || ((ecx >> 8) & 0xff) != 1) {
			pr_info("UV: CPUID.11 not implemented\n");
		} else {
			shift = eax & 0x1f;
			for (u32 sub = 1;; sub++) {
				cpuid_count(0xb, sub, &eax, &ebx, &ecx, &edx);
				u32 level = (ecx >> 8) & 0xff;
				if (!level)
					break;
				if (level == 2) {
					shift = eax & 0x1f;
					break;
				}
			}
		}
	}
	uv_cpuid.apicid_shift = 0;
	uv_cpuid.apicid_mask = (1U << shift) - 1;
	uv_cpuid.socketid_shift = shift;
	pr_info("UV: apicid_shift:%d apicid_mask:0x%x\n", uv_cpuid.apicid_shift, uv_cpuid.apicid_mask);
	pr_info("UV: socketid_shift:%d pnode_mask:0x%x\n", uv_cpuid.socketid_shift, uv_cpuid.pnode_mask);
}

int uv_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id)
{
	int uv_hub_type = 0, hub_revision = 0;

	uv_hub_info = &uv_hub_info_node0;
	uv_stringify(sizeof(uv_oem_id), uv_oem_id, oem_id);
	uv_set_archtype(oem_id);

	if (strncmp(uv_archtype, "SGI", 3)) {
		if (!strncmp(uv_archtype, "NSGI", 4)) {
			if (!strncmp(uv_archtype, "NSGI5", 5))
				uv_hubless_system = 0x21;
			else if (!strncmp(uv_archtype, "NSGI4", 5))
				uv_hubless_system = 0x11;
			else
				uv_hubless_system = 0x09;
			uv_stringify(sizeof(uv_oem_table_id), uv_oem_table_id, oem_table_id);
			pr_info("UV: OEM IDs %s/%s, SystemType %d, HUBLESS ID %x\n", uv_oem_id, uv_oem_table_id,
				uv_system_type_val, uv_hubless_system);
		}
		return 0;
	}

	if (numa_off) {
		pr_err("UV: NUMA is off, disabling UV support\n");
		return 0;
	}
	if (!strncmp(uv_archtype, "SGI5", 4))
		hub_revision = 9;
	else if (!strncmp(uv_archtype, "SGI4", 4))
		hub_revision = 7;
	else if (!strncmp(uv_archtype, "SGI3", 4))
		hub_revision = 5;
	else if (!strcmp(uv_archtype, "SGI2"))
		hub_revision = 3;
	uv_hub_info->hub_revision = hub_revision;
	switch (hub_revision) {
	case 9:
		uv_hubbed_system = 0x21;
		uv_hub_type = UV5;
		break;
	case 7:
		uv_hubbed_system = 0x11;
		uv_hub_type = UV4;
		break;
	case 5:
		uv_hubbed_system = 0x09;
		uv_hub_type = UV3;
		break;
	case 3:
		uv_hubbed_system = 0x05;
		uv_hub_type = UV2;
		break;
	default:
		return 0;
	}
	uv_hub_info->hub_type = uv_hub_type;

	/* The hub's own id register tells part and revision. */
	u64 node_id = uv_mmr->read_local(UVH_NODE_ID);
	unsigned int part = (node_id >> 12) & 0xffff, rev = (node_id >> 28) & 0xf;
	uv_node_id = (node_id >> 32) & 0x7fff;
	bool known = true;
	switch (part) {
	case 0xa171:
		uv_min_hub_revision_id = rev + 9;
		uv_hub_type = UV5;
		break;
	case 0x99a1:
		uv_min_hub_revision_id = rev + 6;
		uv_hub_type = uv_min_hub_revision_id == 8 ? UV4 | UV4A : UV4;
		break;
	case 0x9578:
	case 0x4321:
		uv_min_hub_revision_id = rev + 5;
		uv_hub_type = UV3;
		break;
	case 0x8eb8:
	case 0x1111:
		uv_min_hub_revision_id = rev + 2;
		uv_hub_type = UV2;
		break;
	default:
		known = false;
		break;
	}
	if (known) {
		uv_hub_info->hub_type = uv_hub_type;
		pr_info("UV: part#:%x rev:%d rev_id:%d UVtype:0x%x\n", part, rev, uv_min_hub_revision_id, uv_hub_type);
	}

	u64 apicbase = 0;
	if (boot_cpu_has(X86_FEATURE_X2APIC) && !rdmsrl_safe(MSR_IA32_APICBASE, &apicbase) &&
	    (apicbase & X2APIC_ENABLE))
		uv_system_type_val = UV_X2APIC;
	else
		uv_system_type_val = UV_LEGACY_APIC;

	uv_set_topology();
	x86_platform.is_untracked_pat_range = uv_is_untracked_pat_range;
	uv_tsc_check_sync();

	uv_stringify(sizeof(uv_oem_table_id), uv_oem_table_id, oem_table_id);
	pr_info("UV: OEM IDs %s/%s, System/UVType %d/0x%x, HUB RevID %d\n", uv_oem_id, uv_oem_table_id,
		uv_system_type_val, uv_hub_info->hub_type, uv_min_hub_revision_id);
	return 0;
}

/* IPIs: one 64-bit store into the target hub's IPI register. */
u64 uv_ipi_value(unsigned int apicid, int vector)
{
	u64 dmode = vector == NMI_VECTOR ? APIC_DM_NMI : 0;

	return (1ULL << 63) | ((u64)apicid << 16) | dmode | (u64)vector;
}

static int uv_apicid_to_pnode(unsigned int apicid)
{
	int pnode = apicid >> uv_hub_info->apic_pnode_shift;

	if (uv_hub_info->socket_to_pnode)
		pnode = uv_hub_info->socket_to_pnode[pnode - uv_hub_info->min_socket];
	return pnode;
}

void uv_send_IPI_one(int cpu, int vector)
{
	unsigned int apicid = x86_cpu_to_apicid[cpu];

	uv_mmr->write_global(uv_apicid_to_pnode(apicid), UVH_IPI_INT, uv_ipi_value(apicid, vector));
}

static void uv_send_IPI_mask(const struct cpumask *mask, int vector)
{
	unsigned int cpu;

	for_each_cpu(cpu, mask)
		uv_send_IPI_one(cpu, vector);
}

static void uv_send_IPI_mask_allbutself(const struct cpumask *mask, int vector)
{
	unsigned int this_cpu = smp_processor_id(), cpu;

	for_each_cpu(cpu, mask)
		if (cpu != this_cpu)
			uv_send_IPI_one(cpu, vector);
}

static void uv_send_IPI_allbutself(int vector) { uv_send_IPI_mask_allbutself(cpu_online_mask, vector); }
static void uv_send_IPI_all(int vector) { uv_send_IPI_mask(cpu_online_mask, vector); }

int uv_wakeup_secondary(int phys_apicid, unsigned long start_rip)
{
	int pnode = uv_apicid_to_pnode(phys_apicid);
	u64 val = (1ULL << 63) | ((u64)phys_apicid << 16) | APIC_DM_INIT;

	uv_mmr->write_global(pnode, UVH_IPI_INT, val);
	val = (1ULL << 63) | ((u64)phys_apicid << 16) | (start_rip >> 12) | APIC_DM_STARTUP;
	uv_mmr->write_global(pnode, UVH_IPI_INT, val);
	return 0;
}

static int uv_probe(void) { return apic == &apic_x2apic_uv_x; }
static int uv_apic_id_valid(u32 apicid) { return 1; }
static int uv_apic_id_registered(void) { return 1; }
static void uv_init_apic_ldr(void) { }
static int uv_phys_pkg_id(int initial_apicid, int index_msb) { return read_apic_id() >> index_msb; }

struct apic apic_x2apic_uv_x = {
	.eoi_write = native_apic_msr_eoi_write,
	.write = native_apic_msr_write,
	.read = native_apic_msr_read,
	.wait_icr_idle = native_x2apic_wait_icr_idle,
	.safe_wait_icr_idle = native_safe_x2apic_wait_icr_idle,
	.send_IPI = uv_send_IPI_one,
	.send_IPI_mask = uv_send_IPI_mask,
	.send_IPI_mask_allbutself = uv_send_IPI_mask_allbutself,
	.send_IPI_allbutself = uv_send_IPI_allbutself,
	.send_IPI_all = uv_send_IPI_all,
	.send_IPI_self = x2apic_send_IPI_self,
	.dest_mode_logical = false,
	.calc_dest_apicid = apic_default_calc_apicid,
	.icr_read = native_x2apic_icr_read,
	.icr_write = native_x2apic_icr_write,
	.probe = uv_probe,
	.acpi_madt_oem_check = uv_acpi_madt_oem_check,
	.apic_id_valid = uv_apic_id_valid,
	.apic_id_registered = uv_apic_id_registered,
	.init_apic_ldr = uv_init_apic_ldr,
	.cpu_present_to_apicid = default_cpu_present_to_apicid,
	.check_phys_apicid_present = default_check_phys_apicid_present,
	.phys_pkg_id = uv_phys_pkg_id,
	.get_apic_id = x2apic_get_apic_id,
	.set_apic_id = x2apic_set_apic_id,
	.wakeup_secondary_cpu = uv_wakeup_secondary,
	.name = "UV large system",
};

/* Services. */
struct uv_gam_range_s *uv_gam_range(unsigned long pa)
{
	struct uv_gam_range_s *gr = uv_hub_info->gr_table;
	unsigned long pal = (pa & uv_hub_info->gpa_mask) >> 26;

	if (gr)
		for (int i = 0; i < uv_hub_info->gr_table_len; i++, gr++)
			if (pal < gr->limit)
				return gr;
	pr_crit("UV: GAM Range for 0x%lx not found at %p!\n", pa, uv_hub_info->gr_table);
	return nullptr;
}

bool uv_is_untracked_pat_range(u64 start, u64 end)
{
	if (start >= 0xa0000 && end <= 0x100000)
		return true;
	return gru_start_paddr && start >= gru_start_paddr && end <= gru_end_paddr;
}

/* Legacy VGA routing goes to the firmware; only bridges that change I/O
 * decoding ask for it. One PCI domain here. */
int uv_set_vga_state(void *pdev, bool decode, unsigned int command_bits, u32 flags)
{
	if (!(flags & 1) || !(command_bits & 1))
		return 0;
	return (int)uv_bios_set_legacy_vga_target(decode, 0, ((struct pci_dev *)pdev)->bus);
}

void uv_cpu_init(void)
{
	if (smp_processor_id() == 0 || !uv_hub_info)
		return;
	uv_hub_info->nr_online_cpus++;
}

int set_block_size(void)
{
	unsigned int order = ffs((u32)mem_block_size);

	if (order) {
		pr_info("UV: mem_block_size set to 0x%lx\n", (unsigned long)mem_block_size);
		return order - 1;
	}
	pr_err("UV: mem_block_size error with 0x%lx\n", (unsigned long)mem_block_size);
	return 31;
}

int parse_mem_block_size(char *str)
{
	if (str)
		mem_block_size = memparse(str, &str);
	return 0;
}
early_param("uv_memblksize", parse_mem_block_size);

/* Start-up: nothing unless detection found a UV system. */
void __init uv_system_init(void)
{
	if (!uv_system_type_val && !(uv_hubless_system & UV_SYSTEM))
		return;
	if (uv_hubbed_system) {
		uv_system_init_hub();
		return;
	}
	/* Hubless: the firmware, the system table, the memory block size and
	 * the /proc files. */
	if (uv_bios_init() < 0)
		return;
	if (decode_uv_systab() < 0)
		return;
	set_block_size();
	uv_setup_proc_files(1);
	reboot_type = BOOT_ACPI;
}
