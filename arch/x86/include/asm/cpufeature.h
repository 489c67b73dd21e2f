/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Processor feature words of the boot processor. Word n, bit b is feature
 * n * 32 + b. Words 0, 1, 4, 9 and 18 are CPUID leaves as the processor
 * reports them; word 3 holds flags the kernel derives itself.
 */
#define NCAPINTS 20

/* Word 0: CPUID 1, EDX. */
#define X86_FEATURE_CLFLUSH (0 * 32 + 19)
#define X86_FEATURE_XMM2 (0 * 32 + 26)
/* Word 1: CPUID 0x80000001, EDX. */
#define X86_FEATURE_NX (1 * 32 + 20)
/* Word 3: derived by the kernel. */
#define X86_FEATURE_REP_GOOD (3 * 32 + 16)	/* string moves are fast: "rep_good" */
#define X86_FEATURE_LFENCE_RDTSC (3 * 32 + 18)	/* LFENCE stops speculation */
/* Word 4: CPUID 1, ECX. */
#define X86_FEATURE_CX16 (4 * 32 + 13)
#define X86_FEATURE_POPCNT (4 * 32 + 23)
/* Word 9: CPUID 7.0, EBX. */
#define X86_FEATURE_ERMS (9 * 32 + 9)
#define X86_FEATURE_SMAP (9 * 32 + 20)
#define X86_FEATURE_CLFLUSHOPT (9 * 32 + 23)
#define X86_FEATURE_CLWB (9 * 32 + 24)
/* Word 16: CPUID 7.0, ECX. */
#define X86_FEATURE_UMIP (16 * 32 + 2)
#define X86_FEATURE_LA57 (16 * 32 + 16)
/* Word 18: CPUID 7.0, EDX. */
#define X86_FEATURE_FSRM (18 * 32 + 4)

#ifndef __ASSEMBLY__
#include <tarvo/types.h>

enum {
	X86_VENDOR_INTEL = 0,
	X86_VENDOR_AMD = 2,
	X86_VENDOR_HYGON = 9,
	X86_VENDOR_UNKNOWN = 0xff,
};

struct cpuinfo_x86 {
	u8 x86;			/* family */
	u8 x86_vendor;
	u8 x86_model;
	u8 x86_stepping;
	u16 x86_clflush_size;	/* bytes a cache-line write-back covers */
	u8 x86_phys_bits;	/* width of a physical address */
	u32 cpuid_level;
	u32 x86_capability[NCAPINTS];
};

extern struct cpuinfo_x86 boot_cpu_data;

static inline bool boot_cpu_has(unsigned int bit)
{
	return boot_cpu_data.x86_capability[bit / 32] & (1U << (bit % 32));
}
static inline void setup_force_cpu_cap(unsigned int bit)
{
	boot_cpu_data.x86_capability[bit / 32] |= 1U << (bit % 32);
}
static inline void setup_clear_cpu_cap(unsigned int bit)
{
	boot_cpu_data.x86_capability[bit / 32] &= ~(1U << (bit % 32));
}

/* Identifies the boot processor, chooses the string and user-copy routines
 * for it and switches on supervisor-mode access prevention. Runs once, at
 * the start of the architecture set-up, on the boot processor alone. */
void early_cpu_init(void);
#endif
