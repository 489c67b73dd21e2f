// SPDX-License-Identifier: GPL-2.0
/*
 * Identification of the boot processor: vendor, family, model and the
 * feature words the library routines are chosen by.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <tarvo/uaccess.h>
#include <asm/page_types.h>
#include <asm/string.h>
#include <asm/umip.h>

#define X86_CR4_SMAP_BIT (1UL << 21)

struct cpuinfo_x86 boot_cpu_data __ro_after_init = {
	.x86_vendor = X86_VENDOR_UNKNOWN,
	.x86_clflush_size = 64,
};

unsigned long task_size_max __ro_after_init = TASK_SIZE_MAX_L4;

static void __init get_cpu_vendor(struct cpuinfo_x86 *c, const char *id)
{
	if (!memcmp(id, "GenuineIntel", 12))
		c->x86_vendor = X86_VENDOR_INTEL;
	else if (!memcmp(id, "AuthenticAMD", 12))
		c->x86_vendor = X86_VENDOR_AMD;
	else if (!memcmp(id, "HygonGenuine", 12))
		c->x86_vendor = X86_VENDOR_HYGON;
	else
		c->x86_vendor = X86_VENDOR_UNKNOWN;
}

static void __init get_cpu_cap(struct cpuinfo_x86 *c)
{
	u32 a, b, cx, d;
	char id[12];

	cpuid(0, &c->cpuid_level, &b, &cx, &d);
	memcpy(id, &b, 4);
	memcpy(id + 4, &d, 4);
	memcpy(id + 8, &cx, 4);
	get_cpu_vendor(c, id);

	cpuid(1, &a, &b, &cx, &d);
	c->x86 = (a >> 8) & 0xf;
	c->x86_model = (a >> 4) & 0xf;
	c->x86_stepping = a & 0xf;
	if (c->x86 == 0xf)
		c->x86 += (a >> 20) & 0xff;
	if (c->x86 >= 0x6)
		c->x86_model += ((a >> 16) & 0xf) << 4;
	c->x86_capability[0] = d;
	c->x86_capability[4] = cx;
	if (d & (1U << 19))
		c->x86_clflush_size = ((b >> 8) & 0xff) * 8;

	if (c->cpuid_level >= 7) {
		cpuid_count(7, 0, &a, &b, &cx, &d);
		c->x86_capability[9] = b;
		c->x86_capability[16] = cx;
		c->x86_capability[18] = d;
	}
	if (cpuid_eax(0x80000000) >= 0x80000001)
		c->x86_capability[1] = cpuid_edx(0x80000001);
}

/* The flags of word 3 are the kernel's own judgement of the processor. */
static void __init init_derived_caps(struct cpuinfo_x86 *c)
{
	bool rep_good = boot_cpu_has(X86_FEATURE_ERMS);

	switch (c->x86_vendor) {
	case X86_VENDOR_INTEL:
		if ((c->x86 == 0x6 && c->x86_model >= 0x0e) || (c->x86 == 0xf && c->x86_model >= 0x03))
			rep_good = true;
		break;
	case X86_VENDOR_AMD:
	case X86_VENDOR_HYGON:
		if (c->x86 >= 0x10)
			rep_good = true;
		break;
	}
	if (rep_good)
		setup_force_cpu_cap(X86_FEATURE_REP_GOOD);
	/* Every 64-bit processor has LFENCE; it is the barrier we have
	 * against running ahead of a user range check. */
	if (boot_cpu_has(X86_FEATURE_XMM2))
		setup_force_cpu_cap(X86_FEATURE_LFENCE_RDTSC);
	/* A processor that claims short fast string moves without the
	 * enhanced ones gets the routines for neither. */
	if (!boot_cpu_has(X86_FEATURE_ERMS))
		setup_clear_cpu_cap(X86_FEATURE_FSRM);
}

void __init early_cpu_init(void)
{
	struct cpuinfo_x86 *c = &boot_cpu_data;

	get_cpu_cap(c);
	init_derived_caps(c);

	if (__read_cr4() & X86_CR4_LA57)
		task_size_max = TASK_SIZE_MAX_L5;

	apply_boot_patch_sites();
	select_string_routines();

	/* Only now that every user access opens its window. */
	if (boot_cpu_has(X86_FEATURE_SMAP)) {
		__write_cr4(__read_cr4() | X86_CR4_SMAP_BIT);
		clac();
	}
	setup_umip();
}
