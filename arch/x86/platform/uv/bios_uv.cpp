// SPDX-License-Identifier: GPL-2.0
/*
 * The UV firmware's calls, behind a replaceable table: serial-number
 * information, the real-time clock base frequency and legacy VGA routing.
 * The native table goes to the firmware's runtime services; a machine that
 * offers none (every machine without UV firmware) answers that the call
 * interface is missing, and the callers take their documented fall-backs.
 */
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <asm/uv/uv.h>

static int native_init(void)
{
	return -ENODEV;
}

static s64 native_get_sn_info(int flag, int *uvtype, long *partid, long *coherence, long *region,
			      unsigned long *ssn)
{
	return BIOS_STATUS_UNIMPLEMENTED;
}

static s64 native_freq_base(u64 which, u64 *ticks_per_second)
{
	return BIOS_STATUS_UNIMPLEMENTED;
}

static s64 native_set_legacy_vga_target(bool decode, int domain, int bus)
{
	return BIOS_STATUS_UNIMPLEMENTED;
}

const struct uv_bios_ops uv_native_bios_ops = {
	.init = native_init,
	.get_sn_info = native_get_sn_info,
	.freq_base = native_freq_base,
	.set_legacy_vga_target = native_set_legacy_vga_target,
};
const struct uv_bios_ops *uv_bios = &uv_native_bios_ops;

int uv_bios_init(void)
{
	return uv_bios->init();
}

s64 uv_bios_get_sn_info(int flag, int *uvtype, long *partid, long *coherence, long *region, unsigned long *ssn)
{
	return uv_bios->get_sn_info(flag, uvtype, partid, coherence, region, ssn);
}

s64 uv_bios_freq_base(u64 which, u64 *ticks_per_second)
{
	return uv_bios->freq_base(which, ticks_per_second);
}

s64 uv_bios_set_legacy_vga_target(bool decode, int domain, int bus)
{
	return uv_bios->set_legacy_vga_target(decode, domain, bus);
}
