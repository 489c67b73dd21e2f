// SPDX-License-Identifier: GPL-2.0
/*
 * Memory-encryption decisions and the scratch page tables used to encrypt
 * the image in place: plain functions over what they are given, built for
 * the image and for the host tests alike.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/cc_platform.h>
#include "../include/asm/mem_encrypt.h"

#define SME_PAGE 4096UL
#define SME_PMD_SIZE (1UL << 21)
#define SME_PUD_SIZE (1UL << 30)
#define SME_P4D_SIZE (1UL << 39)
#define SME_PSE 0x80UL
#define SME_ADDR_MASK 0x000ffffffffff000UL

struct sme_paging sme_paging = { false, 39, 1 };

enum sme_verdict sme_decide(const struct sme_probe_ops *ops, bool snp_data, u64 *mask, u64 *status)
{
	u32 eax, ebx, ecx, edx;

	*mask = 0;
	*status = 0;
	ops->cpuid(0x80000000, &eax, &ebx, &ecx, &edx);
	if (eax < SME_CPUID_LEAF)
		return SME_OFF;
	ops->cpuid(SME_CPUID_LEAF, &eax, &ebx, &ecx, &edx);
	if (!(eax & 3))		/* neither host nor guest encryption */
		return SME_OFF;
	u64 me_mask = 1ULL << (ebx & 0x3f);
	*status = ops->rdmsr(MSR_AMD64_SEV);
	if (snp_data && !(*status & MSR_AMD64_SEV_SNP_ENABLED))
		return SME_SNP_ABORT;
	if (*status & MSR_AMD64_SEV_ENABLED) {
		*mask = me_mask;
		return SME_SEV_GUEST;
	}
	/* Host encryption: not under a hypervisor, enabled by the firmware,
	 * and asked for on the command line with exactly "on". */
	ops->cpuid(1, &eax, &ebx, &ecx, &edx);
	if (ecx & (1U << 31))
		return SME_OFF;
	if (!(ops->rdmsr(MSR_AMD64_SYSCFG) & MSR_AMD64_SYSCFG_MEM_ENCRYPT))
		return SME_OFF;
	char buf[16];
	if (ops->find_option("mem_encrypt", buf, sizeof(buf)) < 0)
		return SME_OFF;
	if (strncmp(buf, "on", sizeof(buf)))
		return SME_OFF;
	*mask = me_mask;
	return SME_HOST;
}

bool amd_cc_attr(enum cc_attr attr, u64 me_mask, u64 status)
{
	switch (attr) {
	case CC_ATTR_MEM_ENCRYPT:
		return me_mask;
	case CC_ATTR_HOST_MEM_ENCRYPT:
		return me_mask && !(status & MSR_AMD64_SEV_ENABLED);
	case CC_ATTR_GUEST_MEM_ENCRYPT:
		return status & MSR_AMD64_SEV_ENABLED;
	case CC_ATTR_GUEST_STATE_ENCRYPT:
		return status & MSR_AMD64_SEV_ES_ENABLED;
	case CC_ATTR_GUEST_UNROLL_STRING_IO:
		/* Without encrypted register state the hypervisor emulates
		 * port I/O but cannot read the guest's string buffers. */
		return (status & MSR_AMD64_SEV_ENABLED) && !(status & MSR_AMD64_SEV_ES_ENABLED);
	case CC_ATTR_GUEST_SEV_SNP:
		return status & MSR_AMD64_SEV_SNP_ENABLED;
	}
	return false;
}

/* ---- scratch page tables, reached at their physical addresses ---- */

static unsigned long sme_pgdir_size(void) { return 1UL << sme_paging.pgdir_shift; }

unsigned long sme_pgtable_calc(unsigned long len)
{
	unsigned long entries = (DIV_ROUND_UP(len, SME_P4D_SIZE) + 1) * SME_PAGE +
				(DIV_ROUND_UP(len, SME_PUD_SIZE) + 1) * SME_PAGE + 2 * SME_PAGE;
	if (sme_paging.la57)
		entries += (DIV_ROUND_UP(len, sme_pgdir_size()) + 1) * 8 * sme_paging.ptrs_per_p4d;
	unsigned long tables = DIV_ROUND_UP(entries, SME_P4D_SIZE) * SME_PAGE +
			       DIV_ROUND_UP(entries, SME_PUD_SIZE) * SME_PAGE;
	if (sme_paging.la57)
		tables += DIV_ROUND_UP(entries, sme_pgdir_size()) * 8 * sme_paging.ptrs_per_p4d;
	return entries + tables;
}

static u64 *sme_table_alloc(struct sme_populate_pgd_data *ppd, unsigned long size)
{
	u64 *t = (u64 *)ppd->pgtable_area;
	memset(t, 0, size);
	ppd->pgtable_area = (char *)ppd->pgtable_area + size;
	return t;
}

