/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Memory encryption: the page-table bit that selects encrypted access, how
 * start-up decides on it, and the arithmetic around it. The decisions and
 * the scratch page-table builder are plain functions over what they are
 * given, so they run on the host as well.
 */
#include <tarvo/types.h>

struct boot_params;
struct device;

/* The encryption bit as a mask, 0 when memory is not encrypted. */
extern "C" u64 sme_me_mask;
/* The secure-guest status register as read at start-up. */
extern u64 sev_status;

#define MSR_AMD64_SYSCFG 0xc0010010
#define MSR_AMD64_SYSCFG_MEM_ENCRYPT (1ULL << 23)
#define MSR_AMD64_SEV 0xc0010131
#define MSR_AMD64_SEV_ENABLED (1ULL << 0)
#define MSR_AMD64_SEV_ES_ENABLED (1ULL << 1)
#define MSR_AMD64_SEV_SNP_ENABLED (1ULL << 2)

#define SME_CPUID_LEAF 0x8000001f
#define SME_WORKAREA_EXEC_SIZE 0x202000UL	/* stack page, routine page, 2 MiB buffer */
#define SME_TABLE_FLAGS 0x63UL			/* present, writable, accessed, dirty */
#define SME_PMD_FLAGS_DEC 0xe3UL
#define SME_PTE_FLAGS_DEC 0x63UL
#define SME_PMD_FLAGS_DEC_WP 0x10ebUL		/* PAT slot 5 in a 2 MiB entry */
#define SME_PTE_FLAGS_DEC_WP 0xebUL		/* PAT slot 5 in a 4 KiB entry */

/* What the start-up decision reads: processor identification, two model
 * registers and the command line. Registers are read only when the
 * identification says they exist. */
struct sme_probe_ops {
	void (*cpuid)(u32 leaf, u32 *eax, u32 *ebx, u32 *ecx, u32 *edx);
	u64 (*rdmsr)(u32 msr);
	/* Value of option `opt` into buf (NUL-terminated); < 0 when absent. */
	int (*find_option)(const char *opt, char *buf, int size);
};

enum sme_verdict {
	SME_OFF,		/* no encryption */
	SME_HOST,		/* encrypt the host's memory (needs the image encrypted in place) */
	SME_SEV_GUEST,		/* a secure guest: memory is already encrypted */
	SME_SNP_ABORT,		/* secure-nested-paging data without the feature: stop */
};

/* The start-up decision. Fills *mask and *status (the secure-guest status
 * register, 0 when not read). */
enum sme_verdict sme_decide(const struct sme_probe_ops *ops, bool snp_data, u64 *mask, u64 *status);

/* The scratch page-table builder used while encrypting the image. Tables
 * are reached at their physical addresses (an identity mapping). */
struct sme_populate_pgd_data {
	void *pgtable_area;
	u64 *pgd;
	u64 pmd_flags;
	u64 pte_flags;
	unsigned long paddr;
	unsigned long vaddr;
	unsigned long vaddr_end;
};

/* Paging depth the builder works for: set from the running paging mode. */
struct sme_paging {
	bool la57;
	unsigned int pgdir_shift;	/* 48 or 39 */
	unsigned int ptrs_per_p4d;	/* 512 or 1 */
};
extern struct sme_paging sme_paging;

unsigned long sme_pgtable_calc(unsigned long len);
/* The 1 GiB-level entry of ppd->vaddr, building missing levels; NULL when
 * it is a 1 GiB page. */
u64 *sme_prepare_pgd(struct sme_populate_pgd_data *ppd);
void sme_populate_pgd_large(struct sme_populate_pgd_data *ppd);
void sme_populate_pgd(struct sme_populate_pgd_data *ppd);
void __sme_map_range(struct sme_populate_pgd_data *ppd, u64 pmd_flags, u64 pte_flags);
void sme_clear_pgd(struct sme_populate_pgd_data *ppd);

/* Where the image encryption puts things, from the image, the initial RAM
 * disk and the work area's start (all physical). */
struct sme_encrypt_layout {
	unsigned long kernel_start, kernel_end, kernel_len;
	unsigned long initrd_start, initrd_end, initrd_len;
	unsigned long workarea_start, workarea_end, execute_end;
	unsigned long table_space;
	unsigned long decrypted_base;
};
void sme_encrypt_plan(struct sme_encrypt_layout *l, unsigned long text, unsigned long end,
		      unsigned long initrd_image, unsigned long initrd_size, unsigned long workarea);
/* Fill the new top-level table (taken from ppd->pgtable_area) with the
 * mappings the in-place copy needs. Returns that table. */
u64 *sme_build_encrypt_tables(struct sme_populate_pgd_data *ppd, const struct sme_encrypt_layout *l, u64 me_mask);

/* Whether a device of this DMA reach must get unencrypted memory on an
 * encrypting host, the encryption bit being at bit position `me_bit`. */
bool sme_dma_needs_unencrypted(u64 coherent_mask, u64 bus_limit, unsigned int me_bit);
/* Bounce-buffer bytes of a secure guest with `mem` bytes of memory. */
unsigned long sev_bounce_buffer_size(unsigned long long mem);
/* The features line printed at start-up, "" when nothing is active. */
int mem_encrypt_features_line(char *buf, int size, u64 me_mask, u64 status);

void sme_enable(struct boot_params *bp);
void sme_encrypt_kernel(struct boot_params *bp);
void sme_early_init(void);
void sev_setup_arch(void);
void mem_encrypt_init(void);
bool force_dma_unencrypted(struct device *dev);
/* Bounce-buffer size a secure guest asked for, 0 otherwise. */
extern unsigned long sev_bounce_buffer_bytes;
