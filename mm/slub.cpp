// SPDX-License-Identifier: GPL-2.0
/*
 * Slab caches. A slab is a run of 2^order pages cut into equal slots; its
 * descriptor sits at the start of its first page, and the head page is
 * marked PG_slab so that any object address finds its slab and cache.
 * Free slots are chained through a free pointer inside each free object.
 *
 * Every CPU owns one slab at a time (its cpu slab) and allocates from and
 * frees to that slab's per-CPU free list with interrupts off and no lock.
 * Frees to any other slab take the node's list lock; slabs with free
 * objects sit on the node's partial list, full slabs on no list, and empty
 * slabs beyond min_partial go back to the page allocator.
 *
 * Debug caches ("slub_debug=") surround objects with red zones, poison
 * free objects, keep allocation/free tracks, and check all of it on every
 * allocation and free; they bypass the per-CPU lists.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <tarvo/mm_types.h>
#include <tarvo/string.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/list.h>
#include <tarvo/percpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/bug.h>
#include <tarvo/hex.h>
#include <tarvo/seq_buf.h>
#include <tarvo/log2.h>
#include <tarvo/ctype.h>
#include <tarvo/kstrtox.h>
#include <tarvo/sprintf.h>
#include <tarvo/kobject.h>
#include <tarvo/sysfs.h>
#include <tarvo/smp.h>
#include <tarvo/random.h>
#include <asm/page.h>
#include <asm/cpufeature.h>

extern volatile unsigned long jiffies __weak;
static inline unsigned long slab_now(void) { return &jiffies ? jiffies : 0; }
#define _RET_IP_ ((unsigned long)__builtin_return_address(0))

#define SLAB_MAGIC 0x51ab5eedU
#define MAX_OBJS_PER_PAGE 32767
#define SLUB_MAX_ORDER 3
#define SLUB_MIN_OBJECTS 0
#define CACHE_LINE_SIZE 64

#define SLUB_RED_INACTIVE 0xbb
#define SLUB_RED_ACTIVE 0xcc
#define POISON_INUSE 0x5a
#define POISON_FREE 0x6b
#define POISON_END 0xa5

enum slab_state { DOWN, PARTIAL, PARTIAL_NODE, UP, FULL };
static enum slab_state slab_state;

struct slab {
	struct kmem_cache *slab_cache;
	void *freelist;
	struct list_head slab_list;
	unsigned short inuse;
	unsigned short objects;
	unsigned char frozen;
	unsigned char order;
	unsigned int magic;
	void *start;	/* first slot */
};

/* freelist and tid are exchanged together (16-byte compare-exchange). */
struct kmem_cache_cpu {
	void *freelist;
	unsigned long tid;
	struct slab *slab;
} __aligned(16);

/* Transaction ids: the low bits name the CPU, every step adds TID_STEP, so
 * ids of two CPUs never match. */
#define TID_STEP 8192UL
static_assert(TID_STEP >= NR_CPUS, "transaction ids must name every CPU");
static inline unsigned long next_tid(unsigned long tid) { return tid + TID_STEP; }


struct kmem_cache_node {
	spinlock_t list_lock;
	unsigned long nr_partial;
	struct list_head partial;
	struct list_head full;	/* debug caches only */
	long nr_slabs;
	long total_objects;
};

struct track {
	unsigned long addr;
	int cpu;
	int pid;
	unsigned long when;
};

struct kmem_cache {
	struct kmem_cache_cpu *cpu_slab;
	unsigned long flags;
	unsigned long min_partial;
	unsigned int size;	/* slot size */
	unsigned int object_size;
	unsigned int offset;	/* free pointer offset in the object */
	unsigned int order;
	unsigned int objects;	/* per slab */
	unsigned int inuse;	/* object plus right red zone */
	unsigned int align;
	unsigned int red_left_pad;
	unsigned int useroffset;
	unsigned int usersize;
	unsigned int init_words;	/* 8-byte words zeroed on allocation, or 0 */
	unsigned long random;	/* mixed into stored free pointers */
	const char *name;
	struct list_head list;
	int refcount;
	void (*ctor)(void *);
	struct kmem_cache_node *node;
	/* Tunables only shown and stored: no per-CPU partial chains and a
	 * single node here. */
	unsigned int cpu_partial;
	unsigned int remote_node_defrag_ratio;
	struct kobject kobj;	/* its sysfs directory */
};

static int sysfs_slab_add(struct kmem_cache *s);

static LIST_HEAD(slab_caches);
static DEFINE_MUTEX(slab_mutex);
static unsigned int slub_min_order, slub_max_order = SLUB_MAX_ORDER, slub_min_objects;
static unsigned long slub_debug;
static char *slub_debug_string;

static struct kmem_cache boot_kmem_cache, boot_kmem_cache_node;
static struct kmem_cache_node boot_node_of_node_cache;
static struct kmem_cache *kmem_cache, *kmem_cache_node;

extern "C" bool slab_is_available(void)
{
	return slab_state >= UP;
}

static inline bool kmem_cache_debug(const struct kmem_cache *s)
{
	return s->flags & SLAB_DEBUG_FLAGS;
}

/* ---- slots and free pointers ---- */

/* A stored free pointer is the pointer XOR the cache's random value XOR
 * the byte-swapped address of the word itself, NULL included: a leaked or
 * overwritten word does not give or take a usable address. */
static __always_inline void *freeptr_code(const struct kmem_cache *s, const void *word, const void *ptr)
{
	return (void *)((unsigned long)ptr ^ s->random ^ __builtin_bswap64((unsigned long)word));
}

static inline void *get_freepointer(const struct kmem_cache *s, const void *object)
{
	const void *word = (const char *)object + s->offset;
	return freeptr_code(s, word, *(void *const *)word);
}

static inline void set_freepointer(const struct kmem_cache *s, void *object, void *fp)
{
	void *word = (char *)object + s->offset;
	*(void **)word = freeptr_code(s, word, fp);
}

static inline struct slab *virt_to_slab(const void *addr)
{
	struct page *page = compound_head(virt_to_page(addr));
	if (!(page->flags & (1UL << PG_slab)))
		return nullptr;
	return (struct slab *)page_address(page);
}

static inline void *slab_address(const struct slab *slab) { return (void *)slab; }
static inline size_t slab_size(const struct slab *slab) { return PAGE_SIZE << slab->order; }

/* Object pointers skip the left red zone of their slot. */
static inline void *slot_object(const struct kmem_cache *s, const struct slab *slab, unsigned int i)
{
	return (char *)slab->start + i * s->size + s->red_left_pad;
}

static inline unsigned int obj_to_index(const struct kmem_cache *s, const struct slab *slab, const void *obj)
{
	return (unsigned int)(((const char *)obj - (const char *)slab->start) / s->size);
}

static inline unsigned int slab_header_size(unsigned int align)
{
	return ALIGN((unsigned int)sizeof(struct slab), max(align, 8u));
}

static inline unsigned int order_objects(unsigned int order, unsigned int size, unsigned int align)
{
	return (unsigned int)(((PAGE_SIZE << order) - slab_header_size(align)) / size);
}

static bool check_valid_pointer(const struct kmem_cache *s, const struct slab *slab, const void *object)
{
	if (!object)
		return true;
	const char *base = (const char *)slab->start;
	const char *o = (const char *)object - s->red_left_pad;
	if (o < base || o >= base + slab->objects * s->size || (o - base) % s->size)
		return false;
	return true;
}

/* ---- debugging: red zones, poison, tracks ---- */

static inline struct track *get_track(const struct kmem_cache *s, void *object, int alloc)
{
	struct track *p = (struct track *)((char *)object + s->inuse + sizeof(void *));
	return p + (alloc ? 0 : 1);
}

static void set_track(const struct kmem_cache *s, void *object, int alloc, unsigned long addr)
{
	if (!(s->flags & SLAB_STORE_USER))
		return;
	struct track *t = get_track(s, object, alloc);
	t->addr = addr;
	t->cpu = smp_processor_id();
	t->pid = 0;
	t->when = slab_now();
}

static void print_track(const char *s, struct track *t)
{
	if (!t->addr)
		return;
	pr_err("%s in %pS age=%lu cpu=%u pid=%d\n", s, (void *)t->addr, slab_now() - t->when, t->cpu, t->pid);
}

static void slab_bug(const struct kmem_cache *s, const char *fmt, ...) __printf(2, 3);
static void slab_bug(const struct kmem_cache *s, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	struct va_format vaf = { fmt, &args };
	pr_err("=============================================================================\n");
	pr_err("BUG %s (%s): %pV\n", s->name, print_tainted(), &vaf);
	pr_err("-----------------------------------------------------------------------------\n\n");
	va_end(args);
}

static void slab_fix(const struct kmem_cache *s, const char *fmt, ...) __printf(2, 3);
static void slab_fix(const struct kmem_cache *s, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	struct va_format vaf = { fmt, &args };
	pr_err("FIX %s: %pV\n", s->name, &vaf);
	va_end(args);
}

static void print_section(const char *text, const void *addr, unsigned int length)
{
	print_hex_dump(KERN_ERR, text, DUMP_PREFIX_ADDRESS, 16, 1, addr, min(length, 4096u), true);
}

