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
#include <tarvo/hrtimer.h>
#include <tarvo/timer.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/timekeeping.h>
#include <tarvo/atomic.h>
#include <tarvo/cpumask.h>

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


/* Sizes known when compiling take the inline route to their class. */
static void constant_sizes_land_in_the_same_classes(struct ktest *t)
{
#define CONST_CLASS(req, cls)                                                            \
	do {                                                                             \
		void *p = kmalloc(req, GFP_KERNEL);                                      \
		KTEST_EXPECT(t, p != nullptr);                                           \
		KTEST_EXPECT_EQ(t, ksize(p), cls);                                       \
		KTEST_EXPECT_EQ(t, ((u8 *)p)[(req) - 1], 0);                             \
		kfree(p);                                                                \
	} while (0)
	CONST_CLASS(1, 8);
	CONST_CLASS(16, 16);
	CONST_CLASS(17, 32);
	CONST_CLASS(64, 64);
	CONST_CLASS(65, 96);
	CONST_CLASS(97, 128);
	CONST_CLASS(192, 192);
	CONST_CLASS(193, 256);
	CONST_CLASS(4097, 8192);
	CONST_CLASS(8192, 8192);
	CONST_CLASS(8193, 16384);
#undef CONST_CLASS
	KTEST_EXPECT(t, kmalloc(0, GFP_KERNEL) == ZERO_SIZE_PTR);
}

/* Objects in use: the CPUs' slabs go back first, their free objects too. */
static long cache_objects(struct kmem_cache *s)
{
	char buf[32];
	kmem_cache_shrink(s);
	ssize_t n = kmem_cache_kobj(s) ? slab_file(s, "objects", buf, nullptr) : -1;
	return n > 0 ? simple_strtol(buf, nullptr, 10) : -1;
}

/* A cache-less bulk free sorts a mixed batch: objects of two caches over
 * several slabs each, kmalloc objects and a large kmalloc allocation. */
static void bulk_free_sorts_objects_by_slab(struct ktest *t)
{
	struct kmem_cache *a = kmem_cache_create("ktest_bulk_a", 200, 0, 0, nullptr);
	struct kmem_cache *b = kmem_cache_create("ktest_bulk_b", 48, 0, 0, nullptr);
	const int N = 150;
	void **p = (void **)kmalloc_array(4 * N + 1, sizeof(void *), GFP_KERNEL);
	int n = 0;
	for (int i = 0; i < N; i++) {
		p[n++] = kmem_cache_alloc(a, GFP_KERNEL);
		p[n++] = kmem_cache_alloc(b, GFP_KERNEL);
		p[n++] = kmalloc(100 + i, GFP_KERNEL);
		p[n++] = kmem_cache_alloc(i & 1 ? a : b, GFP_KERNEL);
	}
	p[n++] = kmalloc(3 * PAGE_SIZE + 8, GFP_KERNEL);
	for (int i = 0; i < n; i++)
		KTEST_EXPECT(t, p[i] != nullptr);
	KTEST_EXPECT_EQ(t, cache_objects(a), 3 * N / 2);
	KTEST_EXPECT_EQ(t, cache_objects(b), 3 * N / 2);
	kmem_cache_free_bulk(nullptr, n, p);
	KTEST_EXPECT_EQ(t, cache_objects(a), 0);
	KTEST_EXPECT_EQ(t, cache_objects(b), 0);
	KTEST_EXPECT_EQ(t, kmem_cache_validate(a), 0);

	/* With the cache named: a batch of one cache, in an order that
	 * alternates slabs. */
	for (int i = 0; i < N; i++)
		p[i] = kmem_cache_alloc(a, GFP_KERNEL);
	for (int i = 0; i < N / 2; i++) {
		void *x = p[i];
		p[i] = p[N - 1 - i];
		p[N - 1 - i] = x;
	}
	kmem_cache_free_bulk(a, N, p);
	KTEST_EXPECT_EQ(t, cache_objects(a), 0);
	kfree(p);
	kmem_cache_destroy(a);
	kmem_cache_destroy(b);
}

/* A free object never holds the plain address of the next free one. */
static void free_pointers_are_not_plain_addresses(struct ktest *t)
{
	struct kmem_cache *s = kmem_cache_create("ktest_freeptr", 64, 0, 0, nullptr);
	void *a = kmem_cache_alloc(s, GFP_KERNEL), *b = kmem_cache_alloc(s, GFP_KERNEL);
	void *c = kmem_cache_alloc(s, GFP_KERNEL);
	preempt_disable();	/* one CPU's list throughout */
	kmem_cache_free(s, a);
	kmem_cache_free(s, b);	/* b's free pointer leads to a */
	bool plain = false;
	for (int i = 0; i < 8; i++)
		plain |= ((unsigned long *)b)[i] == (unsigned long)a;
	KTEST_EXPECT(t, !plain);
	/* Taken again in order, zeroed. */
	void *b2 = kmem_cache_alloc(s, GFP_NOWAIT), *a2 = kmem_cache_alloc(s, GFP_NOWAIT);
	preempt_enable();
	KTEST_EXPECT(t, b2 == b && a2 == a);
	for (int i = 0; i < 8; i++)
		KTEST_EXPECT_EQ(t, ((unsigned long *)b)[i], 0);
	kmem_cache_free(s, a);
	kmem_cache_free(s, b);
	kmem_cache_free(s, c);
	kmem_cache_destroy(s);
}

