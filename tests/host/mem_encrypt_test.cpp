// SPDX-License-Identifier: GPL-2.0
/*
 * Memory encryption: the start-up decision over a fake processor, the
 * attribute answers and features line, DMA and bounce-buffer sizing, and
 * the scratch page tables built for encrypting the image in place.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tarvo/cc_platform.h>
#include "arch/x86/include/asm/mem_encrypt.h"

namespace {

struct fake_cpu {
	u32 max_ext = 0x8000001f;
	u32 leaf_eax = 1;		/* bit 0 host encryption, bit 1 guest */
	u32 leaf_ebx = 47;		/* encryption bit position */
	bool hypervisor = false;
	u64 sev = 0;
	u64 syscfg = MSR_AMD64_SYSCFG_MEM_ENCRYPT;
	const char *option = nullptr;	/* value of mem_encrypt=, absent if null */
	int msr_reads = 0;
};
fake_cpu *cur;

void fake_cpuid(u32 leaf, u32 *a, u32 *b, u32 *c, u32 *d)
{
	*a = *b = *c = *d = 0;
	if (leaf == 0x80000000)
		*a = cur->max_ext;
	else if (leaf == SME_CPUID_LEAF && cur->max_ext >= SME_CPUID_LEAF) {
		*a = cur->leaf_eax;
		*b = cur->leaf_ebx;
	} else if (leaf == 1)
		*c = cur->hypervisor ? 1U << 31 : 0;
}

u64 fake_rdmsr(u32 msr)
{
	cur->msr_reads++;
	return msr == MSR_AMD64_SEV ? cur->sev : msr == MSR_AMD64_SYSCFG ? cur->syscfg : 0;
}

int fake_option(const char *opt, char *buf, int size)
{
	if (strcmp(opt, "mem_encrypt") || !cur->option)
		return -1;
	snprintf(buf, size, "%s", cur->option);
	return (int)strlen(cur->option);
}

const sme_probe_ops fake_ops = { fake_cpuid, fake_rdmsr, fake_option };

TEST(MemEncryptDecision, FollowsLeafFirmwareHypervisorAndOption)
{
	const u64 bit47 = 1ULL << 47;
	struct row {
		const char *what;
		fake_cpu cpu;
		bool snp_data;
		sme_verdict verdict;
		u64 mask;
	};
	auto cpu = [](auto f) { fake_cpu c; f(c); return c; };
	const row rows[] = {
		{ "no encryption leaf", cpu([](fake_cpu &c) { c.max_ext = 0x8000000a; c.option = "on"; }), false, SME_OFF, 0 },
		{ "leaf without either feature", cpu([](fake_cpu &c) { c.leaf_eax = 0; c.option = "on"; }), false, SME_OFF, 0 },
		{ "firmware on, no option", cpu([](fake_cpu &) {}), false, SME_OFF, 0 },
		{ "option off", cpu([](fake_cpu &c) { c.option = "off"; }), false, SME_OFF, 0 },
		{ "option with a longer value", cpu([](fake_cpu &c) { c.option = "onx"; }), false, SME_OFF, 0 },
		{ "empty option", cpu([](fake_cpu &c) { c.option = ""; }), false, SME_OFF, 0 },
		{ "option on", cpu([](fake_cpu &c) { c.option = "on"; }), false, SME_HOST, bit47 },
		{ "bit position from the leaf", cpu([](fake_cpu &c) { c.option = "on"; c.leaf_ebx = 0x40 | 51; }), false, SME_HOST, 1ULL << 51 },
		{ "under a hypervisor without guest encryption", cpu([](fake_cpu &c) { c.option = "on"; c.hypervisor = true; }), false, SME_OFF, 0 },
		{ "firmware left it off", cpu([](fake_cpu &c) { c.option = "on"; c.syscfg = 0; }), false, SME_OFF, 0 },
		{ "secure guest, no option needed", cpu([](fake_cpu &c) { c.leaf_eax = 3; c.hypervisor = true; c.sev = 1; }), false, SME_SEV_GUEST, bit47 },
		{ "nested-paging data without the feature", cpu([](fake_cpu &c) { c.leaf_eax = 3; c.sev = 1; }), true, SME_SNP_ABORT, 0 },
		{ "nested-paging data with the feature", cpu([](fake_cpu &c) { c.leaf_eax = 3; c.sev = 5; }), true, SME_SEV_GUEST, bit47 },
	};
	for (const row &r : rows) {
		fake_cpu c = r.cpu;
		cur = &c;
		u64 mask = ~0ULL, status = ~0ULL;
		EXPECT_EQ(sme_decide(&fake_ops, r.snp_data, &mask, &status), r.verdict) << r.what;
		EXPECT_EQ(mask, r.mask) << r.what;
		EXPECT_EQ(status, c.msr_reads ? c.sev : 0) << r.what;
	}
	/* Without the leaf no model register is touched (it may not exist). */
	fake_cpu none;
	none.max_ext = 0x8000000a;
	cur = &none;
	u64 mask, status;
	sme_decide(&fake_ops, false, &mask, &status);
	EXPECT_EQ(none.msr_reads, 0);
}

