/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Resizable hash table: lookups under RCU without locks, inserts and
 * removals under a lock bit in the one bucket they touch, and background
 * growth and shrinking by rehashing into a future table while readers and
 * writers carry on. The fast paths below are expanded at each caller with
 * the caller's constant parameters.
 */
#include <tarvo/rhashtable-types.h>
#include <tarvo/compiler.h>
#include <tarvo/err.h>
#include <tarvo/errno.h>
#include <tarvo/jhash.h>
#include <tarvo/kernel.h>
#include <tarvo/list.h>
#include <tarvo/percpu.h>
#include <tarvo/rcupdate.h>
#include <tarvo/string.h>

/*
 * A bucket word: the first object of the chain, with bit 0 as the bucket's
 * lock. NULL (or the bit alone) is an empty bucket, which reads as the
 * bucket's nulls marker.
 */
struct rhash_lock_head {};

struct bucket_table {
	unsigned int size;
	unsigned int nest;
	u32 hash_rnd;
	struct list_head walkers;
	struct rcu_head rcu;
	struct bucket_table __rcu *future_tbl;
	/* Lock-debugging record: carries no state in this build. */
	struct rhash_lock_head __rcu *buckets[];
};

#define RHT_ELASTICITY 16u

/* A chain ends in the address of its own bucket with bit 0 set. */
#define RHT_NULLS_MARKER(ptr) ((struct rhash_head *)(((unsigned long)(ptr)) | 1))
#define INIT_RHT_NULLS_HEAD(ptr) ((ptr) = nullptr)

static inline bool rht_is_a_nulls(const struct rhash_head *ptr) { return ((unsigned long)ptr & 1); }

static inline void *rht_obj(const struct rhashtable *ht, const struct rhash_head *he)
{
	return (char *)he - ht->p.head_offset;
}

static inline unsigned int rht_bucket_index(const struct bucket_table *tbl, unsigned int hash)
{
	return hash & (tbl->size - 1);
}

static __always_inline unsigned int rht_key_get_hash(struct rhashtable *ht, const void *key,
						     const struct rhashtable_params &params, unsigned int hash_rnd)
{
	/*
	 * The table's own copy may carry the word hash chosen at init, which
	 * counts the length in words: only ht->key_len goes with it.
	 */
	if (&params != &ht->p && params.key_len) {
		unsigned int key_len = params.key_len;
		if (params.hashfn)
			return params.hashfn(key, key_len, hash_rnd);
		if (key_len & (sizeof(u32) - 1))
			return jhash(key, key_len, hash_rnd);
		return jhash2((const u32 *)key, key_len / sizeof(u32), hash_rnd);
	}
	return ht->p.hashfn(key, ht->key_len, hash_rnd);
}

static __always_inline unsigned int rht_key_hashfn(struct rhashtable *ht, const struct bucket_table *tbl,
						   const void *key, const struct rhashtable_params &params)
{
	return rht_bucket_index(tbl, rht_key_get_hash(ht, key, params, tbl->hash_rnd));
}

static __always_inline unsigned int rht_head_hashfn(struct rhashtable *ht, const struct bucket_table *tbl,
						    const struct rhash_head *he, const struct rhashtable_params &params)
{
	const char *ptr = (const char *)rht_obj(ht, he);

	if (params.obj_hashfn)
		return rht_bucket_index(tbl, params.obj_hashfn(ptr, params.key_len ? params.key_len : ht->p.key_len,
							       tbl->hash_rnd));
	return rht_key_hashfn(ht, tbl, ptr + params.key_offset, params);
}

/* Grow above 75 % load, unless the table is at its maximum size. */
static inline bool rht_grow_above_75(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) > (tbl->size / 4 * 3) &&
	       (!ht->p.max_size || tbl->size < ht->p.max_size);
}

static inline bool rht_shrink_below_30(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) < (tbl->size * 3 / 10) && tbl->size > ht->p.min_size;
}

static inline bool rht_grow_above_100(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) > tbl->size &&
	       (!ht->p.max_size || tbl->size < ht->p.max_size);
}

static inline bool rht_grow_above_max(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) >= ht->max_elems;
}

