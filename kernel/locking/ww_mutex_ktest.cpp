// SPDX-License-Identifier: GPL-2.0
/*
 * Wound/wait mutexes: context bookkeeping, the two back-off rules on
 * hand-made wait lists, and threads taking sets of locks in random orders
 * under either rule, which must all finish with the locks exclusive.
 */
#include <tarvo/ktest.h>
#include <tarvo/ww_mutex.h>
#include <tarvo/errno.h>
#include <tarvo/printk.h>
#include <tarvo/string.h>
#include "kernel/rcu/rcu3_ktest_util.h"

static DEFINE_WW_CLASS(ktest_wound_class);
static DEFINE_WD_CLASS(ktest_die_class);

static int wait_list_length(struct ww_mutex *lock)
{
	struct list_head *pos;
	int n = 0;

	raw_spin_lock(&lock->base.wait_lock);
	list_for_each(pos, &lock->base.wait_list)
		n++;
	raw_spin_unlock(&lock->base.wait_lock);
	return n;
}

static void context_bookkeeping(struct ktest *t)
{
	struct ww_acquire_ctx a, b;
	struct ww_mutex m1, m2;

	ww_mutex_init(&m1, &ktest_wound_class);
	ww_mutex_init(&m2, &ktest_wound_class);
	ww_acquire_init(&a, &ktest_wound_class);
	ww_acquire_init(&b, &ktest_wound_class);
	KTEST_EXPECT_EQ(t, b.stamp - a.stamp, 1);
	KTEST_EXPECT_EQ(t, a.is_wait_die, 0);

	KTEST_EXPECT_EQ(t, ww_mutex_lock(&m1, &a), 0);
	KTEST_EXPECT(t, m1.ctx == &a);
	/* Taking it again under the same context: refused at once. */
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&m1, &a), -EALREADY);
	KTEST_EXPECT_EQ(t, ww_mutex_lock_interruptible(&m1, &a), -EALREADY);
	KTEST_EXPECT_EQ(t, ww_mutex_trylock(&m1, &b), 0);
	KTEST_EXPECT_EQ(t, ww_mutex_trylock(&m2, &a), 1);
	KTEST_EXPECT_EQ(t, a.acquired, 2);
	KTEST_EXPECT(t, m2.ctx == &a);
	ww_acquire_done(&a);
	ww_mutex_unlock(&m2);
	ww_mutex_unlock(&m1);
	KTEST_EXPECT_EQ(t, a.acquired, 0);
	KTEST_EXPECT(t, m1.ctx == nullptr && !ww_mutex_is_locked(&m1));
	KTEST_EXPECT_EQ(t, m1.base.owner, 0);

	/*
	 * A wound is forgotten once the context holds nothing, whichever way
	 * it takes its next lock, the uncontended fast paths included: a
	 * stale wound would make its next contended lock back off for nothing.
	 */
	for (int how = 0; how < 3; how++) {
		b.wounded = 1;
		int ret = how == 0 ? ww_mutex_trylock(&m1, &b) - 1 :
			  how == 1 ? ww_mutex_lock(&m1, &b) : ww_mutex_lock_interruptible(&m1, &b);
		KTEST_EXPECT_EQ(t, ret, 0);
		KTEST_EXPECT_EQ(t, b.wounded, 0);
		ww_mutex_unlock(&m1);
	}

	/* Without a context it is a plain mutex. */
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&m1, nullptr), 0);
	KTEST_EXPECT(t, m1.ctx == nullptr && ww_mutex_is_locked(&m1));
	KTEST_EXPECT_EQ(t, ww_mutex_trylock(&m1, nullptr), 0);
	ww_mutex_unlock(&m1);
	ww_acquire_fini(&b);
	ww_acquire_fini(&a);

	/* Stamps are ordered across their wrap-around. */
	struct ww_class wrap = { ATOMIC_INIT(-2), "wrap_acquire", "wrap_mutex", 1 };
	struct ww_acquire_ctx old_ctx, young_ctx;
	ww_acquire_init(&old_ctx, &wrap);
	ww_acquire_init(&young_ctx, &wrap);
	KTEST_EXPECT_EQ(t, young_ctx.stamp, 0);
	KTEST_EXPECT(t, (long)(young_ctx.stamp - old_ctx.stamp) > 0);
}

