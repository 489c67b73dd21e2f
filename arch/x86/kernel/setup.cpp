// SPDX-License-Identifier: GPL-2.0
/*
 * The architecture step of start-up: the memory map, the boot memory
 * allocator, the final page tables and the initial RAM disk, in the order
 * the later steps rely on.
 */
#include <asm/mem_encrypt.h>
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/init.h>
#include <tarvo/memblock.h>
#include <tarvo/printk.h>
#include <asm/fixmap.h>
#include <asm/vsyscall.h>
#include <asm/unwind.h>
#include <tarvo/page.h>
#include <tarvo/mm.h>
#include <asm/numa.h>
#include <asm/e820.h>
#include <asm/page.h>
#include <asm/setup.h>
#include <asm/smp.h>
#include <asm/realmode.h>
#include <tarvo/smp.h>
#include <tarvo/acpi.h>
#include <asm/apic.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <asm/pgtable.h>
#include <asm/memtype.h>
#include <asm/io.h>
#include <tarvo/ioport.h>
#include <asm/mpspec.h>
#include <asm/x86_init.h>
#include <tarvo/crash_reserve.h>
#include <asm/kaslr.h>
#include <tarvo/notifier.h>
#include <tarvo/panic.h>
#include <tarvo/jiffies.h>
#include <tarvo/random.h>

extern "C" void pti_check_boottime_disable(void);

extern "C" char _text[], _etext[], __start_rodata[], __end_rodata[], _sdata[], _edata[], __bss_start[],
	__bss_stop[], _end[], __init_begin[], __init_end[];
void early_memtest(phys_addr_t start, phys_addr_t end);

static char command_line[COMMAND_LINE_SIZE] __initdata;

/* The early bump allocator: from the image entry until set-up seals it. */
extern "C" char __brk_base[], __brk_limit[];
unsigned long _brk_start = (unsigned long)__brk_base;
unsigned long _brk_end = (unsigned long)__brk_base;

void *__init extend_brk(size_t size, size_t align)
{
	size_t mask = align - 1;

	BUG_ON(_brk_start == 0);
	BUG_ON(align & mask);
	_brk_end = (_brk_end + mask) & ~mask;
	BUG_ON(size > (unsigned long)__brk_limit - _brk_end);
	void *ret = (void *)_brk_end;
	_brk_end += size;
	memset(ret, 0, size);
	return ret;
}

/* What was handed out stays reserved; the rest of the area is free memory. */
static void __init reserve_brk(void)
{
	if (_brk_end > _brk_start)
		memblock_reserve(__pa_symbol(_brk_start), _brk_end - _brk_start);
	_brk_start = 0;
}

/* Set by the PVH entry before anything else runs. */
__section(".data") u32 pvh_map_entries_dropped;

unsigned long initrd_start, initrd_end;
bool initrd_below_start_ok;
unsigned long min_low_pfn, max_low_pfn, max_pfn, max_possible_pfn;
void *high_memory;

/* What the loader told about itself and the screen. */
struct screen_info screen_info;
u8 edid_info[128];
/* Device number of the root: major in the high bits above a 20-bit minor. */
u32 ROOT_DEV;
u16 saved_video_mode;
int bootloader_type, bootloader_version;
#define ROOT_MOUNT_RDONLY 1
int root_mountflags = ROOT_MOUNT_RDONLY;

/* The loader's disk information, for the disk-information driver. */
struct edd {
	u32 mbr_signature[16];
	u8 edd_info[492];
	u8 mbr_signature_nr;
	u8 edd_info_nr;
} edd;

u64 relocated_ramdisk;
static u64 ima_kexec_buffer_phys, ima_kexec_buffer_size;
unsigned long mmu_cr4_features;

#define IORESOURCE_KERNEL_RAM (IORESOURCE_BUSY | IORESOURCE_SYSRAM | IORESOURCE_MEM)
static struct resource code_resource = { .name = "Kernel code", .flags = IORESOURCE_KERNEL_RAM };
static struct resource rodata_resource = { .name = "Kernel rodata", .flags = IORESOURCE_KERNEL_RAM };
static struct resource data_resource = { .name = "Kernel data", .flags = IORESOURCE_KERNEL_RAM };
static struct resource bss_resource = { .name = "Kernel bss", .flags = IORESOURCE_KERNEL_RAM };

