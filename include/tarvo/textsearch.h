/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Searching data that arrives in blocks for a pattern. Algorithms register
 * under a name; a search is prepared once per pattern and then run over
 * blocks handed out by a reader the caller chooses.
 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/list.h>
#include <tarvo/gfp.h>
#include <tarvo/err.h>
#include <tarvo/slab.h>

struct module;
struct ts_config;

#define TS_AUTOLOAD 1		/* load the algorithm's module on demand */
#define TS_IGNORECASE 2		/* for algorithms that support it */

/* The caller's cursor for one search. */
struct ts_state {
	unsigned int offset;
	alignas(8) char cb[48];	/* the block reader's scratch space */
};

struct ts_ops {
	const char *name;
	struct ts_config *(*init)(const void *pattern, unsigned int len, gfp_t gfp, int flags);
	unsigned int (*find)(struct ts_config *conf, struct ts_state *state);
	void (*destroy)(struct ts_config *conf);
	void *(*get_pattern)(struct ts_config *conf);
	unsigned int (*get_pattern_len)(struct ts_config *conf);
	struct module *owner;
	struct list_head list;
};

struct ts_config {
	struct ts_ops *ops;
	int flags;
	unsigned int (*get_next_block)(unsigned int consumed, const u8 **dst, struct ts_config *conf,
				       struct ts_state *state);
	void (*finish)(struct ts_config *conf, struct ts_state *state);
};


int textsearch_register(struct ts_ops *ops);
int textsearch_unregister(struct ts_ops *ops);
struct ts_config *textsearch_prepare(const char *algo, const void *pattern, unsigned int len, gfp_t gfp, int flags);
void textsearch_destroy(struct ts_config *conf);
unsigned int textsearch_find_continuous(struct ts_config *conf, struct ts_state *state, const void *data,
					unsigned int len);

/* Continue behind the previous match. */
static inline unsigned int textsearch_next(struct ts_config *conf, struct ts_state *state)
{
	unsigned int ret = conf->ops->find(conf, state);

	if (conf->finish)
		conf->finish(conf, state);
	return ret;
}

/* Search from the start of the stream. */
static inline unsigned int textsearch_find(struct ts_config *conf, struct ts_state *state)
{
	state->offset = 0;
	return textsearch_next(conf, state);
}

static inline void *textsearch_get_pattern(struct ts_config *conf)
{
	return conf->ops->get_pattern(conf);
}

static inline unsigned int textsearch_get_pattern_len(struct ts_config *conf)
{
	return conf->ops->get_pattern_len(conf);
}

/* For algorithms: a zeroed record with @payload bytes of private data
 * behind it. */
static inline struct ts_config *alloc_ts_config(size_t payload, gfp_t gfp)
{
	struct ts_config *conf = (struct ts_config *)kzalloc(sizeof(*conf) + payload, gfp);

	return conf ? conf : (struct ts_config *)ERR_PTR(-ENOMEM);
}

static inline void *ts_config_priv(struct ts_config *conf)
{
	return (u8 *)conf + sizeof(*conf);
}