/* Shared by the two rule cases: lock A, lock B, the threads' contexts and what they saw. */
static struct {
	struct ww_mutex a, b, c;
	struct ww_acquire_ctx old_ctx, young_ctx, main_ctx;
	int young_ret, holds_b, order[2], nr, done;
} rc;

static void record(int who)
{
	rc.order[__atomic_fetch_add(&rc.nr, 1, __ATOMIC_SEQ_CST)] = who;
}

/*
 * The younger context: holds B, then wants A. Told to back off, it gives B
 * back, waits for A alone and takes B again.
 */
static int young_b_then_a(void *)
{
	ww_mutex_lock(&rc.b, &rc.young_ctx);
	WRITE_ONCE(rc.holds_b, 1);
	int ret = ww_mutex_lock(&rc.a, &rc.young_ctx);
	WRITE_ONCE(rc.young_ret, ret);
	if (ret == -EDEADLK) {
		ww_mutex_unlock(&rc.b);
		ww_mutex_lock_slow(&rc.a, &rc.young_ctx);
		ret = ww_mutex_lock(&rc.b, &rc.young_ctx);
	}
	record(2);
	if (ret == 0) {
		ww_mutex_unlock(&rc.b);
		ww_mutex_unlock(&rc.a);
	}
	__atomic_fetch_add(&rc.done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static int die_old(void *)
{
	ww_mutex_lock(&rc.a, &rc.old_ctx);
	record(1);
	ww_mutex_unlock(&rc.a);
	__atomic_fetch_add(&rc.done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static void setup_rule_case(struct ww_class *cls)
{
	memset(&rc, 0, sizeof(rc));
	rc.young_ret = 1;
	ww_mutex_init(&rc.a, cls);
	ww_mutex_init(&rc.b, cls);
	ww_mutex_init(&rc.c, cls);
	ww_acquire_init(&rc.old_ctx, cls);
	ww_acquire_init(&rc.young_ctx, cls);
	ww_acquire_init(&rc.main_ctx, cls);
}

static void wait_die_younger_backs_off(struct ktest *t)
{
	setup_rule_case(&ktest_die_class);
	/* A is held without a context, so only the queue decides. */
	ww_mutex_lock(&rc.a, nullptr);

	ktest_spawn_on(-1, young_b_then_a, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return wait_list_length(&rc.a) == 1; }, 5000));
	KTEST_EXPECT_EQ(t, READ_ONCE(rc.young_ret), 1);

	/* The older context queues ahead of the younger one and wakes it to die. */
	ktest_spawn_on(-1, die_old, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.young_ret) != 1; }, 5000));
	KTEST_EXPECT_EQ(t, rc.young_ret, -EDEADLK);
	KTEST_EXPECT(t, ktest_wait_until([] { return wait_list_length(&rc.a) == 2; }, 5000));
	KTEST_EXPECT(t, !ww_mutex_is_locked(&rc.b));

	/* A still younger context that holds a lock dies without queueing. */
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.c, &rc.main_ctx), 0);
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.a, &rc.main_ctx), -EDEADLK);
	KTEST_EXPECT_EQ(t, wait_list_length(&rc.a), 2);
	KTEST_EXPECT_EQ(t, rc.main_ctx.acquired, 1);
	ww_mutex_unlock(&rc.c);
	KTEST_EXPECT_EQ(t, rc.main_ctx.acquired, 0);

	ww_mutex_unlock(&rc.a);
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.done) == 2; }, 5000));
	KTEST_EXPECT_EQ(t, rc.order[0], 1);
	KTEST_EXPECT_EQ(t, rc.order[1], 2);
	KTEST_EXPECT_EQ(t, rc.a.base.owner + rc.b.base.owner, 0);
	KTEST_EXPECT_EQ(t, rc.old_ctx.acquired + rc.young_ctx.acquired, 0);
}

