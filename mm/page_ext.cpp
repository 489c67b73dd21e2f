// SPDX-License-Identifier: GPL-2.0
/* Page extensions: entries are found through the frame's memory section. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/mm.h>
#include <tarvo/page_ext.h>
#include <tarvo/memory_hotplug.h>
#include <tarvo/rcupdate.h>

bool early_page_ext __ro_after_init;
unsigned long page_ext_size = sizeof(struct page_ext);

static int __init setup_early_page_ext(char *arg)
{
	early_page_ext = true;
	return 0;
}
early_param("early_page_ext", setup_early_page_ext);

static struct page_ext *lookup_page_ext(const struct page *page)
{
	unsigned long pfn = page_to_pfn(page);
	struct mem_section *section = __pfn_to_section(pfn);
	if (!section)
		return nullptr;
	struct page_ext *base = READ_ONCE(section->page_ext);
	if (!base || ((unsigned long)base & 1))
		return nullptr;
	return (struct page_ext *)((u8 *)base + pfn * page_ext_size);
}

/* The entry stays valid until page_ext_put: hot-remove frees tables only after a grace period. */
extern "C" struct page_ext *page_ext_get(struct page *page)
{
	rcu_read_lock();
	struct page_ext *page_ext = lookup_page_ext(page);
	if (!page_ext) {
		rcu_read_unlock();
		return nullptr;
	}
	return page_ext;
}

extern "C" void page_ext_put(struct page_ext *page_ext)
{
	if (unlikely(!page_ext))
		return;
	rcu_read_unlock();
}

/* No client needs extension space: nothing to set up. */
extern "C" void __init page_ext_init(void) {}
extern "C" void __init pgdat_page_ext_init(struct pglist_data *pgdat) {}
