/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Time records a hypervisor publishes to its guest: one per virtual CPU,
 * and the wall time at guest start. The layouts belong to the hypervisor
 * interface; everything is little endian.
 */
#include <tarvo/types.h>

struct pvclock_vcpu_time_info {
	u32 version;		/* odd while the record is being rewritten */
	u32 pad0;
	u64 tsc_timestamp;	/* counter value at the last update */
	u64 system_time;	/* guest nanoseconds at tsc_timestamp */
	u32 tsc_to_system_mul;	/* 32.32 fixed point */
	s8 tsc_shift;
	u8 flags;
	u8 pad[2];
} __attribute__((__packed__));

struct pvclock_wall_clock {
	u32 version;
	u32 sec;
	u32 nsec;
} __attribute__((__packed__));

#define PVCLOCK_TSC_STABLE_BIT	(1 << 0)
#define PVCLOCK_GUEST_STOPPED	(1 << 1)

static_assert(sizeof(struct pvclock_vcpu_time_info) == 32, "hypervisor record layout");
static_assert(sizeof(struct pvclock_wall_clock) == 12, "hypervisor record layout");
