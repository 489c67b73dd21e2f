// SPDX-License-Identifier: GPL-2.0
/*
 * The start-up decision on memory encryption: whether the page-table
 * encryption bit is in use and where it sits. Runs once on the boot
 * processor, before anything but the early page tables exists.
 */
#include <tarvo/kernel.h>
#include <tarvo/cmdline.h>
#include <tarvo/cc_platform.h>
#include <uapi/tarvo/bootparam.h>
#include <asm/processor.h>
#include <asm/msr.h>
#include <asm/page.h>
#include <asm/mem_encrypt.h>

u64 sev_status;

extern unsigned int pgdir_shift;
extern unsigned int ptrs_per_p4d;
extern unsigned int __pgtable_l5_enabled;

static const char *sme_cmdline;

static void sme_cpuid(u32 leaf, u32 *eax, u32 *ebx, u32 *ecx, u32 *edx)
{
	cpuid(leaf, eax, ebx, ecx, edx);
}

static u64 sme_rdmsr(u32 msr)
{
	u64 val = 0;
	if (rdmsrl_safe(msr, &val))
		return 0;
	return val;
}

static int sme_find_option(const char *opt, char *buf, int size)
{
	if (!sme_cmdline)
		return -1;
	return cmdline_find_option(sme_cmdline, opt, buf, size);
}

static const struct sme_probe_ops sme_native_ops = {
	.cpuid = sme_cpuid,
	.rdmsr = sme_rdmsr,
	.find_option = sme_find_option,
};

/* The secure-nested-paging set-up data is not parsed here: no loader of
 * ours passes it. */
static bool snp_init(struct boot_params *bp)
{
	return false;
}

static void __noreturn snp_abort(void)
{
	for (;;)
		asm volatile("cli; hlt");
}

void sme_enable(struct boot_params *bp)
{
	u64 mask, status;

	sme_paging.la57 = __pgtable_l5_enabled;
	sme_paging.pgdir_shift = pgdir_shift;
	sme_paging.ptrs_per_p4d = ptrs_per_p4d;

	bool snp = snp_init(bp);
	u64 cmd = bp->hdr.cmd_line_ptr | ((u64)bp->ext_cmd_line_ptr << 32);
	sme_cmdline = cmd ? (const char *)__va(cmd) : nullptr;
	enum sme_verdict v = sme_decide(&sme_native_ops, snp, &mask, &status);
	sme_cmdline = nullptr;
	sev_status = status;
	switch (v) {
	case SME_SNP_ABORT:
		snp_abort();
	case SME_SEV_GUEST:
		sme_me_mask = mask;
		break;
	case SME_HOST:
		/*
		 * Host encryption needs the image encrypted in place before it
		 * runs encrypted, which this start-up path cannot do (it runs
		 * on the kernel's own mapping, not on an identity map). With
		 * the bit set over plain memory every access would read
		 * garbage, so encryption stays off.
		 */
		break;
	case SME_OFF:
		break;
	}
}

/* Encrypting the image in place is only ever needed for host encryption,
 * which sme_enable never turns on; a secure guest's memory is encrypted
 * already. */
void sme_encrypt_kernel(struct boot_params *bp)
{
	if (!sme_me_mask || (sev_status & MSR_AMD64_SEV_ENABLED))
		return;
	WARN_ON_ONCE(1);
}
