/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Run-once blocks: DO_ONCE(func, args...) calls func exactly once however
 * many callers race to it. After the first run the call site's key is
 * switched off from process context, and later callers skip the block
 * without taking the lock.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>

struct module;

/*
 * The call site's switch. Until the code-patching keys exist it is a flag
 * read on every pass; the run-once protocol does not change when they do.
 */
struct once_key {
	int enabled;
};
#define ONCE_KEY_INIT { 1 }

static inline bool once_key_enabled(const struct once_key *key)
{
	return __atomic_load_n(&key->enabled, __ATOMIC_ACQUIRE);
}

extern "C" {
bool __do_once_start(bool *done, unsigned long *flags);
void __do_once_done(bool *done, struct once_key *once_key, unsigned long *flags, struct module *mod);
bool __do_once_sleepable_start(bool *done);
void __do_once_sleepable_done(bool *done, struct once_key *once_key, struct module *mod);
}

#define DO_ONCE(func, ...) ({ \
	bool ___ret = false; \
	static bool ___done = false; \
	static struct once_key ___once_key = ONCE_KEY_INIT; \
	if (unlikely(once_key_enabled(&___once_key))) { \
		unsigned long ___flags; \
		___ret = __do_once_start(&___done, &___flags); \
		if (unlikely(___ret)) { \
			func(__VA_ARGS__); \
			__do_once_done(&___done, &___once_key, &___flags, nullptr); \
		} \
	} \
	___ret; })

#define DO_ONCE_SLEEPABLE(func, ...) ({ \
	bool ___ret = false; \
	static bool ___done = false; \
	static struct once_key ___once_key = ONCE_KEY_INIT; \
	if (unlikely(once_key_enabled(&___once_key))) { \
		___ret = __do_once_sleepable_start(&___done); \
		if (unlikely(___ret)) { \
			func(__VA_ARGS__); \
			__do_once_sleepable_done(&___done, &___once_key, nullptr); \
		} \
	} \
	___ret; })
