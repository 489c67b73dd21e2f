/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Option ROMs claimed in the ISA hole at start-up. */
#include <tarvo/ioport.h>

extern struct resource video_rom_resource;
extern struct resource adapter_rom_resources[6];
extern struct resource extension_rom_resource;
extern struct resource system_rom_resource;

void probe_roms(void);