static void print_trailer(struct kmem_cache *s, struct slab *slab, char *p)
{
	if (s->flags & SLAB_STORE_USER) {
		print_track("Allocated", get_track(s, p, 1));
		print_track("Freed", get_track(s, p, 0));
	}
	pr_err("Slab 0x%p objects=%u used=%u fp=0x%p\n", slab, slab->objects, slab->inuse, slab->freelist);
	pr_err("Object 0x%p @offset=%tu fp=0x%p\n\n", p, p - (char *)slab_address(slab), get_freepointer(s, p));
	if (s->flags & SLAB_RED_ZONE)
		print_section("Redzone  ", p - s->red_left_pad, s->red_left_pad);
	print_section("Object   ", p, s->object_size);
	if (s->flags & SLAB_RED_ZONE)
		print_section("Redzone  ", p + s->object_size, s->inuse - s->object_size);
	dump_stack();
}

static void restore_bytes(struct kmem_cache *s, const char *message, u8 data, void *from, void *to)
{
	slab_fix(s, "Restoring %s 0x%p-0x%p=0x%x", message, from, (char *)to - 1, data);
	memset(from, data, (char *)to - (char *)from);
}

static bool check_bytes_and_report(struct kmem_cache *s, struct slab *slab, u8 *object, const char *what,
				   u8 *start, unsigned int value, unsigned int bytes)
{
	u8 *fault = nullptr;
	for (unsigned int i = 0; i < bytes; i++) {
		if (start[i] != value) {
			fault = start + i;
			break;
		}
	}
	if (!fault)
		return true;
	u8 *end = start + bytes;
	while (end > fault && end[-1] == value)
		end--;
	slab_bug(s, "%s overwritten", what);
	pr_err("0x%p-0x%p @offset=%tu. First byte 0x%x instead of 0x%x\n", fault, end - 1, fault - start, *fault,
	       value);
	print_trailer(s, slab, (char *)object);
	restore_bytes(s, what, (u8)value, fault, end);
	add_taint(TAINT_BAD_PAGE, LOCKDEP_NOW_UNRELIABLE);
	return false;
}

static void init_object(struct kmem_cache *s, void *object, u8 val)
{
	u8 *p = (u8 *)object;
	if (s->flags & SLAB_RED_ZONE)
		memset(p - s->red_left_pad, val, s->red_left_pad);
	if ((s->flags & SLAB_POISON) && val == SLUB_RED_INACTIVE) {
		memset(p, POISON_FREE, s->object_size - 1);
		p[s->object_size - 1] = POISON_END;
	}
	if (s->flags & SLAB_RED_ZONE)
		memset(p + s->object_size, val, s->inuse - s->object_size);
}

static bool check_object(struct kmem_cache *s, struct slab *slab, void *object, u8 val)
{
	u8 *p = (u8 *)object;
	bool ok = true;
	if (s->flags & SLAB_RED_ZONE) {
		ok &= check_bytes_and_report(s, slab, p, "Left Redzone", p - s->red_left_pad, val, s->red_left_pad);
		ok &= check_bytes_and_report(s, slab, p, "Right Redzone", p + s->object_size, val,
					     s->inuse - s->object_size);
	}
	if ((s->flags & SLAB_POISON) && val == SLUB_RED_INACTIVE) {
		ok &= check_bytes_and_report(s, slab, p, "Poison", p, POISON_FREE, s->object_size - 1);
		ok &= check_bytes_and_report(s, slab, p, "End Poison", p + s->object_size - 1, POISON_END, 1);
	}
	if (val == SLUB_RED_INACTIVE && !check_valid_pointer(s, slab, get_freepointer(s, p))) {
		slab_bug(s, "%s", "Freepointer corrupt");
		print_trailer(s, slab, (char *)p);
		set_freepointer(s, p, nullptr);
		return false;
	}
	return ok;
}

static bool check_slab(struct kmem_cache *s, struct slab *slab)
{
	if (slab->magic != SLAB_MAGIC) {
		slab_bug(s, "%s", "Not a valid slab page");
		return false;
	}
	if (slab->inuse > slab->objects) {
		slab_bug(s, "inuse %u > max %u", slab->inuse, slab->objects);
		return false;
	}
	return true;
}

static bool on_freelist(struct kmem_cache *s, struct slab *slab, void *search)
{
	void *fp = slab->freelist;
	for (unsigned int n = 0; fp && n <= slab->objects; n++) {
		if (fp == search)
			return true;
		fp = get_freepointer(s, fp);
	}
	return false;
}

static bool alloc_debug_processing(struct kmem_cache *s, struct slab *slab, void *object, unsigned long addr)
{
	if (s->flags & SLAB_CONSISTENCY_CHECKS) {
		if (!check_slab(s, slab) || !check_valid_pointer(s, slab, object)) {
			slab_fix(s, "Marking all objects used");
			slab->inuse = slab->objects;
			slab->freelist = nullptr;
			return false;
		}
	}
	check_object(s, slab, object, SLUB_RED_INACTIVE);
	set_track(s, object, 1, addr);
	init_object(s, object, SLUB_RED_ACTIVE);
	return true;
}

static bool free_debug_processing(struct kmem_cache *s, struct slab *slab, void *object, unsigned long addr)
{
	if (s->flags & SLAB_CONSISTENCY_CHECKS) {
		if (!check_slab(s, slab))
			goto fail;
		if (!check_valid_pointer(s, slab, object)) {
			slab_bug(s, "Invalid object pointer 0x%p", object);
			goto fail;
		}
		if (on_freelist(s, slab, object)) {
			slab_bug(s, "%s", "Object already free");
			print_trailer(s, slab, (char *)object);
			goto fail;
		}
	}
	check_object(s, slab, object, SLUB_RED_ACTIVE);
	set_track(s, object, 0, addr);
	init_object(s, object, SLUB_RED_INACTIVE);
	return true;
fail:
	slab_fix(s, "Object at 0x%p not freed", object);
	return false;
}

/* "slub_debug[=flags[,cache,...][;...]]" */
static unsigned long parse_slub_debug_flags(const char *str, const char **rest)
{
	unsigned long flags = 0;
	if (*str == ',' || *str == ';' || !*str) {
		flags = SLAB_CONSISTENCY_CHECKS | SLAB_RED_ZONE | SLAB_POISON | SLAB_STORE_USER;
	} else {
		for (; *str && *str != ',' && *str != ';'; str++) {
			switch (tolower(*str)) {
			case '-':
				flags = 0;
				break;
			case 'f':
				flags |= SLAB_CONSISTENCY_CHECKS;
				break;
			case 'z':
				flags |= SLAB_RED_ZONE;
				break;
			case 'p':
				flags |= SLAB_POISON;
				break;
			case 'u':
				flags |= SLAB_STORE_USER;
				break;
			case 't':
				flags |= SLAB_TRACE;
				break;
			case 'o':
			case 'a':
				break;
			default:
				pr_err("slub_debug option '%c' unknown. skipped\n", *str);
			}
		}
	}
	*rest = str;
	return flags;
}

static int __init setup_slub_debug(char *str)
{
	const char *rest;
	if (!str || *str != '=' || !str[1]) {
		slub_debug = SLAB_CONSISTENCY_CHECKS | SLAB_RED_ZONE | SLAB_POISON | SLAB_STORE_USER;
		return 1;
	}
	str++;
	unsigned long flags = parse_slub_debug_flags(str, &rest);
	if (*rest == ',')
		slub_debug_string = str;
	else
		slub_debug = flags;
	return 1;
}
__setup("slub_debug", setup_slub_debug);

/* The debug flags of a cache: a block naming the cache wins. */
static unsigned long kmem_cache_flags(unsigned long flags, const char *name)
{
	if (flags & SLAB_NO_USER_FLAGS)
		return flags;
	if (slub_debug_string) {
		const char *rest;
		unsigned long block = parse_slub_debug_flags(slub_debug_string, &rest);
		while (*rest == ',') {
			const char *item = ++rest;
			while (*rest && *rest != ',' && *rest != ';')
				rest++;
			size_t len = rest - item;
			const char *star = (const char *)memchr(item, '*', len);
			if (star ? !strncmp(name, item, star - item)
				 : (strlen(name) == len && !strncmp(name, item, len)))
				return flags | block;
		}
	}
	return flags | slub_debug;
}

/* ---- slab pages ---- */

static struct kmem_cache_node *get_node(struct kmem_cache *s) { return s->node; }

