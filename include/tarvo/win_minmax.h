/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * The largest or smallest measurement within a sliding time window, in
 * constant time and space: three candidates, the best first, each newer
 * than the one before. No locking; the caller serialises updates.
 */
#include <tarvo/types.h>

struct minmax_sample {
	u32 t; /* time measurement was taken */
	u32 v; /* value measured */
};

struct minmax {
	struct minmax_sample s[3];
};

static inline u32 minmax_get(const struct minmax *m) { return m->s[0].v; }

static inline u32 minmax_reset(struct minmax *m, u32 t, u32 meas)
{
	struct minmax_sample val = {.t = t, .v = meas};

	m->s[2] = m->s[1] = m->s[0] = val;
	return m->s[0].v;
}

extern "C" {
u32 minmax_running_max(struct minmax *m, u32 win, u32 t, u32 meas);
u32 minmax_running_min(struct minmax *m, u32 win, u32 t, u32 meas);
}
