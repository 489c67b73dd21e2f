// SPDX-License-Identifier: GPL-2.0
/*
 * Reclaim, at its least: there is no reclaim thread yet, so waking one does
 * nothing. The reclaim code replaces this file.
 */
#include <tarvo/mm.h>

extern "C" void wakeup_kswapd(struct zone *zone, gfp_t gfp_flags, int order, enum zone_type highest_zoneidx)
{
}