static u64 *sme_table_of(u64 entry) { return (u64 *)(uintptr_t)(entry & SME_ADDR_MASK); }

static unsigned int sme_index(unsigned long va, unsigned int shift) { return (va >> shift) & 511; }

u64 *sme_prepare_pgd(struct sme_populate_pgd_data *ppd)
{
	unsigned long va = ppd->vaddr;
	u64 *e = &ppd->pgd[sme_index(va, sme_paging.pgdir_shift)];

	if (sme_paging.la57) {
		if (!*e)
			*e = (uintptr_t)sme_table_alloc(ppd, sme_paging.ptrs_per_p4d * 8) + SME_TABLE_FLAGS;
		e = &sme_table_of(*e)[sme_index(va, 39)];
	}
	if (!*e)
		*e = (uintptr_t)sme_table_alloc(ppd, SME_PAGE) + SME_TABLE_FLAGS;
	u64 *pud = &sme_table_of(*e)[sme_index(va, 30)];
	if (!*pud) {
		*pud = (uintptr_t)sme_table_alloc(ppd, SME_PAGE) + SME_TABLE_FLAGS;
		return pud;
	}
	return (*pud & SME_PSE) ? nullptr : pud;
}

void sme_populate_pgd_large(struct sme_populate_pgd_data *ppd)
{
	u64 *pud = sme_prepare_pgd(ppd);
	if (!pud)
		return;
	u64 *pmd = &sme_table_of(*pud)[sme_index(ppd->vaddr, 21)];
	if (*pmd & SME_PSE)
		return;
	*pmd = ppd->paddr | ppd->pmd_flags;
}

void sme_populate_pgd(struct sme_populate_pgd_data *ppd)
{
	u64 *pud = sme_prepare_pgd(ppd);
	if (!pud)
		return;
	u64 *pmd = &sme_table_of(*pud)[sme_index(ppd->vaddr, 21)];
	if (!*pmd)
		*pmd = (uintptr_t)sme_table_alloc(ppd, SME_PAGE) + SME_TABLE_FLAGS;
	if (*pmd & SME_PSE)
		return;
	u64 *pte = &sme_table_of(*pmd)[sme_index(ppd->vaddr, 12)];
	if (!*pte)
		*pte = ppd->paddr | ppd->pte_flags;
}

static void sme_map_range_pte(struct sme_populate_pgd_data *ppd)
{
	for (; ppd->vaddr < ppd->vaddr_end; ppd->vaddr += SME_PAGE, ppd->paddr += SME_PAGE)
		sme_populate_pgd(ppd);
}

static void sme_map_range_pmd(struct sme_populate_pgd_data *ppd)
{
	for (; ppd->vaddr < ppd->vaddr_end; ppd->vaddr += SME_PMD_SIZE, ppd->paddr += SME_PMD_SIZE)
		sme_populate_pgd_large(ppd);
}

/* 4 KiB pages up to the first 2 MiB boundary, 2 MiB pages over the
 * aligned middle, 4 KiB pages for the tail. */
void __sme_map_range(struct sme_populate_pgd_data *ppd, u64 pmd_flags, u64 pte_flags)
{
	unsigned long vaddr_end = ppd->vaddr_end;

	ppd->pmd_flags = pmd_flags;
	ppd->pte_flags = pte_flags;
	ppd->vaddr_end = ALIGN(ppd->vaddr, SME_PMD_SIZE);
	sme_map_range_pte(ppd);
	ppd->vaddr_end = vaddr_end & ~(SME_PMD_SIZE - 1);
	sme_map_range_pmd(ppd);
	ppd->vaddr_end = vaddr_end;
	sme_map_range_pte(ppd);
}

void sme_clear_pgd(struct sme_populate_pgd_data *ppd)
{
	unsigned long mask = ~(sme_pgdir_size() - 1);
	unsigned long n = ((ppd->vaddr_end & mask) - (ppd->vaddr & mask)) / sme_pgdir_size() + 1;
	memset(&ppd->pgd[sme_index(ppd->vaddr, sme_paging.pgdir_shift)], 0, n * sizeof(u64));
}

