// SPDX-License-Identifier: GPL-2.0
/*
 * Windowed running maximum and minimum with three candidates. The best
 * candidate is s[0]; s[1] and s[2] are the best values seen after it,
 * taken from later quarters and halves of the window, so when s[0] ages
 * out a good successor is already there.
 */
#include <tarvo/win_minmax.h>

/* Keeps later candidates within the window as time moves on. */
static u32 minmax_subwin_update(struct minmax *m, u32 win, const struct minmax_sample *val)
{
	u32 dt = val->t - m->s[0].t;

	if (dt > win) {
		/*
		 * The best has left the window: the second takes over, and
		 * the third if the second has left as well.
		 */
		m->s[0] = m->s[1];
		m->s[1] = m->s[2];
		m->s[2] = *val;
		if (val->t - m->s[0].t > win) {
			m->s[0] = m->s[1];
			m->s[1] = m->s[2];
			m->s[2] = *val;
		}
	} else if (m->s[1].t == m->s[0].t && dt > win / 4) {
		/* A quarter of the window has passed without a second
		 * candidate: take one from the second quarter. */
		m->s[2] = m->s[1] = *val;
	} else if (m->s[2].t == m->s[1].t && dt > win / 2) {
		/* Half the window has passed without a third candidate:
		 * take one from the second half. */
		m->s[2] = *val;
	}
	return m->s[0].v;
}

extern "C" {

u32 minmax_running_max(struct minmax *m, u32 win, u32 t, u32 meas)
{
	struct minmax_sample val = {.t = t, .v = meas};

	if (val.v >= m->s[0].v ||     /* a new maximum */
	    val.t - m->s[2].t > win) /* nothing left in the window */
		return minmax_reset(m, t, meas);

	if (val.v >= m->s[1].v)
		m->s[2] = m->s[1] = val;
	else if (val.v >= m->s[2].v)
		m->s[2] = val;

	return minmax_subwin_update(m, win, &val);
}

u32 minmax_running_min(struct minmax *m, u32 win, u32 t, u32 meas)
{
	struct minmax_sample val = {.t = t, .v = meas};

	if (val.v <= m->s[0].v ||     /* a new minimum */
	    val.t - m->s[2].t > win) /* nothing left in the window */
		return minmax_reset(m, t, meas);

	if (val.v <= m->s[1].v)
		m->s[2] = m->s[1] = val;
	else if (val.v <= m->s[2].v)
		m->s[2] = val;

	return minmax_subwin_update(m, win, &val);
}

} // extern "C"
