/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The local APIC: register offsets, the driver table through which every
 * access, end-of-interrupt and IPI goes, and the boot-time state.
 */
#include <tarvo/types.h>
#include <tarvo/cpumask.h>
#include <asm/irq_vectors.h>
#include <asm/cpufeature.h>

#ifndef X86_FEATURE_APIC
#define X86_FEATURE_APIC (0 * 32 + 9)
#endif
#ifndef X86_FEATURE_X2APIC
#define X86_FEATURE_X2APIC (4 * 32 + 21)
#endif
#ifndef X86_FEATURE_TSC_DEADLINE_TIMER
#define X86_FEATURE_TSC_DEADLINE_TIMER (4 * 32 + 24)
#endif

#define APIC_DEFAULT_PHYS_BASE 0xfee00000UL
#define MSR_IA32_APICBASE 0x1b
#define MSR_IA32_APICBASE_BSP (1 << 8)
#define MSR_IA32_APICBASE_ENABLE (1 << 11)
#define X2APIC_ENABLE (1UL << 10)
#define APIC_BASE_MSR 0x800

/* Registers (xAPIC offsets). */
#define APIC_ID 0x20
#define APIC_LVR 0x30
#define APIC_LVR_MASK 0xFF00FF
#define GET_APIC_VERSION(x) ((x) & 0xFFu)
#define GET_APIC_MAXLVT(x) (((x) >> 16) & 0xFFu)
#define APIC_TASKPRI 0x80
#define APIC_TPRI_MASK 0xFFu
#define APIC_ARBPRI 0x90
#define APIC_PROCPRI 0xA0
#define APIC_EOI 0xB0
#define APIC_EOI_ACK 0x0
#define APIC_RRR 0xC0
#define APIC_LDR 0xD0
#define APIC_LDR_MASK (0xFFu << 24)
#define SET_APIC_LOGICAL_ID(x) (((x) << 24))
#define APIC_DFR 0xE0
#define APIC_DFR_FLAT 0xFFFFFFFFul
#define APIC_SPIV 0xF0
#define APIC_SPIV_APIC_ENABLED (1 << 8)
#define APIC_ISR 0x100
#define APIC_TMR 0x180
#define APIC_IRR 0x200
#define APIC_ESR 0x280
#define APIC_LVTCMCI 0x2f0
#define APIC_ICR 0x300
#define APIC_DEST_SELF 0x40000
#define APIC_DEST_ALLINC 0x80000
#define APIC_DEST_ALLBUT 0xC0000
#define APIC_ICR_RR_MASK 0x30000
#define APIC_INT_LEVELTRIG 0x08000
#define APIC_INT_ASSERT 0x04000
#define APIC_ICR_BUSY 0x01000
#define APIC_DEST_LOGICAL 0x00800
#define APIC_DEST_PHYSICAL 0x00000
#define APIC_DM_FIXED 0x00000
#define APIC_DM_LOWEST 0x00100
#define APIC_DM_SMI 0x00200
#define APIC_DM_NMI 0x00400
#define APIC_DM_INIT 0x00500
#define APIC_DM_STARTUP 0x00600
#define APIC_DM_EXTINT 0x00700
#define APIC_VECTOR_MASK 0x000FF
#define APIC_ICR2 0x310
#define SET_XAPIC_DEST_FIELD(x) ((x) << 24)
#define APIC_LVTT 0x320
#define APIC_LVTTHMR 0x330
#define APIC_LVTPC 0x340
#define APIC_LVT0 0x350
#define APIC_LVT_TIMER_PERIODIC (1 << 17)
#define APIC_LVT_TIMER_TSCDEADLINE (2 << 17)
#define APIC_LVT_MASKED (1 << 16)
#define APIC_LVT_LEVEL_TRIGGER (1 << 15)
#define APIC_LVT1 0x360
#define APIC_LVTERR 0x370
#define APIC_TMICT 0x380
#define APIC_TMCCT 0x390
#define APIC_TDCR 0x3E0
#define APIC_TDR_DIV_16 0x3
#define APIC_SELF_IPI 0x3F0
#define APIC_EFEAT 0x400
#define APIC_ECTRL 0x410
#define APIC_EILVTn(n) (0x500 + 0x10 * (n))
#define APIC_EILVT_NR_MAX 4

