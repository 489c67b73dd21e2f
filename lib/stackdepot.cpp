// SPDX-License-Identifier: GPL-2.0
/*
 * Stack depot. Stacks are deduplicated through a hash table and appended
 * to 16 KiB slabs; a handle encodes the slab and the offset of its record,
 * so fetching needs no search.
 *
 * Lookups are lock-free: a record is complete before a release store
 * publishes it at the head of its bucket. Insertion and slab bookkeeping
 * run under depot_lock with interrupts off; the only allocation (the next
 * slab) happens before the lock is taken, and only when the caller allows.
 */
#include <tarvo/stackdepot.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/init.h>
#include <tarvo/jhash.h>
#include <tarvo/kernel.h>
#include <tarvo/kstrtox.h>
#include <tarvo/mm_types.h>
#include <tarvo/mutex.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

#define DEPOT_STACK_BITS (sizeof(depot_stack_handle_t) * 8)

#define STACK_ALLOC_NULL_PROTECTION_BITS 1
#define STACK_ALLOC_ORDER 2 /* 'Slab' size order for stack depot, 4 pages */
#define STACK_ALLOC_SIZE (1LL << (PAGE_SHIFT + STACK_ALLOC_ORDER))
#define STACK_ALLOC_ALIGN 4
#define STACK_ALLOC_OFFSET_BITS (STACK_ALLOC_ORDER + PAGE_SHIFT - STACK_ALLOC_ALIGN)
#define STACK_ALLOC_INDEX_BITS \
	(DEPOT_STACK_BITS - STACK_ALLOC_NULL_PROTECTION_BITS - STACK_ALLOC_OFFSET_BITS - STACK_DEPOT_EXTRA_BITS)
#define STACK_ALLOC_SLABS_CAP 8192
#define STACK_ALLOC_MAX_SLABS \
	(((1LL << (STACK_ALLOC_INDEX_BITS)) < STACK_ALLOC_SLABS_CAP) ? (1LL << (STACK_ALLOC_INDEX_BITS)) \
								       : STACK_ALLOC_SLABS_CAP)

#define STACK_HASH_SEED 0x9747b28c
#define STACK_HASH_SCALE 14 /* one bucket per 16 KiB of memory */
#define STACK_HASH_ORDER_MIN 12
#define STACK_HASH_ORDER_MAX 20

union handle_parts {
	depot_stack_handle_t handle;
	struct {
		u32 slabindex : STACK_ALLOC_INDEX_BITS;
		u32 offset : STACK_ALLOC_OFFSET_BITS;
		u32 valid : STACK_ALLOC_NULL_PROTECTION_BITS;
		u32 extra : STACK_DEPOT_EXTRA_BITS;
	};
};
static_assert(STACK_ALLOC_INDEX_BITS == 16 && STACK_ALLOC_OFFSET_BITS == 10);

struct stack_record {
	struct stack_record *next;	/* next record in the same bucket */
	u32 hash;
	u32 size;			/* number of entries */
	union handle_parts handle;
	unsigned long entries[];
};

/* Records larger than a slab can never be stored. */
#define STACK_MAX_ENTRIES ((STACK_ALLOC_SIZE - sizeof(struct stack_record)) / sizeof(unsigned long))

static bool stack_depot_disable;
static bool __stack_depot_want_early_init;
static bool __stack_depot_early_init_passed;

static struct stack_record **stack_table;
static unsigned int stack_hash_mask;

static void *stack_slabs[STACK_ALLOC_MAX_SLABS];
static int depot_index;
static size_t depot_offset;
static int next_slab_inited;
static DEFINE_RAW_SPINLOCK(depot_lock);

/* Services of the log subsystem and the boot allocators, where linked in. */
extern "C" __weak unsigned int filter_irq_stacks(unsigned long *entries, unsigned int nr_entries);
extern "C" __weak void stack_trace_print(const unsigned long *trace, unsigned int nr_entries, int spaces);
extern "C" __weak int stack_trace_snprint(char *buf, size_t size, const unsigned long *entries,
					  unsigned int nr_entries, int spaces);
