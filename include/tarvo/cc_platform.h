/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Attributes of confidential computing that generic code asks for. */
#include <tarvo/types.h>

enum cc_attr {
	/* Memory is encrypted, by the host or as a guest. */
	CC_ATTR_MEM_ENCRYPT = 0,
	/* The host encrypts its own memory. */
	CC_ATTR_HOST_MEM_ENCRYPT = 1,
	/* A guest whose memory the hypervisor cannot read. */
	CC_ATTR_GUEST_MEM_ENCRYPT = 2,
	/* ... whose register state is encrypted as well. */
	CC_ATTR_GUEST_STATE_ENCRYPT = 3,
	/* The hypervisor cannot emulate string I/O instructions: device
	 * memory and ports are reached one unit at a time. */
	CC_ATTR_GUEST_UNROLL_STRING_IO = 4,
	/* A guest with secure nested paging. */
	CC_ATTR_GUEST_SEV_SNP = 5,
};

bool cc_platform_has(enum cc_attr attr);
/* The answers on the processor vendor that encrypts with a page-table bit,
 * from the encryption mask and the secure-guest status register. */
bool amd_cc_attr(enum cc_attr attr, u64 me_mask, u64 status);