TEST(MemEncryptAttributes, AnswersAndFeaturesLineFollowMaskAndStatus)
{
	const u64 m = 1ULL << 47;
	struct row {
		u64 mask, status;
		bool mem, host, guest, state, unroll, snp;
		const char *line;
	};
	const row rows[] = {
		{ 0, 0, false, false, false, false, false, false, "" },
		{ m, 0, true, true, false, false, false, false, "Memory Encryption Features active: AMD SME\n" },
		{ m, 1, true, false, true, false, true, false, "Memory Encryption Features active: AMD SEV\n" },
		{ m, 3, true, false, true, true, false, false, "Memory Encryption Features active: AMD SEV SEV-ES\n" },
		{ m, 7, true, false, true, true, false, true, "Memory Encryption Features active: AMD SEV SEV-ES SEV-SNP\n" },
	};
	for (const row &r : rows) {
		EXPECT_EQ(amd_cc_attr(CC_ATTR_MEM_ENCRYPT, r.mask, r.status), r.mem);
		EXPECT_EQ(amd_cc_attr(CC_ATTR_HOST_MEM_ENCRYPT, r.mask, r.status), r.host);
		EXPECT_EQ(amd_cc_attr(CC_ATTR_GUEST_MEM_ENCRYPT, r.mask, r.status), r.guest);
		EXPECT_EQ(amd_cc_attr(CC_ATTR_GUEST_STATE_ENCRYPT, r.mask, r.status), r.state);
		EXPECT_EQ(amd_cc_attr(CC_ATTR_GUEST_UNROLL_STRING_IO, r.mask, r.status), r.unroll);
		EXPECT_EQ(amd_cc_attr(CC_ATTR_GUEST_SEV_SNP, r.mask, r.status), r.snp);
		char buf[80];
		mem_encrypt_features_line(buf, sizeof(buf), r.mask, r.status);
		EXPECT_STREQ(buf, r.line);
	}
}

TEST(MemEncryptDma, DeviceReachAgainstTheEncryptionBit)
{
	EXPECT_TRUE(sme_dma_needs_unencrypted(0xffffffffULL, 0, 47));	/* 32-bit device */
	EXPECT_FALSE(sme_dma_needs_unencrypted(~0ULL, 0, 47));
	EXPECT_TRUE(sme_dma_needs_unencrypted(~0ULL, 0xffffffffULL, 47));	/* the bus limits it */
	EXPECT_FALSE(sme_dma_needs_unencrypted((1ULL << 48) - 1, 0, 47));
	EXPECT_TRUE(sme_dma_needs_unencrypted((1ULL << 47) - 1, 0, 47));
	EXPECT_TRUE(sme_dma_needs_unencrypted(0, 0, 47));
	EXPECT_TRUE(sme_dma_needs_unencrypted(~0ULL, 0, 64));	/* no encryption bit */
}

