/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The x86 platform's PCI settings. */

extern int pci_routeirq;

void pcibios_init(void);
void pcibios_resource_survey(void);