static struct slab *allocate_slab(struct kmem_cache *s, gfp_t flags)
{
	struct page *page = alloc_pages((flags & ~__GFP_ZERO) | __GFP_COMP | __GFP_NOWARN, s->order);
	if (!page) {
		if (!(flags & __GFP_NOWARN))
			pr_warn("SLUB: Unable to allocate memory on node %d, gfp=%#x\n", -1, flags);
		return nullptr;
	}
	page->flags |= 1UL << PG_slab;
	auto *slab = (struct slab *)page_address(page);
	slab->slab_cache = s;
	slab->order = (unsigned char)s->order;
	slab->objects = (unsigned short)s->objects;
	slab->inuse = 0;
	slab->frozen = 0;
	slab->magic = SLAB_MAGIC;
	slab->start = (char *)slab + slab_header_size(s->align);
	INIT_LIST_HEAD(&slab->slab_list);
	if (s->flags & SLAB_POISON)
		memset(slab->start, POISON_INUSE, slab_size(slab) - slab_header_size(s->align));
	void *prev = nullptr;
	for (int i = (int)slab->objects - 1; i >= 0; i--) {
		void *obj = slot_object(s, slab, i);
		if (kmem_cache_debug(s))
			init_object(s, obj, SLUB_RED_INACTIVE);
		if (s->ctor)
			s->ctor(obj);
		set_freepointer(s, obj, prev);
		prev = obj;
	}
	slab->freelist = prev;
	struct kmem_cache_node *n = get_node(s);
	__atomic_add_fetch(&n->nr_slabs, 1, __ATOMIC_RELAXED);
	__atomic_add_fetch(&n->total_objects, slab->objects, __ATOMIC_RELAXED);
	return slab;
}

static void discard_slab(struct kmem_cache *s, struct slab *slab)
{
	struct kmem_cache_node *n = get_node(s);
	__atomic_sub_fetch(&n->nr_slabs, 1, __ATOMIC_RELAXED);
	__atomic_sub_fetch(&n->total_objects, slab->objects, __ATOMIC_RELAXED);
	struct page *page = virt_to_page(slab);
	slab->magic = 0;
	page->flags &= ~(1UL << PG_slab);
	__free_pages(page, slab->order);
}

static void add_partial(struct kmem_cache_node *n, struct slab *slab, bool tail)
{
	n->nr_partial++;
	if (tail)
		list_add_tail(&slab->slab_list, &n->partial);
	else
		list_add(&slab->slab_list, &n->partial);
}

static void remove_partial(struct kmem_cache_node *n, struct slab *slab)
{
	list_del_init(&slab->slab_list);
	n->nr_partial--;
}

/* Give the CPU's slab back to its node: its per-CPU free objects return
 * to the slab, and the slab goes on the partial list, nowhere (full) or
 * back to the page allocator (empty, enough partial slabs kept). */
static void deactivate_slab(struct kmem_cache *s, struct kmem_cache_cpu *c)
{
	struct slab *slab = c->slab;
	if (!slab)
		return;
	void *fp = c->freelist;
	c->slab = nullptr;
	c->freelist = nullptr;
	c->tid = next_tid(c->tid);
	struct kmem_cache_node *n = get_node(s);
	spin_lock(&n->list_lock);
	while (fp) {
		void *next = get_freepointer(s, fp);
		set_freepointer(s, fp, slab->freelist);
		slab->freelist = fp;
		slab->inuse--;
		fp = next;
	}
	slab->frozen = 0;
	bool discard = false;
	if (!slab->inuse && n->nr_partial >= s->min_partial)
		discard = true;
	else if (slab->freelist)
		add_partial(n, slab, true);
	spin_unlock(&n->list_lock);
	if (discard)
		discard_slab(s, slab);
}

/* Take a partial slab for this CPU: all its free objects become the
 * per-CPU list. */
static struct slab *get_partial(struct kmem_cache *s, void **freelist)
{
	struct kmem_cache_node *n = get_node(s);
	if (!n->nr_partial)
		return nullptr;
	spin_lock(&n->list_lock);
	struct slab *slab = list_first_entry_or_null(&n->partial, struct slab, slab_list);
	if (slab) {
		remove_partial(n, slab);
		*freelist = slab->freelist;
		slab->freelist = nullptr;
		slab->inuse = slab->objects;
		slab->frozen = 1;
	}
	spin_unlock(&n->list_lock);
	return slab;
}

/* Debug caches: one object at a time, under the node lock. */
static void *alloc_single_debug(struct kmem_cache *s, gfp_t gfpflags, unsigned long addr)
{
	struct kmem_cache_node *n = get_node(s);
	unsigned long flags;
	spin_lock_irqsave(&n->list_lock, flags);
	struct slab *slab = list_first_entry_or_null(&n->partial, struct slab, slab_list);
	if (!slab) {
		spin_unlock_irqrestore(&n->list_lock, flags);
		slab = allocate_slab(s, gfpflags);
		if (!slab)
			return nullptr;
		spin_lock_irqsave(&n->list_lock, flags);
		add_partial(n, slab, false);
	}
	void *object = slab->freelist;
	if (!alloc_debug_processing(s, slab, object, addr)) {
		remove_partial(n, slab);
		list_add(&slab->slab_list, &n->full);
		spin_unlock_irqrestore(&n->list_lock, flags);
		return nullptr;
	}
	slab->freelist = get_freepointer(s, object);
	slab->inuse++;
	if (!slab->freelist) {
		remove_partial(n, slab);
		list_add(&slab->slab_list, &n->full);
	}
	spin_unlock_irqrestore(&n->list_lock, flags);
	return object;
}

static void free_single_debug(struct kmem_cache *s, struct slab *slab, void *object, unsigned long addr)
{
	struct kmem_cache_node *n = get_node(s);
	unsigned long flags;
	spin_lock_irqsave(&n->list_lock, flags);
	if (!free_debug_processing(s, slab, object, addr)) {
		spin_unlock_irqrestore(&n->list_lock, flags);
		return;
	}
	bool was_full = !slab->freelist;
	set_freepointer(s, object, slab->freelist);
	slab->freelist = object;
	slab->inuse--;
	if (was_full) {
		list_del(&slab->slab_list);
		add_partial(n, slab, true);
	}
	if (!slab->inuse && n->nr_partial > s->min_partial) {
		remove_partial(n, slab);
		spin_unlock_irqrestore(&n->list_lock, flags);
		discard_slab(s, slab);
		return;
	}
	spin_unlock_irqrestore(&n->list_lock, flags);
}

/* ---- the per-CPU compare-exchange ---- */

static bool slub_cx16 __ro_after_init;

/* Replace this CPU's (freelist, tid) pair if it still holds the old pair.
 * A %gs-relative instruction: an interrupt or a migration falls before or
 * after it, and a task that moved meets another CPU's tid. */
static __always_inline bool cpu_freelist_cmpxchg(struct kmem_cache *s, void *old_free, unsigned long old_tid,
						 void *new_free, unsigned long new_tid)
{
	bool ok;
	if (likely(slub_cx16)) {
		asm volatile("cmpxchg16b %%gs:%1"
			     : "=@ccz"(ok), "+m"(*s->cpu_slab), "+a"(old_free), "+d"(old_tid)
			     : "b"(new_free), "c"(new_tid)
			     : "memory");
	} else {
		asm volatile("call this_cpu_cmpxchg16b_emu"
			     : "+a"(old_free), "+d"(old_tid), "+m"(*s->cpu_slab)
			     : "S"(s->cpu_slab), "b"(new_free), "c"(new_tid)
			     : "memory", "cc");
		ok = (unsigned long)old_free & 0xff;
	}
	return ok;
}

/* The slow path: the per-CPU list is empty. Interrupts are off; every
 * change of the CPU's slab or list advances its tid so that a fast path
 * interrupted in between starts again. */
static void *___slab_alloc(struct kmem_cache *s, gfp_t gfpflags, struct kmem_cache_cpu *c)
{
	void *freelist = c->freelist;
	struct slab *slab = c->slab;
	if (freelist)
		goto load;	/* refilled by an interrupt meanwhile */
	if (slab) {
		/* Objects freed to the cpu slab by the locked path. */
		struct kmem_cache_node *n = get_node(s);
		spin_lock(&n->list_lock);
		freelist = slab->freelist;
		if (freelist) {
			/* A frozen slab counts its per-CPU objects as in use. */
			slab->freelist = nullptr;
			slab->inuse = slab->objects;
		}
		spin_unlock(&n->list_lock);
		if (!freelist)
			deactivate_slab(s, c);
	}
	if (!freelist) {
		slab = get_partial(s, &freelist);
		if (!slab) {
			slab = allocate_slab(s, gfpflags);
			if (!slab)
				return nullptr;
			/* Another path may have installed a slab meanwhile. */
			c = this_cpu_ptr(s->cpu_slab);
			if (c->slab)
				deactivate_slab(s, c);
			freelist = slab->freelist;
			slab->freelist = nullptr;
			slab->inuse = slab->objects;
			slab->frozen = 1;
		} else if (c->slab) {
			deactivate_slab(s, c);
		}
		c->slab = slab;
	}
load:
	c->freelist = get_freepointer(s, freelist);
	c->tid = next_tid(c->tid);
	return freelist;
}

/* Everything the fast path leaves: an empty per-CPU list, or a debug cache
 * (those never get a cpu slab, so they always come here). */
static void *__slab_alloc(struct kmem_cache *s, gfp_t gfpflags, unsigned long addr)
{
	if (unlikely(kmem_cache_debug(s)))
		return alloc_single_debug(s, gfpflags, addr);
	unsigned long flags;
	local_irq_save(flags);
	void *object = ___slab_alloc(s, gfpflags, this_cpu_ptr(s->cpu_slab));
	local_irq_restore(flags);
	return object;
}

