// SPDX-License-Identifier: GPL-2.0
/* Memory encryption on a machine that has none. */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/cc_platform.h>
#include <asm/processor.h>
#include <asm/x86_init.h>
#include <asm/mem_encrypt.h>

/* The processor reports no encryption leaf: the mask stays 0, every
 * attribute answer is no, the platform hooks stay the plain ones and DMA
 * needs no decrypted memory. */
static void no_encryption_leaf_leaves_everything_plain(struct ktest *t)
{
	u32 eax, ebx, ecx, edx;
	cpuid(0x80000000, &eax, &ebx, &ecx, &edx);
	bool leaf = eax >= SME_CPUID_LEAF;
	if (leaf)
		cpuid(SME_CPUID_LEAF, &eax, &ebx, &ecx, &edx);
	bool hw = leaf && (eax & 3);
	if (!hw) {
		KTEST_EXPECT_EQ(t, sme_me_mask, 0);
		KTEST_EXPECT_EQ(t, sev_status, 0);
	}
	if (sme_me_mask)
		return;
	static const enum cc_attr attrs[] = { CC_ATTR_MEM_ENCRYPT, CC_ATTR_HOST_MEM_ENCRYPT,
					      CC_ATTR_GUEST_MEM_ENCRYPT, CC_ATTR_GUEST_STATE_ENCRYPT,
					      CC_ATTR_GUEST_UNROLL_STRING_IO, CC_ATTR_GUEST_SEV_SNP };
	for (enum cc_attr a : attrs)
		KTEST_EXPECT(t, !cc_platform_has(a));
	KTEST_EXPECT(t, !x86_platform.guest.enc_cache_flush_required());
	KTEST_EXPECT(t, !force_dma_unencrypted(nullptr));
	KTEST_EXPECT_EQ(t, sev_bounce_buffer_bytes, 0);
	char line[80];
	KTEST_EXPECT_EQ(t, mem_encrypt_features_line(line, sizeof(line), sme_me_mask, sev_status), 0);
}

KTEST_SUITE(mem_encrypt,
	KTEST_CASE(no_encryption_leaf_leaves_everything_plain));