TEST(MemEncryptBounce, SixPercentBetween64MiBAnd1GiB)
{
	EXPECT_EQ(sev_bounce_buffer_size(512ULL << 20), 64UL << 20);
	EXPECT_EQ(sev_bounce_buffer_size(64ULL << 30), 1UL << 30);
	EXPECT_EQ(sev_bounce_buffer_size(4ULL << 30), (unsigned long)((4ULL << 30) * 6 / 100));
}

/* Host memory standing in for the physical scratch area. */
struct scratch {
	void *base;
	size_t size;
	explicit scratch(size_t s) : base(aligned_alloc(4096, s)), size(s) { memset(base, 0xcc, s); }
	~scratch() { free(base); }
	size_t used(const sme_populate_pgd_data &ppd) const { return (char *)ppd.pgtable_area - (char *)base; }
};

/* The leaf entry of va and its size (4096, 2 MiB, 1 GiB), or 0. */
u64 walk(u64 *pgd, unsigned long va, unsigned long *size)
{
	auto table = [](u64 e) { return (u64 *)(uintptr_t)(e & 0x000ffffffffff000ULL); };
	u64 e = pgd[(va >> sme_paging.pgdir_shift) & 511];
	if (sme_paging.la57 && e)
		e = table(e)[(va >> 39) & 511];
	if (!e)
		return 0;
	e = table(e)[(va >> 30) & 511];
	if (!e || (e & 0x80)) {
		*size = 1UL << 30;
		return e;
	}
	e = table(e)[(va >> 21) & 511];
	if (!e || (e & 0x80)) {
		*size = 1UL << 21;
		return e;
	}
	*size = 4096;
	return table(e)[(va >> 12) & 511];
}

class MemEncryptTables : public ::testing::TestWithParam<bool> {
protected:
	void SetUp() override
	{
		saved = sme_paging;
		sme_paging = GetParam() ? sme_paging_t{ true, 48, 512 } : sme_paging_t{ false, 39, 1 };
	}
	void TearDown() override { sme_paging = saved; }
	using sme_paging_t = struct sme_paging;
	sme_paging_t saved;
};

TEST_P(MemEncryptTables, UnalignedRangeGetsSmallHeadLargeMiddleSmallTail)
{
	scratch s(1 << 20);
	sme_populate_pgd_data ppd{};
	ppd.pgtable_area = s.base;
	ppd.pgd = (u64 *)ppd.pgtable_area;
	memset(ppd.pgd, 0, 4096);
	ppd.pgtable_area = (char *)ppd.pgtable_area + 4096;
	/* 8 KiB below a 2 MiB boundary to 12 KiB past the next one. */
	const unsigned long start = (3UL << 21) - 0x2000, end = (5UL << 21) + 0x3000, pa = 0x40000000UL - 0x2000;
	ppd.paddr = pa;
	ppd.vaddr = start;
	ppd.vaddr_end = end;
	__sme_map_range(&ppd, 0xe3, 0x63);
	unsigned long size;
	int small = 0, large = 0;
	for (unsigned long va = start; va < end; va += size) {
		u64 e = walk(ppd.pgd, va, &size);
		ASSERT_NE(e, 0u) << std::hex << va;
		EXPECT_EQ(e & 0x000ffffffffff000ULL, pa + (va - start)) << std::hex << va;
		EXPECT_EQ(e & 0xfff, size == 4096 ? 0x63u : 0xe3u);
		(size == 4096 ? small : large)++;
	}
	EXPECT_EQ(small, 2 + 3);
	EXPECT_EQ(large, 2);
	/* Nothing past the end. */
	EXPECT_EQ(walk(ppd.pgd, end, &size), 0u);

	/* Existing entries stay: a large page is not split, a 4 KiB entry
	 * not overwritten. */
	ppd.paddr = 0x1234000;
	ppd.vaddr = 3UL << 21;
	ppd.vaddr_end = (3UL << 21) + 0x1000;
	ppd.pte_flags = 0x63;
	sme_populate_pgd(&ppd);
	EXPECT_EQ(walk(ppd.pgd, 3UL << 21, &size), (pa + 0x2000) | 0xe3);
	ppd.vaddr = start;
	sme_populate_pgd(&ppd);
	EXPECT_EQ(walk(ppd.pgd, start, &size), pa | 0x63);

	/* Clearing the top-level entries of the range unmaps it. */
	ppd.vaddr = start;
	ppd.vaddr_end = end;
	sme_clear_pgd(&ppd);
	EXPECT_EQ(walk(ppd.pgd, start, &size), 0u);
	for (int i = 0; i < 512; i++)
		EXPECT_EQ(ppd.pgd[i], 0u);
}

