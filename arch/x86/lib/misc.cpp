// SPDX-License-Identifier: GPL-2.0
/* Small processor services: signature decoding, digit counts, layout entropy. */
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <asm/cpu.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/processor.h>

unsigned x86_family(unsigned sig)
{
	unsigned x86 = (sig >> 8) & 0xf;
	if (x86 == 0xf)
		x86 += (sig >> 20) & 0xff;
	return x86;
}

unsigned x86_model(unsigned sig)
{
	unsigned model = (sig >> 4) & 0xf;
	if (((sig >> 8) & 0xf) >= 0x6)
		model += ((sig >> 16) & 0xf) << 4;
	return model;
}

unsigned x86_stepping(unsigned sig)
{
	return sig & 0xf;
}

int num_digits(int val)
{
	/* The magnitude as 64 bits: INT_MIN has one, and powers of ten never overflow. */
	u64 mag = val < 0 ? -(s64)val : (u64)val;
	int d = val < 0 ? 2 : 1;
	for (u64 m = 10; m <= mag; m *= 10)
		d++;
	return d;
}

static bool cpu_has_rdrand(void)
{
	return cpuid_ecx(1) & (1U << 30);
}

static bool cpu_has_tsc(void)
{
	return cpuid_edx(1) & (1U << 4);
}

static bool rdrand_long(unsigned long *v)
{
	for (int i = 0; i < 10; i++) {
		bool ok;
		asm volatile("rdrand %0" : "=r"(*v), "=@ccc"(ok));
		if (ok)
			return true;
	}
	return false;
}

#define I8254_PORT_CONTROL 0x43
#define I8254_PORT_COUNTER0 0x40
#define I8254_CMD_READBACK 0xC0
#define I8254_SELECT_COUNTER0 0x02
#define I8254_STATUS_NOTREADY 0x40

static u16 i8254(void)
{
	u16 timer;
	u8 status;

	do {
		outb(I8254_CMD_READBACK | I8254_SELECT_COUNTER0, I8254_PORT_CONTROL);
		status = inb(I8254_PORT_COUNTER0);
		timer = inb(I8254_PORT_COUNTER0);
		timer |= inb(I8254_PORT_COUNTER0) << 8;
	} while (status & I8254_STATUS_NOTREADY);
	return timer;
}

unsigned long kaslr_get_random_long(const char *purpose)
{
	const unsigned long mix_const = 0x5d6008cbf3848dd3UL;
	unsigned long raw, random = phys_base;
	bool use_i8254 = true;

	if (purpose) {
		early_printk("%s", purpose);
		early_printk("%s", " KASLR using");
	}
	if (cpu_has_rdrand()) {
		if (purpose)
			early_printk("%s", " RDRAND");
		if (rdrand_long(&raw)) {
			random ^= raw;
			use_i8254 = false;
		}
	}
	if (cpu_has_tsc()) {
		if (purpose)
			early_printk("%s", " RDTSC");
		random ^= rdtsc();
		use_i8254 = false;
	}
	if (use_i8254) {
		if (purpose)
			early_printk("%s", " i8254");
		random ^= i8254();
	}

	/* Spread the bits: low plus high half of a 128-bit product. */
	unsigned __int128 prod = (unsigned __int128)random * mix_const;
	random = (unsigned long)prod + (unsigned long)(prod >> 64);
	if (purpose)
		early_printk("%s", "...\n");
	return random;
}
