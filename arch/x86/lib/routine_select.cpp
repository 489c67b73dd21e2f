// SPDX-License-Identifier: GPL-2.0
/*
 * Start-up choice of the memory and user-copy routines. Runs once on the
 * boot processor before any other processor or task exists, so text can be
 * rewritten in place without stopping anybody.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <asm/string.h>
#include <asm/uaccess.h>

/* CPUID serialises: the processor drops anything it fetched before. */
static inline void sync_core(void)
{
	u32 a, b, c, d;
	cpuid(0, &a, &b, &c, &d);
}

/* The start-up mapping of the image's text is still writable here; later
 * changes to text need the code-patching machinery instead. The stores
 * are bytes one by one: memcpy itself may be what is being rewritten. */
static void __init text_poke_early(void *addr, const u8 *bytes, size_t len)
{
	unsigned long flags;
	volatile u8 *p = (volatile u8 *)addr;

	local_irq_save(flags);
	for (size_t i = 0; i < len; i++)
		p[i] = bytes[i];
	sync_core();
	local_irq_restore(flags);
}

void __init apply_boot_patch_sites(void)
{
	static const u8 stac_insn[3] = { 0x0f, 0x01, 0xcb };
	static const u8 clac_insn[3] = { 0x0f, 0x01, 0xca };
	static const u8 lfence_insn[3] = { 0x0f, 0xae, 0xe8 };
	bool smap = boot_cpu_has(X86_FEATURE_SMAP);
	bool lfence = boot_cpu_has(X86_FEATURE_LFENCE_RDTSC);

	for (const struct boot_patch_site *s = __start_boot_patch_sites; s < __stop_boot_patch_sites; s++) {
		void *site = (void *)((unsigned long)&s->site + s->site);
		switch (s->kind) {
		case BOOT_PATCH_STAC:
			if (smap)
				text_poke_early(site, stac_insn, 3);
			break;
		case BOOT_PATCH_CLAC:
			if (smap)
				text_poke_early(site, clac_insn, 3);
			break;
		case BOOT_PATCH_LFENCE:
			if (lfence)
				text_poke_early(site, lfence_insn, 3);
			break;
		}
	}
}

/* Entries made by BOOT_SELECT_ENTRY: a jump whose target we set. */
static void __init select_entry(void *entry, const void *target)
{
	u8 insn[5];
	s32 rel = (s32)((unsigned long)target - ((unsigned long)entry + 5));

	insn[0] = 0xe9;
	__builtin_memcpy(&insn[1], &rel, 4);
	text_poke_early(entry, insn, 5);
}


void __init select_string_routines(void)
{
	bool erms = boot_cpu_has(X86_FEATURE_ERMS);
	bool fsrm = boot_cpu_has(X86_FEATURE_FSRM);
	bool rep_good = boot_cpu_has(X86_FEATURE_REP_GOOD);

	/* __memcpy, __memmove and __memset are the same entries. */
	select_entry((void *)__memcpy, erms ? (void *)memcpy_erms : rep_good ? (void *)memcpy_rep_good
									: (void *)memcpy_orig);
	select_entry((void *)__memmove, erms && fsrm ? (void *)memmove_fsrm : erms ? (void *)memmove_erms
									   : (void *)memmove_orig);
	select_entry((void *)__memset, erms ? (void *)memset_erms : rep_good ? (void *)memset_rep_good
									: (void *)memset_orig);
	select_entry((void *)clear_page, erms ? (void *)clear_page_erms : rep_good ? (void *)clear_page_rep
									   : (void *)clear_page_orig);
	select_entry((void *)copy_page, rep_good ? (void *)copy_page_rep : (void *)copy_page_regs);
	select_entry((void *)copy_user_generic,
		     erms ? (void *)copy_user_enhanced_fast_string
			  : rep_good ? (void *)copy_user_generic_string : (void *)copy_user_generic_unrolled);
	select_entry((void *)clear_user_select, fsrm ? (void *)clear_user_fsrm
					       : erms ? (void *)clear_user_erms
					       : rep_good ? (void *)clear_user_rep_good : (void *)clear_user_original);

	pr_info("x86: string routines: %s, user copies: %s%s\n",
		erms ? "erms" : rep_good ? "rep_good" : "unrolled", erms ? "erms" : rep_good ? "string" : "unrolled",
		fsrm ? ", fsrm" : "");
}