/* Objects start zeroed unless a constructor gives them their state. */
static noinline void slab_init_object_bytes(struct kmem_cache *s, void *object)
{
	if (object && !s->ctor)
		memset(object, 0, s->object_size);
}

static __always_inline void slab_init_object(struct kmem_cache *s, void *object)
{
	unsigned long n = s->init_words;
	if (likely(n))
		asm volatile("rep stosq" : "+D"(object), "+c"(n) : "a"(0UL) : "memory");
	else
		slab_init_object_bytes(s, object);
}

static noinline void *__slab_alloc_init(struct kmem_cache *s, gfp_t gfpflags, unsigned long addr)
{
	void *object = __slab_alloc(s, gfpflags, addr);
	if (object)
		slab_init_object(s, object);
	return object;
}

static __always_inline void *slab_alloc(struct kmem_cache *s, gfp_t gfpflags, size_t orig_size, unsigned long addr)
{
	void *object;
	struct kmem_cache_cpu *c;
	unsigned long tid;
redo:
	c = raw_cpu_ptr(s->cpu_slab);
	tid = READ_ONCE(c->tid);
	barrier();	/* the tid first: what follows belongs to it or fails */
	object = READ_ONCE(c->freelist);
	if (unlikely(!object))
		return __slab_alloc_init(s, gfpflags, addr);
	if (unlikely(!cpu_freelist_cmpxchg(s, object, tid, get_freepointer(s, object), next_tid(tid))))
		goto redo;
	slab_init_object(s, object);
	return object;
}

/* A free to a slab that is not this CPU's slab: a chain of cnt objects of
 * one slab, linked from head to tail. */
static noinline void __slab_free(struct kmem_cache *s, struct slab *slab, void *head, void *tail, unsigned int cnt,
				 unsigned long addr)
{
	unsigned long flags;
	local_irq_save(flags);
	struct kmem_cache_cpu *c = this_cpu_ptr(s->cpu_slab);
	if (slab == c->slab) {
		/* Became this CPU's slab since the fast path looked. */
		set_freepointer(s, tail, c->freelist);
		c->freelist = head;
		c->tid = next_tid(c->tid);
		local_irq_restore(flags);
		return;
	}
	struct kmem_cache_node *n = get_node(s);
	spin_lock(&n->list_lock);
	bool was_full = !slab->freelist;
	set_freepointer(s, tail, slab->freelist);
	slab->freelist = head;
	slab->inuse -= cnt;
	if (slab->frozen) {
		spin_unlock(&n->list_lock);
		local_irq_restore(flags);
		return;
	}
	if (!slab->inuse && n->nr_partial >= s->min_partial) {
		if (!was_full)
			remove_partial(n, slab);
		spin_unlock(&n->list_lock);
		local_irq_restore(flags);
		discard_slab(s, slab);
		return;
	}
	if (was_full)
		add_partial(n, slab, true);
	spin_unlock(&n->list_lock);
	local_irq_restore(flags);
}

/* Debug caches have no cpu slab: every free of theirs is checked alone. */
static noinline void slab_free_debug(struct kmem_cache *s, struct slab *slab, void *head, unsigned int cnt,
				     unsigned long addr)
{
	while (cnt--) {
		void *next = get_freepointer(s, head);
		free_single_debug(s, slab, head, addr);
		head = next;
	}
}

static __always_inline void slab_free(struct kmem_cache *s, struct slab *slab, void *head, void *tail,
				      unsigned int cnt, unsigned long addr)
{
	struct kmem_cache_cpu *c;
	unsigned long tid;
	void *freelist;
redo:
	c = raw_cpu_ptr(s->cpu_slab);
	tid = READ_ONCE(c->tid);
	barrier();
	if (unlikely(slab != READ_ONCE(c->slab))) {
		if (unlikely(kmem_cache_debug(s)))
			slab_free_debug(s, slab, head, cnt, addr);
		else
			__slab_free(s, slab, head, tail, cnt, addr);
		return;
	}
	freelist = READ_ONCE(c->freelist);
	if (unlikely(freelist == head))
		panic("%s: double free of %p in cache %s\n", "slab_free", head, s->name);
	set_freepointer(s, tail, freelist);
	if (unlikely(!cpu_freelist_cmpxchg(s, freelist, tid, head, next_tid(tid))))
		goto redo;
}

extern "C" void *kmem_cache_alloc(struct kmem_cache *s, gfp_t flags)
{
	return slab_alloc(s, flags, s->object_size, _RET_IP_);
}

extern "C" void *kmem_cache_zalloc(struct kmem_cache *s, gfp_t flags)
{
	void *p = kmem_cache_alloc(s, flags);
	if (p && s->ctor)
		memset(p, 0, s->object_size);
	return p;
}

extern "C" void *kmem_cache_alloc_node(struct kmem_cache *s, gfp_t flags, int node)
{
	return slab_alloc(s, flags, s->object_size, _RET_IP_);
}

/* The slab of an object, or NULL when its page is no slab page. Inline
 * for kfree's sake. */
static noinline struct slab *image_object_slab(const void *x)
{
	struct page *page = compound_head(virt_to_page(x));
	return page->flags & (1UL << PG_slab) ? (struct slab *)page_address(page) : nullptr;
}

static __always_inline struct slab *object_slab(const void *x)
{
	unsigned long addr = (unsigned long)x;
	if (unlikely(addr >= __START_KERNEL_map))
		return image_object_slab(x);
	struct page *page = vmemmap + ((addr - page_offset_base) >> PAGE_SHIFT);
	unsigned long head = READ_ONCE(page->compound_head);
	unsigned long slab = addr & PAGE_MASK;
	if (unlikely(head & 1)) {
		page = (struct page *)(head - 1);
		slab = page_offset_base + ((unsigned long)(page - vmemmap) << PAGE_SHIFT);
	}
	if (unlikely(!(page->flags & (1UL << PG_slab))))
		return nullptr;
	if (!slab)
		__builtin_unreachable();
	return (struct slab *)slab;
}

/* A kmalloc allocation above the size classes: its compound page. */
static noinline void free_large_kmalloc(const void *x)
{
	struct page *page = compound_head(virt_to_page(x));
	__free_pages(page, compound_order(page));
}

static struct kmem_cache *cache_from_obj(struct kmem_cache *s, void *x, struct slab **slabp)
{
	struct slab *slab = object_slab(x);
	if (!slab) {
		WARN_ONCE(1, "%s: Object is not a Slab page!\n", "virt_to_cache");
		return nullptr;
	}
	*slabp = slab;
	if (s && slab->slab_cache != s) {
		WARN_ONCE(1, "%s: Wrong slab cache. %s but object is from %s\n", "cache_from_obj", s->name,
			  slab->slab_cache->name);
	}
	return slab->slab_cache;
}

extern "C" void kmem_cache_free(struct kmem_cache *s, void *x)
{
	struct slab *slab;
	if (!x)
		return;
	s = cache_from_obj(s, x, &slab);
	if (!s)
		return;
	slab_free(s, slab, x, x, 1, _RET_IP_);
}

/* Objects from the per-CPU list with interrupts off; the slow path for
 * each one the list lacks. The tid advances once for the batch, and before
 * each slow-path call, since the fast takes did not advance it. */
extern "C" int kmem_cache_alloc_bulk(struct kmem_cache *s, gfp_t flags, size_t size, void **p)
{
	size_t i = 0;
	if (!kmem_cache_debug(s)) {
		unsigned long irqflags;
		local_irq_save(irqflags);
		struct kmem_cache_cpu *c = this_cpu_ptr(s->cpu_slab);
		for (; i < size; i++) {
			void *object = c->freelist;
			if (likely(object)) {
				c->freelist = get_freepointer(s, object);
			} else {
				c->tid = next_tid(c->tid);
				object = ___slab_alloc(s, flags, c);
				c = this_cpu_ptr(s->cpu_slab);
				if (!object)
					break;
			}
			p[i] = object;
		}
		c->tid = next_tid(c->tid);
		local_irq_restore(irqflags);
		if (!s->ctor)
			for (size_t j = 0; j < i; j++)
				slab_init_object(s, p[j]);
	} else {
		for (; i < size; i++)
			if (!(p[i] = slab_alloc(s, flags, s->object_size, _RET_IP_)))
				break;
	}
	if (i < size) {
		kmem_cache_free_bulk(s, i, p);
		return 0;
	}
	return (int)i;
}

/* Objects of one slab, chained through their free pointers, gathered by
 * scanning down from the end of the array; they end up in its top entries,
 * and what is left to free lies below the returned index. */
struct detached_freelist {
	struct slab *slab;
	struct kmem_cache *s;
	void *head, *tail;
	unsigned int cnt;
};

