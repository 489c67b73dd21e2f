// SPDX-License-Identifier: GPL-2.0
/*
 * Processor masks taken from the boot memory allocator, for code that runs
 * before the object allocator exists. Kept apart from lib/cpumask.cpp so
 * that only the image pulls in the boot allocator.
 */
#include <tarvo/cpumask.h>
#include <tarvo/memblock.h>
#include <tarvo/bug.h>

extern "C" {

void alloc_bootmem_cpumask_var(cpumask_var_t *mask)
{
	*mask = (struct cpumask *)memblock_alloc(cpumask_size(), 64);
	if (!*mask)
		panic("%s: Failed to allocate %u bytes\n", __func__, cpumask_size());
}

void free_bootmem_cpumask_var(cpumask_var_t mask)
{
	memblock_free(mask, cpumask_size());
}

} // extern "C"
