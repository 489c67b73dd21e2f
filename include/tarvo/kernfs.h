/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Directory nodes of the sysfs tree, at their least: a name, a parent, the
 * children and a reference count, with names unique per directory and
 * namespace tag. The sysfs file system grows this into its full form.
 */
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/atomic.h>

struct kernfs_node {
	atomic_t count;
	const char *name;
	const void *ns;
	struct kernfs_node *parent;
	struct list_head children;
	struct list_head sibling;
	void *priv;
	bool ns_enabled;
};

void kernfs_get(struct kernfs_node *kn);
void kernfs_put(struct kernfs_node *kn);
/* A counted reference on the child of that name (and tag), or NULL. */
struct kernfs_node *kernfs_find_and_get_ns(struct kernfs_node *parent, const char *name, const void *ns);
