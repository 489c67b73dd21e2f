// SPDX-License-Identifier: GPL-2.0
/*
 * Lock types: protection each entry point raises, the reader-writer lock's
 * count word, and the sleeping locks' wait lists, hand-off and wake order.
 */
#include <tarvo/ktest.h>
#include <tarvo/spinlock.h>
#include <tarvo/mutex.h>
#include <tarvo/rwsem.h>
#include <tarvo/semaphore.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include <tarvo/percpu.h>
#include "lock_ktest_util.h"

static void spin_protection_levels(struct ktest *t)
{
	DEFINE_SPINLOCK(l);
	DEFINE_RWLOCK(rw);
	unsigned long flags;
	int base = preempt_count();

	spin_lock(&l);
	KTEST_EXPECT_EQ(t, preempt_count(), base + 1);
	KTEST_EXPECT_EQ(t, l.raw_lock.val, 1);
	/* A held lock: trylock fails and leaves the count alone. */
	KTEST_EXPECT_EQ(t, spin_trylock(&l), 0);
	KTEST_EXPECT_EQ(t, preempt_count(), base + 1);
	spin_unlock(&l);
	KTEST_EXPECT_EQ(t, preempt_count(), base);
	KTEST_EXPECT_EQ(t, l.raw_lock.val, 0);

	local_irq_enable();
	spin_lock_irqsave(&l, flags);
	KTEST_EXPECT(t, irqs_disabled());
	KTEST_EXPECT_EQ(t, preempt_count(), base + 1);
	spin_unlock_irqrestore(&l, flags);
	KTEST_EXPECT(t, !irqs_disabled());

	/* Saved flags without the interrupt flag keep interrupts off. */
	local_irq_disable();
	spin_lock_irqsave(&l, flags);
	spin_unlock_irqrestore(&l, flags);
	KTEST_EXPECT(t, irqs_disabled());
	local_irq_enable();

	spin_lock_irq(&l);
	KTEST_EXPECT(t, irqs_disabled());
	spin_unlock_irq(&l);
	KTEST_EXPECT(t, !irqs_disabled());

	spin_lock_bh(&l);
	KTEST_EXPECT(t, preempt_count() >= base + 1);
	KTEST_EXPECT_EQ(t, spin_trylock_bh(&l), 0);
	spin_unlock_bh(&l);
	KTEST_EXPECT_EQ(t, preempt_count(), base);

	read_lock(&rw);
	read_lock(&rw);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, 2 * _QR_BIAS);
	KTEST_EXPECT_EQ(t, preempt_count(), base + 2);
	KTEST_EXPECT_EQ(t, write_trylock(&rw), 0);
	read_unlock(&rw);
	read_unlock(&rw);
	write_lock(&rw);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, _QW_LOCKED);
	KTEST_EXPECT_EQ(t, read_trylock(&rw), 0);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, _QW_LOCKED);
	write_unlock(&rw);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, 0);
	KTEST_EXPECT_EQ(t, preempt_count(), base);
}

static void rwlock_waiting_writer(struct ktest *t)
{
	DEFINE_RWLOCK(rw);
	int base = preempt_count();

	/* A writer waits: a task-context reader's trylock fails and leaves the word alone. */
	rw.raw_lock.cnts = _QW_WAITING;
	KTEST_EXPECT_EQ(t, read_trylock(&rw), 0);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, _QW_WAITING);

	/* In hard-interrupt context a reader passes the waiting writer. */
	preempt_count_set(base + 0x10000);
	read_lock(&rw);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, _QW_WAITING + _QR_BIAS);
	read_unlock(&rw);
	preempt_count_set(base);
	KTEST_EXPECT_EQ(t, rw.raw_lock.cnts, _QW_WAITING);
}

static void lock_text_bounds(struct ktest *t)
{
	KTEST_EXPECT(t, in_lock_functions((unsigned long)_raw_spin_lock));
	KTEST_EXPECT(t, in_lock_functions((unsigned long)native_queued_spin_lock_slowpath));
	KTEST_EXPECT(t, !in_lock_functions((unsigned long)mutex_lock));
	KTEST_EXPECT(t, !in_lock_functions((unsigned long)lock_text_bounds));
}

/* Threads may run on several processors: every count is atomic. */
static void record(int *order, int *nr, int who)
{
	order[__atomic_fetch_add(nr, 1, __ATOMIC_SEQ_CST)] = who;
}

