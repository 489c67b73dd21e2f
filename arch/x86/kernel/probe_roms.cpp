// SPDX-License-Identifier: GPL-2.0
/*
 * Option ROMs in the ISA hole between 768 KiB and 1 MiB: the video ROM,
 * up to six adapter ROMs, the extension ROM and the system ROM, found by
 * signature and checksum and claimed in the memory resource tree. Every
 * byte is read so that a hole in the area reads as absent, never faults.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/ioport.h>
#include <asm/page.h>
#include <asm/setup.h>

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);

#define ROM_FLAGS (IORESOURCE_BUSY | IORESOURCE_READONLY | IORESOURCE_MEM)

static struct resource system_rom_resource = {
	.start = 0xf0000, .end = 0xfffff, .name = "System ROM", .flags = ROM_FLAGS,
};
static struct resource extension_rom_resource = {
	.start = 0xe0000, .end = 0xeffff, .name = "Extension ROM", .flags = ROM_FLAGS,
};
static struct resource adapter_rom_resources[] = {
	{ .start = 0xc8000, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
};
static struct resource video_rom_resource = {
	.start = 0xc0000, .end = 0xc7fff, .name = "Video ROM", .flags = ROM_FLAGS,
};

static bool rom_read(void *dst, const unsigned char *src, size_t size)
{
	return copy_from_kernel_nofault(dst, src, size) == 0;
}

static bool romsignature(const unsigned char *rom)
{
	u16 sig;
	return rom_read(&sig, rom, sizeof(sig)) && sig == 0xaa55;
}

static bool romchecksum(const unsigned char *rom, unsigned long length)
{
	unsigned char sum = 0, c;
	for (; length; length--) {
		if (!rom_read(&c, rom++, 1))
			return false;
		sum += c;
	}
	return sum == 0;
}

void __init probe_roms(void)
{
	unsigned long start, length, upper;
	unsigned char c;

	/* The video ROM: claimed once its signature is there, sized if its checksum holds. */
	upper = adapter_rom_resources[0].start;
	for (start = video_rom_resource.start; start < upper; start += 2048) {
		const unsigned char *rom = (const unsigned char *)__va(start);
		if (!romsignature(rom))
			continue;
		video_rom_resource.start = start;
		if (!rom_read(&c, rom + 2, 1))
			continue;
		length = c * 512;
		if (length && romchecksum(rom, length))
			video_rom_resource.end = start + length - 1;
		request_resource(&iomem_resource, &video_rom_resource);
		break;
	}

	start = (video_rom_resource.end + 1 + 2047) & ~2047UL;
	if (start < upper)
		start = upper;

	request_resource(&iomem_resource, &system_rom_resource);
	upper = system_rom_resource.start;

	/* The extension ROM's length byte means nothing: the whole 64 KiB is summed. */
	const unsigned char *rom = (const unsigned char *)__va(extension_rom_resource.start);
	if (romsignature(rom)) {
		length = resource_size(&extension_rom_resource);
		if (romchecksum(rom, length)) {
			request_resource(&iomem_resource, &extension_rom_resource);
			upper = extension_rom_resource.start;
		}
	}

	for (unsigned int i = 0; i < ARRAY_SIZE(adapter_rom_resources) && start < upper; start += 2048) {
		rom = (const unsigned char *)__va(start);
		if (!romsignature(rom))
			continue;
		if (!rom_read(&c, rom + 2, 1))
			continue;
		length = c * 512;
		if (!length || start + length > upper || !romchecksum(rom, length))
			continue;
		adapter_rom_resources[i].start = start;
		adapter_rom_resources[i].end = start + length - 1;
		request_resource(&iomem_resource, &adapter_rom_resources[i]);
		start = adapter_rom_resources[i++].end & ~2047UL;
	}
}