extern "C" {
struct rhash_lock_head __rcu **rht_bucket_nested(const struct bucket_table *tbl, unsigned int hash);
struct rhash_lock_head __rcu **__rht_bucket_nested(const struct bucket_table *tbl, unsigned int hash);
struct rhash_lock_head __rcu **rht_bucket_nested_insert(struct rhashtable *ht, struct bucket_table *tbl,
							 unsigned int hash);
void *rhashtable_insert_slow(struct rhashtable *ht, const void *key, struct rhash_head *obj);
void rhashtable_destroy(struct rhashtable *ht);
void rhashtable_free_and_destroy(struct rhashtable *ht, void (*free_fn)(void *ptr, void *arg), void *arg);
u32 rhashtable_jhash2(const void *key, u32 length, u32 seed);

void rhashtable_walk_enter(struct rhashtable *ht, struct rhashtable_iter *iter);
void rhashtable_walk_exit(struct rhashtable_iter *iter);
int rhashtable_walk_start_check(struct rhashtable_iter *iter);
void *rhashtable_walk_next(struct rhashtable_iter *iter);
void *rhashtable_walk_peek(struct rhashtable_iter *iter);
void rhashtable_walk_stop(struct rhashtable_iter *iter);
}

static inline void rhashtable_walk_start(struct rhashtable_iter *iter)
{
	(void)rhashtable_walk_start_check(iter);
}

static inline void rhltable_walk_enter(struct rhltable *hlt, struct rhashtable_iter *iter)
{
	rhashtable_walk_enter(&hlt->ht, iter);
}

static inline void rhltable_destroy(struct rhltable *hlt)
{
	rhashtable_destroy(&hlt->ht);
}

static inline void rhltable_free_and_destroy(struct rhltable *hlt, void (*free_fn)(void *ptr, void *arg), void *arg)
{
	rhashtable_free_and_destroy(&hlt->ht, free_fn, arg);
}

/* Buckets: a flat table indexes its array; a nested one walks its pages. */
static inline struct rhash_lock_head __rcu **rht_bucket_var(struct bucket_table *tbl, unsigned int hash)
{
	return unlikely(tbl->nest) ? __rht_bucket_nested(tbl, hash) : &tbl->buckets[hash];
}

static inline struct rhash_lock_head __rcu *const *rht_bucket(const struct bucket_table *tbl, unsigned int hash)
{
	return unlikely(tbl->nest) ? rht_bucket_nested(tbl, hash) : &tbl->buckets[hash];
}

static inline struct rhash_lock_head __rcu **rht_bucket_insert(struct rhashtable *ht, struct bucket_table *tbl,
							       unsigned int hash)
{
	return unlikely(tbl->nest) ? rht_bucket_nested_insert(ht, tbl, hash) : &tbl->buckets[hash];
}

static inline unsigned long *rht_bucket_word(struct rhash_lock_head __rcu *const *bkt)
{
	return (unsigned long *)bkt;
}

/*
 * The bucket lock: bit 0 of the bucket word, taken with preemption off so
 * that a holder is never scheduled away while others spin on it.
 */
static inline void rht_lock(struct bucket_table *tbl, struct rhash_lock_head __rcu **bkt)
{
	unsigned long *w = rht_bucket_word(bkt);

	preempt_disable();
	while (__atomic_fetch_or(w, 1UL, __ATOMIC_ACQUIRE) & 1UL)
		while (__atomic_load_n(w, __ATOMIC_RELAXED) & 1UL)
			cpu_relax();
}

static inline void rht_lock_nested(struct bucket_table *tbl, struct rhash_lock_head __rcu **bkt)
{
	rht_lock(tbl, bkt);
}

static inline void rht_unlock(struct bucket_table *tbl, struct rhash_lock_head __rcu **bkt)
{
	__atomic_fetch_and(rht_bucket_word(bkt), ~1UL, __ATOMIC_RELEASE);
	preempt_enable();
}

static inline struct rhash_head *__rht_ptr(unsigned long word, struct rhash_lock_head __rcu *const *bkt)
{
	word &= ~1UL;
	return word ? (struct rhash_head *)word : RHT_NULLS_MARKER(bkt);
}

/* The chain head of a bucket; for readers under RCU. */
static inline struct rhash_head *rht_ptr_rcu(struct rhash_lock_head __rcu *const *bkt)
{
	return __rht_ptr(__atomic_load_n(rht_bucket_word(bkt), __ATOMIC_ACQUIRE), bkt);
}

/* The chain head of a bucket whose lock the caller holds. */
static inline struct rhash_head *rht_ptr(struct rhash_lock_head __rcu *const *bkt, struct bucket_table *tbl,
					 unsigned int hash)
{
	return __rht_ptr(__atomic_load_n(rht_bucket_word(bkt), __ATOMIC_RELAXED), bkt);
}

static inline struct rhash_head *rht_ptr_exclusive(struct rhash_lock_head __rcu *const *bkt)
{
	return __rht_ptr(__atomic_load_n(rht_bucket_word(bkt), __ATOMIC_RELAXED), bkt);
}