/* Wound-wait, the older one: holds B, then wants A, held by the younger test thread. */
static int wound_old(void *)
{
	ww_mutex_lock(&rc.b, &rc.old_ctx);
	WRITE_ONCE(rc.holds_b, 1);
	ww_mutex_lock(&rc.a, &rc.old_ctx);
	record(1);
	ww_mutex_unlock(&rc.a);
	ww_mutex_unlock(&rc.b);
	__atomic_fetch_add(&rc.done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static void wound_wait_older_wounds_holder(struct ktest *t)
{
	setup_rule_case(&ktest_wound_class);
	/* This thread is the younger context and holds A. */
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.a, &rc.young_ctx), 0);

	ktest_spawn_on(-1, wound_old, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.young_ctx.wounded) == 1; }, 5000));
	KTEST_EXPECT_EQ(t, wait_list_length(&rc.a), 1);
	KTEST_EXPECT_EQ(t, rc.old_ctx.wounded, 0);

	/* The wounded holder's next contended lock tells it to back off. */
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.b, &rc.young_ctx), -EDEADLK);
	KTEST_EXPECT_EQ(t, wait_list_length(&rc.b), 0);
	ww_mutex_unlock(&rc.a);
	ww_mutex_lock_slow(&rc.b, &rc.young_ctx);
	KTEST_EXPECT_EQ(t, rc.young_ctx.wounded, 0);
	record(2);
	KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.a, &rc.young_ctx), 0);
	KTEST_EXPECT_EQ(t, rc.young_ctx.acquired, 2);
	ww_mutex_unlock(&rc.a);
	ww_mutex_unlock(&rc.b);

	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.done) == 1; }, 5000));
	KTEST_EXPECT_EQ(t, rc.order[0], 1);
	KTEST_EXPECT_EQ(t, rc.order[1], 2);
	KTEST_EXPECT_EQ(t, rc.a.base.owner + rc.b.base.owner, 0);
}

/*
 * A then B against B then A: under either rule the younger context is the
 * one told to back off, whoever asks first, and the older one just waits.
 */
static void abba_inversion_backs_off_the_younger(struct ktest *t)
{
	struct ww_class *classes[] = { &ktest_wound_class, &ktest_die_class };

	for (struct ww_class *cls : classes) {
		setup_rule_case(cls);
		KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.a, &rc.old_ctx), 0);
		ktest_spawn_on(-1, young_b_then_a, nullptr);
		KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.holds_b) == 1; }, 5000));
		KTEST_EXPECT_EQ(t, ww_mutex_lock(&rc.b, &rc.old_ctx), 0);
		KTEST_EXPECT_EQ(t, rc.young_ret, -EDEADLK);
		KTEST_EXPECT_EQ(t, rc.old_ctx.acquired, 2);
		ww_mutex_unlock(&rc.b);
		ww_mutex_unlock(&rc.a);
		KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(rc.done) == 1; }, 5000));
		KTEST_EXPECT_EQ(t, rc.young_ctx.acquired, 0);
		KTEST_EXPECT_EQ(t, rc.a.base.owner + rc.b.base.owner, 0);
	}
}

/*
 * Stress: workers take random subsets of the locks in random orders, with
 * a yield after each lock so that the orders cross, and back off as told.
 */
#define STRESS_LOCKS 8
#define STRESS_WORKERS 8
#define STRESS_ROUNDS 100

static struct {
	struct ww_class *cls;
	struct ww_mutex locks[STRESS_LOCKS];
	int holder[STRESS_LOCKS];
	unsigned long count[STRESS_LOCKS];
	unsigned long taken, backoffs, errors;
	int started, done;
} ws;

static int stress_lock(struct ww_mutex *lock, struct ww_acquire_ctx *ctx, bool interruptible)
{
	return interruptible ? ww_mutex_lock_interruptible(lock, ctx) : ww_mutex_lock(lock, ctx);
}

