// SPDX-License-Identifier: GPL-2.0
/*
 * Test-only: "early_remap_probe" on the command line exercises the boot
 * windows while the early parameters are parsed, before the page allocator
 * exists, and reports what it saw.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/early_ioremap.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <asm/fixmap.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <uapi/tarvo/bootparam.h>

static u8 probe_copy[sizeof(boot_params)] __initdata;

static int __init early_remap_probe(char *)
{
	phys_addr_t pa = __pa_symbol(&boot_params);
	bool copy_ok = !copy_from_early_mem(probe_copy, pa, sizeof(probe_copy)) &&
		       !memcmp(probe_copy, &boot_params, sizeof(probe_copy));

	/* An unaligned range across a page boundary keeps its offset. */
	u8 *p = (u8 *)early_memremap(pa + 100, 5000);
	bool offset_ok = p && ((unsigned long)p & ~PAGE_MASK) == ((pa + 100) & ~PAGE_MASK) && !memcmp(p, (u8 *)&boot_params + 100, 3000);
	if (p)
		early_memunmap(p, 5000);

	/* Eight windows, no ninth; nothing over 64 pages. */
	void *w[FIX_BTMAPS_SLOTS + 1];
	int mapped = 0;
	for (int i = 0; i < FIX_BTMAPS_SLOTS + 1; i++)
		if ((w[i] = early_memremap_ro(pa, 16)))
			mapped++;
	for (int i = 0; i < FIX_BTMAPS_SLOTS; i++)
		if (w[i])
			early_memunmap(w[i], 16);
	void *big = early_memremap(pa, (NR_FIX_BTMAPS + 1) * PAGE_SIZE);

	/* A size that differs from the mapping's leaves it in place. */
	void *q = early_memremap(pa, 64);
	early_memunmap(q, 32);
	bool kept = q && *(volatile u8 *)q == probe_copy[0];
	early_memunmap(q, 64);

	pr_info("early_remap_probe: copy %s, offset %s, %d of %d windows, oversize %s, mismatched unmap %s\n",
		copy_ok ? "ok" : "BAD", offset_ok ? "ok" : "BAD", mapped, FIX_BTMAPS_SLOTS + 1,
		big ? "mapped" : "refused", kept ? "refused" : "BAD");
	return 0;
}
early_param("early_remap_probe", early_remap_probe);
