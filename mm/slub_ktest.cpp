// SPDX-License-Identifier: GPL-2.0
/* Object caches and kmalloc on the real machine. */
#include <tarvo/kobject.h>
#include <tarvo/sysfs.h>
#include <tarvo/kstrtox.h>
#include <tarvo/preempt.h>
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/moduleparam.h>
#include <tarvo/seq_buf.h>
#include <tarvo/sprintf.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <asm/page.h>
#include "settled_pages_ktest.h"
#include <tarvo/gfp.h>
#include <tarvo/vmstat.h>

static void zero_size_and_tiny_pointers_are_no_object(struct ktest *t)
{
	void *p = kmalloc(0, GFP_KERNEL);
	KTEST_EXPECT(t, p == ZERO_SIZE_PTR);
	KTEST_EXPECT_EQ(t, ksize(p), 0);
	kfree(p);
	for (unsigned long v = 0; v <= 16; v++)
		kfree((void *)v);
	KTEST_EXPECT_EQ(t, ksize((void *)8), 0);
	/* Resizing no object allocates; resizing to zero frees. */
	void *q = krealloc(ZERO_SIZE_PTR, 40, GFP_KERNEL);
	KTEST_EXPECT(t, q && ksize(q) >= 40);
	KTEST_EXPECT(t, krealloc(q, 0, GFP_KERNEL) == ZERO_SIZE_PTR);
}

static void sizes_land_in_their_classes(struct ktest *t)
{
	static const struct {
		size_t req, cls;
	} table[] = {
		{ 1, 8 },     { 8, 8 },	      { 9, 16 },     { 33, 64 },     { 65, 96 },     { 96, 96 },
		{ 97, 128 },  { 129, 192 },   { 193, 256 },  { 1000, 1024 }, { 4096, 4096 }, { 8192, 8192 },
		{ 8193, 16384 }, { 70000, 131072 },
	};
	for (const auto &c : table) {
		KTEST_EXPECT_EQ(t, kmalloc_size_roundup(c.req), c.cls);
		void *p = kmalloc(c.req, GFP_KERNEL);
		KTEST_EXPECT(t, p != nullptr);
		KTEST_EXPECT_EQ(t, ksize(p), c.cls);
		/* Power-of-two classes are aligned to their size (up to a page). */
		if (!(c.cls & (c.cls - 1)))
			KTEST_EXPECT_EQ(t, (unsigned long)p & (min(c.cls, (size_t)PAGE_SIZE) - 1), 0);
		kfree(p);
	}
}

static void objects_start_zeroed_unless_constructed(struct ktest *t)
{
	u8 *a = (u8 *)kmalloc(200, GFP_KERNEL);
	memset(a, 0x5c, 200);
	kfree(a);
	u8 *b = (u8 *)kmalloc(200, GFP_KERNEL);
	KTEST_EXPECT(t, b == a);
	KTEST_EXPECT(t, memchr_inv(b, 0, 192) == nullptr);
	kfree(b);

	struct kmem_cache *s = kmem_cache_create("ktest_ctor", 48, 0, 0, [](void *p) { memset(p, 0xab, 48); });
	KTEST_EXPECT(t, s != nullptr);
	u8 *o = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KTEST_EXPECT(t, o[0] == 0xab && o[47] == 0xab);
	o[1] = 1;
	kmem_cache_free(s, o);
	/* A constructed object keeps its state across free and alloc. */
	u8 *o2 = (u8 *)kmem_cache_alloc(s, GFP_KERNEL);
	KTEST_EXPECT(t, o2 == o && o2[1] == 1 && o2[0] == 0xab);
	kmem_cache_free(s, o2);
	kmem_cache_destroy(s);
}

/* Fill many slabs, free every other object, then the rest: the partial
 * lists must hand every freed slot out again and give empty slabs back. */
static void partial_slabs_refill_and_empty_slabs_go_back(struct ktest *t)
{
	enum { N = 2000 };
	struct kmem_cache *s = kmem_cache_create("ktest_partial", 120, 8, 0, nullptr);
	void **objs = (void **)kcalloc(N, sizeof(void *), GFP_KERNEL);
	unsigned long free_before = settled_free_pages();
	for (int i = 0; i < N; i++) {
		objs[i] = kmem_cache_alloc(s, GFP_KERNEL);
		KTEST_EXPECT(t, objs[i] != nullptr);
		memset(objs[i], i & 0xff, 120);
	}
	void **freed = (void **)kcalloc(N / 2, sizeof(void *), GFP_KERNEL);
	for (int i = 0; i < N; i += 2) {
		freed[i / 2] = objs[i];
		kmem_cache_free(s, objs[i]);
	}
	/* The refill comes from the freed slots and the current slab's unused
	 * tail, never from new slab pages. */
	unsigned long free_mid = settled_free_pages();
	int reused = 0;
	for (int i = 0; i < N; i += 2) {
		void *p = kmem_cache_alloc(s, GFP_KERNEL);
		for (int j = 0; j < N / 2; j++)
			if (p == freed[j]) {
				reused++;
				freed[j] = nullptr;
				break;
			}
		objs[i] = p;
	}
	KTEST_EXPECT(t, reused > N / 2 - 40);
	KTEST_EXPECT_EQ(t, settled_free_pages(), free_mid);
	kfree(freed);
	/* No object is handed out twice. */
	for (int i = 0; i < N; i++)
		for (int j = i + 1; j < N; j += 97)
			KTEST_EXPECT(t, objs[i] != objs[j]);
	for (int i = 1; i < N; i += 2)
		KTEST_EXPECT(t, ((u8 *)objs[i])[119] == (i & 0xff));
	for (int i = 0; i < N; i++)
		kmem_cache_free(s, objs[i]);
	kmem_cache_shrink(s);
	KTEST_EXPECT(t, settled_free_pages() + 8 >= free_before);
	kmem_cache_destroy(s);
	kfree(objs);
}

