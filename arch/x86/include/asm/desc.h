/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <asm/page_types.h>

struct gate_struct {
	u16 offset_low;
	u16 segment;
	u16 bits;	/* ist: 3, zero: 5, type: 5, dpl: 2, p: 1 */
	u16 offset_middle;
	u32 offset_high;
	u32 reserved;
} __attribute__((packed));
typedef struct gate_struct gate_desc;

struct desc_ptr {
	unsigned short size;
	unsigned long address;
} __attribute__((packed));

#define GATE_INTERRUPT 0xe
#define GATE_TRAP 0xf

static inline void pack_gate(gate_desc *g, unsigned type, unsigned long func, unsigned dpl, unsigned ist,
			     unsigned seg)
{
	g->offset_low = (u16)func;
	g->segment = (u16)seg;
	g->bits = (u16)(ist | (type << 8) | (dpl << 13) | (1 << 15));
	g->offset_middle = (u16)(func >> 16);
	g->offset_high = (u32)(func >> 32);
	g->reserved = 0;
}

static inline void load_idt(const struct desc_ptr *dtr) { asm volatile("lidt %0" : : "m"(*dtr)); }
static inline void native_load_gdt(const struct desc_ptr *dtr) { asm volatile("lgdt %0" : : "m"(*dtr)); }
static inline void load_tr(unsigned sel) { asm volatile("ltr %w0" : : "q"(sel)); }

#define GDT_ENTRIES 16
#define GDT_ENTRY_TSS 8
#define GDT_ENTRY_LDT 10	/* 16 bytes, like the TSS's */
struct gdt_page {
	u64 gdt[GDT_ENTRIES];
} __aligned(PAGE_SIZE);
extern struct gdt_page gdt_page;	/* per CPU */

/* Point this processor's LDT at entries descriptors from base (none: 0). */
void load_ldt_table(const void *base, unsigned int entries);

/* Loads the descriptor table of a processor's own per-CPU area. */
void switch_to_new_gdt(int cpu);
void load_direct_gdt(int cpu);

#define NR_VECTORS 256
#define FIRST_EXTERNAL_VECTOR 0x20
extern gate_desc idt_table[NR_VECTORS];
extern const char early_idt_handler_array[32][9];
