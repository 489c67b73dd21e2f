// SPDX-License-Identifier: GPL-2.0
/*
 * Randomised reader/updater stress: readers on every CPU follow a shared
 * pointer inside read-side sections, some of them switching out inside;
 * an updater replaces the object and retires the old one through
 * synchronize_rcu, its expedited form or call_rcu, chosen at random. A
 * retired object is marked dead only after its grace period, so a reader
 * that ever sees a dead object has caught a grace period ending too soon.
 * Runs for 60 seconds of guest time.
 */
#include <tarvo/ktest.h>
#include <tarvo/rcupdate.h>
#include <tarvo/slab.h>
#include <tarvo/smp.h>
#include "rcu3_ktest_util.h"

#define STRESS_SECONDS 60
#define ALIVE 0x600dcafeU
#define DEAD 0xdeadbeefU
#define POOL 64

struct stress_obj {
	volatile u32 magic;
	unsigned long gen;
	struct rcu_head rh;
};

static struct stress_obj pool[POOL];
static struct stress_obj *volatile gp_obj;
static volatile bool stop;
static unsigned long reads, bad_reads, dead_cbs;
static int readers_running;

static void retire_cb(struct rcu_head *rh)
{
	struct stress_obj *o = container_of(rh, struct stress_obj, rh);

	o->magic = DEAD;
	__atomic_fetch_add(&dead_cbs, 1, __ATOMIC_RELAXED);
}

static int stress_reader(void *arg)
{
	struct rnd_state rnd;

	ktest_rnd_init(&rnd, (u32)(unsigned long)arg);
	__atomic_fetch_add(&readers_running, 1, __ATOMIC_SEQ_CST);
	while (!READ_ONCE(stop)) {
		rcu_read_lock();
		struct stress_obj *o = rcu_dereference(gp_obj);
		u32 m1 = o ? o->magic : ALIVE;
		if (ktest_rnd(&rnd, 16) == 0)
			schedule();	/* switched out inside the section */
		else
			for (u32 i = ktest_rnd(&rnd, 64); i; i--)
				cpu_relax();
		u32 m2 = o ? o->magic : ALIVE;
		rcu_read_unlock();
		if (m1 != ALIVE || m2 != ALIVE)
			__atomic_fetch_add(&bad_reads, 1, __ATOMIC_RELAXED);
		__atomic_fetch_add(&reads, 1, __ATOMIC_RELAXED);
		schedule();	/* a quiescent state between sections */
	}
	__atomic_fetch_sub(&readers_running, 1, __ATOMIC_SEQ_CST);
	return 0;
}

static void reader_updater_stress(struct ktest *t)
{
	struct rnd_state rnd;
	unsigned long updates = 0, kinds[3] = {};
	int in_flight = 0;

	ktest_rnd_init(&rnd, 12345);
	stop = false;
	reads = bad_reads = dead_cbs = 0;
	for (int i = 0; i < POOL; i++)
		pool[i].magic = DEAD;
	pool[0].magic = ALIVE;
	gp_obj = &pool[0];
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		if (cpu_online(cpu))
			ktest_spawn_on((int)cpu, stress_reader, (void *)(unsigned long)(cpu + 1));
	ktest_wait_until([] { return READ_ONCE(readers_running) == (int)num_online_cpus(); }, 5000);

	unsigned long end = jiffies + STRESS_SECONDS * HZ;
	int next = 1;
	while (time_before(jiffies, end)) {
		/* The next free object: dead means its grace period has passed. */
		struct stress_obj *n = &pool[next];
		if (n->magic != DEAD) {
			rcu_barrier();
			in_flight = 0;
			continue;
		}
		next = (next + 1) % POOL;
		n->magic = ALIVE;
		n->gen = ++updates;
		struct stress_obj *old = gp_obj;
		rcu_assign_pointer(gp_obj, n);
		switch (ktest_rnd(&rnd, 3)) {
		case 0:
			synchronize_rcu();
			old->magic = DEAD;
			kinds[0]++;
			break;
		case 1:
			synchronize_rcu_expedited();
			old->magic = DEAD;
			kinds[1]++;
			break;
		default:
			call_rcu(&old->rh, retire_cb);
			in_flight++;
			kinds[2]++;
			break;
		}
		if (ktest_rnd(&rnd, 8) == 0)
			schedule_timeout_idle(1);
	}
	stop = true;
	KTEST_EXPECT(t, ktest_wait_until([] { return READ_ONCE(readers_running) == 0; }, 10000));
	rcu_barrier();
	pr_info("rcu_stress: %lu reads, %lu updates (%lu normal, %lu expedited, %lu callbacks), %lu bad\n", reads,
		updates, kinds[0], kinds[1], kinds[2], bad_reads);
	KTEST_EXPECT_EQ(t, bad_reads, 0);
	KTEST_EXPECT(t, updates > 10 && reads > updates);
	KTEST_EXPECT_EQ(t, dead_cbs, kinds[2]);
}

KTEST_SUITE(rcu_stress, KTEST_CASE(reader_updater_stress));
