/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Module handles as the rest of the system holds them. There is no module
 * loader yet: code built into the image has no handle (NULL), which can
 * always be pinned. A handle that is going away refuses new references.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/atomic.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>

struct bug_entry;

struct module {
	const char *name;
	atomic_t refcnt;
	bool going;
	/* The module's bug table and its place on module_bug_list. */
	struct list_head bug_list;
	struct bug_entry *bug_table;
	unsigned num_bugs;
};

#define THIS_MODULE ((struct module *)nullptr)

static inline bool try_module_get(struct module *mod)
{
	if (!mod)
		return true;
	if (READ_ONCE(mod->going))
		return false;
	atomic_inc(&mod->refcnt);
	return true;
}

static inline void module_put(struct module *mod)
{
	if (mod)
		atomic_dec(&mod->refcnt);
}

static inline int module_refcount(struct module *mod)
{
	return mod ? atomic_read(&mod->refcnt) : 0;
}

/* Ask for the module of that name to be loaded; with @wait, return once
 * the request has been dealt with. */
__printf(2, 3) int __request_module(bool wait, const char *fmt, ...);
#define request_module(...) __request_module(true, __VA_ARGS__)
