// SPDX-License-Identifier: GPL-2.0
/*
 * /proc/sgi_uv: the architecture type and the hubbed or hubless system
 * word, one line each. The files are kept for old readers; the first read
 * of each says where the information lives now.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/seq_file.h>
#include <tarvo/proc_fs.h>
#include <asm/uv/uv.h>

struct uv_proc_file {
	const char *name, *sysfs_name;
	bool warned;
	void (*show)(struct seq_file *m);
};

static void show_archtype(struct seq_file *m)
{
	seq_printf(m, "%s/%s\n", uv_archtype, uv_oem_table_id);
}

static void show_hubbed(struct seq_file *m)
{
	seq_printf(m, "0x%x\n", uv_hubbed_system);
}

static void show_hubless(struct seq_file *m)
{
	seq_printf(m, "0x%x\n", uv_hubless_system);
}

static struct uv_proc_file uv_proc_files[] = {
	{ "archtype", "archtype", false, show_archtype },
	{ "hubbed", "hub_type", false, show_hubbed },
	{ "hubless", "hubless", false, show_hubless },
};

/* One record per file: its line. */
template <int N> static void *uv_proc_start(struct seq_file *m, loff_t *pos)
{
	return *pos ? nullptr : &uv_proc_files[N];
}

static void *uv_proc_next(struct seq_file *m, void *v, loff_t *pos)
{
	++*pos;
	return nullptr;
}

static void uv_proc_stop(struct seq_file *m, void *v) { }

static int uv_proc_show(struct seq_file *m, void *v)
{
	struct uv_proc_file *f = (struct uv_proc_file *)v;

	if (!f->warned) {
		f->warned = true;
		pr_notice("%s: using deprecated /proc/sgi_uv/%s, use /sys/firmware/sgi_uv/%s\n", current->comm,
			  f->name, f->sysfs_name);
	}
	f->show(m);
	return 0;
}

static const struct seq_operations uv_proc_seq_ops[] = {
	{ .start = uv_proc_start<0>, .stop = uv_proc_stop, .next = uv_proc_next, .show = uv_proc_show },
	{ .start = uv_proc_start<1>, .stop = uv_proc_stop, .next = uv_proc_next, .show = uv_proc_show },
	{ .start = uv_proc_start<2>, .stop = uv_proc_stop, .next = uv_proc_next, .show = uv_proc_show },
};

static struct proc_dir_entry *uv_proc_dir, *uv_proc_entries[ARRAY_SIZE(uv_proc_files)];

void uv_setup_proc_files(int hubless)
{
	uv_proc_dir = proc_mkdir("sgi_uv", nullptr);
	if (!uv_proc_dir)
		return;
	for (int i = 0; i < (int)ARRAY_SIZE(uv_proc_files); i++) {
		/* archtype always, then hubbed or hubless. */
		if (i && (i == 2) != !!hubless)
			continue;
		uv_proc_files[i].warned = false;
		uv_proc_entries[i] = proc_create_seq_private(uv_proc_files[i].name, 0444, uv_proc_dir,
							     &uv_proc_seq_ops[i], 0, nullptr);
	}
}

void uv_remove_proc_files(void)
{
	for (struct proc_dir_entry *&de : uv_proc_entries) {
		proc_remove(de);
		de = nullptr;
	}
	if (uv_proc_dir)
		proc_remove(uv_proc_dir);
	uv_proc_dir = nullptr;
}
