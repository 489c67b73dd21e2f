// SPDX-License-Identifier: GPL-2.0
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <asm/io.h>
#include <asm/processor.h>
#include <asm/setup.h>
#include "pvh_params.h"

/* Filled before the rest of the image is set up: they live in .data so that
 * clearing the zero-initialised data does not wipe them. */
__section(".data") struct hvm_start_info pvh_start_info;
__section(".data") unsigned int pvh_start_info_sz = sizeof(pvh_start_info);
__section(".data") __aligned(4096) struct boot_params pvh_bootparams;

static u64 pvh_rsdp;

static u64 pvh_get_root_pointer(void)
{
	return pvh_rsdp;
}

/* Below 1 GiB physical addresses are identity-mapped at this point. */
static const void *pvh_phys(u64 paddr)
{
	return (const void *)paddr;
}

static bool xen_detect(void)
{
	for (u32 base = 0x40000000; base < 0x40010000; base += 0x100) {
		u32 eax, ebx, ecx, edx;
		cpuid(base, &eax, &ebx, &ecx, &edx);
		if (ebx == 0x566e6558 && ecx == 0x65584d4d && edx == 0x4d4d566e && eax - base >= 2)
			return true;
	}
	return false;
}

/* Hypervisor debug console: the only output there is this early. */
static void hv_console_puts(const char *s)
{
	for (; *s; s++)
		outb(*s, 0xe9);
}

static void __noreturn pvh_halt(void)
{
	for (;;)
		native_halt();
}

extern "C" void xen_prepare_pvh(void)
{
	struct pvh_params_report rep;
	bool xen = xen_detect();

	switch (pvh_fill_bootparams(&pvh_start_info, &pvh_bootparams, pvh_phys, xen, nullptr, &rep)) {
	case PVH_BAD_MAGIC: {
		char buf[64];
		snprintf(buf, sizeof(buf), "Error: Unexpected magic value (0x%08x)\n", rep.magic);
		hv_console_puts(buf);
		pvh_halt();
	}
	case PVH_NO_MEMMAP:
		hv_console_puts("Error: no memory map\n");
		pvh_halt();
	case PVH_OK:
		break;
	}
	if (!rep.isa_hole_added)
		hv_console_puts("Warning: Can fit ISA range into e820\n");
	pvh_rsdp = pvh_start_info.rsdp_paddr;
	x86_init.acpi.get_root_pointer = pvh_get_root_pointer;
	pvh_map_entries_dropped = rep.map_entries_dropped;
}
