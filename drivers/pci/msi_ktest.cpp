// SPDX-License-Identifier: GPL-2.0
/*
 * An MSI from the emulator's educational PCI device (1234:11e8), allocated
 * through the PCI-MSI domain on the vector domain and raised on command.
 * Without the device the suite has nothing to check.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/delay.h>
#include <tarvo/string.h>
#include <tarvo/irqdesc.h>
#include <tarvo/interrupt.h>
#include <tarvo/msi.h>
#include <tarvo/pci.h>
#include <asm/apic.h>
#include <asm/hw_irq.h>

#define EDU_IRQ_STATUS 0x24
#define EDU_IRQ_RAISE 0x60
#define EDU_IRQ_ACK 0x64

static volatile u32 *edu_regs;
static volatile int edu_count;
static volatile u32 edu_last;

static irqreturn_t edu_irq(int irq, void *dev)
{
	u32 status = edu_regs[EDU_IRQ_STATUS / 4];
	if (!status)
		return IRQ_NONE;
	edu_regs[EDU_IRQ_ACK / 4] = status;
	edu_last = status;
	edu_count = edu_count + 1;
	return IRQ_HANDLED;
}

static bool wait_count(int n)
{
	for (int i = 0; i < 2000 && edu_count < n; i++)
		udelay(100);
	return edu_count >= n;
}

static void edu_msi_is_delivered_on_command(struct ktest *t)
{
	struct pci_dev *pdev = pci_get_device(0x1234, 0x11e8, nullptr);
	if (!pdev) {
		printk(KERN_INFO "ktest: no edu device, nothing to check\n");
		return;
	}
	KTEST_EXPECT(t, pdev->msi_cap != 0);
	pci_enable_device_mem(pdev);
	pci_set_master(pdev);
	edu_regs = (volatile u32 *)pci_iomap_bar0(pdev);
	KTEST_EXPECT(t, edu_regs != nullptr);
	KTEST_EXPECT_EQ(t, 0x010000ed, edu_regs[0]);
	KTEST_EXPECT_EQ(t, 1, pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI));
	int irq = pci_irq_vector(pdev, 0);
	KTEST_EXPECT(t, irq > 0);
	struct irq_data *d = irq_get_irq_data(irq);
	KTEST_EXPECT(t, !strcmp(d->chip->name, "PCI-MSI"));
	KTEST_EXPECT(t, d->parent_data && !strcmp(d->parent_data->chip->name, "APIC"));
	KTEST_EXPECT(t, d->domain == x86_pci_msi_default_domain);
	edu_count = 0;
	KTEST_EXPECT_EQ(t, 0, request_irq(irq, edu_irq, 0, "edu", pdev));
	/* The message names the vector and the boot processor's APIC id. */
	struct irq_cfg *cfg = irqd_cfg(d);
	struct msi_msg msg;
	get_cached_msi_msg(irq, &msg);
	KTEST_EXPECT(t, cfg->vector >= 0x21 && cfg->vector < 0xec);
	KTEST_EXPECT_EQ(t, cfg->vector, msg.data & 0xff);
	KTEST_EXPECT_EQ(t, 0xfee00000u | (apic->calc_dest_apicid(0) << 12) | (apic->dest_mode_logical ? 4 : 0),
			msg.address_lo);
	for (int i = 1; i <= 5; i++) {
		edu_regs[EDU_IRQ_RAISE / 4] = 0x100 * i;
		KTEST_EXPECT(t, wait_count(i));
		KTEST_EXPECT_EQ(t, 0x100 * i, edu_last);
	}
	KTEST_EXPECT_EQ(t, 5, kstat_irqs_usr(irq));
	/* An affinity on the processor it already uses allocates nothing. */
	unsigned int vector = cfg->vector;
	KTEST_EXPECT_EQ(t, 0, irq_set_affinity(irq, cpumask_of(0)));
	KTEST_EXPECT_EQ(t, vector, cfg->vector);
	/* Disabled, the raise waits; enabled again, it is replayed. */
	disable_irq(irq);
	edu_regs[EDU_IRQ_RAISE / 4] = 0x77;
	mdelay(5);
	KTEST_EXPECT_EQ(t, 5, edu_count);
	enable_irq(irq);
	KTEST_EXPECT(t, wait_count(6));
	KTEST_EXPECT_EQ(t, 0x77, edu_last);
	free_irq(irq, pdev);
	pci_free_irq_vectors(pdev);
	KTEST_EXPECT(t, irq_to_desc(irq) == nullptr);
}

KTEST_SUITE(pci_msi, KTEST_CASE(edu_msi_is_delivered_on_command));
