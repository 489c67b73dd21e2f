// SPDX-License-Identifier: GPL-2.0
/*
 * Per-CPU read-write semaphores: readers take the fast path while no
 * writer is around; a writer waits for a reader already inside; a reader
 * arriving while the writer holds the lock waits for its release.
 */
#include <tarvo/ktest.h>
#include <tarvo/percpu-rwsem.h>
#include <tarvo/string.h>
#include "kernel/rcu/rcu3_ktest_util.h"

static struct percpu_rw_semaphore sem;
static volatile int reader_in, writer_in;
static volatile bool release;
static DECLARE_WAIT_QUEUE_HEAD(release_wq);

static int holding_reader(void *)
{
	percpu_down_read(&sem);
	WRITE_ONCE(reader_in, 1);
	wait_event(release_wq, READ_ONCE(release));
	percpu_up_read(&sem);
	WRITE_ONCE(reader_in, 2);
	return 0;
}

static int writer(void *)
{
	percpu_down_write(&sem);
	WRITE_ONCE(writer_in, 1);
	percpu_up_write(&sem);
	WRITE_ONCE(writer_in, 2);
	return 0;
}

static void readers_fast_path_and_free(struct ktest *t)
{
	struct percpu_rw_semaphore zeroed;

	memset(&zeroed, 0, sizeof(zeroed));
	percpu_free_rwsem(&zeroed);	/* never initialised: nothing to do */

	KTEST_EXPECT_EQ(t, percpu_init_rwsem(&sem), 0);
	percpu_down_read(&sem);
	percpu_down_read(&sem);
	KTEST_EXPECT(t, rcu_sync_is_idle(&sem.rss));
	KTEST_EXPECT(t, percpu_is_read_locked(&sem));
	percpu_up_read(&sem);
	percpu_up_read(&sem);
	KTEST_EXPECT(t, !percpu_is_read_locked(&sem));
	KTEST_EXPECT(t, percpu_down_read_trylock(&sem));
	percpu_up_read(&sem);
	percpu_free_rwsem(&sem);
	KTEST_EXPECT(t, sem.read_count == nullptr);
}

static void writer_waits_for_reader_inside(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, percpu_init_rwsem(&sem), 0);
	reader_in = writer_in = 0;
	release = false;
	ktest_spawn_on(-1, holding_reader, nullptr);
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_in == 1; }, 2000));
	ktest_spawn_on(-1, writer, nullptr);
	ktest_wait_until([] { return false; }, 200);
	KTEST_EXPECT_EQ(t, writer_in, 0);
	KTEST_EXPECT(t, !rcu_sync_is_idle(&sem.rss));	/* readers are on the slow path */
	release = true;
	wake_up_all(&release_wq);
	KTEST_EXPECT(t, ktest_wait_until([] { return writer_in == 2; }, 5000));
	KTEST_EXPECT_EQ(t, reader_in, 2);
	percpu_free_rwsem(&sem);
}

static void reader_waits_for_writer_release(struct ktest *t)
{
	KTEST_EXPECT_EQ(t, percpu_init_rwsem(&sem), 0);
	percpu_down_write(&sem);
	KTEST_EXPECT(t, !percpu_down_read_trylock(&sem));
	KTEST_EXPECT(t, !percpu_is_read_locked(&sem));
	reader_in = 0;
	release = true;	/* the reader leaves as soon as it is in */
	ktest_spawn_on(-1, holding_reader, nullptr);
	ktest_wait_until([] { return false; }, 200);
	KTEST_EXPECT_EQ(t, reader_in, 0);
	percpu_up_write(&sem);
	KTEST_EXPECT(t, ktest_wait_until([] { return reader_in == 2; }, 5000));
	/* One grace period after the last writer, readers are back on the fast path. */
	rcu_barrier();
	KTEST_EXPECT(t, rcu_sync_is_idle(&sem.rss));
	percpu_free_rwsem(&sem);
}

KTEST_SUITE(percpu_rwsem,
	    KTEST_CASE(readers_fast_path_and_free),
	    KTEST_CASE(writer_waits_for_reader_inside),
	    KTEST_CASE(reader_waits_for_writer_release));
