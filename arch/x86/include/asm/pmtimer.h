/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* The ACPI power-management timer: a 24-bit counter at 3.579545 MHz. */
#include <tarvo/types.h>

#define ACPI_PM_MASK 0xFFFFFF
#define ACPI_PM_OVRRUN (1 << 24)
#define PMTMR_TICKS_PER_SEC 3579545

extern u32 pmtmr_ioport;

extern "C" {
u32 acpi_pm_read_verified(void);
/* The verified value, or 0 without a PM timer. */
u32 acpi_pm_read_early(void);
/* The middle of three reads taken in a row, retried while they are out of
 * order (exposed for tests). */
u32 acpi_pm_pick_verified(u32 (*read)(void));
}
