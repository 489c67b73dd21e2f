// SPDX-License-Identifier: GPL-2.0
/*
 * The start-up survey of PCI resources: what firmware assigned is claimed
 * first, then the firmware ranges held back for PCI go into the tree.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/e820.h>
#include <asm/pci_x86.h>

void __init pcibios_resource_survey(void)
{
	/* No root bus is scanned yet, so no bridge window or BAR is claimed. */
	e820__reserve_resources_late();
}