static size_t build_detached_freelist(struct kmem_cache *s, size_t size, void **p, struct detached_freelist *df)
{
	int lookahead = 3;
	void *object;

	df->slab = nullptr;
	object = p[--size];
	if (!s && !object_slab(object)) {
		/* A large kmalloc allocation among a cache-less batch. */
		free_large_kmalloc(object);
		return size;
	}
	df->s = cache_from_obj(s, object, &df->slab);
	if (!df->s) {
		df->slab = nullptr;
		return size;
	}
	set_freepointer(df->s, object, nullptr);
	df->head = df->tail = object;
	df->cnt = 1;
	size_t block = size;	/* the list's entries: p[block ..] */
	while (size) {
		object = p[--size];
		if (df->slab == object_slab(object)) {
			if (unlikely(object == df->head))
				panic("%s: double free of %p in cache %s\n", "kmem_cache_free_bulk", object,
				      df->s->name);
			set_freepointer(df->s, object, df->head);
			df->head = object;
			df->cnt++;
			if (size != --block) {
				p[size] = p[block];
				p[block] = object;
			}
			continue;
		}
		if (!--lookahead)
			break;
	}
	return block;
}

extern "C" void kmem_cache_free_bulk(struct kmem_cache *s, size_t size, void **p)
{
	while (size) {
		struct detached_freelist df;
		size = build_detached_freelist(s, size, p, &df);
		if (df.slab)
			slab_free(df.s, df.slab, df.head, df.tail, df.cnt, _RET_IP_);
	}
}

/* ---- cache creation ---- */

static unsigned int calculate_order(unsigned int size, unsigned int align)
{
	unsigned int min_objects = slub_min_objects;
	if (!min_objects)
		min_objects = 4 * (fls(nr_cpu_ids) + 1);
	unsigned int max_objects = order_objects(slub_max_order, size, align);
	min_objects = min(min_objects, max_objects);
	while (min_objects > 1) {
		for (unsigned int fraction = 16; fraction >= 4; fraction /= 2) {
			for (unsigned int order = max(slub_min_order, (unsigned int)get_order(size)); order <= slub_max_order;
			     order++) {
				unsigned int slab_size = PAGE_SIZE << order;
				if (order_objects(order, size, align) < min_objects)
					continue;
				unsigned int rem = (slab_size - slab_header_size(align)) % size;
				if (rem <= slab_size / fraction)
					return order;
			}
		}
		min_objects--;
	}
	for (unsigned int order = get_order(size); order <= 10; order++)
		if (order_objects(order, size, align) >= 1)
			return order;
	return 10;
}

static unsigned int calculate_alignment(unsigned long flags, unsigned int align, unsigned int size)
{
	if (flags & SLAB_HWCACHE_ALIGN) {
		unsigned int ralign = CACHE_LINE_SIZE;
		while (size <= ralign / 2)
			ralign /= 2;
		align = max(align, ralign);
	}
	return ALIGN(max(align, (unsigned int)sizeof(void *)), sizeof(void *));
}

static int calculate_sizes(struct kmem_cache *s)
{
	unsigned int size = ALIGN(s->object_size, sizeof(void *));
	/* A word of right red zone when the object fills its words. */
	if ((s->flags & SLAB_RED_ZONE) && size == s->object_size)
		size += sizeof(void *);
	s->inuse = size;
	if ((s->flags & (SLAB_TYPESAFE_BY_RCU | SLAB_POISON)) || s->ctor || (s->flags & SLAB_RED_ZONE)) {
		/* The free pointer may not overlay the object. */
		s->offset = size;
		size += sizeof(void *);
	} else {
		s->offset = ALIGN_DOWN(s->object_size / 2, (unsigned int)sizeof(void *));
	}
	if (s->flags & SLAB_STORE_USER)
		size += 2 * sizeof(struct track);
	s->red_left_pad = 0;
	if (s->flags & SLAB_RED_ZONE) {
		s->red_left_pad = ALIGN((unsigned int)sizeof(void *), s->align);
		size += s->red_left_pad;
	}
	size = ALIGN(size, s->align);
	s->size = size;
	s->order = calculate_order(size, s->align);
	s->objects = order_objects(s->order, size, s->align);
	return s->objects ? 0 : -EINVAL;
}

static void init_kmem_cache_node(struct kmem_cache_node *n)
{
	spin_lock_init(&n->list_lock);
	n->nr_partial = 0;
	INIT_LIST_HEAD(&n->partial);
	INIT_LIST_HEAD(&n->full);
	n->nr_slabs = 0;
	n->total_objects = 0;
}

static int do_kmem_cache_create(struct kmem_cache *s, const char *name, unsigned int size, unsigned int align,
				unsigned long flags, unsigned int useroffset, unsigned int usersize,
				void (*ctor)(void *))
{
	s->name = name;
	s->object_size = size;
	s->flags = kmem_cache_flags(flags, name);
	s->ctor = ctor;
	s->align = calculate_alignment(flags, align, size);
	s->useroffset = useroffset;
	s->usersize = usersize;
	s->refcount = 1;
	if (calculate_sizes(s))
		return -EINVAL;
	s->min_partial = clamp((unsigned long)ilog2(s->size) / 2, 5UL, 10UL);
	s->init_words = !ctor && !(size & 7) ? size / 8 : 0;
	s->random = get_random_u64();
	if (slab_state == DOWN) {
		s->node = &boot_node_of_node_cache;
	} else {
		s->node = (struct kmem_cache_node *)kmem_cache_alloc(kmem_cache_node, GFP_KERNEL);
		if (!s->node)
			return -ENOMEM;
	}
	init_kmem_cache_node(s->node);
	s->cpu_slab = alloc_percpu(struct kmem_cache_cpu);
	if (!s->cpu_slab) {
		if (slab_state != DOWN)
			kmem_cache_free(kmem_cache_node, s->node);
		return -ENOMEM;
	}
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		per_cpu_ptr(s->cpu_slab, cpu)->tid = cpu;
	list_add(&s->list, &slab_caches);
	return 0;
}

extern "C" struct kmem_cache *kmem_cache_create_usercopy(const char *name, unsigned int size, unsigned int align,
							 unsigned long flags, unsigned int useroffset,
							 unsigned int usersize, void (*ctor)(void *))
{
	int err = -EINVAL;
	struct kmem_cache *s = nullptr;
	char *cname = nullptr;
	mutex_lock(&slab_mutex);
	if (!name || !size || size > INT_MAX || useroffset > size || usersize > size - useroffset)
		goto out;
	err = -ENOMEM;
	cname = kstrdup(name, GFP_KERNEL);
	s = (struct kmem_cache *)kmem_cache_zalloc(kmem_cache, GFP_KERNEL);
	if (!cname || !s)
		goto out;
	err = do_kmem_cache_create(s, cname, size, align, flags, useroffset, usersize, ctor);
	if (!err)
		sysfs_slab_add(s);
out:
	mutex_unlock(&slab_mutex);
	if (err) {
		kfree(cname);
		if (s)
			kmem_cache_free(kmem_cache, s);
		if (flags & SLAB_PANIC)
			panic("%s: Failed to create slab '%s'. Error %d\n", "kmem_cache_create", name, err);
		pr_warn("%s(%s) failed with error %d\n", "kmem_cache_create", name, err);
		dump_stack();
		return nullptr;
	}
	return s;
}

extern "C" struct kmem_cache *kmem_cache_create(const char *name, unsigned int size, unsigned int align,
						unsigned long flags, void (*ctor)(void *))
{
	return kmem_cache_create_usercopy(name, size, align, flags, 0, 0, ctor);
}

static void flush_this_cpu_slab(void *info)
{
	auto *s = (struct kmem_cache *)info;
	unsigned long flags;
	local_irq_save(flags);
	deactivate_slab(s, this_cpu_ptr(s->cpu_slab));
	local_irq_restore(flags);
}

/* Each running CPU gives back its own slab (its fast paths are not atomic
 * against other CPUs); those not running cannot touch theirs. */
static void flush_cpu_slabs(struct kmem_cache *s)
{
	on_each_cpu(flush_this_cpu_slab, s, 1);
	unsigned long flags;
	local_irq_save(flags);
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		if (!cpu_online(cpu))
			deactivate_slab(s, per_cpu_ptr(s->cpu_slab, cpu));
	local_irq_restore(flags);
}

extern "C" int kmem_cache_shrink(struct kmem_cache *s)
{
	flush_cpu_slabs(s);
	struct kmem_cache_node *n = get_node(s);
	LIST_HEAD(discard);
	unsigned long flags;
	spin_lock_irqsave(&n->list_lock, flags);
	struct slab *slab, *t;
	list_for_each_entry_safe(slab, t, &n->partial, slab_list) {
		if (!slab->inuse) {
			remove_partial(n, slab);
			list_add(&slab->slab_list, &discard);
		}
	}
	spin_unlock_irqrestore(&n->list_lock, flags);
	list_for_each_entry_safe(slab, t, &discard, slab_list)
		discard_slab(s, slab);
	return 0;
}

static void kmem_cache_release(struct kmem_cache *s)
{
	free_percpu(s->cpu_slab);
	kmem_cache_free(kmem_cache_node, s->node);
	kfree(s->name);
	kmem_cache_free(kmem_cache, s);
}

