/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

#define BUILD_ID_SIZE_MAX 20

struct vm_area_struct;

/* The image's own build identifier, zero-padded to 20 bytes. */
extern unsigned char vmtarvo_build_id[BUILD_ID_SIZE_MAX];

int build_id_parse_buf(const void *buf, unsigned char *build_id, u32 buf_size);
int build_id_parse_first_page(const void *page, unsigned char *build_id, u32 *size);
void init_vmtarvo_build_id(void);
