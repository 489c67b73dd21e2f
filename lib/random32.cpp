// SPDX-License-Identifier: GPL-2.0
/*
 * The taus113 generator of L'Ecuyer ("Tables of maximally equidistributed
 * combined LFSR generators", 1999): four Tausworthe components whose
 * outputs are XORed, period about 2^113.
 */
#include <tarvo/prandom.h>
#include <tarvo/compiler.h>
#include <tarvo/cpumask.h>
#include <tarvo/jhash.h>
#include <tarvo/percpu.h>
#include <tarvo/random.h>
#include <tarvo/spinlock.h>

#define TAUSWORTHE(s, a, b, c, d) ((((s) & (c)) << (d)) ^ ((((s) << (a)) ^ (s)) >> (b)))

extern "C" u32 prandom_u32_state(struct rnd_state *state)
{
	state->s1 = TAUSWORTHE(state->s1, 6U, 13U, 0xFFFFFFFEU, 18U);
	state->s2 = TAUSWORTHE(state->s2, 2U, 27U, 0xFFFFFFF8U, 2U);
	state->s3 = TAUSWORTHE(state->s3, 13U, 21U, 0xFFFFFFF0U, 7U);
	state->s4 = TAUSWORTHE(state->s4, 3U, 12U, 0xFFFFFF80U, 13U);
	return state->s1 ^ state->s2 ^ state->s3 ^ state->s4;
}

extern "C" void prandom_bytes_state(struct rnd_state *state, void *buf, size_t bytes)
{
	u8 *ptr = (u8 *)buf;

	while (bytes >= sizeof(u32)) {
		u32 v = prandom_u32_state(state);
		__builtin_memcpy(ptr, &v, sizeof(v));
		ptr += sizeof(u32);
		bytes -= sizeof(u32);
	}
	if (bytes > 0) {
		u32 rem = prandom_u32_state(state);
		do {
			*ptr++ = (u8)rem;
			bytes--;
			rem >>= 8;
		} while (bytes > 0);
	}
}

/* Each component needs its low bits non-zero to stay out of a short cycle. */
static inline u32 __seed(u32 x, u32 m)
{
	return x < m ? x + m : x;
}

/* A state from one 64-bit seed: the same seed, the same sequence. */
extern "C" void prandom_seed_state(struct rnd_state *state, u64 seed)
{
	u32 i = (u32)((seed >> 32) ^ (seed << 10) ^ seed);

	state->s1 = __seed(i, 2U);
	state->s2 = __seed(i, 8U);
	state->s3 = __seed(i, 16U);
	state->s4 = __seed(i, 128U);
}

static void prandom_warmup(struct rnd_state *state)
{
	for (int i = 0; i < 10; i++)
		prandom_u32_state(state);
}

extern "C" void prandom_seed_full_state(struct rnd_state __percpu *pcpu_state)
{
	unsigned int i;

	for_each_possible_cpu(i) {
		struct rnd_state *state = per_cpu_ptr(pcpu_state, i);
		u32 seeds[4];

		get_random_bytes(seeds, sizeof(seeds));
		state->s1 = __seed(seeds[0], 2U);
		state->s2 = __seed(seeds[1], 8U);
		state->s3 = __seed(seeds[2], 16U);
		state->s4 = __seed(seeds[3], 128U);
		prandom_warmup(state);
	}
}

/*
 * Until the entropy pool exists, the system random source falls back on
 * this generator, stirred with addresses, the time-stamp counter and a
 * call counter. That is guessable by anyone who can time the calls: it
 * only keeps hash-table seeds and similar spreads varied, and the pool's
 * strong definitions replace these.
 */
static struct rnd_state fallback_state;
static DEFINE_RAW_SPINLOCK(fallback_lock);
static u32 fallback_counter;

static u32 fallback_next(void)
{
	unsigned long flags;
	u32 v;

	raw_spin_lock_irqsave(&fallback_lock, flags);
	if (!fallback_state.s4) {
		unsigned long a = (unsigned long)&fallback_state, b = (unsigned long)__builtin_frame_address(0);
		fallback_state.s1 = __seed(jhash_2words((u32)a, (u32)(a >> 32), 1), 2U);
		fallback_state.s2 = __seed(jhash_2words((u32)b, (u32)(b >> 32), 2), 8U);
		fallback_state.s3 = __seed(jhash_1word((u32)(a ^ b), 3), 16U);
		fallback_state.s4 = __seed(jhash_1word((u32)((a ^ b) >> 32), 4), 128U);
		prandom_warmup(&fallback_state);
	}
	u64 tsc = __builtin_ia32_rdtsc();
	v = prandom_u32_state(&fallback_state) ^ jhash_2words((u32)tsc, (u32)(tsc >> 32), ++fallback_counter);
	raw_spin_unlock_irqrestore(&fallback_lock, flags);
	return v;
}

/* A boot loader's seed stirs the fallback until the pool takes it over. */
extern "C" __weak void add_bootloader_randomness(const void *buf, size_t len)
{
	const u8 *p = (const u8 *)buf;
	unsigned long flags;

	fallback_next();	/* seeded from addresses first */
	raw_spin_lock_irqsave(&fallback_lock, flags);
	for (size_t i = 0; i < len; i += 8) {
		u32 w[2] = {};
		__builtin_memcpy(w, p + i, len - i < 8 ? len - i : 8);
		fallback_state.s1 = __seed(fallback_state.s1 ^ jhash_2words(w[0], w[1], (u32)i), 2U);
		fallback_state.s3 = __seed(fallback_state.s3 ^ jhash_2words(w[1], w[0], (u32)i + 1), 16U);
		prandom_warmup(&fallback_state);
	}
	raw_spin_unlock_irqrestore(&fallback_lock, flags);
}

extern "C" __weak u32 get_random_u32(void)
{
	return fallback_next();
}

extern "C" __weak u64 get_random_u64(void)
{
	return (u64)fallback_next() << 32 | fallback_next();
}

extern "C" __weak void get_random_bytes(void *buf, size_t len)
{
	u8 *p = (u8 *)buf;

	while (len) {
		u32 v = fallback_next();
		size_t n = len < sizeof(v) ? len : sizeof(v);
		__builtin_memcpy(p, &v, n);
		p += n;
		len -= n;
	}
}