extern "C" void kmem_cache_destroy(struct kmem_cache *s)
{
	if (!s || s->refcount < 0)
		return;
	mutex_lock(&slab_mutex);
	if (--s->refcount) {
		mutex_unlock(&slab_mutex);
		return;
	}
	kmem_cache_shrink(s);
	struct kmem_cache_node *n = get_node(s);
	if (n->nr_slabs) {
		pr_err("%s %s: Slab cache still has objects when called from %pS", __func__, s->name,
		       __builtin_return_address(0));
		WARN_ON(1);
		mutex_unlock(&slab_mutex);
		return;
	}
	list_del(&s->list);
	mutex_unlock(&slab_mutex);
	/* With a directory the last reference frees the cache. */
	if (s->kobj.state_initialized)
		kobject_put(&s->kobj);
	else
		kmem_cache_release(s);
}

extern "C" unsigned int kmem_cache_size(struct kmem_cache *s) { return s->object_size; }
extern "C" const char *kmem_cache_name(struct kmem_cache *s) { return s->name; }

/* Walk every slab of the cache and check every object. */
extern "C" int kmem_cache_validate(struct kmem_cache *s)
{
	flush_cpu_slabs(s);
	struct kmem_cache_node *n = get_node(s);
	int errors = 0;
	unsigned long flags;
	spin_lock_irqsave(&n->list_lock, flags);
	struct list_head *lists[] = { &n->partial, &n->full };
	for (struct list_head *head : lists) {
		struct slab *slab;
		list_for_each_entry(slab, head, slab_list) {
			if (!check_slab(s, slab)) {
				errors++;
				continue;
			}
			for (unsigned int i = 0; i < slab->objects; i++) {
				void *p = slot_object(s, slab, i);
				bool is_free = on_freelist(s, slab, p);
				if (kmem_cache_debug(s) &&
				    !check_object(s, slab, p, is_free ? SLUB_RED_INACTIVE : SLUB_RED_ACTIVE))
					errors++;
			}
		}
	}
	spin_unlock_irqrestore(&n->list_lock, flags);
	return errors;
}

/* ---- kmalloc ---- */

#undef kmalloc
struct kmem_cache *kmalloc_caches[NR_KMALLOC_TYPES][KMALLOC_SHIFT_HIGH + 1] __ro_after_init;

static const struct {
	const char *name;
	unsigned int size;
} kmalloc_info[] = {
	{ nullptr, 0 },	       { "kmalloc-96", 96 },   { "kmalloc-192", 192 }, { "kmalloc-8", 8 },
	{ "kmalloc-16", 16 },  { "kmalloc-32", 32 },   { "kmalloc-64", 64 },   { "kmalloc-128", 128 },
	{ "kmalloc-256", 256 }, { "kmalloc-512", 512 }, { "kmalloc-1k", 1024 }, { "kmalloc-2k", 2048 },
	{ "kmalloc-4k", 4096 }, { "kmalloc-8k", 8192 },
};

static const u8 size_index[24] = {
	3, 4, 5, 5, 6, 6, 6, 6, 1, 1, 1, 1, 7, 7, 7, 7, 2, 2, 2, 2, 2, 2, 2, 2,
};

static inline unsigned int kmalloc_index_of(size_t size)
{
	if (size <= 192)
		return size_index[(size - 1) / 8];
	return (unsigned int)(fls((unsigned int)(size - 1)));
}

static struct kmem_cache *kmalloc_slab(size_t size, gfp_t flags)
{
	if (!size)
		return (struct kmem_cache *)ZERO_SIZE_PTR;
	if (size > KMALLOC_MAX_CACHE_SIZE)
		return nullptr;
	return kmalloc_caches[KMALLOC_NORMAL][kmalloc_index_of(size)];
}

extern "C" size_t kmalloc_size_roundup(size_t size)
{
	if (size && size <= KMALLOC_MAX_CACHE_SIZE)
		return kmalloc_slab(size, GFP_KERNEL)->object_size;
	if (size > KMALLOC_MAX_CACHE_SIZE)
		return PAGE_SIZE << get_order(size);
	return 0;
}

extern "C" void *kmalloc_large(size_t size, gfp_t flags)
{
	struct page *page = alloc_pages(flags | __GFP_COMP, get_order(size));
	return page ? page_address(page) : nullptr;
}

static __always_inline void *__do_kmalloc(size_t size, gfp_t flags, unsigned long caller)
{
	if (unlikely(size > KMALLOC_MAX_CACHE_SIZE))
		return kmalloc_large(size, flags);
	struct kmem_cache *s = kmalloc_slab(size, flags);
	if (unlikely(ZERO_OR_NULL_PTR(s)))
		return s;
	return slab_alloc(s, flags, size, caller);
}

extern "C" void *kmalloc_trace(struct kmem_cache *s, gfp_t flags, size_t size)
{
	if (unlikely(!s))
		return nullptr;	/* before the size classes exist */
	return slab_alloc(s, flags, size, _RET_IP_);
}

extern "C" void *__kmalloc(size_t size, gfp_t flags) { return __do_kmalloc(size, flags, _RET_IP_); }
extern "C" void *kmalloc(size_t size, gfp_t flags) { return __do_kmalloc(size, flags, _RET_IP_); }
extern "C" void *kmalloc_node(size_t size, gfp_t flags, int node) { return __do_kmalloc(size, flags, _RET_IP_); }
extern "C" void *kzalloc(size_t size, gfp_t flags) { return __do_kmalloc(size, flags | __GFP_ZERO, _RET_IP_); }

extern "C" void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;
	if (__builtin_mul_overflow(n, size, &bytes))
		return nullptr;
	return kzalloc(bytes, flags);
}

extern "C" void kfree(const void *x)
{
	if (unlikely(ZERO_OR_NULL_PTR(x)))
		return;
	struct slab *slab = object_slab(x);
	if (unlikely(!slab)) {
		free_large_kmalloc(x);
		return;
	}
	slab_free(slab->slab_cache, slab, (void *)x, (void *)x, 1, _RET_IP_);
}

static size_t __ksize(const void *object)
{
	struct page *page = compound_head(virt_to_page(object));
	if (unlikely(!(page->flags & (1UL << PG_slab))))
		return page_size(page);
	return ((struct slab *)page_address(page))->slab_cache->object_size;
}

extern "C" size_t ksize(const void *object)
{
	if (unlikely(ZERO_OR_NULL_PTR(object)))
		return 0;
	return __ksize(object);
}

extern "C" void kfree_sensitive(const void *p)
{
	size_t ks = ksize(p);
	if (ks)
		memset((void *)p, 0, ks);
	kfree(p);
}

extern "C" void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	if (unlikely(!new_size)) {
		kfree(p);
		return ZERO_SIZE_PTR;
	}
	size_t ks = ZERO_OR_NULL_PTR(p) ? 0 : __ksize(p);
	if (ks >= new_size) {
		if ((flags & __GFP_ZERO) && ks > new_size)
			memset((char *)p + new_size, 0, ks - new_size);
		return (void *)p;
	}
	void *ret = kmalloc(new_size, flags);
	if (ret && ks) {
		memcpy(ret, p, ks);
		kfree(p);
	}
	return ret;
}

/* ---- hardened user copy: the object bounds of a slab object ---- */

extern "C" void usercopy_abort(const char *name, const char *detail, bool to_user, unsigned long offset,
			       unsigned long len);

extern "C" void __check_heap_object(const void *ptr, unsigned long n, const struct page *page, bool to_user)
{
	auto *slab = (struct slab *)page_address(page);
	struct kmem_cache *s = slab->slab_cache;
	const char *p = (const char *)ptr;
	if (p < (const char *)slab->start)
		usercopy_abort("SLUB object not in SLUB page?!", nullptr, to_user, 0, n);
	unsigned long offset = (unsigned long)(p - (const char *)slab->start) % s->size;
	if (s->flags & SLAB_RED_ZONE) {
		if (offset < s->red_left_pad)
			usercopy_abort("SLUB object in left red zone", s->name, to_user, offset, n);
		offset -= s->red_left_pad;
	}
	if (offset >= s->useroffset && offset - s->useroffset <= s->usersize &&
	    n <= s->useroffset - offset + s->usersize)
		return;
	usercopy_abort("SLUB object", s->name, to_user, offset, n);
}

/* ---- /proc/slabinfo ---- */

extern "C" void slabinfo_show_all(struct seq_buf *m)
{
	seq_buf_printf(m, "slabinfo - version: 2.1\n");
	seq_buf_printf(m, "# name            <active_objs> <num_objs> <objsize> <objperslab> <pagesperslab>");
	seq_buf_printf(m, " : tunables <limit> <batchcount> <sharedfactor>");
	seq_buf_printf(m, " : slabdata <active_slabs> <num_slabs> <sharedavail>\n");
	mutex_lock(&slab_mutex);
	struct kmem_cache *s;
	list_for_each_entry_reverse(s, &slab_caches, list) {
		struct kmem_cache_node *n = get_node(s);
		unsigned long nr_slabs = n->nr_slabs, nr_objs = n->total_objects, nr_free = 0;
		unsigned long flags;
		spin_lock_irqsave(&n->list_lock, flags);
		struct slab *slab;
		list_for_each_entry(slab, &n->partial, slab_list)
			nr_free += slab->objects - slab->inuse;
		spin_unlock_irqrestore(&n->list_lock, flags);
		seq_buf_printf(m, "%-17s %6lu %6lu %6u %4u %4d", s->name, nr_objs - nr_free, nr_objs, s->size,
			       s->objects, 1 << s->order);
		seq_buf_printf(m, " : tunables %4u %4u %4u", 0, 0, 0);
		seq_buf_printf(m, " : slabdata %6lu %6lu %6lu", nr_slabs, nr_slabs, 0UL);
		seq_buf_printf(m, "\n");
	}
	mutex_unlock(&slab_mutex);
}