extern "C" __weak unsigned long nr_free_buffer_pages(void);
extern "C" __weak phys_addr_t memblock_phys_mem_size(void);
extern "C" __weak void *memblock_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
					       phys_addr_t max_addr, int nid);

static int __init __maybe_unused is_stack_depot_disabled(char *str)
{
	int ret = kstrtobool(str, &stack_depot_disable);

	if (!ret && stack_depot_disable) {
		pr_info("Stack Depot is disabled\n");
		stack_table = nullptr;
	}
	return 0;
}
early_param("stack_depot_disable", is_stack_depot_disabled);

static unsigned long depot_roundup_pow_of_two(unsigned long n)
{
	return n <= 1 ? 1 : 1UL << (BITS_PER_LONG - __builtin_clzl(n - 1));
}

static unsigned long depot_clamp_entries(unsigned long entries)
{
	if (entries < 1UL << STACK_HASH_ORDER_MIN)
		entries = 1UL << STACK_HASH_ORDER_MIN;
	if (entries > 1UL << STACK_HASH_ORDER_MAX)
		entries = 1UL << STACK_HASH_ORDER_MAX;
	return entries;
}

extern "C" void stack_depot_want_early_init(void)
{
	/* Asking after early set-up has passed is too late. */
	WARN_ON(__stack_depot_early_init_passed);
	__stack_depot_want_early_init = true;
}

extern "C" int stack_depot_early_init(void)
{
	unsigned long entries;

	if (WARN_ON(__stack_depot_early_init_passed))
		return 0;
	__stack_depot_early_init_passed = true;

	if (!__stack_depot_want_early_init || stack_depot_disable)
		return 0;

	/* One bucket per 16 KiB of memory. */
	entries = memblock_phys_mem_size ? (unsigned long)(memblock_phys_mem_size() >> STACK_HASH_SCALE) : 0;
	entries = depot_clamp_entries(depot_roundup_pow_of_two(entries));
	pr_info("Stack Depot allocating hash table of %lu entries with %s\n", entries,
		memblock_alloc_try_nid ? "memblock" : "kvcalloc");
	if (memblock_alloc_try_nid)
		stack_table = (struct stack_record **)memblock_alloc_try_nid(entries * sizeof(*stack_table),
									      sizeof(void *), 0, ~(phys_addr_t)0, -1);
	else
		stack_table = (struct stack_record **)kcalloc(entries, sizeof(*stack_table), GFP_KERNEL);
	if (!stack_table) {
		pr_err("Stack Depot hash table allocation failed, disabling\n");
		stack_depot_disable = true;
		return -ENOMEM;
	}
	stack_hash_mask = entries - 1;
	return 0;
}

extern "C" int stack_depot_init(void)
{
	static DEFINE_MUTEX(stack_depot_init_mutex);
	int ret = 0;

	mutex_lock(&stack_depot_init_mutex);
	if (!stack_depot_disable && !stack_table) {
		unsigned long entries = nr_free_buffer_pages ? nr_free_buffer_pages() : 0;

		/* One bucket per 16 KiB of buffer memory. */
		entries = depot_roundup_pow_of_two(entries);
		entries >>= STACK_HASH_SCALE - PAGE_SHIFT;
		entries = depot_clamp_entries(entries);

		pr_info("Stack Depot allocating hash table of %lu entries with kvcalloc\n", entries);
		stack_table = (struct stack_record **)kcalloc(entries, sizeof(*stack_table), GFP_KERNEL);
		if (!stack_table) {
			pr_err("Stack Depot hash table allocation failed, disabling\n");
			stack_depot_disable = true;
			ret = -ENOMEM;
		} else {
			stack_hash_mask = entries - 1;
		}
	}
	mutex_unlock(&stack_depot_init_mutex);
	return ret;
}

