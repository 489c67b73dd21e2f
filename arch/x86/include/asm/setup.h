/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <uapi/tarvo/bootparam.h>
#include <asm/x86_init.h>

#define COMMAND_LINE_SIZE 2048

extern struct boot_params boot_params;
extern char boot_command_line[COMMAND_LINE_SIZE];
extern u32 pvh_map_entries_dropped;


extern "C" void setup_arch(char **cmdline_p);
extern "C" void x86_64_start_kernel(char *real_mode_data);
extern unsigned long initrd_start, initrd_end;
extern bool initrd_below_start_ok;
extern unsigned long min_low_pfn, max_low_pfn, max_pfn;

/* Zeroed early memory from the image's brk area; only before set-up seals it. */
void *extend_brk(size_t size, size_t align);
extern unsigned long _brk_start, _brk_end;
