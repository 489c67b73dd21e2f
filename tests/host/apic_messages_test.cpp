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

/* What the firmware left, and the switch once remapping was tried. */
TEST(ApicMessages, X2apicSwitchOver)
{
	EXPECT_EQ(X2APIC_BOOT_ON, x2apic_firmware_state(true, true, false));
	EXPECT_EQ(X2APIC_BOOT_ON_LOCKED, x2apic_firmware_state(true, true, true));
	EXPECT_EQ(X2APIC_BOOT_OFF, x2apic_firmware_state(false, true, false));
	EXPECT_EQ(X2APIC_BOOT_DISABLED, x2apic_firmware_state(false, false, false));

	struct {
		enum x2apic_boot_state state;
		int remap;
		bool hyper, ext;
		bool disable, enable, phys, ext_id;
		unsigned int max;
	} cases[] = {
		{ X2APIC_BOOT_DISABLED, -19, true, true, false, false, false, false, 0 },  /* no x2APIC: nothing */
		{ X2APIC_BOOT_OFF, 1, false, false, false, true, false, false, 0 },	    /* remapping: any mode */
		{ X2APIC_BOOT_OFF, -19, false, false, true, false, false, false, 0 },	    /* bare metal, no remapping */
		{ X2APIC_BOOT_ON, 0, false, false, true, false, false, false, 0 },	    /* xAPIC-only remapping */
		{ X2APIC_BOOT_OFF, -19, true, false, false, true, true, false, 255 },	    /* hypervisor, 8 bits */
		{ X2APIC_BOOT_OFF, -19, true, true, false, true, true, true, 32767 },	    /* extended ids */
		{ X2APIC_BOOT_ON, 1, false, false, false, false, false, false, 0 },	    /* already on */
		{ X2APIC_BOOT_ON_LOCKED, -19, true, false, false, false, true, false, 255 },
	};
	for (auto &c : cases) {
		struct x2apic_switch d = x2apic_decide(c.state, c.remap, c.hyper, c.ext);
		EXPECT_EQ(c.disable, d.disable) << c.state << " " << c.remap;
		EXPECT_EQ(c.enable, d.enable) << c.state << " " << c.remap;
		EXPECT_EQ(c.phys, d.force_phys) << c.state << " " << c.remap;
		EXPECT_EQ(c.ext_id, d.ext_dest_id) << c.state << " " << c.remap;
		EXPECT_EQ(c.max, d.max_apicid) << c.state << " " << c.remap;
	}
}

TEST(ApicMessages, SecondaryProcessorsFollowTheBootChoice)
{
	struct {
		enum x2apic_boot_state state;
		bool ap_locked, enable, mismatch;
	} cases[] = {
		{ X2APIC_BOOT_OFF, false, false, false },
		{ X2APIC_BOOT_DISABLED, false, false, false },
		{ X2APIC_BOOT_ON, false, true, false },
		{ X2APIC_BOOT_ON_LOCKED, true, true, false },
		{ X2APIC_BOOT_ON, true, true, true },		/* locked here, not on the boot processor */
		{ X2APIC_BOOT_OFF, true, false, true },
	};
	for (auto &c : cases) {
		struct x2apic_ap_mode m = x2apic_ap_decide(c.state, c.ap_locked);
		EXPECT_EQ(c.enable, m.enable) << c.state << " " << c.ap_locked;
		EXPECT_EQ(c.mismatch, m.lock_mismatch) << c.state << " " << c.ap_locked;
	}
}

} // namespace