/*
 * Offers a preallocated slab: it fills the current slab if that is missing,
 * else becomes the next one. Returns false only when there was nothing to
 * offer; a block not taken stays with the caller.
 */
static bool init_stack_slab(void **prealloc)
{
	if (!*prealloc)
		return false;
	if (smp_load_acquire(&next_slab_inited))
		return true;
	if (!stack_slabs[depot_index]) {
		stack_slabs[depot_index] = *prealloc;
		*prealloc = nullptr;
	} else {
		/* The last slab has no next one. */
		if (depot_index + 1 < STACK_ALLOC_MAX_SLABS) {
			stack_slabs[depot_index + 1] = *prealloc;
			*prealloc = nullptr;
		}
		smp_store_release(&next_slab_inited, 1);
	}
	return true;
}

/* Appends a record; called with depot_lock held. */
static struct stack_record *depot_alloc_stack(unsigned long *entries, unsigned int size, u32 hash, void **prealloc)
{
	struct stack_record *stack;
	size_t required_size = sizeof(*stack) + size * sizeof(unsigned long);

	required_size = ALIGN(required_size, (size_t)1 << STACK_ALLOC_ALIGN);

	if (unlikely(depot_offset + required_size > STACK_ALLOC_SIZE)) {
		if (unlikely(depot_index + 1 >= STACK_ALLOC_MAX_SLABS)) {
			WARN_ONCE(1, "Stack depot reached limit capacity");
			return nullptr;
		}
		depot_index++;
		depot_offset = 0;
		/* The slab after the new one is not there yet. */
		if (depot_index + 1 < STACK_ALLOC_MAX_SLABS)
			smp_store_release(&next_slab_inited, 0);
	}
	init_stack_slab(prealloc);
	if (!stack_slabs[depot_index])
		return nullptr;

	stack = (struct stack_record *)((char *)stack_slabs[depot_index] + depot_offset);
	stack->hash = hash;
	stack->size = size;
	stack->handle.handle = 0;
	stack->handle.slabindex = depot_index;
	stack->handle.offset = depot_offset >> STACK_ALLOC_ALIGN;
	stack->handle.valid = 1;
	stack->handle.extra = 0;
	memcpy(stack->entries, entries, size * sizeof(unsigned long));
	depot_offset += required_size;
	return stack;
}

static inline u32 hash_stack(unsigned long *entries, unsigned int size)
{
	return jhash2((u32 *)entries, size * sizeof(unsigned long) / sizeof(u32), STACK_HASH_SEED);
}

static struct stack_record *find_stack(struct stack_record *bucket, unsigned long *entries, unsigned int size,
				       u32 hash)
{
	struct stack_record *found;

	for (found = bucket; found; found = smp_load_acquire(&found->next)) {
		if (found->hash == hash && found->size == size &&
		    !memcmp(entries, found->entries, size * sizeof(unsigned long)))
			return found;
	}
	return nullptr;
}