enum apic_intr_mode_id {
	APIC_PIC,
	APIC_VIRTUAL_WIRE,
	APIC_VIRTUAL_WIRE_NO_CONFIG,
	APIC_SYMMETRIC_IO,
	APIC_SYMMETRIC_IO_NO_ROUTING,
};

enum x2apic_state { X2APIC_OFF, X2APIC_DISABLED, X2APIC_ON, X2APIC_ON_LOCKED };

/* The APIC driver table: one static instance per mode. */
struct apic {
	void (*eoi_write)(u32 reg, u32 v);
	void (*native_eoi_write)(u32 reg, u32 v);
	void (*write)(u32 reg, u32 v);
	u32 (*read)(u32 reg);
	void (*wait_icr_idle)(void);
	u32 (*safe_wait_icr_idle)(void);
	void (*send_IPI)(int cpu, int vector);
	void (*send_IPI_mask)(const struct cpumask *mask, int vector);
	void (*send_IPI_mask_allbutself)(const struct cpumask *msk, int vec);
	void (*send_IPI_allbutself)(int vector);
	void (*send_IPI_all)(int vector);
	void (*send_IPI_self)(int vector);
	u32 disable_esr;
	u32 delivery_mode;
	bool dest_mode_logical;
	u32 (*calc_dest_apicid)(unsigned int cpu);
	u64 (*icr_read)(void);
	void (*icr_write)(u32 low, u32 high);
	int (*probe)(void);
	int (*acpi_madt_oem_check)(const char *oem_id, const char *oem_table_id);
	int (*apic_id_valid)(u32 apicid);
	int (*apic_id_registered)(void);
	bool (*check_apicid_used)(void *map, int apicid);
	void (*init_apic_ldr)(void);
	void (*ioapic_phys_id_map)(void *phys_map, void *retmap);
	void (*setup_apic_routing)(void);
	int (*cpu_present_to_apicid)(int mps_cpu);
	void (*apicid_to_cpu_present)(int phys_apicid, void *retmap);
	int (*check_phys_apicid_present)(int phys_apicid);
	int (*phys_pkg_id)(int cpuid_apic, int index_msb);
	u32 (*get_apic_id)(unsigned long x);
	u32 (*set_apic_id)(unsigned int id);
	int (*wakeup_secondary_cpu)(int apicid, unsigned long start_eip);
	int (*wakeup_secondary_cpu_64)(int apicid, unsigned long start_eip);
	int (*inquire_remote_apic)(int apicid);
	const char *name;
};

extern struct apic *apic;
extern struct apic apic_noop, apic_flat, apic_physflat, apic_x2apic_phys, apic_x2apic_cluster;
extern struct apic *const apic_driver_list[];
extern int apic_verbosity;
extern int apic_extnmi;
extern int disable_apic;
extern int pic_mode;
extern unsigned int disable_apic_timer;
extern bool local_apic_timer_c2_ok;
extern unsigned long mp_lapic_addr;
extern u32 boot_cpu_physical_apicid;
extern u32 boot_cpu_apic_version;
extern int x2apic_mode;
extern enum x2apic_state x2apic_state;
extern bool x2apic_phys;
extern u32 x2apic_max_apicid;
extern bool virt_ext_dest_id;
void x2apic_set_max_apicid(u32 apicid);
void check_x2apic(void);
void enable_IR_x2apic(void);
void x2apic_setup(void);
void __x2apic_enable(void);
void do_x2apic_enable(void);
extern bool apic_use_ipi_shorthand;
extern unsigned int apic_ipi_shorthand_off;
extern enum apic_intr_mode_id apic_intr_mode;
extern bool skip_ioapic_setup;
extern u16 x86_cpu_to_apicid[];
extern unsigned long apic_phys;
extern unsigned int num_processors;
extern unsigned long phys_cpu_present_map[];

#define APIC_QUIET 0
#define APIC_VERBOSE 1
#define APIC_DEBUG 2
#define apic_printk(v, s, ...) do { if ((v) <= apic_verbosity) printk(s, ##__VA_ARGS__); } while (0)