/* Starts a thread and waits until it sleeps, so that waiters queue in the
 * order they were started wherever they run. */
static bool spawn_until_asleep(struct ktest *t, void (*fn)(void *), long arg)
{
	static void (*f)(void *);
	f = fn;
	pid_t pid = kernel_thread([](void *a) -> int { f(a); return 0; }, (void *)arg, "ktest", 0);
	struct task_struct *p = pid > 0 ? find_task_by_pid_ns(pid, nullptr) : nullptr;
	bool asleep = p && ktest_yield_until([p] {
		return READ_ONCE(p->__state) == TASK_UNINTERRUPTIBLE && !READ_ONCE(p->on_cpu);
	});
	KTEST_EXPECT(t, asleep);
	return asleep;
}

static DEFINE_MUTEX(test_mutex);
static int mutex_done;

static void mutex_locker(void *arg)
{
	mutex_lock(&test_mutex);
	__atomic_add_fetch(&mutex_done, 1, __ATOMIC_SEQ_CST);
	mutex_unlock(&test_mutex);
}

static void mutex_sleep_and_handoff(struct ktest *t)
{
	mutex_done = 0;
	mutex_lock(&test_mutex);
	KTEST_EXPECT_EQ(t, test_mutex.owner, (long)current);
	spawn_until_asleep(t, mutex_locker, 0);
	spawn_until_asleep(t, mutex_locker, 0);
	/* Both sleep in the list; the owner word says so. */
	KTEST_EXPECT_EQ(t, test_mutex.owner, (long)current | MUTEX_FLAG_WAITERS);
	KTEST_EXPECT_EQ(t, mutex_done, 0);

	/* The first waiter asked for a hand-off: unlock names it, with pick-up. */
	__atomic_fetch_or(&test_mutex.owner, MUTEX_FLAG_HANDOFF, __ATOMIC_SEQ_CST);
	mutex_unlock(&test_mutex);
	/* On one processor the waiter has not run yet to pick the lock up;
	 * on several it may already have taken it, or be done with it. */
	long owner = test_mutex.owner;
	if (num_online_cpus() == 1) {
		KTEST_EXPECT(t, (owner & ~MUTEX_FLAGS) != 0 && (owner & ~MUTEX_FLAGS) != (long)current);
		KTEST_EXPECT_EQ(t, owner & MUTEX_FLAGS, MUTEX_FLAG_WAITERS | MUTEX_FLAG_PICKUP);
		KTEST_EXPECT(t, mutex_is_locked(&test_mutex));
		KTEST_EXPECT_EQ(t, mutex_trylock(&test_mutex), 0);
	} else {
		KTEST_EXPECT(t, (owner & ~MUTEX_FLAGS) != (long)current);
	}

	KTEST_EXPECT(t, ktest_yield_until([] { return mutex_done == 2; }));
	/* The last waiter leaving clears every flag. */
	KTEST_EXPECT_EQ(t, test_mutex.owner, 0);
	KTEST_EXPECT(t, list_empty(&test_mutex.wait_list));
}

static void mutex_helpers(struct ktest *t)
{
	DEFINE_MUTEX(m);
	atomic_t cnt = ATOMIC_INIT(2);

	KTEST_EXPECT_EQ(t, atomic_dec_and_mutex_lock(&cnt, &m), 0);
	KTEST_EXPECT_EQ(t, atomic_read(&cnt), 1);
	KTEST_EXPECT(t, !mutex_is_locked(&m));
	KTEST_EXPECT_EQ(t, atomic_dec_and_mutex_lock(&cnt, &m), 1);
	KTEST_EXPECT(t, mutex_is_locked(&m));
	mutex_unlock(&m);

	struct optimistic_spin_queue q = OSQ_LOCK_UNLOCKED;
	KTEST_EXPECT(t, osq_lock(&q));
	KTEST_EXPECT_EQ(t, atomic_read(&q.tail), smp_processor_id() + 1);
	osq_unlock(&q);
	KTEST_EXPECT_EQ(t, atomic_read(&q.tail), 0);
}

static DECLARE_RWSEM(test_rwsem);
static int rwsem_readers_in, rwsem_writer_in, rwsem_order[4], rwsem_nr;