extern "C" depot_stack_handle_t __stack_depot_save(unsigned long *entries, unsigned int nr_entries,
						   unsigned int extra_bits, gfp_t alloc_flags, bool can_alloc)
{
	struct stack_record *found = nullptr, **bucket;
	union handle_parts retval = { .handle = 0 };
	struct page *page = nullptr;
	void *prealloc = nullptr;
	unsigned long flags;
	u32 hash;

	/*
	 * Everything before interrupt entry varies with what was interrupted
	 * and would keep the depot growing: cut it off.
	 */
	if (filter_irq_stacks)
		nr_entries = filter_irq_stacks(entries, nr_entries);

	/*
	 * Not set up yet, or a stack too big for any slab: nothing is stored,
	 * the caller gets no stack.
	 */
	if (unlikely(nr_entries == 0) || stack_depot_disable || !READ_ONCE(stack_table) ||
	    nr_entries > STACK_MAX_ENTRIES)
		goto fast_exit;

	hash = hash_stack(entries, nr_entries);
	bucket = &stack_table[hash & stack_hash_mask];

	found = find_stack(smp_load_acquire(bucket), entries, nr_entries, hash);
	if (found)
		goto exit;

	/* The next slab may be needed under the lock, where we cannot allocate. */
	if (unlikely(can_alloc && !smp_load_acquire(&next_slab_inited))) {
		alloc_flags &= (GFP_ATOMIC | GFP_KERNEL);
		alloc_flags |= __GFP_NOWARN;
		page = alloc_pages(alloc_flags, STACK_ALLOC_ORDER);
		if (page)
			prealloc = page_address(page);
	}

	raw_spin_lock_irqsave(&depot_lock, flags);
	found = find_stack(*bucket, entries, nr_entries, hash);
	if (!found) {
		struct stack_record *rec = depot_alloc_stack(entries, nr_entries, hash, &prealloc);

		if (rec) {
			rec->next = *bucket;
			smp_store_release(bucket, rec);
			found = rec;
		}
	} else if (prealloc) {
		/* Not needed for this stack: keep it as the next slab if one is missing. */
		WARN_ON(!init_stack_slab(&prealloc));
	}
	raw_spin_unlock_irqrestore(&depot_lock, flags);
exit:
	if (prealloc)
		__free_pages(page, STACK_ALLOC_ORDER);
	if (found)
		retval.handle = found->handle.handle;
fast_exit:
	retval.extra = extra_bits;
	return retval.handle;
}

extern "C" depot_stack_handle_t stack_depot_save(unsigned long *entries, unsigned int nr_entries, gfp_t alloc_flags)
{
	return __stack_depot_save(entries, nr_entries, 0, alloc_flags, true);
}

extern "C" unsigned int stack_depot_get_extra_bits(depot_stack_handle_t handle)
{
	union handle_parts parts = { .handle = handle };

	return parts.extra;
}

extern "C" unsigned int stack_depot_fetch(depot_stack_handle_t handle, unsigned long **entries)
{
	union handle_parts parts = { .handle = handle };
	size_t offset = (size_t)parts.offset << STACK_ALLOC_ALIGN;
	struct stack_record *stack;
	void *slab;

	*entries = nullptr;
	/* Extra bits alone name no stack. */
	if (!parts.valid && !parts.slabindex && !parts.offset)
		return 0;

	if ((int)parts.slabindex > READ_ONCE(depot_index)) {
		WARN(1, "slab index %d out of bounds (%d) for stack id %08x\n", parts.slabindex, depot_index, handle);
		return 0;
	}
	slab = READ_ONCE(stack_slabs[parts.slabindex]);
	if (!slab)
		return 0;
	stack = (struct stack_record *)((char *)slab + offset);
	*entries = stack->entries;
	return stack->size;
}

extern "C" void stack_depot_print(depot_stack_handle_t stack)
{
	unsigned long *entries;
	unsigned int nr_entries = stack_depot_fetch(stack, &entries);

	if (!nr_entries)
		return;
	if (stack_trace_print) {
		stack_trace_print(entries, nr_entries, 0);
		return;
	}
	for (unsigned int i = 0; i < nr_entries; i++)
		printk("%*c%pS\n", 1, ' ', (void *)entries[i]);
}

extern "C" int stack_depot_snprint(depot_stack_handle_t handle, char *buf, size_t size, int spaces)
{
	unsigned long *entries;
	unsigned int nr_entries = stack_depot_fetch(handle, &entries);
	int total = 0;

	if (!nr_entries)
		return 0;
	if (stack_trace_snprint)
		return stack_trace_snprint(buf, size, entries, nr_entries, spaces);

	for (unsigned int i = 0; i < nr_entries; i++) {
		int generated = snprintf(buf, size, "%*c%pS\n", 1 + spaces, ' ', (void *)entries[i]);

		total += generated;
		if ((size_t)generated >= size) {
			buf += size;
			size = 0;
		} else {
			buf += generated;
			size -= generated;
		}
	}
	return total;
}