TEST_P(MemEncryptTables, ImageTablesFitThePlannedSpaceAndMapBothAliases)
{
	const u64 me = 1ULL << 47;
	struct row {
		unsigned long text, end, initrd, initrd_size;
	};
	const row rows[] = {
		{ 0x1000000, 0x2a3f123, 0, 0 },
		{ 0x1000000, 0x3000000, 0x7f000000 + 0x123000, 0x1234567 },
		{ 0x200000, 0x600000, 0x2000000, 0x1000 },
	};
	for (const row &r : rows) {
		sme_encrypt_layout l;
		/* The work area follows the image, 2 MiB aligned. */
		unsigned long work = (r.end + (1UL << 21) - 1) & ~((1UL << 21) - 1);
		sme_encrypt_plan(&l, r.text, r.end, r.initrd, r.initrd_size, work);
		EXPECT_EQ(l.kernel_end % (1UL << 21), 0u);
		EXPECT_EQ(l.workarea_end % (1UL << 21), 0u);
		EXPECT_GE(l.workarea_end, l.execute_end + l.table_space);
		EXPECT_EQ(l.initrd_len, r.initrd_size ? ((r.initrd + r.initrd_size + 4095) & ~4095UL) - r.initrd : 0);
		/* The decrypted aliases start in a top-level slot above all. */
		EXPECT_GT(l.decrypted_base, l.workarea_end - 1);
		if (l.initrd_len)
			EXPECT_GT(l.decrypted_base, l.initrd_end - 1);
		EXPECT_EQ(l.decrypted_base % (1UL << sme_paging.pgdir_shift), 0u);

		scratch s(l.table_space + 4096);
		sme_populate_pgd_data ppd{};
		ppd.pgtable_area = s.base;
		u64 *pgd = sme_build_encrypt_tables(&ppd, &l, me);
		EXPECT_LE(s.used(ppd), l.table_space);

		unsigned long size;
		for (unsigned long va = l.kernel_start; va < l.kernel_end; va += 0x1000) {
			u64 enc = walk(pgd, va, &size), dec = walk(pgd, va + l.decrypted_base, &size);
			ASSERT_TRUE(enc & me) << std::hex << va;
			ASSERT_FALSE(dec & me) << std::hex << va;
			ASSERT_EQ(enc & 0x000ffffffffff000ULL & ~me & ~(size - 1), dec & 0x000ffffffffff000ULL & ~(size - 1));
			/* The decrypted alias is write-protected through PAT slot 5. */
			ASSERT_EQ(dec & 0x1018, size == 4096 ? 0x08u : 0x1008u);
		}
		if (l.initrd_len) {
			EXPECT_TRUE(walk(pgd, l.initrd_start, &size) & me);
			EXPECT_NE(walk(pgd, l.initrd_end - 1 + l.decrypted_base, &size), 0u);
		}
		EXPECT_FALSE(walk(pgd, l.workarea_start, &size) & me);
		EXPECT_NE(walk(pgd, l.workarea_end - 1 + l.decrypted_base, &size), 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(PagingDepth, MemEncryptTables, ::testing::Values(false, true),
			 [](const auto &info) { return info.param ? std::string("FiveLevel") : std::string("FourLevel"); });

} // namespace