/* Stores a new chain head while keeping the lock bit. */
static inline void rht_assign_locked(struct rhash_lock_head __rcu **bkt, struct rhash_head *obj)
{
	unsigned long v = rht_is_a_nulls(obj) ? 0 : (unsigned long)obj;
	__atomic_store_n(rht_bucket_word(bkt), v | 1UL, __ATOMIC_RELEASE);
}

/* Stores a new chain head and releases the lock in the same store. */
static inline void rht_assign_unlock(struct bucket_table *tbl, struct rhash_lock_head __rcu **bkt,
				     struct rhash_head *obj)
{
	unsigned long v = rht_is_a_nulls(obj) ? 0 : (unsigned long)obj;
	__atomic_store_n(rht_bucket_word(bkt), v, __ATOMIC_RELEASE);
	preempt_enable();
}

#define rht_for_each_from(pos, head, tbl, hash) \
	for (pos = (head); !rht_is_a_nulls(pos); pos = (pos)->next)
#define rht_for_each_rcu_from(pos, head, tbl, hash) \
	for (pos = (head); !rht_is_a_nulls(pos); pos = __atomic_load_n(&(pos)->next, __ATOMIC_ACQUIRE))
#define rht_for_each_rcu(pos, tbl, hash) \
	rht_for_each_rcu_from(pos, rht_ptr_rcu(rht_bucket(tbl, hash)), tbl, hash)

static inline int rhashtable_compare(struct rhashtable_compare_arg *arg, const void *obj)
{
	struct rhashtable *ht = arg->ht;
	const char *ptr = (const char *)obj;

	return memcmp(ptr + ht->p.key_offset, arg->key, ht->p.key_len);
}

static __always_inline bool rht_key_differs(struct rhashtable_compare_arg *arg, const struct rhashtable_params &params,
					    const void *obj)
{
	if (params.obj_cmpfn)
		return params.obj_cmpfn(arg, obj);
	/* A caller's constant key length lets the compiler compare in place. */
	if (&params != &arg->ht->p && params.key_len)
		return __builtin_memcmp((const char *)obj + params.key_offset, arg->key, params.key_len);
	return rhashtable_compare(arg, obj);
}

/* Internal lookup: the caller holds the RCU read side. */
static __always_inline struct rhash_head *__rhashtable_lookup(struct rhashtable *ht, const void *key,
							      const struct rhashtable_params params)
{
	struct rhashtable_compare_arg arg = { .ht = ht, .key = key };
	struct rhash_lock_head __rcu *const *bkt;
	struct bucket_table *tbl;
	struct rhash_head *he;
	unsigned int hash;

	tbl = rcu_dereference(ht->tbl);
restart:
	hash = rht_key_hashfn(ht, tbl, key, params);
	bkt = rht_bucket(tbl, hash);
	do {
		rht_for_each_rcu_from(he, rht_ptr_rcu(bkt), tbl, hash) {
			if (rht_key_differs(&arg, params, rht_obj(ht, he)))
				continue;
			return he;
		}
		/* An object moved to another chain meanwhile: walk this one again. */
	} while (he != RHT_NULLS_MARKER(bkt));

	smp_rmb();
	tbl = rcu_dereference(tbl->future_tbl);
	if (unlikely(tbl))
		goto restart;
	return nullptr;
}

/* The object with an equal key, or NULL; the caller holds the RCU read side. */
static __always_inline void *rhashtable_lookup(struct rhashtable *ht, const void *key,
					       const struct rhashtable_params params)
{
	struct rhash_head *he = __rhashtable_lookup(ht, key, params);

	return he ? rht_obj(ht, he) : nullptr;
}

static __always_inline void *rhashtable_lookup_fast(struct rhashtable *ht, const void *key,
						    const struct rhashtable_params params)
{
	void *obj;

	rcu_read_lock();
	obj = rhashtable_lookup(ht, key, params);
	rcu_read_unlock();
	return obj;
}

/* The first object of the key's list; walk it with rhl_for_each_entry_rcu. */
static __always_inline struct rhlist_head *rhltable_lookup(struct rhltable *hlt, const void *key,
							   const struct rhashtable_params params)
{
	struct rhash_head *he = __rhashtable_lookup(&hlt->ht, key, params);

	return he ? container_of(he, struct rhlist_head, rhead) : nullptr;
}

#define rhl_for_each_rcu(pos, list) \
	for (pos = (list); pos; pos = __atomic_load_n(&(pos)->next, __ATOMIC_ACQUIRE))

/*
 * Internal insert. With a key, an equal key already present is returned (a
 * plain table) or the object joins that key's list (a list table); without a
 * key nothing is checked. Returns NULL, the existing object, or an error.
 */