static int stress_worker(void *arg)
{
	int id = (int)(long)arg + 1;
	bool interruptible = id & 1;
	struct rnd_state rnd;

	ktest_rnd_init(&rnd, 0x5eed0000u + id);
	/* Start together, so that the orders cross from the first round. */
	__atomic_fetch_add(&ws.started, 1, __ATOMIC_SEQ_CST);
	while (READ_ONCE(ws.started) < STRESS_WORKERS)
		yield();
	for (int round = 0; round < STRESS_ROUNDS; round++) {
		int order[STRESS_LOCKS], n = 2 + ktest_rnd(&rnd, STRESS_LOCKS - 1);
		bool held[STRESS_LOCKS] = {};
		struct ww_acquire_ctx ctx;

		for (int i = 0; i < STRESS_LOCKS; i++)
			order[i] = i;
		for (int i = STRESS_LOCKS - 1; i > 0; i--) {
			int j = ktest_rnd(&rnd, i + 1), tmp = order[i];
			order[i] = order[j];
			order[j] = tmp;
		}

		ww_acquire_init(&ctx, ws.cls);
		for (int i = 0; i < n;) {
			int l = order[i];
			if (held[l]) {
				i++;
				continue;
			}
			int ret = stress_lock(&ws.locks[l], &ctx, interruptible);
			if (ret == -EDEADLK) {
				/* Give everything back, wait for the contended lock, start over. */
				__atomic_fetch_add(&ws.backoffs, 1, __ATOMIC_RELAXED);
				for (int k = 0; k < STRESS_LOCKS; k++)
					if (held[k]) {
						ws.holder[k] = 0;
						ww_mutex_unlock(&ws.locks[k]);
						held[k] = false;
					}
				if (ctx.acquired)
					__atomic_fetch_add(&ws.errors, 1, __ATOMIC_RELAXED);
				ret = interruptible ? ww_mutex_lock_slow_interruptible(&ws.locks[l], &ctx)
						    : (ww_mutex_lock_slow(&ws.locks[l], &ctx), 0);
				i = 0;
			} else {
				i++;
			}
			if (ret) {
				__atomic_fetch_add(&ws.errors, 1, __ATOMIC_RELAXED);
				continue;
			}
			if (ws.holder[l])
				__atomic_fetch_add(&ws.errors, 1, __ATOMIC_RELAXED);
			ws.holder[l] = id;
			held[l] = true;
			yield();
		}
		ww_acquire_done(&ctx);

		/* Every lock held is ours alone, across a yield and a split increment. */
		unsigned long before[STRESS_LOCKS];
		for (int k = 0; k < STRESS_LOCKS; k++)
			if (held[k])
				before[k] = ws.count[k];
		yield();
		for (int k = 0; k < STRESS_LOCKS; k++) {
			if (!held[k])
				continue;
			if (ws.holder[k] != id || ws.count[k] != before[k])
				__atomic_fetch_add(&ws.errors, 1, __ATOMIC_RELAXED);
			ws.count[k] = before[k] + 1;
			__atomic_fetch_add(&ws.taken, 1, __ATOMIC_RELAXED);
			ws.holder[k] = 0;
			ww_mutex_unlock(&ws.locks[k]);
		}
		if (ctx.acquired)
			__atomic_fetch_add(&ws.errors, 1, __ATOMIC_RELAXED);
		ww_acquire_fini(&ctx);
	}
	__atomic_fetch_add(&ws.done, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static void crossing_orders_finish_under_both_rules(struct ktest *t)
{
	struct ww_class *classes[] = { &ktest_wound_class, &ktest_die_class };

	for (struct ww_class *cls : classes) {
		memset(&ws, 0, sizeof(ws));
		ws.cls = cls;
		for (auto &l : ws.locks)
			ww_mutex_init(&l, cls);
		/* At least two workers on each processor, so that yields switch between them. */
		for (long w = 0; w < STRESS_WORKERS; w++)
			ktest_spawn_on((int)(w % nr_cpu_ids), stress_worker, (void *)w);
		KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(ws.done) == STRESS_WORKERS; }, 60000));

		unsigned long sum = 0;
		for (int k = 0; k < STRESS_LOCKS; k++) {
			sum += ws.count[k];
			KTEST_EXPECT(t, !ww_mutex_is_locked(&ws.locks[k]));
			KTEST_EXPECT(t, list_empty(&ws.locks[k].base.wait_list));
		}
		KTEST_EXPECT_EQ(t, ws.errors, 0);
		KTEST_EXPECT_EQ(t, sum, ws.taken);
		/*
		 * How often somebody backed off depends on how the scheduler
		 * interleaves the workers, so it is shown, not checked: the
		 * rule cases above check the back-offs themselves.
		 */
		pr_info("ww_mutex: %s: %lu locks taken, %lu back-offs\n", cls->is_wait_die ? "wait-die" : "wound-wait",
			ws.taken, ws.backoffs);
	}
}

KTEST_SUITE(ww_mutex,
	KTEST_CASE(context_bookkeeping),
	KTEST_CASE(wait_die_younger_backs_off),
	KTEST_CASE(wound_wait_older_wounds_holder),
	KTEST_CASE(abba_inversion_backs_off_the_younger),
	KTEST_CASE(crossing_orders_finish_under_both_rules));