/* ---- statistics and the sysfs directories ---- */

#define SO_ALL (1 << 0)
#define SO_PARTIAL (1 << 1)
#define SO_CPU (1 << 2)
#define SO_OBJECTS (1 << 3)
#define SO_TOTAL (1 << 4)

static unsigned long count_partial_free(struct kmem_cache_node *n)
{
	unsigned long flags, x = 0;
	struct slab *slab;
	spin_lock_irqsave(&n->list_lock, flags);
	list_for_each_entry(slab, &n->partial, slab_list)
		x += slab->objects - slab->inuse;
	spin_unlock_irqrestore(&n->list_lock, flags);
	return x;
}

/* Slabs or objects of a cache, by where they are; one node here. */
static ssize_t show_slab_objects(struct kmem_cache *s, char *buf, unsigned long flags)
{
	unsigned long total = 0;
	struct kmem_cache_node *n = get_node(s);

	if (flags & SO_CPU) {
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			struct slab *slab = READ_ONCE(per_cpu_ptr(s->cpu_slab, cpu)->slab);
			if (!slab)
				continue;
			total += (flags & SO_TOTAL) ? slab->objects : (flags & SO_OBJECTS) ? slab->inuse : 1;
		}
	}
	if (flags & SO_ALL) {
		if (flags & SO_TOTAL)
			total += n->total_objects;
		else if (flags & SO_OBJECTS)
			total += n->total_objects - count_partial_free(n);
		else
			total += n->nr_slabs;
	} else if (flags & SO_PARTIAL) {
		unsigned long irqflags;
		struct slab *slab;
		spin_lock_irqsave(&n->list_lock, irqflags);
		if (flags & (SO_TOTAL | SO_OBJECTS)) {
			list_for_each_entry(slab, &n->partial, slab_list)
				total += (flags & SO_TOTAL) ? slab->objects : slab->inuse;
		} else {
			total += n->nr_partial;
		}
		spin_unlock_irqrestore(&n->list_lock, irqflags);
	}
	int len = snprintf(buf, PAGE_SIZE, "%lu", total);
	if (total)
		len += snprintf(buf + len, PAGE_SIZE - len, " N%d=%lu", 0, total);
	return len + snprintf(buf + len, PAGE_SIZE - len, "\n");
}

struct slab_attribute {
	struct attribute attr;
	ssize_t (*show)(struct kmem_cache *s, char *buf);
	ssize_t (*store)(struct kmem_cache *s, const char *x, size_t count);
};

#define SLAB_ATTR_RO(_name) static struct slab_attribute _name##_attr = { { #_name, 0400 }, _name##_show, nullptr }
#define SLAB_ATTR(_name) \
	static struct slab_attribute _name##_attr = { { #_name, 0600 }, _name##_show, _name##_store }
#define SLAB_UINT_ATTR(_name, expr)                                        \
	static ssize_t _name##_show(struct kmem_cache *s, char *buf)       \
	{                                                                  \
		return snprintf(buf, PAGE_SIZE, "%u\n", (unsigned int)(expr)); \
	}                                                                  \
	SLAB_ATTR_RO(_name)
#define SLAB_FLAG_ATTR(_name, flag)                                        \
	static ssize_t _name##_show(struct kmem_cache *s, char *buf)       \
	{                                                                  \
		return snprintf(buf, PAGE_SIZE, "%d\n", !!(s->flags & (flag))); \
	}                                                                  \
	SLAB_ATTR_RO(_name)
#define SLAB_OBJECTS_ATTR(_name, so)                                       \
	static ssize_t _name##_show(struct kmem_cache *s, char *buf)       \
	{                                                                  \
		return show_slab_objects(s, buf, so);                      \
	}                                                                  \
	SLAB_ATTR_RO(_name)

SLAB_UINT_ATTR(slab_size, s->size);
SLAB_UINT_ATTR(object_size, s->object_size);
SLAB_UINT_ATTR(objs_per_slab, s->objects);
SLAB_UINT_ATTR(order, s->order);
SLAB_UINT_ATTR(align, s->align);
SLAB_UINT_ATTR(usersize, s->usersize);
SLAB_FLAG_ATTR(hwcache_align, SLAB_HWCACHE_ALIGN);
SLAB_FLAG_ATTR(reclaim_account, SLAB_RECLAIM_ACCOUNT);
SLAB_FLAG_ATTR(destroy_by_rcu, SLAB_TYPESAFE_BY_RCU);
SLAB_FLAG_ATTR(sanity_checks, SLAB_CONSISTENCY_CHECKS);
SLAB_FLAG_ATTR(trace, SLAB_TRACE);
SLAB_FLAG_ATTR(red_zone, SLAB_RED_ZONE);
SLAB_FLAG_ATTR(poison, SLAB_POISON);
SLAB_FLAG_ATTR(store_user, SLAB_STORE_USER);
SLAB_FLAG_ATTR(cache_dma, SLAB_CACHE_DMA);
SLAB_OBJECTS_ATTR(slabs, SO_ALL);
SLAB_OBJECTS_ATTR(total_objects, SO_ALL | SO_TOTAL);
SLAB_OBJECTS_ATTR(cpu_slabs, SO_CPU);
SLAB_OBJECTS_ATTR(partial, SO_PARTIAL);
SLAB_OBJECTS_ATTR(objects, SO_ALL | SO_OBJECTS);
SLAB_OBJECTS_ATTR(objects_partial, SO_PARTIAL | SO_OBJECTS);

static ssize_t min_partial_show(struct kmem_cache *s, char *buf)
{
	return snprintf(buf, PAGE_SIZE, "%lu\n", s->min_partial);
}

static ssize_t min_partial_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned long long min;
	int err = kstrtoull(buf, 10, &min);
	if (err)
		return err;
	s->min_partial = (unsigned long)min;
	return length;
}
SLAB_ATTR(min_partial);

static ssize_t cpu_partial_show(struct kmem_cache *s, char *buf)
{
	return snprintf(buf, PAGE_SIZE, "%u\n", s->cpu_partial);
}

static ssize_t cpu_partial_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned int objects;
	int err = kstrtouint(buf, 10, &objects);
	if (err)
		return err;
	if (objects && kmem_cache_debug(s))
		return -EINVAL;
	s->cpu_partial = objects;
	flush_cpu_slabs(s);
	return length;
}
SLAB_ATTR(cpu_partial);

static ssize_t ctor_show(struct kmem_cache *s, char *buf)
{
	if (!s->ctor)
		return 0;
	return snprintf(buf, PAGE_SIZE, "%pS\n", (void *)s->ctor);
}
SLAB_ATTR_RO(ctor);

static ssize_t aliases_show(struct kmem_cache *s, char *buf)
{
	return snprintf(buf, PAGE_SIZE, "%d\n", s->refcount < 0 ? 0 : s->refcount - 1);
}
SLAB_ATTR_RO(aliases);

/* No per-CPU partial chains here: nothing on them. */
static ssize_t slabs_cpu_partial_show(struct kmem_cache *s, char *buf)
{
	return snprintf(buf, PAGE_SIZE, "%d(%d)\n", 0, 0);
}
SLAB_ATTR_RO(slabs_cpu_partial);

static ssize_t shrink_show(struct kmem_cache *s, char *buf)
{
	return 0;
}

static ssize_t shrink_store(struct kmem_cache *s, const char *buf, size_t length)
{
	if (buf[0] != '1')
		return -EINVAL;
	kmem_cache_shrink(s);
	return length;
}
SLAB_ATTR(shrink);

static ssize_t validate_show(struct kmem_cache *s, char *buf)
{
	return 0;
}

static ssize_t validate_store(struct kmem_cache *s, const char *buf, size_t length)
{
	if (buf[0] != '1' || !kmem_cache_debug(s))
		return -EINVAL;
	int ret = kmem_cache_validate(s);
	return ret < 0 ? ret : (ssize_t)length;
}
SLAB_ATTR(validate);

static ssize_t remote_node_defrag_ratio_show(struct kmem_cache *s, char *buf)
{
	return snprintf(buf, PAGE_SIZE, "%u\n", s->remote_node_defrag_ratio / 10);
}

static ssize_t remote_node_defrag_ratio_store(struct kmem_cache *s, const char *buf, size_t length)
{
	unsigned int ratio;
	int err = kstrtouint(buf, 10, &ratio);
	if (err)
		return err;
	if (ratio > 100)
		return -ERANGE;
	s->remote_node_defrag_ratio = ratio * 10;
	return length;
}
SLAB_ATTR(remote_node_defrag_ratio);