static __always_inline void *__rhashtable_insert_fast(struct rhashtable *ht, const void *key, struct rhash_head *obj,
						      const struct rhashtable_params params, bool rhlist)
{
	struct rhashtable_compare_arg arg = { .ht = ht, .key = key };
	struct rhash_lock_head __rcu **bkt;
	struct rhash_head __rcu **pprev;
	struct bucket_table *tbl;
	struct rhash_head *head;
	unsigned int hash;
	int elasticity;
	void *data;

	rcu_read_lock();

	tbl = rcu_dereference(ht->tbl);
	hash = rht_head_hashfn(ht, tbl, obj, params);
	elasticity = RHT_ELASTICITY;
	bkt = rht_bucket_insert(ht, tbl, hash);
	data = ERR_PTR(-ENOMEM);
	if (!bkt)
		goto out;
	pprev = nullptr;
	rht_lock(tbl, bkt);

	if (unlikely(rcu_access_pointer(tbl->future_tbl))) {
slow_path:
		rht_unlock(tbl, bkt);
		rcu_read_unlock();
		return rhashtable_insert_slow(ht, key, obj);
	}

	rht_for_each_from(head, rht_ptr(bkt, tbl, hash), tbl, hash) {
		struct rhlist_head *plist;
		struct rhlist_head *list;

		elasticity--;
		if (!key || rht_key_differs(&arg, params, rht_obj(ht, head))) {
			pprev = &head->next;
			continue;
		}

		data = rht_obj(ht, head);
		if (!rhlist)
			goto out_unlock;

		/* The new object becomes the head of the key's list. */
		list = container_of(obj, struct rhlist_head, rhead);
		plist = container_of(head, struct rhlist_head, rhead);
		RCU_INIT_POINTER(list->next, plist);
		head = head->next;
		RCU_INIT_POINTER(list->rhead.next, head);
		if (pprev) {
			rcu_assign_pointer(*pprev, obj);
			rht_unlock(tbl, bkt);
		} else {
			rht_assign_unlock(tbl, bkt, obj);
		}
		data = nullptr;
		goto out;
	}

	if (elasticity <= 0)
		goto slow_path;

	data = ERR_PTR(-E2BIG);
	if (unlikely(rht_grow_above_max(ht, tbl)))
		goto out_unlock;

	if (unlikely(rht_grow_above_100(ht, tbl)))
		goto slow_path;

	head = rht_ptr(bkt, tbl, hash);
	RCU_INIT_POINTER(obj->next, head);
	if (rhlist) {
		struct rhlist_head *list = container_of(obj, struct rhlist_head, rhead);
		RCU_INIT_POINTER(list->next, nullptr);
	}

	atomic_inc(&ht->nelems);
	rht_assign_unlock(tbl, bkt, obj);

	/* Scheduled only once the bucket is unlocked: the worker locks buckets. */
	if (rht_grow_above_75(ht, tbl))
		schedule_work(&ht->run_work);

	data = nullptr;
out:
	rcu_read_unlock();
	return data;

out_unlock:
	rht_unlock(tbl, bkt);
	goto out;
}

/* Inserts without checking for an equal key: 0 or a negative errno. */
static __always_inline int rhashtable_insert_fast(struct rhashtable *ht, struct rhash_head *obj,
						  const struct rhashtable_params params)
{
	void *ret = __rhashtable_insert_fast(ht, nullptr, obj, params, false);

	if (IS_ERR(ret))
		return PTR_ERR(ret);
	return ret == nullptr ? 0 : -EEXIST;
}

static __always_inline int rhltable_insert_key(struct rhltable *hlt, const void *key, struct rhlist_head *list,
					       const struct rhashtable_params params)
{
	return PTR_ERR(__rhashtable_insert_fast(&hlt->ht, key, &list->rhead, params, true));
}

static __always_inline int rhltable_insert(struct rhltable *hlt, struct rhlist_head *list,
					   const struct rhashtable_params params)
{
	const char *key = (const char *)rht_obj(&hlt->ht, &list->rhead);

	key += params.key_offset;
	return rhltable_insert_key(hlt, key, list, params);
}

/* Inserts unless an equal key is present (-EEXIST); not for obj_hashfn tables. */
static __always_inline int rhashtable_lookup_insert_fast(struct rhashtable *ht, struct rhash_head *obj,
							 const struct rhashtable_params params)
{
	const char *key = (const char *)rht_obj(ht, obj);
	void *ret;

	BUG_ON(ht->p.obj_hashfn);
	ret = __rhashtable_insert_fast(ht, key + ht->p.key_offset, obj, params, false);
	if (IS_ERR(ret))
		return PTR_ERR(ret);
	return ret == nullptr ? 0 : -EEXIST;
}