/* Legacy devices every PC has at fixed ports. */
static struct resource standard_io_resources[] = {
	{ .start = 0x00, .end = 0x1f, .name = "dma1", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x20, .end = 0x21, .name = "pic1", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x40, .end = 0x43, .name = "timer0", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x50, .end = 0x53, .name = "timer1", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x60, .end = 0x60, .name = "keyboard", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x64, .end = 0x64, .name = "keyboard", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0x80, .end = 0x8f, .name = "dma page reg", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0xa0, .end = 0xa1, .name = "pic2", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0xc0, .end = 0xdf, .name = "dma2", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
	{ .start = 0xf0, .end = 0xff, .name = "fpu", .flags = IORESOURCE_BUSY | IORESOURCE_IO },
};

void __init reserve_standard_io_resources(void)
{
	for (struct resource &r : standard_io_resources)
		request_resource(&ioport_resource, &r);
}

void reserve_bios_regions(void);
void probe_roms(void);


int __init bootloader_type_of(const struct setup_header *hdr, int *version)
{
	int type = hdr->type_of_loader;
	/* An extended type: the high nibble 0xe says the rest is in ext_loader_type. */
	if ((type >> 4) == 0xe)
		type = ((hdr->ext_loader_type + 0x10) << 4) | (hdr->type_of_loader & 0xf);
	*version = (type & 0xf) | (hdr->ext_loader_ver << 4);
	return type;
}

u64 __init get_ramdisk_image(void)
{
	return boot_params.hdr.ramdisk_image | ((u64)boot_params.ext_ramdisk_image << 32);
}

u64 __init get_ramdisk_size(void)
{
	return boot_params.hdr.ramdisk_size | ((u64)boot_params.ext_ramdisk_size << 32);
}

static void __init early_reserve_initrd(void)
{
	u64 image = get_ramdisk_image(), size = get_ramdisk_size();
	if (!boot_params.hdr.type_of_loader || !image || !size)
		return;
	memblock_reserve(image, PAGE_ALIGN(image + size) - image);
}

/* Each setup-data record, and for an indirect one what it points to. */
static void __init memblock_x86_reserve_range_setup_data(void)
{
	for (u64 pa_data = boot_params.hdr.setup_data; pa_data;) {
		struct setup_data *data = (struct setup_data *)ioremap_cache(pa_data, sizeof(*data));
		if (!data) {
			pr_warn("setup: failed to memremap setup_data entry\n");
			return;
		}
		u32 len = sizeof(*data) + data->len;
		u64 next = data->next;
		u32 type = data->type;
		iounmap(data);
		memblock_reserve(pa_data, len);
		if (type == SETUP_INDIRECT) {
			data = (struct setup_data *)ioremap_cache(pa_data, len);
			if (!data) {
				pr_warn("setup: failed to memremap indirect setup_data\n");
				return;
			}
			const struct setup_indirect *ind = (const struct setup_indirect *)data->data;
			if (ind->type != SETUP_INDIRECT)
				memblock_reserve(ind->addr, ind->len);
			iounmap(data);
		}
		pa_data = next;
	}
}

#include <tarvo/pci.h>
#include <asm/pci-direct.h>

/* Pages the Sandy Bridge graphics engine cannot reach: never handed out. */
static void __init trim_snb_memory(void)
{
	static const unsigned long bad_pages[] = { 0x20050000, 0x20110000, 0x20130000, 0x20138000, 0x40004000 };
	static const u16 snb_ids[] = { 0x0102, 0x0112, 0x0122, 0x0106, 0x0116, 0x0126, 0x010a };
	u32 id = pci_read_config_dword_raw(0, 2 << 3, 0);
	if ((id & 0xffff) != 0x8086)
		return;
	bool snb = false;
	for (u16 dev : snb_ids)
		snb |= (id >> 16) == dev;
	if (!snb)
		return;
	printk(KERN_DEBUG "reserving inaccessible SNB gfx pages\n");
	for (unsigned long page : bad_pages)
		if (memblock_reserve(page, PAGE_SIZE))
			pr_warn("failed to reserve 0x%08lx\n", page);
}

static void __init early_reserve_memory(void)
{
	/* The image through its zero-initialised data. */
	memblock_reserve(__pa_symbol(_text), (unsigned long)__bss_stop - (unsigned long)_text);
	/* The first 64 KiB: firmware data and the BIOS's own use. */
	memblock_reserve(0, 0x10000);
	early_reserve_initrd();
	memblock_x86_reserve_range_setup_data();
	reserve_bios_regions();
	trim_snb_memory();
}

/* A loader's seed goes to the random pool once and never stays in memory. */
void __init setup_consume_rng_seed(struct setup_data *data)
{
	add_bootloader_randomness(data->data, data->len);
	memzero_explicit(data->data, data->len);
	data->len = 0;
}

static void __init parse_rng_seed(u64 pa_data, u32 data_len)
{
	struct setup_data *data = (struct setup_data *)ioremap_cache(pa_data, sizeof(*data) + data_len);
	if (!data)
		return;
	setup_consume_rng_seed(data);
	iounmap(data);
}

/* The second walk: records that carry data for this kernel. */
static void __init parse_setup_data(void)
{
	for (u64 pa_data = boot_params.hdr.setup_data; pa_data;) {
		struct setup_data *data = (struct setup_data *)ioremap_cache(pa_data, sizeof(*data));
		if (!data)
			return;
		u32 data_len = data->len, data_type = data->type;
		u64 pa_next = data->next;
		iounmap(data);
		switch (data_type) {
		case SETUP_E820_EXT:
			e820__memory_setup_extended(pa_data, sizeof(*data) + data_len);
			break;
		case SETUP_RNG_SEED:
			parse_rng_seed(pa_data, data_len);
			break;
		case SETUP_IMA: {
			u64 *ima = (u64 *)ioremap_cache(pa_data + sizeof(*data), 2 * sizeof(u64));
			if (!ima) {
				pr_warn("setup: failed to memremap ima_setup_data entry\n");
				break;
			}
			if (ima[1]) {
				memblock_reserve(ima[0], ima[1]);
				ima_kexec_buffer_phys = ima[0];
				ima_kexec_buffer_size = ima[1];
			}
			iounmap(ima);
			break;
		}
		default:
			break;
		}
		pa_data = pa_next;
	}
}

int ima_get_kexec_buffer(void **addr, size_t *size)
{
	if (!ima_kexec_buffer_size)
		return -ENOENT;
	*addr = __va(ima_kexec_buffer_phys);
	*size = ima_kexec_buffer_size;
	return 0;
}

void x86_configure_nx(void)
{
	if (boot_cpu_has(X86_FEATURE_NX))
		__supported_pte_mask |= _PAGE_NX;
	else
		__supported_pte_mask &= ~_PAGE_NX;
}

static void __init x86_report_nx(void)
{
	if (boot_cpu_has(X86_FEATURE_NX))
		pr_info("NX (Execute Disable) protection: active\n");
	else
		pr_notice("Notice: NX (Execute Disable) protection missing in CPU!\n");
}

/* The image must be usable RAM in the map, whatever the firmware said. */
static void __init e820_add_kernel_range(void)
{
	u64 start = __pa_symbol(_text);
	u64 size = __pa_symbol(_end) - start;
	if (e820__mapped_all(start, start + size, E820_TYPE_RAM))
		return;
	pr_warn(".text .data .bss are not marked as E820_TYPE_RAM!\n");
	e820__range_remove(start, size, E820_TYPE_RAM, false);
	e820__range_add(start, size, E820_TYPE_RAM);
}

static void __init reserve_initrd(void)
{
	u64 ramdisk_image = get_ramdisk_image(), ramdisk_size = get_ramdisk_size();
	u64 ramdisk_end = PAGE_ALIGN(ramdisk_image + ramdisk_size);
	if (!boot_params.hdr.type_of_loader || !ramdisk_image || !ramdisk_size)
		return;

	initrd_start = 0;
	pr_info("RAMDISK: [mem %#010llx-%#010llx]\n", ramdisk_image, ramdisk_end - 1);
	if (PFN_DOWN(ramdisk_end) <= max_pfn_mapped) {
		initrd_start = (unsigned long)__va(ramdisk_image);
		initrd_end = initrd_start + ramdisk_size;
		return;
	}

	/* Not in the direct map: move it below what is mapped. */
	u64 area_size = PAGE_ALIGN(ramdisk_size);
	relocated_ramdisk = memblock_phys_alloc_range(area_size, PAGE_SIZE, 0, PFN_PHYS(max_pfn_mapped));
	if (!relocated_ramdisk)
		panic("Cannot find place for new RAMDISK of size %lld\n", ramdisk_size);
	initrd_start = (unsigned long)__va(relocated_ramdisk);
	initrd_end = initrd_start + ramdisk_size;
	pr_info("Allocated new RAMDISK: [mem %#010llx-%#010llx]\n", relocated_ramdisk,
		relocated_ramdisk + ramdisk_size - 1);
	void *src = ioremap_cache(ramdisk_image, ramdisk_size);
	if (!src)
		panic("Cannot find place for new RAMDISK of size %lld\n", ramdisk_size);
	memcpy((void *)initrd_start, src, ramdisk_size);
	iounmap(src);
	pr_info("Move RAMDISK from [mem %#010llx-%#010llx] to [mem %#010llx-%#010llx]\n", ramdisk_image,
		ramdisk_image + ramdisk_size - 1, relocated_ramdisk, relocated_ramdisk + ramdisk_size - 1);
	memblock_phys_free(ramdisk_image, ramdisk_end - ramdisk_image);
}

constexpr unsigned long long SZ_1M = 1ULL << 20, SZ_8M = 8ULL << 20, SZ_16M = 16ULL << 20,
			     SZ_256M = 256ULL << 20, SZ_4G = 4ULL << 30;
constexpr unsigned long long CRASH_ALIGN = SZ_16M, CRASH_ADDR_LOW_MAX = SZ_4G,
			     CRASH_ADDR_HIGH_MAX = 64ULL << 40;
/* The I/O bounce buffer's default size: a low area must hold it and more. */
constexpr unsigned long long DEFAULT_SWIOTLB_SIZE = 64ULL << 20;

static bool __init reserve_crashkernel_low(unsigned long long total)
{
	unsigned long long low_size, base;
	unsigned long long low_total = min(total, SZ_4G);

	int ret = parse_crashkernel_low(boot_command_line, low_total, &low_size, &base);
	if (ret)
		low_size = max(DEFAULT_SWIOTLB_SIZE + SZ_8M, SZ_256M);
	else if (!low_size)
		return true;

	unsigned long long low_base = memblock_phys_alloc_range(low_size, CRASH_ALIGN, 0, CRASH_ADDR_LOW_MAX);
	if (!low_base) {
		pr_err("Cannot reserve %ldMB crashkernel low memory, please try smaller size.\n",
		       (unsigned long)(low_size >> 20));
		return false;
	}
	pr_info("Reserving %ldMB of low memory at %ldMB for crashkernel (low RAM limit: %ldMB)\n",
		(unsigned long)(low_size >> 20), (unsigned long)(low_base >> 20),
		(unsigned long)(low_total >> 20));
	crashk_low_res.start = low_base;
	crashk_low_res.end = low_base + low_size - 1;
	insert_resource(&iomem_resource, &crashk_low_res);
	return true;
}

/* An area the crash kernel will run in, set aside before anything else takes it. */
static void __init arch_reserve_crashkernel(void)
{
	unsigned long long total = memblock_phys_mem_size();
	unsigned long long crash_size, crash_base, crash_end;
	bool high = false;

	int ret = parse_crashkernel(boot_command_line, total, &crash_size, &crash_base);
	if (ret || !crash_size) {
		ret = parse_crashkernel_high(boot_command_line, total, &crash_size, &crash_base);
		if (ret || !crash_size)
			return;
		high = true;
	}

	if (!crash_base) {
		crash_base = 0;
		if (!high)
			crash_base = memblock_phys_alloc_range(crash_size, CRASH_ALIGN, CRASH_ALIGN,
							       CRASH_ADDR_LOW_MAX);
		if (!crash_base)
			crash_base = memblock_phys_alloc_range(crash_size, CRASH_ALIGN, CRASH_ALIGN,
							       CRASH_ADDR_HIGH_MAX);
		if (!crash_base) {
			pr_info("crashkernel reservation failed - No suitable area found.\n");
			return;
		}
	} else {
		unsigned long long start = memblock_phys_alloc_range(crash_size, SZ_1M, crash_base,
								     crash_base + crash_size);
		if (start != crash_base) {
			if (start)
				memblock_phys_free(start, crash_size);
			pr_info("crashkernel reservation failed - memory is in use.\n");
			return;
		}
	}
	crash_end = crash_base + crash_size - 1;

	if (crash_base >= SZ_4G && !reserve_crashkernel_low(total)) {
		memblock_phys_free(crash_base, crash_size);
		return;
	}

	pr_info("Reserving %ldMB of memory at %ldMB for crashkernel (System RAM: %ldMB)\n",
		(unsigned long)(crash_size >> 20), (unsigned long)(crash_base >> 20),
		(unsigned long)(total >> 20));
	crashk_res.start = crash_base;
	crashk_res.end = crash_end;
	insert_resource(&iomem_resource, &crashk_res);
}

/* Where the image runs against where it was linked, for reading crash reports. */
static int dump_kernel_offset(struct notifier_block *self, unsigned long v, void *p)
{
	if (boot_params.hdr.loadflags & KASLR_FLAG)
		pr_emerg("Kernel Offset: 0x%lx from 0x%lx (relocation range: 0x%lx-0x%lx)\n",
			 (unsigned long)_text - __START_KERNEL, (unsigned long)__START_KERNEL,
			 (unsigned long)__START_KERNEL_map, (unsigned long)__START_KERNEL_map + (1UL << 30) - 1);
	else
		pr_emerg("Kernel Offset: disabled\n");
	return 0;
}

static struct notifier_block kernel_offset_notifier = { .notifier_call = dump_kernel_offset };

static int __init register_kernel_offset_dumper(void)
{
	return atomic_notifier_chain_register(&panic_notifier_list, &kernel_offset_notifier);
}
device_initcall(register_kernel_offset_dumper);

/* The memory map and the zones: DMA below 16 MiB, DMA32 below 4 GiB, Normal above. */
static void __init zone_sizes_init(void)
{
	unsigned long max_zone_pfns[MAX_NR_ZONES] = {};
	max_zone_pfns[ZONE_DMA] = min(4096UL, max_pfn);
	max_zone_pfns[ZONE_DMA32] = min(0x100000UL, max_pfn);
	max_zone_pfns[ZONE_NORMAL] = max_pfn;
	free_area_init(max_zone_pfns);
}

extern "C" void __init paging_init(void)
{
	sparse_init();
	zone_sizes_init();
}

static void __init insert_kernel_resources(void)
{
	code_resource.start = __pa_symbol(_text);
	code_resource.end = __pa_symbol(_etext) - 1;
	rodata_resource.start = __pa_symbol(__start_rodata);
	rodata_resource.end = __pa_symbol(__end_rodata) - 1;
	data_resource.start = __pa_symbol(_sdata);
	data_resource.end = __pa_symbol(_edata) - 1;
	bss_resource.start = __pa_symbol(__bss_start);
	bss_resource.end = __pa_symbol(__bss_stop) - 1;
	insert_resource(&iomem_resource, &code_resource);
	insert_resource(&iomem_resource, &rodata_resource);
	insert_resource(&iomem_resource, &data_resource);
	insert_resource(&iomem_resource, &bss_resource);
}

static void __init copy_edd(void)
{
	memcpy(edd.mbr_signature, boot_params.edd_mbr_sig_buffer, sizeof(edd.mbr_signature));
	memcpy(edd.edd_info, boot_params.eddbuf, sizeof(edd.edd_info));
	edd.mbr_signature_nr = boot_params.edd_mbr_sig_buf_entries;
	edd.edd_info_nr = boot_params.eddbuf_entries;
}

extern "C" void __init setup_arch(char **cmdline_p)
{
	printk(KERN_INFO "Command line: %s\n", boot_command_line);
	boot_cpu_data.x86_phys_bits = (__read_cr4() & X86_CR4_LA57) ? 52 : 46;
	early_cpu_init();
	early_ioremap_init();
	if (pvh_map_entries_dropped)
		pr_warn("e820: the loader's memory map has %u more entries than the boot page holds; they are ignored\n",
			pvh_map_entries_dropped);

	screen_info = boot_params.screen_info;
	memcpy(edid_info, boot_params.edid_info, sizeof(edid_info));
	ROOT_DEV = ((u32)(boot_params.hdr.root_dev >> 8) << 20) | (boot_params.hdr.root_dev & 0xff);
	saved_video_mode = boot_params.hdr.vid_mode;
	bootloader_type = bootloader_type_of(&boot_params.hdr, &bootloader_version);
	x86_init.oem.arch_setup();

	early_reserve_memory();
	iomem_resource.end = (1ULL << boot_cpu_data.x86_phys_bits) - 1;
	e820__memory_setup();
	parse_setup_data();
	copy_edd();
	if (!boot_params.hdr.root_flags)
		root_mountflags &= ~ROOT_MOUNT_RDONLY;

	strscpy(command_line, boot_command_line, COMMAND_LINE_SIZE);
	*cmdline_p = command_line;

	x86_configure_nx();
	parse_early_param();
	pti_check_boottime_disable();
	pat_init();
	x86_report_nx();

	if (acpi_mps_check()) {
		disable_apic = 1;
		setup_clear_cpu_cap(X86_FEATURE_APIC);
	}

	e820__reserve_setup_data();
	e820__finish_early_params();

	if (x86_init.resources.dmi_setup)
		x86_init.resources.dmi_setup();
	if (x86_init.resources.probe_roms)
		x86_init.resources.probe_roms();
	else
		probe_roms();
	insert_kernel_resources();
	e820_add_kernel_range();

	/* The first page and the legacy hole are never ordinary RAM. */
	e820__range_update(0, PAGE_SIZE, E820_TYPE_RAM, E820_TYPE_RESERVED);
	e820__range_remove(0xa0000, 0x60000, E820_TYPE_RAM, true);
	e820__update_table(e820_table);

	max_pfn = e820__end_of_ram_pfn();
	max_possible_pfn = max_pfn;
	kernel_randomize_memory();
	check_x2apic();
	max_low_pfn = max_pfn > 0x100000 ? e820__end_of_low_ram_pfn() : max_pfn;
	high_memory = __va(PFN_PHYS(max_pfn));

	x86_init.mpparse.find_smp_config();

	early_alloc_pgt_buf();
	reserve_brk();
	cleanup_highmap();
	/* Page tables of the direct map come from the brk buffer and from what
	 * is already mapped; nothing else may allocate above 1 MiB until then. */
	memblock_set_current_limit(ISA_END_ADDRESS);
	e820__memblock_setup();
	sev_setup_arch();
	e820__memblock_alloc_reserved_mpc_new();
	reserve_real_mode();
	init_mem_mapping();
	early_memtest(0, PFN_PHYS(max_pfn_mapped));
	mmu_cr4_features = __read_cr4() & ~(1UL << 17);	/* without PCID enable */
	memblock_set_current_limit(PFN_PHYS(max_pfn_mapped));
	setup_log_buf(1);
	reserve_initrd();

	/* Firmware tables: processors, local APIC and IO-APICs. */
	acpi_boot_table_init();
	early_quirks();
	acpi_boot_init();
	x86_init.mpparse.get_smp_config(0);
	init_apic_mappings();
	prefill_possible_map();
	x86_init.hyper.guest_late_init();

	x86_numa_init();
	arch_reserve_crashkernel();
	memblock_find_dma_reserve();
	x86_init.paging.pagetable_init();
	map_vsyscall();

	e820__reserve_resources();
	e820__register_nosave_regions(max_pfn);
	if (x86_init.resources.reserve_resources)
		x86_init.resources.reserve_resources();
	else
		reserve_standard_io_resources();
	e820__setup_pci_gap();

	if (x86_init.oem.banner)
		x86_init.oem.banner();
	x86_init.timers.wallclock_init();
	register_refined_jiffies(PIT_TICK_RATE);
	unwind_init();
}
