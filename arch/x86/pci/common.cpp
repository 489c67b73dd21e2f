// SPDX-License-Identifier: GPL-2.0
/* Platform PCI settings that the start-up options change before the bus is surveyed. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <asm/pci_x86.h>

/* Enable every device's interrupt at once instead of when its driver asks. */
int pci_routeirq;

void __init pcibios_init(void)
{
	pcibios_resource_survey();
}

static int __init pci_subsys_init(void)
{
	pcibios_init();
	return 0;
}
subsys_initcall(pci_subsys_init);
