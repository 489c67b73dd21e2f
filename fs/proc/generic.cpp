// SPDX-License-Identifier: GPL-2.0
/*
 * The registry of /proc entries: subsystems create their files here at
 * boot; the file system serves them from this list.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/seq_file.h>
#include <tarvo/proc_fs.h>

static LIST_HEAD(proc_entries);
static DEFINE_MUTEX(proc_entries_lock);

static struct proc_dir_entry *proc_find_locked(const char *name, size_t len, struct proc_dir_entry *parent)
{
	struct proc_dir_entry *de;

	list_for_each_entry(de, &proc_entries, list)
		if (de->parent == parent && strlen(de->name) == len && !memcmp(de->name, name, len))
			return de;
	return nullptr;
}

static struct proc_dir_entry *proc_register(const char *name, umode_t mode, struct proc_dir_entry *parent,
					    const struct proc_ops *ops, unsigned int state_size, void *data)
{
	struct proc_dir_entry *de;

	if (!name || !*name || strchr(name, '/'))
		return nullptr;
	de = (struct proc_dir_entry *)kzalloc(sizeof(*de), GFP_KERNEL);
	if (!de)
		return nullptr;
	de->name = name;
	de->mode = mode;
	de->parent = parent;
	de->proc_ops = ops;
	de->state_size = state_size;
	de->data = data;
	mutex_lock(&proc_entries_lock);
	if (proc_find_locked(name, strlen(name), parent)) {
		mutex_unlock(&proc_entries_lock);
		pr_warn("proc_dir_entry '%s/%s' already registered\n", parent ? parent->name : "", name);
		kfree(de);
		return nullptr;
	}
	list_add_tail(&de->list, &proc_entries);
	mutex_unlock(&proc_entries_lock);
	return de;
}

struct proc_dir_entry *proc_create(const char *name, umode_t mode, struct proc_dir_entry *parent,
				   const struct proc_ops *ops)
{
	return proc_register(name, mode ? mode : 0444, parent, ops, 0, nullptr);
}

/* Sequential files with a plain private state keep their operations in the
 * entry's own table. */
struct seq_private_entry {
	struct proc_ops ops;
	struct proc_dir_entry *de;
};

struct proc_dir_entry *proc_create_seq_private(const char *name, umode_t mode, struct proc_dir_entry *parent,
					       const struct seq_operations *ops, unsigned int state_size, void *data)
{
	struct seq_private_entry *e = (struct seq_private_entry *)kzalloc(sizeof(*e), GFP_KERNEL);
	if (!e)
		return nullptr;
	e->ops.proc_seq_ops = ops;
	e->de = proc_register(name, mode ? mode : 0444, parent, &e->ops, state_size, data);
	if (!e->de) {
		kfree(e);
		return nullptr;
	}
	return e->de;
}

struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
	return proc_register(name, 0040555, parent, nullptr, 0, nullptr);
}

void proc_set_size(struct proc_dir_entry *de, loff_t size)
{
	de->size = size;
}

void proc_remove(struct proc_dir_entry *de)
{
	if (!de)
		return;
	mutex_lock(&proc_entries_lock);
	list_del(&de->list);
	mutex_unlock(&proc_entries_lock);
	/* Entries made with their own operation table free it with them. */
	if (de->proc_ops && !de->proc_ops->proc_open && !de->proc_ops->proc_read && !de->proc_ops->proc_write &&
	    de->proc_ops->proc_seq_ops) {
		struct seq_private_entry *e = container_of(de->proc_ops, struct seq_private_entry, ops);
		if (e->de == de)
			kfree(e);
	}
	kfree(de);
}

struct proc_dir_entry *proc_lookup_path(const char *path)
{
	struct proc_dir_entry *de = nullptr;

	mutex_lock(&proc_entries_lock);
	while (*path) {
		const char *slash = strchr(path, '/');
		size_t len = slash ? (size_t)(slash - path) : strlen(path);
		de = proc_find_locked(path, len, de);
		if (!de || !slash)
			break;
		path = slash + 1;
	}
	mutex_unlock(&proc_entries_lock);
	return de;
}

/* Whole records from record *ppos on, as many as fit. */
ssize_t proc_seq_read_kernel(struct proc_dir_entry *de, char *buf, size_t count, loff_t *ppos)
{
	const struct proc_ops *ops = de->proc_ops;
	const struct seq_operations *sops;
	struct seq_file m;
	loff_t pos = *ppos;
	ssize_t ret = 0;
	void *p;

	if (!ops || !(sops = ops->proc_seq_ops))
		return -EINVAL;
	if (!count)
		return 0;
	seq_file_init(&m, buf, count);
	if (de->state_size) {
		m.private_ = kzalloc(de->state_size, GFP_KERNEL);
		if (!m.private_)
			return -ENOMEM;
	}
	if (ops->proc_open) {
		ret = ops->proc_open(&m);
		if (ret)
			goto out_free;
	}
	p = sops->start(&m, &pos);
	while (p) {
		size_t before = m.count;
		int err = sops->show(&m, p);
		if (err < 0) {
			ret = err;
			break;
		}
		if (seq_has_overflowed(&m)) {
			m.count = before;
			buf[before] = 0;
			if (!before)
				ret = -EOVERFLOW;
			break;
		}
		p = sops->next(&m, p, &pos);
	}
	sops->stop(&m, p);
	if (!ret) {
		ret = (ssize_t)m.count;
		*ppos = pos;
	}
	if (ops->proc_release)
		ops->proc_release(&m);
out_free:
	if (de->state_size)
		kfree(m.private_);
	return ret;
}