static struct attribute *slab_attrs[] = {
	&slab_size_attr.attr, &object_size_attr.attr, &objs_per_slab_attr.attr, &order_attr.attr,
	&min_partial_attr.attr, &cpu_partial_attr.attr, &objects_attr.attr, &objects_partial_attr.attr,
	&partial_attr.attr, &cpu_slabs_attr.attr, &ctor_attr.attr, &aliases_attr.attr, &align_attr.attr,
	&hwcache_align_attr.attr, &reclaim_account_attr.attr, &destroy_by_rcu_attr.attr, &shrink_attr.attr,
	&slabs_cpu_partial_attr.attr, &total_objects_attr.attr, &slabs_attr.attr, &sanity_checks_attr.attr,
	&trace_attr.attr, &red_zone_attr.attr, &poison_attr.attr, &store_user_attr.attr, &validate_attr.attr,
	&cache_dma_attr.attr, &remote_node_defrag_ratio_attr.attr, &usersize_attr.attr, nullptr,
};

static const struct attribute_group slab_attr_group = { nullptr, slab_attrs };
static const struct attribute_group *slab_attr_groups[] = { &slab_attr_group, nullptr };

static ssize_t slab_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct slab_attribute *a = container_of(attr, struct slab_attribute, attr);
	if (!a->show)
		return -EIO;
	return a->show(container_of(kobj, struct kmem_cache, kobj), buf);
}

static ssize_t slab_attr_store(struct kobject *kobj, struct attribute *attr, const char *buf, size_t len)
{
	struct slab_attribute *a = container_of(attr, struct slab_attribute, attr);
	if (!a->store)
		return -EIO;
	return a->store(container_of(kobj, struct kmem_cache, kobj), buf, len);
}

static void kmem_cache_kobj_release(struct kobject *k)
{
	kmem_cache_release(container_of(k, struct kmem_cache, kobj));
}

static const struct sysfs_ops slab_sysfs_ops = { slab_attr_show, slab_attr_store };
static const struct kobj_type slab_ktype = { kmem_cache_kobj_release, &slab_sysfs_ops, slab_attr_groups };

static struct kset *slab_kset;

/*
 * Every cache gets a directory of its own name: caches are never merged
 * here, so none needs a unique name with links to it. Before the set
 * exists only the object is prepared. A directory that cannot be made is
 * reported; the cache works without it.
 */
static int sysfs_slab_add(struct kmem_cache *s)
{
	if (!s->kobj.state_initialized)
		kobject_init(&s->kobj, &slab_ktype);
	if (!slab_kset)
		return 0;
	s->kobj.kset = slab_kset;
	int err = kobject_add(&s->kobj, nullptr, "%s", s->name);
	if (err)
		pr_err("SLUB: Unable to add slab %s to sysfs\n", s->name);
	return err;
}

extern "C" struct kobject *kmem_cache_kobj(struct kmem_cache *s)
{
	return &s->kobj;
}

/* The set "slab" and a directory for every cache made so far. */
static int __init slab_sysfs_init(void)
{
	mutex_lock(&slab_mutex);
	slab_kset = kset_create_and_add("slab", nullptr, nullptr);
	if (!slab_kset) {
		mutex_unlock(&slab_mutex);
		pr_err("Cannot register slab subsystem.\n");
		return -ENOSYS;
	}
	struct kmem_cache *s;
	list_for_each_entry(s, &slab_caches, list) {
		if (s->kobj.state_in_sysfs)
			continue;
		if (!s->kobj.state_initialized)
			kobject_init(&s->kobj, &slab_ktype);
		s->kobj.kset = slab_kset;
		if (kobject_add(&s->kobj, nullptr, "%s", s->name))
			pr_err("SLUB: Unable to add boot slab %s to sysfs\n", s->name);
	}
	mutex_unlock(&slab_mutex);
	return 0;
}
device_initcall(slab_sysfs_init);

/* Memory held by caches that reclaim cannot shrink, for the out-of-memory
 * report; it may not wait for the cache list. */
extern "C" void dump_unreclaimable_slab(void)
{
	if (!mutex_trylock(&slab_mutex)) {
		pr_warn("excessive unreclaimable slab but cannot dump stats\n");
		return;
	}
	pr_info("Unreclaimable slab info:\n");
	pr_info("Name                      Used          Total\n");
	struct kmem_cache *s;
	list_for_each_entry(s, &slab_caches, list) {
		if (s->flags & SLAB_RECLAIM_ACCOUNT)
			continue;
		struct kmem_cache_node *n = get_node(s);
		unsigned long total = n->total_objects, active = total - count_partial_free(n);
		if (total)
			pr_info("%-17s %10luKB %10luKB\n", s->name, active * s->size / 1024, total * s->size / 1024);
	}
	mutex_unlock(&slab_mutex);
}

/* ---- start-up ---- */

static int __init setup_slub_min_order(char *str)
{
	return kstrtouint(str, 0, &slub_min_order) ? -EINVAL : 1;
}
__setup("slub_min_order=", setup_slub_min_order);

static int __init setup_slub_max_order(char *str)
{
	if (kstrtouint(str, 0, &slub_max_order))
		return -EINVAL;
	slub_max_order = min(slub_max_order, 10u);
	return 1;
}
__setup("slub_max_order=", setup_slub_max_order);

static int __init setup_slub_min_objects(char *str)
{
	return kstrtouint(str, 0, &slub_min_objects) ? -EINVAL : 1;
}
__setup("slub_min_objects=", setup_slub_min_objects);

/* A boot cache lives in static memory and moves to a slab object once the
 * cache of caches works. */
static struct kmem_cache *__init bootstrap(struct kmem_cache *static_cache)
{
	auto *s = (struct kmem_cache *)kmem_cache_zalloc(kmem_cache, GFP_NOWAIT);
	memcpy(s, static_cache, sizeof(*s));
	list_del(&static_cache->list);
	list_add(&s->list, &slab_caches);
	struct kmem_cache_node *n = get_node(s);
	struct slab *slab;
	unsigned long flags;
	local_irq_save(flags);
	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct kmem_cache_cpu *c = per_cpu_ptr(s->cpu_slab, cpu);
		if (c->slab)
			c->slab->slab_cache = s;
	}
	list_for_each_entry(slab, &n->partial, slab_list)
		slab->slab_cache = s;
	list_for_each_entry(slab, &n->full, slab_list)
		slab->slab_cache = s;
	local_irq_restore(flags);
	return s;
}

static void __init create_boot_cache(struct kmem_cache *s, const char *name, unsigned int size,
				     unsigned long flags)
{
	/* kmalloc objects of a power-of-two size are aligned to it. */
	unsigned int align = (flags & SLAB_KMALLOC) && is_power_of_2(size) ? min(size, (unsigned int)PAGE_SIZE) : 0;
	if (do_kmem_cache_create(s, name, size, align, flags | SLAB_NO_MERGE, 0, size, nullptr))
		panic("Creation of kmalloc slab %s size=%u failed. Reason %d\n", name, size, -EINVAL);
	s->refcount = -1;
}

extern "C" void __init kmem_cache_init(void)
{
	slub_cx16 = boot_cpu_has(X86_FEATURE_CX16);
	kmem_cache_node = &boot_kmem_cache_node;
	kmem_cache = &boot_kmem_cache;
	create_boot_cache(kmem_cache_node, "kmem_cache_node", sizeof(struct kmem_cache_node), SLAB_HWCACHE_ALIGN);
	slab_state = PARTIAL;
	create_boot_cache(kmem_cache, "kmem_cache", sizeof(struct kmem_cache), SLAB_HWCACHE_ALIGN);
	kmem_cache = bootstrap(&boot_kmem_cache);
	kmem_cache_node = bootstrap(&boot_kmem_cache_node);
	/* The node cache's node moves into a slab object as well. */
	auto *n = (struct kmem_cache_node *)kmem_cache_alloc(kmem_cache_node, GFP_NOWAIT);
	unsigned long flags;
	local_irq_save(flags);
	memcpy(n, kmem_cache_node->node, sizeof(*n));
	list_replace_init(&kmem_cache_node->node->partial, &n->partial);
	list_replace_init(&kmem_cache_node->node->full, &n->full);
	kmem_cache_node->node = n;
	local_irq_restore(flags);
	slab_state = PARTIAL_NODE;

	for (unsigned int i = 1; i < ARRAY_SIZE(kmalloc_info); i++) {
		auto *s = (struct kmem_cache *)kmem_cache_zalloc(kmem_cache, GFP_NOWAIT);
		if (!s)
			panic("Out of memory when creating slab %s\n", kmalloc_info[i].name);
		create_boot_cache(s, kmalloc_info[i].name, kmalloc_info[i].size, SLAB_KMALLOC);
		kmalloc_caches[KMALLOC_NORMAL][i] = s;
	}
	slab_state = UP;
	pr_info("SLUB: HWalign=%d, Order=%u-%u, MinObjects=%u, CPUs=%u, Nodes=%u\n", CACHE_LINE_SIZE, slub_min_order,
		slub_max_order, slub_min_objects, nr_cpu_ids, 1U);
}

extern "C" void __init kmem_cache_init_late(void)
{
	slab_state = FULL;
}
