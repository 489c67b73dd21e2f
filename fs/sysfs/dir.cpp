// SPDX-License-Identifier: GPL-2.0
/*
 * sysfs directories of kernel objects, at their least: a tree of named
 * nodes under one root, names unique per directory and namespace tag. No
 * file system is mounted on it yet; the objects' places in it are real.
 */
#include <tarvo/sysfs.h>
#include <tarvo/kernfs.h>
#include <tarvo/kobject.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/string.h>

static DEFINE_SPINLOCK(kernfs_lock);

static struct kernfs_node sysfs_root = {
	.count = ATOMIC_INIT(1),
	.name = "",
	.ns = nullptr,
	.parent = nullptr,
	.children = LIST_HEAD_INIT(sysfs_root.children),
	.sibling = LIST_HEAD_INIT(sysfs_root.sibling),
	.priv = nullptr,
	.ns_enabled = false,
};
struct kernfs_node *sysfs_root_kn = &sysfs_root;

void kernfs_get(struct kernfs_node *kn)
{
	if (kn)
		atomic_inc(&kn->count);
}

void kernfs_put(struct kernfs_node *kn)
{
	while (kn && atomic_dec_and_test(&kn->count)) {
		struct kernfs_node *parent = kn->parent;
		kfree(kn->name);
		kfree(kn);
		kn = parent;
	}
}

static struct kernfs_node *find_locked(struct kernfs_node *parent, const char *name, const void *ns)
{
	struct kernfs_node *kn;
	list_for_each_entry(kn, &parent->children, sibling)
		if (kn->ns == ns && !strcmp(kn->name, name))
			return kn;
	return nullptr;
}

struct kernfs_node *kernfs_find_and_get_ns(struct kernfs_node *parent, const char *name, const void *ns)
{
	spin_lock(&kernfs_lock);
	struct kernfs_node *kn = find_locked(parent, name, ns);
	kernfs_get(kn);
	spin_unlock(&kernfs_lock);
	return kn;
}

static struct kernfs_node *parent_node(struct kobject *parent)
{
	return parent && parent->sd ? parent->sd : sysfs_root_kn;
}

int sysfs_create_dir_ns(struct kobject *kobj, const void *ns)
{
	if (WARN_ON(!kobj))
		return -EINVAL;
	struct kernfs_node *parent = parent_node(kobj->parent);
	struct kernfs_node *kn = (struct kernfs_node *)kzalloc(sizeof(*kn), GFP_KERNEL);
	char *name = kstrdup(kobject_name(kobj), GFP_KERNEL);
	if (!kn || !name) {
		kfree(kn);
		kfree(name);
		return -ENOMEM;
	}
	atomic_set(&kn->count, 1);
	kn->name = name;
	kn->ns = ns;
	kn->priv = kobj;
	INIT_LIST_HEAD(&kn->children);

	spin_lock(&kernfs_lock);
	if (find_locked(parent, name, ns)) {
		spin_unlock(&kernfs_lock);
		kfree(name);
		kfree(kn);
		return -EEXIST;
	}
	kernfs_get(parent);
	kn->parent = parent;
	list_add_tail(&kn->sibling, &parent->children);
	spin_unlock(&kernfs_lock);
	kobj->sd = kn;
	return 0;
}

void sysfs_remove_dir(struct kobject *kobj)
{
	struct kernfs_node *kn = kobj->sd;
	if (!kn)
		return;
	spin_lock(&kernfs_lock);
	list_del_init(&kn->sibling);
	kn->priv = nullptr;
	spin_unlock(&kernfs_lock);
	kobj->sd = nullptr;
	kernfs_put(kn);
}

static int rename_move(struct kernfs_node *kn, struct kernfs_node *new_parent, const char *new_name, const void *ns)
{
	char *name = kstrdup(new_name, GFP_KERNEL);
	if (!name)
		return -ENOMEM;
	spin_lock(&kernfs_lock);
	struct kernfs_node *other = find_locked(new_parent, name, ns);
	if (other && other != kn) {
		spin_unlock(&kernfs_lock);
		kfree(name);
		return -EEXIST;
	}
	const char *old_name = kn->name;
	struct kernfs_node *old_parent = kn->parent;
	kn->name = name;
	kn->ns = ns;
	if (new_parent != old_parent) {
		kernfs_get(new_parent);
		list_del(&kn->sibling);
		list_add_tail(&kn->sibling, &new_parent->children);
		kn->parent = new_parent;
	}
	spin_unlock(&kernfs_lock);
	kfree(old_name);
	if (new_parent != old_parent)
		kernfs_put(old_parent);
	return 0;
}

int sysfs_rename_dir_ns(struct kobject *kobj, const char *new_name, const void *new_ns)
{
	if (!kobj->sd)
		return -ENOENT;
	return rename_move(kobj->sd, kobj->sd->parent, new_name, new_ns);
}

int sysfs_move_dir_ns(struct kobject *kobj, struct kobject *new_parent_kobj, const void *new_ns)
{
	if (!kobj->sd)
		return -ENOENT;
	return rename_move(kobj->sd, parent_node(new_parent_kobj), kobj->sd->name, new_ns);
}

/* Attribute files come with the file system; the groups are accepted. */
int sysfs_create_groups(struct kobject *kobj, const struct attribute_group **groups)
{
	return 0;
}

void sysfs_remove_groups(struct kobject *kobj, const struct attribute_group **groups)
{
}

void sysfs_enable_ns(struct kernfs_node *kn)
{
	kn->ns_enabled = true;
}