/* Every CPU's tasks and hard interrupts allocate and free from one cache at
 * once, and hand objects to each other. An object handed out twice shows
 * as a stamp another holder broke (or zeroed on allocation). */
#define STRESS_WORDS 8
static struct {
	struct kmem_cache *s;
	void *exchange[4];
	atomic_t errors, running;
	unsigned long irq_rounds;
	bool stop;
} stress;

struct stress_thread {
	struct hrtimer hrt;
	unsigned long id;
};

static void *stress_take(unsigned long owner, gfp_t gfp)
{
	auto *o = (unsigned long *)kmem_cache_alloc(stress.s, gfp);
	if (!o)
		return nullptr;
	for (int i = 0; i < STRESS_WORDS; i++)
		if (o[i])
			atomic_inc(&stress.errors);
	o[0] = owner;
	for (int i = 1; i < STRESS_WORDS; i++)
		o[i] = (unsigned long)o ^ owner;
	return o;
}

static void stress_give(void *x)
{
	auto *o = (unsigned long *)x;
	for (int i = 1; i < STRESS_WORDS; i++)
		if (o[i] != ((unsigned long)o ^ o[0]))
			atomic_inc(&stress.errors);
	kmem_cache_free(stress.s, o);
}

static enum hrtimer_restart stress_irq(struct hrtimer *h)
{
	auto *st = container_of(h, struct stress_thread, hrt);
	void *o[3];
	for (auto &x : o)
		x = stress_take(~st->id, GFP_ATOMIC);
	for (auto &x : o)
		if (x)
			stress_give(x);
	stress.irq_rounds++;
	if (READ_ONCE(stress.stop))
		return HRTIMER_NORESTART;
	hrtimer_forward_now(h, ns_to_ktime(20000));
	return HRTIMER_RESTART;
}

static int stress_fn(void *arg)
{
	auto *st = (struct stress_thread *)arg;
	hrtimer_init(&st->hrt, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	st->hrt.function = stress_irq;
	hrtimer_start(&st->hrt, ns_to_ktime(20000), HRTIMER_MODE_REL_HARD);
	void *mine[16];
	for (unsigned long round = 0; !READ_ONCE(stress.stop); round++) {
		unsigned int n = 1 + round % 16;
		if (round & 1) {
			if (kmem_cache_alloc_bulk(stress.s, GFP_KERNEL, n, mine) != (int)n) {
				atomic_inc(&stress.errors);
				break;
			}
			for (unsigned int i = 0; i < n; i++) {
				auto *o = (unsigned long *)mine[i];
				o[0] = st->id;
				for (int w = 1; w < STRESS_WORDS; w++)
					o[w] = (unsigned long)o ^ st->id;
			}
		} else {
			for (unsigned int i = 0; i < n; i++)
				mine[i] = stress_take(st->id, GFP_KERNEL);
		}
		/* One object changes hands: freed by whoever takes it next. */
		void *other = xchg(&stress.exchange[round % 4], mine[0]);
		if (other)
			stress_give(other);
		for (unsigned int i = 1; i < n; i++)
			stress_give(mine[i]);
		if (!(round % 64))
			cond_resched();
	}
	hrtimer_cancel(&st->hrt);
	atomic_dec(&stress.running);
	return 0;
}

static void cpus_and_interrupts_share_a_cache(struct ktest *t)
{
	unsigned int nr = max(2u, num_online_cpus() * 2);
	auto *th = (struct stress_thread *)kcalloc(nr, sizeof(struct stress_thread), GFP_KERNEL);
	stress.s = kmem_cache_create("ktest_stress", STRESS_WORDS * sizeof(long), 0, 0, nullptr);
	stress.stop = false;
	stress.irq_rounds = 0;
	atomic_set(&stress.errors, 0);
	atomic_set(&stress.running, (int)nr);
	for (unsigned int i = 0; i < nr; i++) {
		th[i].id = i + 1;
		kthread_run(stress_fn, &th[i], "slab_stress/%u", i);
	}
	u64 end = ktime_get_ns() + 300 * NSEC_PER_MSEC;
	while (ktime_get_ns() < end)
		schedule_timeout_uninterruptible(1);
	WRITE_ONCE(stress.stop, true);
	end = ktime_get_ns() + 20 * NSEC_PER_SEC;
	while (atomic_read(&stress.running) && ktime_get_ns() < end)
		schedule_timeout_uninterruptible(1);
	KTEST_EXPECT_EQ(t, atomic_read(&stress.running), 0);
	for (auto &x : stress.exchange)
		if (x) {
			stress_give(x);
			x = nullptr;
		}
	KTEST_EXPECT_EQ(t, atomic_read(&stress.errors), 0);
	KTEST_EXPECT(t, stress.irq_rounds > 0);
	KTEST_EXPECT_EQ(t, cache_objects(stress.s), 0);
	KTEST_EXPECT_EQ(t, kmem_cache_validate(stress.s), 0);
	if (!atomic_read(&stress.running)) {
		kmem_cache_destroy(stress.s);
		kfree(th);
	}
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
	KTEST_CASE(sysfs_files_report_and_tune_the_cache),
	KTEST_CASE(constant_sizes_land_in_the_same_classes),
	KTEST_CASE(bulk_free_sorts_objects_by_slab),
	KTEST_CASE(free_pointers_are_not_plain_addresses),
	KTEST_CASE(cpus_and_interrupts_share_a_cache));
