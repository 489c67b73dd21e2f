/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <uapi/tarvo/bootparam.h>

#define COMMAND_LINE_SIZE 2048

extern struct boot_params boot_params;
extern char boot_command_line[COMMAND_LINE_SIZE];
extern u32 pvh_map_entries_dropped;

struct x86_init_acpi {
	u64 (*get_root_pointer)(void);
};
struct x86_init_resources {
	void (*probe_roms)(void);
	void (*reserve_resources)(void);
	char *(*memory_setup)(void);
};
struct x86_init_ops {
	struct x86_init_resources resources;
	struct x86_init_acpi acpi;
};
extern struct x86_init_ops x86_init;

extern "C" void setup_arch(char **cmdline_p);
extern "C" void x86_64_start_kernel(char *real_mode_data);
extern unsigned long initrd_start, initrd_end;
extern bool initrd_below_start_ok;
extern unsigned long min_low_pfn, max_low_pfn, max_pfn;