/* As above, but returns the object already present (NULL if inserted). */
static __always_inline void *rhashtable_lookup_get_insert_fast(struct rhashtable *ht, struct rhash_head *obj,
							       const struct rhashtable_params params)
{
	const char *key = (const char *)rht_obj(ht, obj);

	BUG_ON(ht->p.obj_hashfn);
	return __rhashtable_insert_fast(ht, key + ht->p.key_offset, obj, params, false);
}

/* Inserts under an explicit key, for tables hashed with obj_hashfn. */
static __always_inline int rhashtable_lookup_insert_key(struct rhashtable *ht, const void *key, struct rhash_head *obj,
							const struct rhashtable_params params)
{
	void *ret;

	BUG_ON(!ht->p.obj_hashfn || !key);
	ret = __rhashtable_insert_fast(ht, key, obj, params, false);
	if (IS_ERR(ret))
		return PTR_ERR(ret);
	return ret == nullptr ? 0 : -EEXIST;
}

static __always_inline void *rhashtable_lookup_get_insert_key(struct rhashtable *ht, const void *key,
							      struct rhash_head *obj,
							      const struct rhashtable_params params)
{
	BUG_ON(!ht->p.obj_hashfn || !key);
	return __rhashtable_insert_fast(ht, key, obj, params, false);
}

/* Removes from one table: 0 found and unlinked, -ENOENT not in this table. */
static __always_inline int __rhashtable_remove_fast_one(struct rhashtable *ht, struct bucket_table *tbl,
							struct rhash_head *obj,
							const struct rhashtable_params params, bool rhlist)
{
	struct rhash_lock_head __rcu **bkt;
	struct rhash_head __rcu **pprev;
	struct rhash_head *he;
	unsigned int hash;
	int err = -ENOENT;

	hash = rht_head_hashfn(ht, tbl, obj, params);
	bkt = rht_bucket_var(tbl, hash);
	if (!bkt)
		return -ENOENT;
	pprev = nullptr;
	rht_lock(tbl, bkt);

	rht_for_each_from(he, rht_ptr(bkt, tbl, hash), tbl, hash) {
		struct rhlist_head *list = container_of(he, struct rhlist_head, rhead);

		if (he != obj) {
			struct rhlist_head __rcu **lpprev;

			pprev = &he->next;
			if (!rhlist)
				continue;

			/* Perhaps a member of this key's list. */
			do {
				lpprev = &list->next;
				list = list->next;
			} while (list && obj != &list->rhead);
			if (!list)
				continue;

			list = list->next;
			rcu_assign_pointer(*lpprev, list);
			err = 0;
			break;
		}

		obj = obj->next;
		err = 1;

		if (rhlist) {
			/* The next list member takes the head's place in the chain. */
			list = list->next;
			if (list) {
				RCU_INIT_POINTER(list->rhead.next, obj);
				obj = &list->rhead;
				err = 0;
			}
		}

		if (pprev) {
			rcu_assign_pointer(*pprev, obj);
			rht_unlock(tbl, bkt);
		} else {
			rht_assign_unlock(tbl, bkt, obj);
		}
		goto unlocked;
	}

	rht_unlock(tbl, bkt);
unlocked:
	if (err > 0) {
		atomic_dec(&ht->nelems);
		if (unlikely(ht->p.automatic_shrinking && rht_shrink_below_30(ht, tbl)))
			schedule_work(&ht->run_work);
		err = 0;
	}
	return err;
}

static __always_inline int __rhashtable_remove_fast(struct rhashtable *ht, struct rhash_head *obj,
						    const struct rhashtable_params params, bool rhlist)
{
	struct bucket_table *tbl;
	int err;

	rcu_read_lock();
	tbl = rcu_dereference(ht->tbl);
	/* Not in the current table: it may already be in a future one. */
	while ((err = __rhashtable_remove_fast_one(ht, tbl, obj, params, rhlist)) &&
	       (tbl = rcu_dereference(tbl->future_tbl)))
		;
	rcu_read_unlock();
	return err;
}

static __always_inline int rhashtable_remove_fast(struct rhashtable *ht, struct rhash_head *obj,
						  const struct rhashtable_params params)
{
	return __rhashtable_remove_fast(ht, obj, params, false);
}

static __always_inline int rhltable_remove(struct rhltable *hlt, struct rhlist_head *list,
					   const struct rhashtable_params params)
{
	return __rhashtable_remove_fast(&hlt->ht, &list->rhead, params, true);
}
