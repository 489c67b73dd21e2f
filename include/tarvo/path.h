/* SPDX-License-Identifier: GPL-2.0 */
#pragma once

struct dentry;
struct vfsmount;

/* A place in the tree: a mount and a directory entry on it. */
struct path {
	struct vfsmount *mnt;
	struct dentry *dentry;
};
