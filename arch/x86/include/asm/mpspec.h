/* SPDX-License-Identifier: GPL-2.0 */
/* The multiprocessor configuration table: floating pointer, header and entries. */
#pragma once
#include <tarvo/types.h>
#include <asm/io_apic.h>

#define MPF_SIGNATURE "_MP_"
#define MPC_SIGNATURE "PCMP"

struct mp_floating_pointer {
	char signature[4];
	u32 physptr;
	u8 length;	/* in 16-byte units */
	u8 revision;	/* of the table format: 1 or 4 */
	u8 checksum;
	u8 feature1;	/* a default configuration's number, or 0 */
	u8 feature2;
	u8 feature3;
	u8 feature4;
	u8 feature5;
} __attribute__((packed));

struct mpc_table {
	char signature[4];
	u16 length;
	char spec;
	char checksum;
	char oem[8];
	char productid[12];
	u32 oemptr;
	u16 oemsize;
	u16 oemcount;
	u32 lapic;
	u32 reserved;
} __attribute__((packed));

/* Entry types. */
#define MP_PROCESSOR 0
#define MP_BUS 1
#define MP_IOAPIC 2
#define MP_LINTSRC 4

#define CPU_ENABLED 1
#define CPU_BOOTPROCESSOR 2

struct mpc_cpu {
	u8 type;
	u8 apicid;
	u8 apicver;
	u8 cpuflag;
	u32 cpufeature;
	u32 featureflag;
	u32 reserved[2];
} __attribute__((packed));

struct mpc_bus {
	u8 type;
	u8 busid;
	u8 bustype[6];
} __attribute__((packed));

#define MPC_APIC_USABLE 0x01

struct mpc_ioapic {
	u8 type;
	u8 apicid;
	u8 apicver;
	u8 flags;
	u32 apicaddr;
} __attribute__((packed));

struct mpc_lintsrc {
	u8 type;
	u8 irqtype;
	u16 irqflag;
	u8 srcbusid;
	u8 srcbusirq;
	u8 destapic;
	u8 destapiclint;
} __attribute__((packed));

#define IO_APIC_DEFAULT_PHYS_BASE 0xfec00000U

extern bool smp_found_config;
extern int enable_update_mptable;

int mpf_checksum(const unsigned char *mp, int len);
int smp_check_mpc(const struct mpc_table *mpc, char *oem, char *str);
void default_find_smp_config(void);
void default_get_smp_config(unsigned int early);
void e820__memblock_alloc_reserved_mpc_new(void);
int replace_intsrc_all(struct mpc_table *mpc, unsigned long copy_length);