static void bulk_allocation_is_all_or_nothing(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_bulk", 64, 0, 0, nullptr);
	void *p[40];
	KTEST_EXPECT_EQ(t, kmem_cache_alloc_bulk(s, GFP_KERNEL, 40, p), 40);
	for (int i = 0; i < 40; i++)
		for (int j = i + 1; j < 40; j++)
			KTEST_EXPECT(t, p[i] != p[j]);
	kmem_cache_free_bulk(s, 40, p);
	kmem_cache_destroy(s);
}

static void krealloc_keeps_contents(struct ktest *t)
{
	char *p = (char *)kmalloc(10, GFP_KERNEL);
	strcpy(p, "abcdefghi");
	char *q = (char *)krealloc(p, 6, GFP_KERNEL);
	KTEST_EXPECT(t, q == p);
	char *r = (char *)krealloc(q, 5000, GFP_KERNEL);
	KTEST_EXPECT(t, r && !strcmp(r, "abcdefghi"));
	char *big = (char *)krealloc(r, 20000, GFP_KERNEL);
	KTEST_EXPECT(t, big && !strcmp(big, "abcdefghi") && ksize(big) >= 20000);
	kfree(big);
}

static void kfree_of_another_cache_object_frees_to_its_own(struct ktest *t)
{
	struct kmem_cache *a = kmem_cache_create("ktest_a", 32, 0, 0, nullptr);
	void *o = kmalloc(32, GFP_KERNEL);
	kfree(o);
	void *x = kmem_cache_alloc(a, GFP_KERNEL);
	kfree(x);	/* kfree finds the cache from the object */
	KTEST_EXPECT(t, kmem_cache_alloc(a, GFP_KERNEL) == x);
	kmem_cache_free(a, x);
	kmem_cache_destroy(a);
}

/* After start-up a string parameter must be copied: the caller's buffer
 * goes away. */
static char *ktest_charp;
static void charp_set_after_startup_is_copied(struct ktest *t)
{
	KTEST_EXPECT(t, slab_is_available());
	struct kernel_param kp = {};
	kp.name = "ktest_charp";
	kp.ops = &param_ops_charp;
	kp.arg = &ktest_charp;
	char buf[16];
	strcpy(buf, "value");
	KTEST_EXPECT_EQ(t, param_set_charp(buf, &kp), 0);
	KTEST_EXPECT(t, ktest_charp != buf && !strcmp(ktest_charp, "value"));
	buf[0] = 'X';
	KTEST_EXPECT(t, !strcmp(ktest_charp, "value"));
	param_ops_charp.free(&ktest_charp);
}

static void slabinfo_lists_caches_in_its_format(struct ktest *t)
{
	static char buf[16384];
	struct seq_buf m;
	seq_buf_init(&m, buf, sizeof(buf));
	slabinfo_show_all(&m);
	buf[min(seq_buf_used(&m), sizeof(buf) - 1)] = '\0';
	KTEST_EXPECT(t, !strncmp(buf, "slabinfo - version: 2.1\n# name            <active_objs> <num_objs>", 62));
	const char *line = strstr(buf, "\nkmalloc-64 ");
	KTEST_EXPECT(t, line != nullptr);
	if (line) {
		unsigned long active, num, objsize, per, pages;
		int n = sscanf(line + 1, "kmalloc-64 %lu %lu %lu %lu %lu", &active, &num, &objsize, &per, &pages);
		KTEST_EXPECT_EQ(t, n, 5);
		KTEST_EXPECT(t, objsize == 64 && per >= 60 && active <= num);
		KTEST_EXPECT(t, strstr(line, " : tunables    0    0    0 : slabdata ") != nullptr);
	}
}

/* A cache's sysfs file, read or written through its directory's object. */
static ssize_t slab_file(struct kmem_cache *s, const char *name, char *buf, const char *val)
{
	struct kobject *kobj = kmem_cache_kobj(s);
	for (struct attribute **a = kobj->ktype->default_groups[0]->attrs; *a; a++) {
		if (strcmp((*a)->name, name))
			continue;
		if (val)
			return kobj->ktype->sysfs_ops->store(kobj, *a, val, strlen(val));
		ssize_t n = kobj->ktype->sysfs_ops->show(kobj, *a, buf);
		buf[n > 0 ? n : 0] = '\0';
		return n;
	}
	return -ENOENT;
}

