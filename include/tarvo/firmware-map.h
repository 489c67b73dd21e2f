/* SPDX-License-Identifier: GPL-2.0 */
/* The raw firmware memory map, as the firmware gave it. */
#pragma once
#include <tarvo/types.h>

struct firmware_map_entry {
	u64 start;	/* inclusive */
	u64 end;	/* inclusive */
	const char *type;
	struct firmware_map_entry *next;
};

/* Records [start, end] (end inclusive) early in start-up; 0 or -ENOMEM. */
int firmware_map_add_early(u64 start, u64 end, const char *type);
/* The entries recorded, in the order they were added. */
const struct firmware_map_entry *firmware_map_first(void);