void sme_encrypt_plan(struct sme_encrypt_layout *l, unsigned long text, unsigned long end,
		      unsigned long initrd_image, unsigned long initrd_size, unsigned long workarea)
{
	memset(l, 0, sizeof(*l));
	l->kernel_start = text;
	l->kernel_end = ALIGN(end, SME_PMD_SIZE);
	l->kernel_len = l->kernel_end - l->kernel_start;
	if (initrd_size) {
		l->initrd_start = initrd_image;
		l->initrd_end = ALIGN(initrd_image + initrd_size, SME_PAGE);
		l->initrd_len = l->initrd_end - l->initrd_start;
	}
	l->workarea_start = workarea;
	l->execute_end = workarea + SME_WORKAREA_EXEC_SIZE;
	unsigned long space = SME_PAGE + 2 * sme_pgtable_calc(l->execute_end - l->kernel_start);
	if (l->initrd_len)
		space += 2 * sme_pgtable_calc(l->initrd_len);
	space += sme_pgtable_calc(SME_WORKAREA_EXEC_SIZE + space);
	l->table_space = space;
	l->workarea_end = ALIGN(l->workarea_start + SME_WORKAREA_EXEC_SIZE + space, SME_PMD_SIZE);

	/* A top-level slot above everything mapped, for the decrypted aliases. */
	unsigned long slot = (sme_index(l->workarea_end, sme_paging.pgdir_shift) + 1) % 512;
	if (l->initrd_len) {
		unsigned long s = (sme_index(l->initrd_end, sme_paging.pgdir_shift) + 1) % 512;
		slot = max(slot, s);
	}
	l->decrypted_base = slot << sme_paging.pgdir_shift;
}

static void sme_map(struct sme_populate_pgd_data *ppd, unsigned long pa, unsigned long va, unsigned long len,
		    u64 pmd_flags, u64 pte_flags)
{
	ppd->paddr = pa;
	ppd->vaddr = va;
	ppd->vaddr_end = va + len;
	__sme_map_range(ppd, pmd_flags, pte_flags);
}

u64 *sme_build_encrypt_tables(struct sme_populate_pgd_data *ppd, const struct sme_encrypt_layout *l, u64 me_mask)
{
	const u64 pmd_enc = SME_PMD_FLAGS_DEC | me_mask, pte_enc = SME_PTE_FLAGS_DEC | me_mask;
	const unsigned long base = l->decrypted_base;

	ppd->pgd = sme_table_alloc(ppd, SME_PAGE);
	sme_map(ppd, l->kernel_start, l->kernel_start, l->kernel_len, pmd_enc, pte_enc);
	sme_map(ppd, l->kernel_start, l->kernel_start + base, l->kernel_len, SME_PMD_FLAGS_DEC_WP, SME_PTE_FLAGS_DEC_WP);
	if (l->initrd_len) {
		sme_map(ppd, l->initrd_start, l->initrd_start, l->initrd_len, pmd_enc, pte_enc);
		sme_map(ppd, l->initrd_start, l->initrd_start + base, l->initrd_len, SME_PMD_FLAGS_DEC_WP,
			SME_PTE_FLAGS_DEC_WP);
	}
	unsigned long wlen = l->workarea_end - l->workarea_start;
	sme_map(ppd, l->workarea_start, l->workarea_start, wlen, SME_PMD_FLAGS_DEC, SME_PTE_FLAGS_DEC);
	sme_map(ppd, l->workarea_start, l->workarea_start + base, wlen, SME_PMD_FLAGS_DEC, SME_PTE_FLAGS_DEC);
	return ppd->pgd;
}

/* ---- after start-up ---- */

bool sme_dma_needs_unencrypted(u64 coherent_mask, u64 bus_limit, unsigned int me_bit)
{
	if (me_bit >= 64)
		return true;
	u64 limit;
	if (coherent_mask && bus_limit)
		limit = min(coherent_mask, bus_limit);
	else
		limit = coherent_mask ? coherent_mask : bus_limit;
	return limit <= (1ULL << me_bit) - 1;
}

unsigned long sev_bounce_buffer_size(unsigned long long mem)
{
	unsigned long long size = mem * 6 / 100;
	return (unsigned long)clamp(size, 64ULL << 20, 1ULL << 30);
}

int mem_encrypt_features_line(char *buf, int size, u64 me_mask, u64 status)
{
	if (!amd_cc_attr(CC_ATTR_MEM_ENCRYPT, me_mask, status)) {
		buf[0] = '\0';
		return 0;
	}
	int n = scnprintf(buf, size, "Memory Encryption Features active: AMD");
	if (amd_cc_attr(CC_ATTR_HOST_MEM_ENCRYPT, me_mask, status))
		return n + scnprintf(buf + n, size - n, " SME\n");
	if (amd_cc_attr(CC_ATTR_GUEST_MEM_ENCRYPT, me_mask, status))
		n += scnprintf(buf + n, size - n, " SEV");
	if (amd_cc_attr(CC_ATTR_GUEST_STATE_ENCRYPT, me_mask, status))
		n += scnprintf(buf + n, size - n, " SEV-ES");
	if (amd_cc_attr(CC_ATTR_GUEST_SEV_SNP, me_mask, status))
		n += scnprintf(buf + n, size - n, " SEV-SNP");
	return n + scnprintf(buf + n, size - n, "\n");
}