static void sysfs_files_report_and_tune_the_cache(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_sysfs", 100, 0, 0, nullptr);
	struct kmem_cache *d = kmem_cache_create("ktest_sysfs_debug", 100, 0, SLAB_RED_ZONE, nullptr);
	char *buf = (char *)kmalloc(PAGE_SIZE, GFP_KERNEL), want[64];
	KTEST_EXPECT(t, s && d && buf);
	if (!s || !d || !buf)
		return;
	KTEST_EXPECT(t, kmem_cache_kobj(s)->state_in_sysfs);
	char *path = kobject_get_path(kmem_cache_kobj(s), GFP_KERNEL);
	KTEST_EXPECT(t, path && !strcmp(path, "/slab/ktest_sysfs"));
	kfree(path);

	KTEST_EXPECT_EQ(t, slab_file(s, "object_size", buf, nullptr), 4);
	KTEST_EXPECT(t, !strcmp(buf, "100\n"));
	KTEST_EXPECT(t, slab_file(s, "aliases", buf, nullptr) > 0 && !strcmp(buf, "0\n"));
	KTEST_EXPECT_EQ(t, slab_file(s, "ctor", buf, nullptr), 0);
	KTEST_EXPECT(t, slab_file(s, "red_zone", buf, nullptr) > 0 && !strcmp(buf, "0\n"));
	KTEST_EXPECT(t, slab_file(d, "red_zone", buf, nullptr) > 0 && !strcmp(buf, "1\n"));

	/* Counts: one slab, this processor's; nothing partial. */
	void *p[3];
	preempt_disable();
	for (void *&o : p)
		o = kmem_cache_alloc(s, GFP_ATOMIC);
	KTEST_EXPECT(t, slab_file(s, "slabs", buf, nullptr) > 0 && !strcmp(buf, "1 N0=1\n"));
	KTEST_EXPECT(t, slab_file(s, "partial", buf, nullptr) > 0 && !strcmp(buf, "0\n"));
	KTEST_EXPECT(t, slab_file(s, "cpu_slabs", buf, nullptr) > 0 && !strcmp(buf, "1 N0=1\n"));
	slab_file(s, "objs_per_slab", want, nullptr);
	unsigned int per = (unsigned int)simple_strtoul(want, nullptr, 10);
	snprintf(want, sizeof(want), "%u N0=%u\n", per, per);
	KTEST_EXPECT(t, slab_file(s, "total_objects", buf, nullptr) > 0 && !strcmp(buf, want));
	for (void *o : p)
		kmem_cache_free(s, o);
	preempt_enable();

	/* Tunables and actions, with their refusals. */
	struct {
		struct kmem_cache *c;
		const char *file, *val;
		ssize_t ret;
	} writes[] = {
		{ s, "remote_node_defrag_ratio", "5", 1 },
		{ s, "remote_node_defrag_ratio", "101", -ERANGE },
		{ s, "cpu_partial", "1", 1 },
		{ d, "cpu_partial", "0", 1 },
		{ d, "cpu_partial", "1", -EINVAL },
		{ s, "min_partial", "x", -EINVAL },
		{ s, "shrink", "1", 1 },
		{ s, "shrink", "0", -EINVAL },
		{ s, "validate", "1", -EINVAL },
		{ d, "validate", "1", 1 },
		{ s, "slab_size", "64", -EIO },
	};
	for (auto &w : writes)
		KTEST_EXPECT_EQ(t, slab_file(w.c, w.file, buf, w.val), w.ret);
	KTEST_EXPECT(t, slab_file(s, "remote_node_defrag_ratio", buf, nullptr) > 0 && !strcmp(buf, "5\n"));
	KTEST_EXPECT(t, slab_file(s, "cpu_partial", buf, nullptr) > 0 && !strcmp(buf, "1\n"));
	kfree(buf);
	kmem_cache_destroy(s);
	kmem_cache_destroy(d);
}

KTEST_SUITE(slab,
	KTEST_CASE(zero_size_and_tiny_pointers_are_no_object),
	KTEST_CASE(sizes_land_in_their_classes),
	KTEST_CASE(objects_start_zeroed_unless_constructed),
	KTEST_CASE(partial_slabs_refill_and_empty_slabs_go_back),
	KTEST_CASE(bulk_allocation_is_all_or_nothing),
	KTEST_CASE(krealloc_keeps_contents),
	KTEST_CASE(kfree_of_another_cache_object_frees_to_its_own),
	KTEST_CASE(charp_set_after_startup_is_copied),
	KTEST_CASE(slabinfo_lists_caches_in_its_format),
	KTEST_CASE(sysfs_files_report_and_tune_the_cache));
