// SPDX-License-Identifier: GPL-2.0
/*
 * The simple boot flag: a CMOS byte through which the system tells the
 * firmware that the last start went well. The register's index comes from
 * the firmware's ACPI boot table.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/spinlock.h>

#define SBF_RESERVED (0x78)
#define SBF_PNPOS (1 << 0)
#define SBF_BOOTING (1 << 1)
#define SBF_DIAG (1 << 2)
#define SBF_PARITY (1 << 7)

int sbf_port __initdata = -1;	/* set by the ACPI boot table */

extern spinlock_t rtc_lock;
unsigned char rtc_cmos_read(unsigned char addr);
void rtc_cmos_write(unsigned char val, unsigned char addr);

static bool parity(u8 v)
{
	return __builtin_parity(v);
}

/* A valid byte has its reserved bits clear and an odd number of bits set. */
bool sbf_value_valid(u8 v)
{
	return !(v & SBF_RESERVED) && parity(v);
}

/* What to write back: only the operating-system bit survives, with odd parity. */
u8 sbf_next_value(u8 v)
{
	v &= SBF_PNPOS;
	if (!parity(v))
		v |= SBF_PARITY;
	return v;
}

static int __init sbf_init(void)
{
	if (sbf_port == -1)
		return 0;
	unsigned long flags;
	spin_lock_irqsave(&rtc_lock, flags);
	u8 v = rtc_cmos_read(sbf_port);
	spin_unlock_irqrestore(&rtc_lock, flags);
	if (!sbf_value_valid(v))
		pr_warn("Simple Boot Flag value 0x%x read from CMOS RAM was invalid\n", v);
	v = sbf_next_value(v);
	pr_info("Simple Boot Flag at 0x%x set to 0x%x\n", sbf_port, v);
	spin_lock_irqsave(&rtc_lock, flags);
	rtc_cmos_write(v, sbf_port);
	spin_unlock_irqrestore(&rtc_lock, flags);
	return 0;
}
arch_initcall(sbf_init);
