/* SPDX-License-Identifier: GPL-2.0 */
/* Disks and the block devices (whole disks and partitions) on them. */
#pragma once
#include <tarvo/types.h>

#define DISK_NAME_LEN 32

struct gendisk {
	int major;
	int first_minor;
	int minors;
	char disk_name[DISK_NAME_LEN];	/* NUL-terminated */
};

struct block_device {
	struct gendisk *bd_disk;
	u8 bd_partno;			/* 0 for the whole disk */
};
