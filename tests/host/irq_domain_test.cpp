// SPDX-License-Identifier: GPL-2.0
/* Domain hierarchies with fake chips: allocation, activation order,
 * failures that leave nothing behind, trimming, push and pop. */
#include <gtest/gtest.h>
#include <string>
#include <tarvo/irqdesc.h>
#include <tarvo/irqdomain.h>
#include <tarvo/interrupt.h>
#include "host_layer.h"

namespace {

irqaction chained_action_for_test;
const struct irq_domain_ops child_ops_plain = {};

std::string log_;
void note(const std::string &s) { log_ += log_.empty() ? s : " " + s; }

struct irq_chip parent_chip = { .name = "PARENT" };
struct irq_chip child_chip = { .name = "CHILD" };

bool parent_fail_alloc, parent_fail_activate, child_fail_activate, child_cut_parent;

int parent_alloc(struct irq_domain *d, unsigned int virq, unsigned int nr, void *arg)
{
	if (parent_fail_alloc)
		return -ENOSPC;
	for (unsigned int i = 0; i < nr; i++)
		irq_domain_set_hwirq_and_chip(d, virq + i, 1000 + virq + i, &parent_chip, nullptr);
	note("palloc");
	return 0;
}
void parent_free(struct irq_domain *d, unsigned int virq, unsigned int nr)
{
	note("pfree");
	irq_domain_reset_irq_data(irq_domain_get_irq_data(d, virq));
}
int parent_activate(struct irq_domain *d, struct irq_data *irqd, bool reserve)
{
	note("pact");
	return parent_fail_activate ? -ENOSPC : 0;
}
void parent_deactivate(struct irq_domain *d, struct irq_data *irqd) { note("pdeact"); }

int child_alloc(struct irq_domain *d, unsigned int virq, unsigned int nr, void *arg)
{
	int ret = irq_domain_alloc_irqs_parent(d, virq, nr, arg);
	if (ret)
		return ret;
	for (unsigned int i = 0; i < nr; i++) {
		irq_domain_set_info(d, virq + i, *(unsigned long *)arg + i, &child_chip, nullptr, handle_simple_irq,
				    nullptr, "child");
		if (child_cut_parent)
			irq_domain_disconnect_hierarchy(d->parent, virq + i);
	}
	note("calloc");
	return 0;
}
void child_free(struct irq_domain *d, unsigned int virq, unsigned int nr)
{
	note("cfree");
	irq_domain_free_irqs_top(d, virq, nr);
}
int child_activate(struct irq_domain *d, struct irq_data *irqd, bool reserve)
{
	note("cact");
	return child_fail_activate ? -EIO : 0;
}
void child_deactivate(struct irq_domain *d, struct irq_data *irqd) { note("cdeact"); }

const struct irq_domain_ops parent_ops = {
	.alloc = parent_alloc, .free = parent_free, .activate = parent_activate, .deactivate = parent_deactivate,
};
const struct irq_domain_ops child_ops = {
	.alloc = child_alloc, .free = child_free, .activate = child_activate, .deactivate = child_deactivate,
};

struct IrqDomain : ::testing::Test {
	struct irq_domain *parent, *child;
	void SetUp() override
	{
		host_reset_state();
		log_.clear();
		parent_fail_alloc = parent_fail_activate = child_fail_activate = child_cut_parent = false;
		parent = irq_domain_create_hierarchy(nullptr, 0, 0, irq_domain_alloc_named_fwnode("P"), &parent_ops,
						     nullptr);
		child = irq_domain_create_hierarchy(parent, 0, 16, irq_domain_alloc_named_fwnode("C"), &child_ops,
						    nullptr);
	}
	void TearDown() override
	{
		struct fwnode_handle *pf = parent->fwnode, *cf = child->fwnode;
		irq_domain_remove(child);
		irq_domain_remove(parent);
		irq_domain_free_fwnode(pf);
		irq_domain_free_fwnode(cf);
	}
};

TEST_F(IrqDomain, AllocationBuildsOneLevelPerDomain)
{
	unsigned long hw = 3;
	int virq = __irq_domain_alloc_irqs(child, -1, 2, 0, &hw, false, nullptr);
	ASSERT_GT(virq, 0);
	EXPECT_EQ("palloc calloc", log_);
	EXPECT_STREQ("C", child->name);
	for (int i = 0; i < 2; i++) {
		struct irq_data *top = irq_get_irq_data(virq + i);
		EXPECT_EQ(child, top->domain);
		EXPECT_EQ(&child_chip, top->chip);
		EXPECT_EQ(3u + i, top->hwirq);
		ASSERT_NE(nullptr, top->parent_data);
		EXPECT_EQ(parent, top->parent_data->domain);
		EXPECT_EQ(1000u + virq + i, top->parent_data->hwirq);
		EXPECT_EQ(top->common, top->parent_data->common);
		EXPECT_EQ(irq_to_desc(virq + i), __irq_resolve_mapping(child, 3 + i, nullptr));
		EXPECT_EQ(irq_to_desc(virq + i), __irq_resolve_mapping(parent, 1000 + virq + i, nullptr));
	}
	EXPECT_EQ(0, generic_handle_domain_irq(child, 3));
	EXPECT_EQ(-EINVAL, generic_handle_domain_irq(child, 9));
	log_.clear();
	irq_domain_free_irqs(virq, 2);
	EXPECT_EQ("cfree pfree cfree pfree", log_);
	EXPECT_EQ(nullptr, irq_to_desc(virq));
	EXPECT_EQ(nullptr, __irq_resolve_mapping(child, 3, nullptr));
}

TEST_F(IrqDomain, FailingAllocationLeavesNothing)
{
	parent_fail_alloc = true;
	unsigned long hw = 5;
	int next = irq_alloc_descs(-1, 1, 1, 0);
	irq_free_desc(next);
	EXPECT_EQ(-ENOSPC, __irq_domain_alloc_irqs(child, -1, 1, 0, &hw, false, nullptr));
	EXPECT_EQ(nullptr, irq_to_desc(next));
	EXPECT_EQ(nullptr, __irq_resolve_mapping(child, 5, nullptr));
	EXPECT_EQ(0u, child->mapcount);
}

TEST_F(IrqDomain, ActivationRunsParentsFirstAndOnce)
{
	unsigned long hw = 1;
	int virq = __irq_domain_alloc_irqs(child, -1, 1, 0, &hw, false, nullptr);
	ASSERT_GT(virq, 0);
	struct irq_data *d = irq_get_irq_data(virq);
	log_.clear();
	EXPECT_EQ(0, irq_domain_activate_irq(d, false));
	EXPECT_EQ(0, irq_domain_activate_irq(d, false));
	EXPECT_EQ("pact cact", log_);
	log_.clear();
	irq_domain_deactivate_irq(d);
	EXPECT_EQ("cdeact pdeact", log_);
	EXPECT_FALSE(irqd_is_activated(d));
	/* A failing top level takes the lower levels back down. */
	child_fail_activate = true;
	log_.clear();
	EXPECT_EQ(-EIO, irq_domain_activate_irq(d, false));
	EXPECT_EQ("pact cact pdeact", log_);
	EXPECT_FALSE(irqd_is_activated(d));
	irq_domain_free_irqs(virq, 1);
}

TEST_F(IrqDomain, NotConnectedLevelsAreTrimmed)
{
	child_cut_parent = true;
	unsigned long hw = 2;
	int virq = __irq_domain_alloc_irqs(child, -1, 1, 0, &hw, false, nullptr);
	ASSERT_GT(virq, 0);
	EXPECT_EQ(nullptr, irq_get_irq_data(virq)->parent_data);
	EXPECT_NE(std::string::npos, host_take_log().find("is not connected below P"));
	irq_domain_free_irqs(virq, 1);
}

TEST_F(IrqDomain, PushAndPop)
{
	unsigned long hw = 7;
	int virq = __irq_domain_alloc_irqs(parent, -1, 1, 0, &hw, false, nullptr);
	ASSERT_GT(virq, 0);
	EXPECT_EQ(0, irq_domain_push_irq(child, virq, &hw));
	struct irq_data *top = irq_get_irq_data(virq);
	EXPECT_EQ(child, top->domain);
	EXPECT_EQ(parent, top->parent_data->domain);
	EXPECT_EQ(irq_to_desc(virq), __irq_resolve_mapping(child, 7, nullptr));
	EXPECT_EQ(top->parent_data, irq_to_desc(virq)->irq_data.parent_data);
	EXPECT_EQ(0, irq_domain_pop_irq(child, virq));
	EXPECT_EQ(parent, irq_get_irq_data(virq)->domain);
	EXPECT_EQ(nullptr, __irq_resolve_mapping(child, 7, nullptr));
	EXPECT_EQ(irq_to_desc(virq), __irq_resolve_mapping(parent, 1000 + virq, nullptr));
	/* A requested line cannot be restacked. */
	irq_to_desc(virq)->action = &chained_action_for_test;
	EXPECT_EQ(-EBUSY, irq_domain_push_irq(child, virq, &hw));
	irq_to_desc(virq)->action = nullptr;
	irq_domain_free_irqs(virq, 1);
}

TEST_F(IrqDomain, MsiRemapAndMappings)
{
	EXPECT_TRUE(irq_domain_check_msi_remap());
	child->flags |= IRQ_DOMAIN_FLAG_MSI;
	EXPECT_FALSE(irq_domain_check_msi_remap());
	parent->flags |= IRQ_DOMAIN_FLAG_MSI_REMAP;
	EXPECT_TRUE(irq_domain_check_msi_remap());
	child->flags &= ~IRQ_DOMAIN_FLAG_MSI;
	/* Plain mappings: one number per hardware number, reused on the second call. */
	struct irq_domain *lin = irq_domain_create_linear(nullptr, 8, &child_ops_plain, nullptr);
	unsigned int a = irq_create_mapping(lin, 4);
	EXPECT_GT(a, 0u);
	EXPECT_EQ(a, irq_create_mapping(lin, 4));
	EXPECT_EQ(a, irq_find_mapping(lin, 4));
	EXPECT_EQ(0u, irq_create_mapping(lin, 8));	/* beyond hwirq_max */
	irq_dispose_mapping(a);
	EXPECT_EQ(0u, irq_find_mapping(lin, 4));
	irq_domain_remove(lin);
}

} // namespace
