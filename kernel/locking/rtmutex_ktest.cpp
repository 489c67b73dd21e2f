// SPDX-License-Identifier: GPL-2.0
/*
 * Real-time mutexes: priority inheritance along a chain of blocked owners
 * and its undoing on unlock, waiter order, and the deadlock and chain-length
 * checks of the full chain walk.
 */
#include <tarvo/ktest.h>
#include <tarvo/rtmutex.h>
#include <tarvo/completion.h>
#include <tarvo/errno.h>
#include <tarvo/sched.h>
#include "lock_ktest_util.h"

static struct pi_fixture {
	struct rt_mutex a, b;
	struct completion release_l, release_x;
	struct task_struct *l, *m, *h, *x;
	int l_holds, m_holds_b, x_holds_b;
	int l_prio_after_unlock, m_prio_after_unlock;
	int order[3], nr_order;
	int done;
} pf;

static void become_fifo(int prio)
{
	struct sched_attr attr = {};
	attr.sched_policy = SCHED_FIFO;
	attr.sched_priority = prio;
	sched_setattr_nocheck(current, &attr);
}

static void pi_low(void *)
{
	rt_mutex_lock(&pf.a);
	WRITE_ONCE(pf.l_holds, 1);
	wait_for_completion(&pf.release_l);
	rt_mutex_unlock(&pf.a);
	/* Boost undone before the waiter could run. */
	pf.l_prio_after_unlock = current->prio;
	pf.order[pf.nr_order++] = 'L';
	WRITE_ONCE(pf.done, pf.done + 1);
}

static void pi_mid(void *)
{
	become_fifo(10);
	rt_mutex_lock(&pf.b);
	WRITE_ONCE(pf.m_holds_b, 1);
	rt_mutex_lock(&pf.a);
	pf.order[pf.nr_order++] = 'M';
	rt_mutex_unlock(&pf.a);
	rt_mutex_unlock(&pf.b);
	pf.m_prio_after_unlock = current->prio;
	WRITE_ONCE(pf.done, pf.done + 1);
}

static void pi_high(void *)
{
	become_fifo(50);
	rt_mutex_lock(&pf.b);
	pf.order[pf.nr_order++] = 'H';
	rt_mutex_unlock(&pf.b);
	WRITE_ONCE(pf.done, pf.done + 1);
}

static struct task_struct *spawn(void (*fn)(void *))
{
	pid_t pid = kernel_thread([](void *a) -> int { ((void (*)(void *))a)(nullptr); return 0; }, (void *)fn,
				  "ktest", 0);
	return pid > 0 ? find_task_by_pid_ns(pid, nullptr) : nullptr;
}

/* L (normal) holds A; M (FIFO 10) holds B and waits for A; H (FIFO 50) waits for B. */
static void pi_chain_boosts_and_unboosts(struct ktest *t)
{
	rt_mutex_init(&pf.a);
	rt_mutex_init(&pf.b);
	init_completion(&pf.release_l);

	pf.l = spawn(pi_low);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.l_holds) == 1; }));
	int l_normal = pf.l->prio;

	pf.m = spawn(pi_mid);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.m_holds_b) == 1; }));
	/* M may run on another processor: wait until it is queued on A. */
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.m->pi_blocked_on) != nullptr; }));
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.l->prio) == MAX_RT_PRIO - 1 - 10; }));
	KTEST_EXPECT_EQ(t, pf.m->prio, MAX_RT_PRIO - 1 - 10);
	KTEST_EXPECT_EQ(t, pf.l->prio, MAX_RT_PRIO - 1 - 10);	/* boosted to M */
	KTEST_EXPECT_EQ(t, (long)pf.a.rtmutex.owner, (long)pf.l | 1);	/* waiters bit */

	pf.h = spawn(pi_high);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.h->pi_blocked_on) != nullptr; }));
	/* The boost walks the chain after H queues. */
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.l->prio) == MAX_RT_PRIO - 1 - 50; }));
	/* H's priority passes along the chain: M through B, L through A. */
	KTEST_EXPECT_EQ(t, pf.m->prio, MAX_RT_PRIO - 1 - 50);
	KTEST_EXPECT_EQ(t, pf.l->prio, MAX_RT_PRIO - 1 - 50);
	KTEST_EXPECT(t, pf.l->pi_top_task == pf.m);

	complete(&pf.release_l);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.done) == 3; }));
	KTEST_EXPECT_EQ(t, pf.l_prio_after_unlock, l_normal);
	KTEST_EXPECT_EQ(t, pf.m_prio_after_unlock, MAX_RT_PRIO - 1 - 10);
	/* M got A before H got B (M had to release B first). */
	int im = -1, ih = -1;
	for (int i = 0; i < 3; i++) {
		if (pf.order[i] == 'M')
			im = i;
		if (pf.order[i] == 'H')
			ih = i;
	}
	KTEST_EXPECT(t, im >= 0 && ih > im);
	KTEST_EXPECT(t, pf.a.rtmutex.owner == nullptr && pf.b.rtmutex.owner == nullptr);
	KTEST_EXPECT(t, pf.l->pi_top_task == nullptr);
}

