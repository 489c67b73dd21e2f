/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Large multi-hub systems: detection from the firmware's ids, the hub
 * records, the firmware system table and the hub's registers (MMRs). On a
 * machine without hubs detection reports "not UV" and nothing else runs.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/errno.h>

struct cpumask;

/* Hub generations (hub_type). */
enum {
	UV2 = 0x01,
	UV3 = 0x02,
	UV4 = 0x04,
	UV4A = 0x08,
	UV5 = 0x10,
};
/* uv_hubbed_system / uv_hubless_system bits. */
enum { UV_SYSTEM = 0x01, UV2_HUB_IS = 0x04, UV3_HUB_IS = 0x08, UV4_HUB_IS = 0x10, UV5_HUB_IS = 0x20 };
enum uv_system_type { UV_NONE, UV_LEGACY_APIC, UV_X2APIC };

#define UV_LOCAL_MMR_BASE 0xfa000000UL
#define UV_LOCAL_MMR_SIZE (32UL << 20)
#define UV_GLOBAL_MMR32_BASE 0xfc000000UL
#define UVH_IPI_INT 0x60500UL
#define UVH_NODE_ID 0x0UL
#define UV_GAM_RANGE_TYPE_HOLE 5

/* Firmware system table. */
struct uv_systab {
	u32 signature, revision;
	u64 function;
	u32 size;
	u32 entry[];
} __attribute__((packed));

enum { UV_SYSTAB_TYPE_UNUSED, UV_SYSTAB_TYPE_GAM_PARAMS, UV_SYSTAB_TYPE_GAM_RNG_TBL, UV_SYSTAB_TYPE_ARCH_TYPE };

struct uv_gam_parameters {
	u64 mmr_base, gru_base;
	u8 mmr_shift, gru_shift, gpa_shift, unused1;
} __attribute__((packed));

struct uv_gam_range_entry {
	u8 type, unused1;
	u16 nasid, sockid, pnode;
	u32 unused2;
	u32 limit;
} __attribute__((packed));
static_assert(sizeof(struct uv_gam_range_entry) == 16);

/* The compact global-range table. */
struct uv_gam_range_s {
	u32 limit;
	u16 nasid;
	s8 base;
	u8 reserved;
};

struct uv_hub_info_s {
	u32 hub_type;
	u8 hub_revision;
	u64 global_mmr_base, global_mmr_shift, gpa_mask;
	u16 *socket_to_node, *socket_to_pnode, *pnode_to_socket;
	struct uv_gam_range_s *gr_table;
	u16 min_socket, min_pnode;
	u8 m_val, n_val, gr_table_len, apic_pnode_shift, gpa_shift, nasid_shift, m_shift, n_lshift;
	u32 gnode_extra;
	u64 gnode_upper, lowmem_remap_top, lowmem_remap_base, global_gru_base, global_gru_shift;
	u16 pnode, pnode_mask, coherency_domain_number, numa_blade_id, nr_possible_cpus, nr_online_cpus;
	s16 memory_nid;
};

struct uv_cpuid_s {
	u32 apicid_shift, apicid_mask, socketid_shift, pnode_mask, nasid_shift, gpa_shift, gnode_shift, m_skt, n_skt;
};

/* How hub registers are reached: the local window through the direct
 * mapping, other hubs through the global window. Replaceable as a whole. */
struct uv_mmr_ops {
	u64 (*read_local)(unsigned long offset);
	void (*write_global)(int pnode, unsigned long offset, u64 val);
	void __iomem *(*map)(unsigned long phys, unsigned long size, bool cached);
};
extern const struct uv_mmr_ops *uv_mmr;
extern const struct uv_mmr_ops uv_native_mmr_ops;

/* The firmware's calls, replaceable as a whole; the native table answers
 * that no call interface exists where the firmware has none. */
#define BIOS_STATUS_UNIMPLEMENTED (-ENOSYS)
struct uv_bios_ops {
	int (*init)(void);
	s64 (*get_sn_info)(int flag, int *uvtype, long *partid, long *coherence, long *region, unsigned long *ssn);
	s64 (*freq_base)(u64 which, u64 *ticks_per_second);
	s64 (*set_legacy_vga_target)(bool decode, int domain, int bus);
};
extern const struct uv_bios_ops *uv_bios;
extern const struct uv_bios_ops uv_native_bios_ops;
#define BIOS_FREQ_BASE_REALTIME_CLOCK 2
int uv_bios_init(void);
s64 uv_bios_get_sn_info(int flag, int *uvtype, long *partid, long *coherence, long *region, unsigned long *ssn);
s64 uv_bios_freq_base(u64 which, u64 *ticks_per_second);
s64 uv_bios_set_legacy_vga_target(bool decode, int domain, int bus);
void uv_setup_proc_files(int hubless);
void uv_remove_proc_files(void);
extern unsigned long sn_rtc_cycles_per_second;

/* Detection and state. */
extern int uv_system_type_val;
extern u32 uv_hubbed_system, uv_hubless_system;
extern u32 uv_min_hub_revision_id;
extern unsigned long uv_node_id;
extern struct uv_cpuid_s uv_cpuid;
extern struct uv_hub_info_s uv_hub_info_node0;
extern struct uv_hub_info_s *uv_hub_info;	/* the boot processor's */
extern u64 mem_block_size;
extern unsigned long gru_start_paddr, gru_end_paddr;
extern char uv_oem_id[7], uv_oem_table_id[9], uv_archtype[9];

bool is_uv_system(void);
int is_uv_hubbed(int uvtype);
int uv_get_hubless_system(void);
int get_uv_system_type(void);
int uv_get_archtype(char *buf, int len);
void uv_stringify(int len, char *to, const char *from);
int uv_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id);
u64 uv_undefined(const char *name);
struct uv_gam_range_s *uv_gam_range(unsigned long pa);
bool uv_is_untracked_pat_range(u64 start, u64 end);
int uv_set_vga_state(void *pdev, bool decode, unsigned int command_bits, u32 flags);
void uv_cpu_init(void);
int set_block_size(void);
int parse_mem_block_size(char *str);
void uv_system_init(void);
void uv_system_init_hub(void);

/* IPIs through the hub. */
u64 uv_ipi_value(unsigned int apicid, int vector);
void uv_send_IPI_one(int cpu, int vector);
int uv_wakeup_secondary(int phys_apicid, unsigned long start_rip);
extern struct apic apic_x2apic_uv_x;

/* The firmware system table. */
extern struct uv_systab *uv_systab_ptr;
extern struct uv_gam_parameters *uv_gp_table;
extern struct uv_gam_range_entry *uv_gre_table;
extern struct uv_gam_range_s *_gr_table;
extern u16 _gr_table_len, _min_socket, _max_socket, _min_pnode, _max_pnode;
int decode_uv_systab(void);
void build_uv_gr_table(void);
void get_lowmem_redirect(unsigned long *base, unsigned long *size);
int calc_mmioh_map(int index, int min_pnode, int max_pnode, int shift, unsigned long base, int m_io);

/* Hub initialisation steps. */
int uv_build_socket_tables(void);
u16 *uv_socket_to_node_table(void);
u16 *uv_socket_to_pnode_table(void);
u16 *uv_pnode_to_socket_table(void);
u16 *uv_node_to_pnode_table(void);
unsigned long uv_rtc_cycles_per_second(long firmware_rate);
int uv_memonly_pnode(const struct uv_hub_info_s *hub, unsigned long paddr);
int map_high(const char *id, unsigned long base, int shift, int bshift, int max_pnode, int map_type);
void uv_free_tables(void);
