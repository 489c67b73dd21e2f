// SPDX-License-Identifier: GPL-2.0
/*
 * Rewriting a multiprocessor table's interrupt entries from the saved
 * routing, over tables of the test's own in ordinary memory.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/ktest.h>
#include <asm/mpspec.h>
#include <asm/io_apic.h>

static unsigned char table_buf[256];
static struct mpc_intsrc saved_irqs[64];
static int saved_entries;

static const struct mpc_intsrc pci(u8 busirq, u8 pin)
{
	return { MP_INTSRC, mp_INT, MP_IRQTRIG_LEVEL | MP_IRQPOL_ACTIVE_LOW, 0, busirq, 2, pin };
}

static const struct mpc_intsrc isa(u8 irq)
{
	return { MP_INTSRC, mp_INT, 0, 1, irq, 2, irq };
}

/* A header, one bus and the given interrupt entries, checksummed. */
static struct mpc_table *build_table(const struct mpc_intsrc *irqs, int n)
{
	struct mpc_table *mpc = (struct mpc_table *)table_buf;
	memset(table_buf, 0, sizeof(table_buf));
	memcpy(mpc->signature, MPC_SIGNATURE, 4);
	mpc->spec = 4;
	memcpy(mpc->oem, "TESTOEM ", 8);
	mpc->lapic = 0xfee00000;
	unsigned char *p = table_buf + sizeof(*mpc);
	struct mpc_bus bus = { MP_BUS, 0, { 'P', 'C', 'I', ' ', ' ', ' ' } };
	memcpy(p, &bus, sizeof(bus));
	p += sizeof(bus);
	memcpy(p, irqs, n * sizeof(*irqs));
	p += n * sizeof(*irqs);
	mpc->length = p - table_buf;
	mpc->checksum = -mpf_checksum(table_buf, mpc->length);
	return mpc;
}

static const struct mpc_intsrc *entry(int i)
{
	return (const struct mpc_intsrc *)(table_buf + sizeof(struct mpc_table) + sizeof(struct mpc_bus)) + i;
}

static bool same(const struct mpc_intsrc *a, const struct mpc_intsrc &b)
{
	return !memcmp(a, &b, sizeof(b));
}

static void use_saved(const struct mpc_intsrc *irqs, int n)
{
	memcpy(mp_irqs, irqs, n * sizeof(*irqs));
	mp_irq_entries = n;
}

static void keep_kernel_routing(void)
{
	saved_entries = min(mp_irq_entries, (int)ARRAY_SIZE(saved_irqs));
	memcpy(saved_irqs, mp_irqs, saved_entries * sizeof(*mp_irqs));
}

static void restore_kernel_routing(void)
{
	memcpy(mp_irqs, saved_irqs, saved_entries * sizeof(*mp_irqs));
	mp_irq_entries = saved_entries;
}

/* Entries in use are rewritten in place, stale ones become slots for new ones. */
static void entries_are_replaced_and_spares_reused(struct ktest *t)
{
	const struct mpc_intsrc table[] = { isa(4), pci(0x0c, 16), pci(0x10, 17), pci(0x14, 18) };
	/* Index 0 stays as the table has it; 0x0c moved to pin 20; 0x10 is gone; 0x20 is new. */
	const struct mpc_intsrc routing[] = { pci(0x14, 18), pci(0x0c, 20), isa(4), pci(0x20, 21) };
	keep_kernel_routing();
	struct mpc_table *mpc = build_table(table, ARRAY_SIZE(table));
	u16 length = mpc->length;
	use_saved(routing, ARRAY_SIZE(routing));
	KTEST_EXPECT_EQ(t, replace_intsrc_all(mpc, 0), 0);
	restore_kernel_routing();

	KTEST_EXPECT_EQ(t, mpc->length, length);
	KTEST_EXPECT(t, same(entry(0), isa(4)));
	KTEST_EXPECT(t, same(entry(1), pci(0x0c, 20)));
	KTEST_EXPECT(t, same(entry(2), pci(0x20, 21)));
	KTEST_EXPECT(t, same(entry(3), pci(0x14, 18)));
	KTEST_EXPECT_EQ(t, mpf_checksum(table_buf, mpc->length), 0);
}

/* Without spares, new entries go after the last one only while the copy area has room. */
static void appends_stop_at_the_copy_area_end(struct ktest *t)
{
	const struct mpc_intsrc table[] = { pci(0x0c, 16) };
	const struct mpc_intsrc routing[] = { pci(0x0c, 16), pci(0x10, 17), pci(0x14, 18), pci(0x18, 19) };
	static const struct {
		unsigned long room;
		int appended;
	} cases[] = {
		{ 0, 0 },	/* rewritten in place: nothing may grow */
		{ 60, 0 },	/* the table as it is fills the area */
		{ 68, 1 },
		{ 75, 1 },
		{ 84, 3 },
		{ sizeof(table_buf), 3 },
	};
	keep_kernel_routing();
	for (const auto &c : cases) {
		struct mpc_table *mpc = build_table(table, ARRAY_SIZE(table));
		u16 length = mpc->length;
		memset(table_buf + length, 0xaa, sizeof(table_buf) - length);
		use_saved(routing, ARRAY_SIZE(routing));
		replace_intsrc_all(mpc, c.room);
		KTEST_EXPECT_EQ(t, mpc->length, length + c.appended * sizeof(struct mpc_intsrc));
		for (int i = 0; i < c.appended; i++)
			KTEST_EXPECT(t, same(entry(1 + i), routing[1 + i]));
		/* Nothing past the table's new end was touched. */
		KTEST_EXPECT_EQ(t, table_buf[mpc->length], 0xaa);
		KTEST_EXPECT_EQ(t, mpf_checksum(table_buf, mpc->length), 0);
	}
	restore_kernel_routing();
}

/* An entry of an unknown type ends the walk: nothing after it changes, nothing is added. */
static void unknown_entry_stops_the_rewrite(struct ktest *t)
{
	const struct mpc_intsrc table[] = { pci(0x0c, 16), pci(0x10, 17) };
	const struct mpc_intsrc routing[] = { isa(1), pci(0x10, 22), pci(0x0c, 23), pci(0x30, 24) };
	keep_kernel_routing();
	struct mpc_table *mpc = build_table(table, ARRAY_SIZE(table));
	table_buf[sizeof(*mpc) + sizeof(struct mpc_bus) + sizeof(struct mpc_intsrc)] = 7;
	mpc->checksum = 0;
	mpc->checksum = -mpf_checksum(table_buf, mpc->length);
	u16 length = mpc->length;
	use_saved(routing, ARRAY_SIZE(routing));
	replace_intsrc_all(mpc, sizeof(table_buf));
	restore_kernel_routing();

	KTEST_EXPECT_EQ(t, mpc->length, length);
	KTEST_EXPECT(t, same(entry(0), pci(0x0c, 23)));
	KTEST_EXPECT_EQ(t, entry(1)->type, 7);
	KTEST_EXPECT_EQ(t, entry(1)->dstirq, 17);
	KTEST_EXPECT_EQ(t, mpf_checksum(table_buf, mpc->length), 0);
}

KTEST_SUITE(mptable,
	KTEST_CASE(entries_are_replaced_and_spares_reused),
	KTEST_CASE(appends_stop_at_the_copy_area_end),
	KTEST_CASE(unknown_entry_stops_the_rewrite));