static struct order_fixture {
	struct rt_mutex lock;
	int seq[4], n, started;
} of;

static void order_waiter(void *arg)
{
	long prio = (long)arg;
	if (prio)
		become_fifo((int)prio);
	WRITE_ONCE(of.started, of.started + 1);
	rt_mutex_lock(&of.lock);
	of.seq[of.n++] = (int)prio + (of.n << 8);
	rt_mutex_unlock(&of.lock);
}

/* Two normal waiters in arrival order; a real-time waiter that comes later goes first. */
static void waiters_served_by_priority_then_arrival(struct ktest *t)
{
	rt_mutex_init(&of.lock);
	of.n = of.started = 0;
	rt_mutex_lock(&of.lock);
	KTEST_EXPECT_EQ(t, rt_mutex_trylock(&of.lock), 0);
	static const long prios[] = { 0, 0, 20 };
	for (long p : prios) {
		pid_t pid = kernel_thread([](void *a) -> int { order_waiter(a); return 0; }, (void *)p, "ktest", 0);
		struct task_struct *w = find_task_by_pid_ns(pid, nullptr);
		/* Each waiter queues before the next starts, wherever it runs. */
		KTEST_EXPECT(t, w && ktest_yield_until([w] { return READ_ONCE(w->pi_blocked_on) != nullptr; }));
	}
	KTEST_EXPECT_EQ(t, of.started, 3);
	/* Boosted by the FIFO waiter, once its chain walk has run. */
	ktest_yield_until([] { return current->prio == MAX_RT_PRIO - 1 - 20; });
	KTEST_EXPECT_EQ(t, current->prio, MAX_RT_PRIO - 1 - 20);
	rt_mutex_unlock(&of.lock);
	KTEST_EXPECT(t, current->prio >= MAX_RT_PRIO);
	KTEST_EXPECT(t, ktest_yield_until([] { return of.n == 3; }));
	KTEST_EXPECT_EQ(t, of.seq[0] & 0xff, 20);
	KTEST_EXPECT_EQ(t, of.seq[1] & 0xff, 0);
	KTEST_EXPECT_EQ(t, of.seq[2] & 0xff, 0);
}

static void abba_holder(void *)
{
	rt_mutex_lock(&pf.b);
	WRITE_ONCE(pf.x_holds_b, 1);
	rt_mutex_lock(&pf.a);	/* owned by the test thread */
	rt_mutex_unlock(&pf.a);
	rt_mutex_unlock(&pf.b);
	WRITE_ONCE(pf.done, 1);
}

/* The full walk finds the cycle and stops at the depth limit; the proxy
 * locker that already owns the lock is refused at once. */
static void full_walk_detects_deadlock_and_depth(struct ktest *t)
{
	struct rt_mutex_waiter w;

	rt_mutex_init(&pf.a);
	rt_mutex_init(&pf.b);
	pf.done = pf.x_holds_b = 0;

	rt_mutex_init_waiter(&w);
	rt_mutex_lock(&pf.a);
	KTEST_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&pf.a.rtmutex, &w, current), -EDEADLK);
	KTEST_EXPECT(t, current->pi_blocked_on == nullptr);

	/* X holds B and blocks on A, which this thread owns. */
	pf.x = spawn(abba_holder);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.x_holds_b) == 1; }));
	ktest_let_run();
	KTEST_EXPECT(t, pf.x->pi_blocked_on != nullptr);

	int saved = max_lock_depth;
	max_lock_depth = 0;
	rt_mutex_init_waiter(&w);
	KTEST_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&pf.b.rtmutex, &w, current), -EDEADLK);
	max_lock_depth = saved;
	KTEST_EXPECT(t, current->pi_blocked_on == nullptr);

	rt_mutex_init_waiter(&w);
	KTEST_EXPECT_EQ(t, rt_mutex_start_proxy_lock(&pf.b.rtmutex, &w, current), -EDEADLK);
	KTEST_EXPECT(t, current->pi_blocked_on == nullptr);
	KTEST_EXPECT(t, rt_mutex_has_waiters(&pf.a.rtmutex));

	rt_mutex_unlock(&pf.a);
	KTEST_EXPECT(t, ktest_yield_until([] { return READ_ONCE(pf.done) == 1; }));
	KTEST_EXPECT(t, !rt_mutex_base_is_locked(&pf.a.rtmutex) && !rt_mutex_base_is_locked(&pf.b.rtmutex));
}

KTEST_SUITE(rtmutex,
	KTEST_CASE(pi_chain_boosts_and_unboosts),
	KTEST_CASE(waiters_served_by_priority_then_arrival),
	KTEST_CASE(full_walk_detects_deadlock_and_depth));
