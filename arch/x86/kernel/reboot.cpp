// SPDX-License-Identifier: GPL-2.0
/* Restarting and powering off the machine. */
#include <tarvo/kernel.h>
#include <tarvo/reboot.h>
#include <tarvo/delay.h>
#include <asm/io.h>
#include <asm/desc.h>
#include <asm/processor.h>

/* The keyboard controller's reset line, then a triple fault. */
extern "C" void __noreturn emergency_restart(void)
{
	local_irq_disable();
	for (int i = 0; i < 10; i++) {
		for (int t = 0; t < 0x10000 && (inb(0x64) & 0x02); t++)
			udelay(2);
		outb(0xfe, 0x64);
		udelay(50);
	}
	struct desc_ptr no_idt = { 0, 0 };
	load_idt(&no_idt);
	asm volatile("int3");
	for (;;)
		native_halt();
}

extern "C" void __noreturn machine_power_off(void)
{
	local_irq_disable();
	/* The emulator's ACPI power-off register on the q35 chipset. */
	outw(0x2000, 0x604);
	for (;;)
		native_halt();
}
