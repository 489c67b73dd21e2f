// SPDX-License-Identifier: GPL-2.0
/*
 * Memory encryption after the start-up decision: the encryption bit in the
 * kernel's protections, the platform hooks around encryption changes, DMA
 * and bounce buffers of secure guests, and the features line. On a machine
 * without encryption every one of them does nothing.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/memblock.h>
#include <tarvo/cc_platform.h>
#include <asm/x86_init.h>
#include <asm/cpufeature.h>
#include <asm/pgtable.h>
#include <asm/mem_encrypt.h>

#define X86_FEATURE_SME_COHERENT (19 * 32 + 10)

extern pteval_t __supported_pte_mask;

unsigned long sev_bounce_buffer_bytes;

bool cc_platform_has(enum cc_attr attr)
{
	return amd_cc_attr(attr, sme_me_mask, sev_status);
}

static bool amd_enc_status_change_prepare(unsigned long vaddr, int npages, bool enc)
{
	/* Page-state changes of secure-nested-paging guests are not
	 * supported here; such a guest stopped at start-up. */
	return true;
}

static bool amd_enc_status_change_finish(unsigned long vaddr, int npages, bool enc)
{
	/* A secure guest would tell the hypervisor here; no hypervisor
	 * interface for that exists in this kernel. */
	return true;
}

static bool amd_enc_tlb_flush_required(bool enc)
{
	return true;
}

static bool amd_enc_cache_flush_required(void)
{
	return !boot_cpu_has(X86_FEATURE_SME_COHERENT);
}

static void snp_no_op(void)
{
}

static void snp_no_irq_op(void)
{
}

void sme_early_init(void)
{
	if (!sme_me_mask)
		return;
	/* The early 2 MiB mappings add the bit themselves. */
	__supported_pte_mask |= sme_me_mask;
	x86_platform.guest.enc_status_change_prepare = amd_enc_status_change_prepare;
	x86_platform.guest.enc_status_change_finish = amd_enc_status_change_finish;
	x86_platform.guest.enc_tlb_flush_required = amd_enc_tlb_flush_required;
	x86_platform.guest.enc_cache_flush_required = amd_enc_cache_flush_required;
	if (sev_status & MSR_AMD64_SEV_SNP_ENABLED) {
		x86_init.mpparse.find_smp_config = snp_no_op;
		x86_init.pci.init_irq = snp_no_irq_op;
		x86_init.resources.probe_roms = snp_no_op;
	}
}

/* A secure guest bounces DMA through decrypted buffers: 6 % of memory,
 * between 64 MiB and 1 GiB. The size is kept for the bounce-buffer set-up. */
void sev_setup_arch(void)
{
	if (!cc_platform_has(CC_ATTR_GUEST_MEM_ENCRYPT))
		return;
	sev_bounce_buffer_bytes = sev_bounce_buffer_size(memblock_phys_mem_size());
}

bool force_dma_unencrypted(struct device *dev)
{
	if (cc_platform_has(CC_ATTR_GUEST_MEM_ENCRYPT))
		return true;
	if (cc_platform_has(CC_ATTR_HOST_MEM_ENCRYPT)) {
		/* Devices carry no DMA limits yet: count every one as
		 * unable to reach above the encryption bit. */
		return sme_dma_needs_unencrypted(0, 0, __builtin_ctzll(sme_me_mask));
	}
	return false;
}

void mem_encrypt_init(void)
{
	char line[80];
	if (mem_encrypt_features_line(line, sizeof(line), sme_me_mask, sev_status))
		pr_info("%s", line);
}
