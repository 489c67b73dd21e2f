// SPDX-License-Identifier: GPL-2.0
/*
 * The raw firmware memory map: entries recorded during start-up, kept for
 * the file-system view of the map.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/cache.h>
#include <tarvo/firmware-map.h>

static struct firmware_map_entry *map_first, **map_tail = &map_first;

int __init firmware_map_add_early(u64 start, u64 end, const char *type)
{
	struct firmware_map_entry *entry =
		(struct firmware_map_entry *)memblock_alloc(sizeof(*entry), SMP_CACHE_BYTES);
	if (!entry)
		return -ENOMEM;
	entry->start = start;
	entry->end = end - 1;
	entry->type = type;
	*map_tail = entry;
	map_tail = &entry->next;
	return 0;
}

const struct firmware_map_entry *firmware_map_first(void)
{
	return map_first;
}
