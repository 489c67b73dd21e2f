// SPDX-License-Identifier: GPL-2.0
/* Generic chips against a register bank in memory. */
#include <gtest/gtest.h>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/irqchip_generic.h>
#include <tarvo/slab.h>
#include "host_layer.h"

namespace {

enum { REG_EN = 0x0, REG_DIS = 0x4, REG_MASK = 0x8, REG_ACK = 0xc, REG_EOI = 0x10, REG_MASK2 = 0x14 };

struct GenericChip : ::testing::Test {
	uint32_t regs[8] = {};
	int base = -1;
	struct irq_chip_generic *gc = nullptr;
	void SetUp() override
	{
		host_reset_state();
		base = irq_alloc_descs(-1, 200, 8, 0);
		ASSERT_GT(base, 0);
		gc = irq_alloc_generic_chip("GC", 2, base, regs, handle_level_irq);
		ASSERT_NE(nullptr, gc);
		for (int i = 0; i < 2; i++) {
			struct irq_chip_type *ct = &gc->chip_types[i];
			ct->regs.enable = REG_EN;
			ct->regs.disable = REG_DIS;
			ct->regs.mask = i ? REG_MASK2 : REG_MASK;
			ct->regs.ack = REG_ACK;
			ct->regs.eoi = REG_EOI;
			ct->chip.irq_mask = irq_gc_mask_set_bit;
			ct->chip.irq_unmask = irq_gc_mask_clr_bit;
			ct->type = i ? IRQ_TYPE_EDGE_BOTH : IRQ_TYPE_LEVEL_MASK;
			ct->handler = i ? handle_edge_irq : handle_level_irq;
		}
	}
	void TearDown() override
	{
		irq_remove_generic_chip(gc, 0xff, 0, 0);
		kfree(gc);
		irq_free_descs(base, 8);
	}
	struct irq_data *line(int i) { return irq_get_irq_data(base + i); }
};

TEST_F(GenericChip, BitOperationsWriteTheRightRegisters)
{
	irq_setup_generic_chip(gc, 0xff, IRQ_GC_INIT_MASK_CACHE, 0, 0);
	EXPECT_EQ(8u, gc->irq_cnt);
	EXPECT_EQ(1u << 3, line(3)->mask);
	irq_gc_mask_set_bit(line(3));
	irq_gc_mask_set_bit(line(5));
	EXPECT_EQ(0x28u, regs[REG_MASK / 4]);
	irq_gc_mask_clr_bit(line(3));
	EXPECT_EQ(0x20u, regs[REG_MASK / 4]);
	irq_gc_ack_clr_bit(line(3));
	EXPECT_EQ(~(1u << 3), regs[REG_ACK / 4]);
	irq_gc_ack_set_bit(line(2));
	EXPECT_EQ(1u << 2, regs[REG_ACK / 4]);
	irq_gc_eoi(line(1));
	EXPECT_EQ(1u << 1, regs[REG_EOI / 4]);
	irq_gc_unmask_enable_reg(line(4));
	EXPECT_EQ(1u << 4, regs[REG_EN / 4]);
	EXPECT_EQ(0x30u, gc->mask_cache);
	irq_gc_mask_disable_and_ack_set(line(4));
	EXPECT_EQ(1u << 4, regs[REG_DIS / 4]);
	EXPECT_EQ(1u << 4, regs[REG_ACK / 4]);
	EXPECT_EQ(0x20u, gc->mask_cache);
}

TEST_F(GenericChip, PerTypeCachesAreSeparate)
{
	irq_setup_generic_chip(gc, 0xff, IRQ_GC_MASK_CACHE_PER_TYPE, 0, 0);
	ASSERT_EQ(0, irq_setup_alt_chip(line(2), IRQ_TYPE_EDGE_RISING));
	EXPECT_EQ(&gc->chip_types[1].chip, line(2)->chip);
	irq_gc_mask_set_bit(line(2));
	EXPECT_EQ(1u << 2, gc->chip_types[1].mask_cache_priv);
	EXPECT_EQ(0u, gc->chip_types[0].mask_cache_priv);
	EXPECT_EQ(1u << 2, regs[REG_MASK2 / 4]);
	EXPECT_EQ(0u, regs[REG_MASK / 4]);
	EXPECT_EQ(-EINVAL, irq_setup_alt_chip(line(2), 0x10));
}

TEST_F(GenericChip, WakeOnlyOnEnabledLines)
{
	irq_setup_generic_chip(gc, 0xff, (enum irq_gc_flags)0, 0, 0);
	gc->wake_enabled = 1u << 1;
	EXPECT_EQ(-EINVAL, irq_gc_set_wake(line(0), 1));
	EXPECT_EQ(0u, gc->wake_active);
	EXPECT_EQ(0, irq_gc_set_wake(line(1), 1));
	EXPECT_EQ(1u << 1, gc->wake_active);
}

int suspends, chip_suspends;
void count_suspend(struct irq_chip_generic *) { suspends++; }
void count_chip_suspend(struct irq_data *) { chip_suspends++; }

TEST(GenericChipDomain, MappingRulesAndSuspend)
{
	host_reset_state();
	struct irq_domain *d = irq_domain_create_linear(nullptr, 8, &irq_generic_chip_ops, nullptr);
	ASSERT_NE(nullptr, d);
	EXPECT_EQ(0, __irq_alloc_domain_generic_chips(d, 4, 1, "DGC", handle_level_irq, 0, 0, (enum irq_gc_flags)0));
	EXPECT_EQ(-EBUSY, __irq_alloc_domain_generic_chips(d, 4, 1, "DGC", handle_level_irq, 0, 0, (enum irq_gc_flags)0));
	struct irq_chip_generic *gc0 = irq_get_domain_generic_chip(d, 1), *gc1 = irq_get_domain_generic_chip(d, 5);
	ASSERT_NE(nullptr, gc0);
	EXPECT_NE(gc0, gc1);
	EXPECT_EQ(nullptr, irq_get_domain_generic_chip(d, 8));
	gc0->chip_types[0].chip.irq_mask = irq_gc_mask_set_bit;
	gc0->chip_types[0].chip.irq_suspend = count_chip_suspend;
	gc1->chip_types[0].chip.irq_suspend = count_chip_suspend;
	gc1->suspend = count_suspend;
	gc0->unused = 1u << 2;
	unsigned int v = irq_create_mapping(d, 1);
	EXPECT_GT(v, 0u);
	EXPECT_EQ(1u << 1, irq_get_irq_data(v)->mask);
	EXPECT_EQ(0u, irq_create_mapping(d, 2));	/* marked unused: refused */
	int virq = irq_alloc_descs(-1, 300, 1, 0);
	EXPECT_EQ(-EBUSY, irq_map_generic_chip(d, virq, 1));
	EXPECT_EQ(-EINVAL, irq_map_generic_chip(d, virq, 9));
	EXPECT_EQ(524, irq_map_generic_chip(d, virq, 2) * -1);
	irq_free_desc(virq);
	/* Chip 1 has nothing installed: its line callback is skipped, its own callback runs. */
	suspends = chip_suspends = 0;
	irq_gc_suspend();
	EXPECT_EQ(1, chip_suspends);
	EXPECT_EQ(1, suspends);
	irq_dispose_mapping(v);
	EXPECT_EQ(0ul, gc0->installed);
	irq_remove_generic_chip(gc0, 0, 0, 0);
	irq_remove_generic_chip(gc1, 0, 0, 0);
	kfree(d->gc);
	d->gc = nullptr;
	irq_domain_remove(d);
}

} // namespace
