/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * A fast pseudo-random generator with caller-owned state: the combined
 * Tausworthe generator taus113. Not for keys or anything an attacker must
 * not predict; that is what the system random source is for.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct rnd_state {
	u32 s1, s2, s3, s4;
};

extern "C" {
u32 prandom_u32_state(struct rnd_state *state);
void prandom_bytes_state(struct rnd_state *state, void *buf, size_t bytes);
void prandom_seed_state(struct rnd_state *state, u64 seed);
/* Seeds every possible processor's state from the system random source. */
void prandom_seed_full_state(struct rnd_state __percpu *pcpu_state);
}
