// SPDX-License-Identifier: GPL-2.0
/* The bit layouts the APICs speak: x2APIC commands, cluster grouping, MSI
 * messages and IO-APIC entries programmed from them. */
#include <gtest/gtest.h>
#include "arch/x86/kernel/apic/apic_msg.h"

namespace {

TEST(ApicMessages, X2apicCommands)
{
	struct {
		unsigned int dest;
		int vector;
		unsigned int mode;
		uint64_t expect;
	} cases[] = {
		{ 5, 0xfd, 0, 0x00000005000000fdULL },		/* physical, fixed */
		{ 0x10003, 0xfc, 0x800, 0x00010003000008fcULL },	/* logical */
		{ 7, 2, 0, 0x0000000700000400ULL },		/* NMI: vector field 0 */
		{ 0, 0xfb, 0x80000, 0x00000000000800fbULL },	/* all including self */
		{ 0, 0xfb, 0xC0000, 0x00000000000c00fbULL },	/* all but self */
		{ 0xffffffff, 0x30, 0x800, 0xffffffff00000830ULL },
	};
	for (auto &c : cases)
		EXPECT_EQ(c.expect, __x2apic_icr_value(c.dest, c.vector, c.mode)) << c.dest << " " << c.vector;
	EXPECT_EQ(0x40000u | 0xf6, __prepare_ICR(0x40000, 0xf6, 0));
	EXPECT_EQ(0x800u | 0x400, __prepare_ICR(0, 2, 0x800));
}

TEST(ApicMessages, ClusterSendsOneCommandPerCluster)
{
	/* Processors 0-3 in cluster 0 (bits 0-3), 4-5 in cluster 1. */
	const uint32_t logical[6] = { 0x1, 0x2, 0x4, 0x8, 0x10001, 0x10002 };
	uint32_t dest[6];
	unsigned long mask = 0b110101;	/* 0, 2, 4, 5 */
	ASSERT_EQ(2u, x2apic_cluster_dests(&mask, 6, logical, dest));
	EXPECT_EQ(0x5u, dest[0]);
	EXPECT_EQ(0x10003u, dest[1]);
	mask = 0b001000;
	ASSERT_EQ(1u, x2apic_cluster_dests(&mask, 6, logical, dest));
	EXPECT_EQ(0x8u, dest[0]);
	mask = 0;
	EXPECT_EQ(0u, x2apic_cluster_dests(&mask, 6, logical, dest));
}

TEST(ApicMessages, MsiMessageAndIoapicEntry)
{
	struct msi_msg msg;
	x86_msi_compose(3, 0x41, false, &msg);
	EXPECT_EQ(0xfee03000u, msg.address_lo);
	EXPECT_EQ(0u, msg.address_hi);
	EXPECT_EQ(0x41u, msg.data);
	x86_msi_compose(0x1ff, 0x22, true, &msg);	/* only eight destination bits */
	EXPECT_EQ(0xfeeff004u, msg.address_lo);

	/* The entry keeps trigger, polarity and mask; vector, mode and
	 * destination come from the message. */
	struct IO_APIC_route_entry e = {};
	e.is_level = 1;
	e.active_low = 1;
	e.masked = 1;
	x86_msi_compose(0x5a, 0x31, true, &msg);
	ioapic_setup_msg_from_msi(&e, &msg);
	EXPECT_EQ(0x31u, (unsigned)e.vector);
	EXPECT_EQ(0u, (unsigned)e.delivery_mode);
	EXPECT_EQ(1u, (unsigned)e.dest_mode_logical);
	EXPECT_EQ(0x5au, (unsigned)e.destid_0_7);
	EXPECT_EQ(0u, (unsigned)e.virt_destid_8_14);
	EXPECT_EQ(1u, (unsigned)e.is_level);
	EXPECT_EQ(1u, (unsigned)e.active_low);
	EXPECT_EQ(1u, (unsigned)e.masked);
	/* Low word: vector 0x31, logical (bit 11), low active (13), level (15), masked (16). */
	EXPECT_EQ(0x1a831u, (unsigned)e.w1);
	EXPECT_EQ(0x5a000000u, (unsigned)e.w2);
}

} // namespace