/* Register accessors through the driver. */
static inline u32 apic_read(u32 reg) { return apic->read(reg); }
static inline void apic_write(u32 reg, u32 val) { apic->write(reg, val); }
static inline void apic_eoi(void) { apic->eoi_write(APIC_EOI, APIC_EOI_ACK); }
static inline u64 apic_icr_read(void) { return apic->icr_read(); }
static inline void apic_icr_write(u32 low, u32 high) { apic->icr_write(low, high); }
static inline void apic_wait_icr_idle(void) { apic->wait_icr_idle(); }
static inline u32 safe_apic_wait_icr_idle(void) { return apic->safe_wait_icr_idle(); }

u32 native_apic_mem_read(u32 reg);
void native_apic_mem_write(u32 reg, u32 v);
u32 native_apic_msr_read(u32 reg);
void native_apic_msr_write(u32 reg, u32 v);
void native_apic_msr_eoi_write(u32 reg, u32 v);
u64 native_apic_icr_read(void);
void native_apic_icr_write(u32 low, u32 id);
void native_apic_wait_icr_idle(void);
u32 native_safe_apic_wait_icr_idle(void);
u64 native_x2apic_icr_read(void);
void native_x2apic_icr_write(u32 low, u32 id);

/* The x2APIC command: vector, delivery and destination mode, shorthand. */
void __x2apic_send_IPI_dest(unsigned int apicid, int vector, unsigned int dest_mode);
void __x2apic_send_IPI_shorthand(int vector, u32 which);
void __x2apic_send_IPI_mask_phys(const struct cpumask *mask, int vector, int apic_dest);
/* The operations every x2APIC driver shares. */
void native_x2apic_wait_icr_idle(void);
u32 native_safe_x2apic_wait_icr_idle(void);
void x2apic_send_IPI_allbutself(int vector);
void x2apic_send_IPI_all(int vector);
void x2apic_send_IPI_self(int vector);
int x2apic_apic_id_valid(u32 apicid);
int x2apic_apic_id_registered(void);
u32 x2apic_get_apic_id(unsigned long id);
u32 x2apic_set_apic_id(unsigned int id);

/* The xAPIC command composed for one destination. */
void __default_send_IPI_shortcut(unsigned int shortcut, int vector);
void __default_send_IPI_dest_field(unsigned int mask, int vector, unsigned int dest);
void default_send_IPI_single(int cpu, int vector);
void default_send_IPI_single_phys(int cpu, int vector);
void default_send_IPI_mask_sequence_phys(const struct cpumask *mask, int vector);
void default_send_IPI_mask_allbutself_phys(const struct cpumask *mask, int vector);
void default_send_IPI_allbutself(int vector);
void default_send_IPI_all(int vector);
void default_send_IPI_self(int vector);
int default_apic_id_valid(u32 apicid);
int default_cpu_present_to_apicid(int mps_cpu);
int default_check_phys_apicid_present(int phys_apicid);
u32 apic_default_calc_apicid(unsigned int cpu);
u32 apic_flat_calc_apicid(unsigned int cpu);

void native_smp_send_reschedule(int cpu);
void native_send_call_func_single_ipi(int cpu);
void native_send_call_func_ipi(const struct cpumask *mask);

/* Local APIC set-up and services. */
void register_lapic_address(unsigned long address);
u32 read_apic_id(void);
int lapic_get_maxlvt(void);
void setup_local_APIC(void);
void lapic_setup_esr(void);
void apic_ap_setup(void);
void init_bsp_APIC(void);
void apic_intr_mode_select(void);
void init_apic_mappings(void);
void apic_intr_mode_init(void);
void apic_soft_disable(void);
void disable_local_APIC(void);
void lapic_shutdown(void);
void disconnect_bsp_APIC(int virt_wire_setup);
void sync_Arb_IDs(void);
int setup_APIC_eilvt(u8 offset, u8 vector, u8 msg_type, u8 mask);
void __setup_APIC_LVTT(unsigned int clocks, int oneshot, int irqen);
void handle_spurious_interrupt(u8 vector);
void default_setup_apic_routing(void);
int default_acpi_madt_oem_check(const char *oem_id, const char *oem_table_id);
void apic_smt_update(void);
void disable_ioapic_support(void);
bool apic_is_enabled(void);
static inline bool x2apic_enabled_mode(void) { return x2apic_mode; }
/* Firmware requests physical destination mode (FADT flag): set by the table reader. */
extern bool acpi_fadt_apic_physical;
extern int acpi_fadt_revision;
void __iomem *lapic_eoi_register(void);
