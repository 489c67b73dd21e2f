// SPDX-License-Identifier: GPL-2.0
/* Identifiers of memory regions, shared by the CXL and DAX drivers. */
#include <tarvo/memregion.h>
#include <tarvo/idr.h>

static DEFINE_IDA(memregion_ids);

extern "C" {

int memregion_alloc(gfp_t gfp)
{
	return ida_alloc(&memregion_ids, gfp);
}

void memregion_free(int id)
{
	ida_free(&memregion_ids, id);
}

} // extern "C"
