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
#include <tarvo/pci.h>
#include <asm/io.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/probe_roms.h>

extern "C" long copy_from_kernel_nofault(void *dst, const void *src, size_t size);

#define ROM_FLAGS (IORESOURCE_BUSY | IORESOURCE_READONLY | IORESOURCE_MEM)

struct resource system_rom_resource = {
	.start = 0xf0000, .end = 0xfffff, .name = "System ROM", .flags = ROM_FLAGS,
};
struct resource extension_rom_resource = {
	.start = 0xe0000, .end = 0xeffff, .name = "Extension ROM", .flags = ROM_FLAGS,
};
struct resource adapter_rom_resources[6] = {
	{ .start = 0xc8000, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
	{ .start = 0, .end = 0, .name = "Adapter ROM", .flags = ROM_FLAGS },
};
struct resource video_rom_resource = {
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
		if (!romsignature(rom) || !rom_read(&c, rom + 2, 1))
			continue;
		video_rom_resource.start = start;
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

static bool rom_read16(u16 *v, unsigned long phys)
{
	return rom_read(v, (const unsigned char *)__va(phys), sizeof(*v));
}

/* The device's own ids, or a pair its driver says it handles. */
static bool match_id(struct pci_dev *pdev, unsigned short vendor, unsigned short device)
{
	if (pdev->vendor == vendor && pdev->device == device)
		return true;
	struct pci_driver *drv = pdev->driver;
	if (!drv || !drv->id_table)
		return false;
	for (const struct pci_device_id *id = drv->id_table; id->vendor; id++)
		if (id->vendor == vendor && id->device == device)
			return true;
	return false;
}

/* The ROM's list of further device ids, read no further than the ROM's own end. */
static bool probe_list(struct pci_dev *pdev, unsigned short vendor, unsigned long list, unsigned long end)
{
	for (; list + 1 <= end; list += 2) {
		u16 device;
		if (!rom_read16(&device, list) || !device)
			return false;
		if (match_id(pdev, vendor, device))
			return true;
	}
	return false;
}

static struct resource *find_oprom(struct pci_dev *pdev)
{
	for (auto &res : adapter_rom_resources) {
		if (!res.end)
			break;
		u16 offset, vendor, device, list, rev;
		unsigned long rom = res.start;
		if (!rom_read16(&offset, rom + 0x18) || !rom_read16(&vendor, rom + offset + 4) ||
		    !rom_read16(&device, rom + offset + 6))
			continue;
		if (match_id(pdev, vendor, device))
			return &res;
		if (rom_read16(&list, rom + offset + 8) && rom_read16(&rev, rom + offset + 0xc) && rev >= 3 &&
		    list && probe_list(pdev, vendor, rom + offset + list, res.end))
			return &res;
	}
	return nullptr;
}

void __iomem *pci_map_biosrom(struct pci_dev *pdev)
{
	struct resource *oprom = find_oprom(pdev);
	if (!oprom)
		return nullptr;
	return ioremap(oprom->start, resource_size(oprom));
}

void pci_unmap_biosrom(void __iomem *image)
{
	iounmap(image);
}

size_t pci_biosrom_size(struct pci_dev *pdev)
{
	struct resource *oprom = find_oprom(pdev);
	return oprom ? resource_size(oprom) : 0;
}
