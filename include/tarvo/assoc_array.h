/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Generic associative arrays: arbitrary-length index keys mapped to objects
 * through a 16-way radix tree with shortcuts over shared key runs.
 *
 * Readers walk under RCU. A change is prepared as an edit (all memory is
 * allocated then, nothing visible changes) and published by
 * assoc_array_apply_edit(); what it displaced is freed after a grace period.
 * The caller allows one writer at a time.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/kernel.h>

#define ASSOC_ARRAY_KEY_CHUNK_SIZE BITS_PER_LONG /* Key data retrieved in chunks of this size */

struct assoc_array_ptr;

struct assoc_array {
	struct assoc_array_ptr *root;
	unsigned long nr_leaves_on_tree;
};

/* The user's key operations, one static instance per kind of object. */
struct assoc_array_ops {
	/* The key chunk holding the given level of an index key. */
	unsigned long (*get_key_chunk)(const void *index_key, int level);
	/* The same for the key of a stored object. */
	unsigned long (*get_object_key_chunk)(const void *object, int level);
	/* Whether the object's key equals the index key. */
	bool (*compare_object)(const void *object, const void *index_key);
	/* First bit at which the keys differ, or -1 if they are the same. */
	int (*diff_objects)(const void *object, const void *index_key);
	/* Release an object the array no longer holds. */
	void (*free_object)(void *object);
};

struct assoc_array_edit;

static inline void assoc_array_init(struct assoc_array *array)
{
	array->root = nullptr;
	array->nr_leaves_on_tree = 0;
}

extern "C" {
int assoc_array_iterate(const struct assoc_array *array, int (*iterator)(const void *object, void *iterator_data),
			void *iterator_data);
void *assoc_array_find(const struct assoc_array *array, const struct assoc_array_ops *ops, const void *index_key);
void assoc_array_destroy(struct assoc_array *array, const struct assoc_array_ops *ops);
struct assoc_array_edit *assoc_array_insert(struct assoc_array *array, const struct assoc_array_ops *ops,
					    const void *index_key, void *object);
void assoc_array_insert_set_object(struct assoc_array_edit *edit, void *object);
struct assoc_array_edit *assoc_array_delete(struct assoc_array *array, const struct assoc_array_ops *ops,
					    const void *index_key);
struct assoc_array_edit *assoc_array_clear(struct assoc_array *array, const struct assoc_array_ops *ops);
void assoc_array_apply_edit(struct assoc_array_edit *edit);
void assoc_array_cancel_edit(struct assoc_array_edit *edit);
int assoc_array_gc(struct assoc_array *array, const struct assoc_array_ops *ops,
		   bool (*iterator)(void *object, void *iterator_data), void *iterator_data);
}
