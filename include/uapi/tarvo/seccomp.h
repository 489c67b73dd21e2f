/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
#pragma once
/* A system call as a filter sees it. */
#include <stdint.h>

struct seccomp_data {
	int nr;
	uint32_t arch;
	uint64_t instruction_pointer;
	uint64_t args[6];
};
