// SPDX-License-Identifier: GPL-2.0
/*
 * The ACPI power-management timer as the clocksource "acpi_pm". Its port
 * comes from the FADT, or from "pmtmr=".
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/clocksource.h>
#include <tarvo/delay.h>
#include <tarvo/kstrtox.h>
#include <tarvo/errno.h>
#include <asm/io.h>
#include <asm/pmtimer.h>

u32 pmtmr_ioport;
static int acpi_pm_good;

static inline u32 read_pmtmr(void)
{
	return inl((u16)pmtmr_ioport) & ACPI_PM_MASK;
}

u32 acpi_pm_pick_verified(u32 (*read)(void))
{
	u32 v1, v2, v3;

	/* Some chipsets do not latch the counter: accept the middle of three
	 * reads only when they are in order, allowing for one wrap. */
	do {
		v1 = read();
		v2 = read();
		v3 = read();
	} while (unlikely((v1 > v2 && v1 < v3) || (v2 > v3 && v2 < v1) || (v3 > v1 && v3 < v2)));
	return v2;
}

u32 acpi_pm_read_verified(void)
{
	return acpi_pm_pick_verified(read_pmtmr);
}

u32 acpi_pm_read_early(void)
{
	if (!pmtmr_ioport)
		return 0;
	return acpi_pm_read_verified();
}

static u64 acpi_pm_read(struct clocksource *cs)
{
	return (u64)read_pmtmr();
}

static struct clocksource clocksource_acpi_pm = {
	.read = acpi_pm_read,
	.mask = (u64)ACPI_PM_MASK,
	.name = "acpi_pm",
	.rating = 200,
	.flags = CS_FLAG_CONTINUOUS,
};

static int __init init_acpi_pm_clocksource(void)
{
	u64 value1, value2;
	unsigned int i, j = 0;

	if (!pmtmr_ioport)
		return -ENODEV;

	for (j = 0; j < 10; j++) {
		udelay(100 * j);
		value1 = clocksource_acpi_pm.read(&clocksource_acpi_pm);
		for (i = 0; i < 10000; i++) {
			value2 = clocksource_acpi_pm.read(&clocksource_acpi_pm);
			if (value2 == value1)
				continue;
			if (value2 > value1)
				break;
			if ((value2 < value1) && ((value2) < 0xFFF))
				break;
			pr_info("PM-Timer had inconsistent results: %#llx, %#llx - aborting.\n", value1, value2);
			pmtmr_ioport = 0;
			return -EINVAL;
		}
		if (i == 10000) {
			pr_info("PM-Timer failed consistency check  (%#llx) - aborting.\n", value1);
			pmtmr_ioport = 0;
			return -ENODEV;
		}
	}
	return clocksource_register_hz(&clocksource_acpi_pm, PMTMR_TICKS_PER_SEC);
}
fs_initcall(init_acpi_pm_clocksource);

static int __init acpi_pm_good_setup(char *__str)
{
	acpi_pm_good = 1;
	return 1;
}
__setup("acpi_pm_good", acpi_pm_good_setup);

static int __init parse_pmtmr(char *arg)
{
	unsigned int base;

	if (!arg || kstrtouint(arg, 16, &base)) {
		pr_warn("PMTMR: invalid 'pmtmr=' value: '%s'\n", arg ? arg : "");
		return 1;
	}
	pr_info("PMTMR IOPort override: 0x%04x -> 0x%04x\n", pmtmr_ioport, base);
	pmtmr_ioport = base;
	return 1;
}
__setup("pmtmr=", parse_pmtmr);
