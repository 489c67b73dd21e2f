// SPDX-License-Identifier: GPL-2.0
/*
 * Keeping new memory resources off firmware-owned ranges: the resource
 * allocator trims every candidate window through this hook first.
 */
#include <tarvo/ioport.h>
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <asm/e820.h>

/* Whether PCI may take the firmware map as the list of ranges to avoid;
 * PCI host set-up clears it when told not to. */
bool pci_use_e820 = true;

static void resource_clip(struct resource *res, resource_size_t start, resource_size_t end)
{
	resource_size_t low = 0, high = 0;

	if (res->end < start || res->start > end)
		return;		/* no overlap */
	if (res->start < start)
		low = start - res->start;
	if (res->end > end)
		high = res->end - end;
	/* Keep the larger side; a tie keeps the upper one. */
	if (low > high)
		res->end = start - 1;
	else
		res->start = end + 1;
}

void arch_remove_reservations(struct resource *avail)
{
	if (!(avail->flags & IORESOURCE_MEM))
		return;

	/* The BIOS ROM at the top of the 32-bit space. */
	resource_clip(avail, 0xffe00000ULL, 0xffffffffULL);

	if (!pci_use_e820)
		return;
	for (u32 i = 0; i < e820_table->nr_entries; i++) {
		struct e820_entry *entry = &e820_table->entries[i];
		struct resource orig = *avail;

		resource_clip(avail, entry->addr, entry->addr + entry->size - 1);
		if (avail->start != orig.start || avail->end != orig.end)
			pr_info("clipped %pR to %pR for e820 entry [mem %#010Lx-%#010Lx]\n", &orig, avail,
				entry->addr, entry->addr + entry->size - 1);
	}
}