static void rwsem_reader(void *arg)
{
	down_read(&test_rwsem);
	__atomic_add_fetch(&rwsem_readers_in, 1, __ATOMIC_SEQ_CST);
	record(rwsem_order, &rwsem_nr, (int)(long)arg);
	while (READ_ONCE(rwsem_writer_in) == 0 && READ_ONCE(rwsem_readers_in) < 2)
		schedule();
	up_read(&test_rwsem);
}

static void rwsem_writer(void *arg)
{
	down_write(&test_rwsem);
	__atomic_add_fetch(&rwsem_writer_in, 1, __ATOMIC_SEQ_CST);
	record(rwsem_order, &rwsem_nr, (int)(long)arg);
	up_write(&test_rwsem);
}

static void rwsem_readers_admitted_together(struct ktest *t)
{
	rwsem_readers_in = rwsem_writer_in = rwsem_nr = 0;
	down_write(&test_rwsem);
	KTEST_EXPECT_EQ(t, test_rwsem.count, RWSEM_WRITER_LOCKED);
	/* Queue: reader 1, writer 2, reader 3. */
	spawn_until_asleep(t, rwsem_reader, 1);
	spawn_until_asleep(t, rwsem_writer, 2);
	spawn_until_asleep(t, rwsem_reader, 3);
	KTEST_EXPECT_EQ(t, test_rwsem.count, RWSEM_WRITER_LOCKED | RWSEM_FLAG_WAITERS);
	KTEST_EXPECT_EQ(t, down_read_trylock(&test_rwsem), 0);

	up_write(&test_rwsem);
	/* Both readers are granted at once, passing the writer between them
	 * (on one processor neither has run yet to let go again). */
	if (num_online_cpus() == 1)
		KTEST_EXPECT_EQ(t, test_rwsem.count, 2 * RWSEM_READER_BIAS | RWSEM_FLAG_WAITERS);
	KTEST_EXPECT(t, ktest_yield_until([] { return rwsem_nr == 3; }));
	KTEST_EXPECT_EQ(t, rwsem_order[2], 2);
	KTEST_EXPECT_EQ(t, test_rwsem.count, 0);

	down_write(&test_rwsem);
	downgrade_write(&test_rwsem);
	KTEST_EXPECT_EQ(t, test_rwsem.count, RWSEM_READER_BIAS);
	KTEST_EXPECT(t, test_rwsem.owner & RWSEM_READER_OWNED);
	KTEST_EXPECT_EQ(t, down_read_trylock(&test_rwsem), 1);
	up_read(&test_rwsem);
	up_read(&test_rwsem);
	KTEST_EXPECT_EQ(t, test_rwsem.count, 0);
}

static DEFINE_SEMAPHORE(test_sem, 0);
static int sem_order[3], sem_nr;

static void sem_waiter(void *arg)
{
	down(&test_sem);
	record(sem_order, &sem_nr, (int)(long)arg);
}

static void semaphore_units(struct ktest *t)
{
	DEFINE_SEMAPHORE(s, 0);

	KTEST_EXPECT_EQ(t, down_trylock(&s), 1);
	KTEST_EXPECT_EQ(t, s.count, 0);
	KTEST_EXPECT_EQ(t, down_timeout(&s, 0), -ETIME);
	up(&s);
	KTEST_EXPECT_EQ(t, down_trylock(&s), 0);
	KTEST_EXPECT_EQ(t, down_trylock(&s), 1);

	sem_nr = 0;
	for (long i = 1; i <= 3; i++)
		spawn_until_asleep(t, sem_waiter, i);
	KTEST_EXPECT_EQ(t, sem_nr, 0);
	/* One unit at a time: the first waiter in the queue takes it. */
	for (int i = 0; i < 3; i++) {
		up(&test_sem);
		KTEST_EXPECT(t, ktest_yield_until([i] { return READ_ONCE(sem_nr) == i + 1; }));
	}
	/* The units went to the waiters, not to the count. */
	KTEST_EXPECT_EQ(t, test_sem.count, 0);
	for (int i = 0; i < 3; i++)
		KTEST_EXPECT_EQ(t, sem_order[i], i + 1);
}

KTEST_SUITE(locking,
	KTEST_CASE(spin_protection_levels),
	KTEST_CASE(rwlock_waiting_writer),
	KTEST_CASE(lock_text_bounds),
	KTEST_CASE(mutex_sleep_and_handoff),
	KTEST_CASE(mutex_helpers),
	KTEST_CASE(rwsem_readers_admitted_together),
	KTEST_CASE(semaphore_units));
