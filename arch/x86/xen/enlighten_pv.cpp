// SPDX-License-Identifier: GPL-2.0
/*
 * Xen guest support at its least: a paravirtualised start is refused with a
 * message on the hypervisor console, and the hypercall instruction is the
 * one the processor's vendor uses.
 */
#include <tarvo/kernel.h>
#include <asm/io.h>
#include <asm/processor.h>

extern "C" void xen_hypercall_amd(void);
extern "C" void xen_hypercall_intel(void);

extern "C" void __noreturn xen_start_kernel(void *start_info)
{
	(void)start_info;
	for (const char *s = "Xen paravirtualised guests are not supported; boot as a PVH or HVM guest\n"; *s; s++)
		outb(*s, 0xe9);
	for (;;)
		native_halt();
}

/* AMD and Hygon processors use VMMCALL, everyone else VMCALL. */
extern "C" void *__xen_hypercall_setfunc(void)
{
	u32 eax, ebx, ecx, edx;
	cpuid(0, &eax, &ebx, &ecx, &edx);
	bool amd = (ebx == 0x68747541 && edx == 0x69746e65 && ecx == 0x444d4163) ||	/* AuthenticAMD */
		   (ebx == 0x6f677948 && edx == 0x6e65476e && ecx == 0x656e6975);	/* HygonGenuine */
	return amd ? (void *)xen_hypercall_amd : (void *)xen_hypercall_intel;
}
