// SPDX-License-Identifier: GPL-2.0
/*
 * The text search registry and the calling convention around it. The
 * registry holds whatever algorithms modules register; preparation looks
 * them up under the RCU read lock and pins the owning module for as long
 * as the prepared search lives.
 */
#include <tarvo/textsearch.h>
#include <tarvo/kernel.h>
#include <tarvo/errno.h>
#include <tarvo/module.h>
#include <tarvo/rculist.h>
#include <tarvo/spinlock.h>
#include <tarvo/string.h>

static LIST_HEAD(ts_ops);
static DEFINE_SPINLOCK(ts_mod_lock);

/* What the contiguous-buffer reader keeps in the state's scratch space. */
struct ts_linear_state {
	unsigned int len;
	const void *data;
};
static_assert(sizeof(struct ts_linear_state) <= sizeof(((struct ts_state *)nullptr)->cb));

static struct ts_ops *lookup_ts_algo(const char *name)
{
	struct ts_ops *o, *found = nullptr;

	rcu_read_lock();
	list_for_each_entry_rcu(o, &ts_ops, list) {
		if (!strcmp(name, o->name)) {
			/* A module on its way out counts as absent. */
			if (try_module_get(o->owner))
				found = o;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

int textsearch_register(struct ts_ops *ops)
{
	struct ts_ops *o;
	int err = -EEXIST;

	if (!ops->name || !ops->find || !ops->init || !ops->get_pattern || !ops->get_pattern_len)
		return -EINVAL;

	spin_lock(&ts_mod_lock);
	list_for_each_entry(o, &ts_ops, list) {
		if (!strcmp(ops->name, o->name))
			goto out;
	}
	list_add_tail_rcu(&ops->list, &ts_ops);
	err = 0;
out:
	spin_unlock(&ts_mod_lock);
	return err;
}

int textsearch_unregister(struct ts_ops *ops)
{
	struct ts_ops *o;
	int err = -ENOENT;

	spin_lock(&ts_mod_lock);
	list_for_each_entry(o, &ts_ops, list) {
		if (o == ops) {
			list_del_rcu(&o->list);
			err = 0;
			break;
		}
	}
	spin_unlock(&ts_mod_lock);
	return err;
}

static unsigned int get_linear_data(unsigned int consumed, const u8 **dst, struct ts_config *conf,
				    struct ts_state *state)
{
	struct ts_linear_state *st = (struct ts_linear_state *)state->cb;

	if (likely(consumed < st->len)) {
		*dst = (const u8 *)st->data + consumed;
		return st->len - consumed;
	}
	return 0;
}

unsigned int textsearch_find_continuous(struct ts_config *conf, struct ts_state *state, const void *data,
					unsigned int len)
{
	struct ts_linear_state *st = (struct ts_linear_state *)state->cb;

	conf->get_next_block = get_linear_data;
	st->data = data;
	st->len = len;
	return textsearch_find(conf, state);
}

struct ts_config *textsearch_prepare(const char *algo, const void *pattern, unsigned int len, gfp_t gfp, int flags)
{
	struct ts_ops *ops;
	struct ts_config *conf;

	if (len == 0)
		return (struct ts_config *)ERR_PTR(-EINVAL);

	ops = lookup_ts_algo(algo);
	if (!ops && (flags & TS_AUTOLOAD)) {
		__request_module(true, "ts_%s", algo);
		ops = lookup_ts_algo(algo);
	}
	if (!ops)
		return (struct ts_config *)ERR_PTR(-ENOENT);

	conf = ops->init(pattern, len, gfp, flags);
	if (IS_ERR(conf)) {
		module_put(ops->owner);
		return conf;
	}
	conf->ops = ops;
	return conf;
}

void textsearch_destroy(struct ts_config *conf)
{
	if (conf->ops) {
		if (conf->ops->destroy)
			conf->ops->destroy(conf);
		module_put(conf->ops->owner);
	}
	kfree(conf);
}
