// Saturating reference counts, lock references and decrement-and-lock.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <tarvo/refcount.h>
#include <tarvo/lockref.h>
#include <tarvo/mutex.h>
#include "tests/host/host_layer.h"

namespace {
int count_of(const std::string &log, const std::string &what)
{
	int n = 0;
	for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1))
		n++;
	return n;
}
} // namespace

TEST(refcount, overflow_saturates_warns_once_and_never_frees)
{
	host_take_log();
	int warns = host_warn_count();
	refcount_t r = REFCOUNT_INIT(INT32_MAX);
	refcount_inc(&r);
	EXPECT_EQ(refcount_read(&r), 0xC0000000u);
	refcount_inc(&r);
	refcount_add(5, &r);
	EXPECT_EQ(refcount_read(&r), 0xC0000000u);
	std::string log = host_take_log();
	EXPECT_EQ(count_of(log, "refcount_t: saturated; leaking memory.\n"), 1) << log;
	EXPECT_EQ(host_warn_count(), warns + 1);
	/* No run of decrements brings a saturated count to zero. */
	for (int i = 0; i < 1000; i++)
		EXPECT_FALSE(refcount_dec_and_test(&r));
	EXPECT_EQ(refcount_read(&r), 0xC0000000u);
	EXPECT_TRUE(refcount_dec_not_one(&r));
	EXPECT_EQ(refcount_read(&r), 0xC0000000u);
}

TEST(refcount, misuse_of_each_kind_pins_the_count)
{
	struct {
		const char *what;
		int start;
		void (*op)(refcount_t *);
		const char *msg;
	} cases[] = {
		{"increment from zero", 0, [](refcount_t *r) { refcount_inc(r); },
		 "refcount_t: addition on 0; use-after-free.\n"},
		{"decrement below zero", 0, [](refcount_t *r) { (void)refcount_dec_and_test(r); },
		 "refcount_t: underflow; use-after-free.\n"},
		{"plain decrement to zero", 1, [](refcount_t *r) { refcount_dec(r); },
		 "refcount_t: decrement hit 0; leaking memory.\n"},
		{"add-not-zero past the top", INT32_MAX - 1, [](refcount_t *r) { (void)refcount_add_not_zero(2, r); },
		 "refcount_t: saturated; leaking memory.\n"},
		{"subtract more than held", 3, [](refcount_t *r) { (void)refcount_sub_and_test(5, r); },
		 "refcount_t: underflow; use-after-free.\n"},
	};
	for (auto &tc : cases) {
		host_take_log();
		refcount_t r = REFCOUNT_INIT(tc.start);
		tc.op(&r);
		EXPECT_EQ(refcount_read(&r), (unsigned)REFCOUNT_SATURATED) << tc.what;
		/* Each site warns at most once; the first case of each kind prints. */
		std::string log = host_take_log();
		EXPECT_TRUE(log.empty() || log.find(tc.msg) != std::string::npos) << tc.what << ": " << log;
	}
}

TEST(refcount, normal_counting_and_release_ordering_results)
{
	refcount_t r = REFCOUNT_INIT(1);
	EXPECT_TRUE(refcount_inc_not_zero(&r));
	EXPECT_EQ(refcount_read(&r), 2u);
	EXPECT_FALSE(refcount_dec_and_test(&r));
	EXPECT_TRUE(refcount_dec_and_test(&r));
	EXPECT_FALSE(refcount_inc_not_zero(&r));
	EXPECT_EQ(refcount_read(&r), 0u);

	refcount_set(&r, 1);
	EXPECT_FALSE(refcount_dec_not_one(&r));
	EXPECT_EQ(refcount_read(&r), 1u);
	EXPECT_TRUE(refcount_dec_if_one(&r));
	EXPECT_EQ(refcount_read(&r), 0u);
	refcount_set(&r, 2);
	EXPECT_FALSE(refcount_dec_if_one(&r));
	EXPECT_TRUE(refcount_dec_not_one(&r));
	EXPECT_EQ(refcount_read(&r), 1u);
}

TEST(refcount, dec_and_lock_holds_the_lock_only_for_the_last_reference)
{
	DEFINE_SPINLOCK(lock);
	refcount_t r = REFCOUNT_INIT(2);
	EXPECT_FALSE(refcount_dec_and_lock(&r, &lock));
	EXPECT_FALSE(spin_is_locked(&lock));
	EXPECT_EQ(refcount_read(&r), 1u);
	EXPECT_TRUE(refcount_dec_and_lock(&r, &lock));
	EXPECT_TRUE(spin_is_locked(&lock));
	EXPECT_EQ(refcount_read(&r), 0u);
	spin_unlock(&lock);

	unsigned long flags;
	refcount_set(&r, 1);
	EXPECT_TRUE(refcount_dec_and_lock_irqsave(&r, &lock, &flags));
	EXPECT_TRUE(spin_is_locked(&lock));
	spin_unlock_irqrestore(&lock, flags);

	DEFINE_MUTEX(m);
	refcount_set(&r, 2);
	EXPECT_FALSE(refcount_dec_and_mutex_lock(&r, &m));
	EXPECT_TRUE(refcount_dec_and_mutex_lock(&r, &m));
	EXPECT_TRUE(mutex_is_locked(&m));
	mutex_unlock(&m);

	atomic_t a = ATOMIC_INIT(2);
	EXPECT_EQ(atomic_dec_and_lock(&a, &lock), 0);
	EXPECT_FALSE(spin_is_locked(&lock));
	EXPECT_EQ(atomic_dec_and_lock(&a, &lock), 1);
	EXPECT_TRUE(spin_is_locked(&lock));
	EXPECT_EQ(atomic_read(&a), 0);
	spin_unlock(&lock);
	atomic_set(&a, 1);
	EXPECT_EQ(atomic_dec_and_lock_irqsave(&a, &lock, flags), 1);
	spin_unlock_irqrestore(&lock, flags);
}

TEST(refcount, concurrent_gets_and_puts_balance)
{
	refcount_t r = REFCOUNT_INIT(1);
	std::vector<std::thread> t;
	for (int i = 0; i < 4; i++)
		t.emplace_back([&] {
			for (int j = 0; j < 100000; j++) {
				refcount_inc(&r);
				EXPECT_FALSE(refcount_dec_and_test(&r));
			}
		});
	for (auto &th : t)
		th.join();
	EXPECT_EQ(refcount_read(&r), 1u);
}

TEST(lockref, fast_and_locked_paths_agree)
{
	struct lockref l;
	l.lock_count = 0;
	spin_lock_init(&l.lock);
	l.count = 1;

	lockref_get(&l);
	EXPECT_EQ(l.count, 2);
	EXPECT_EQ(lockref_put_not_zero(&l), 1);
	EXPECT_EQ(lockref_put_not_zero(&l), 0); /* would reach zero */
	EXPECT_EQ(l.count, 1);
	EXPECT_EQ(lockref_get_not_zero(&l), 1);
	EXPECT_EQ(lockref_put_return(&l), 1);
	EXPECT_EQ(lockref_put_or_lock(&l), 0); /* the last one: locked */
	EXPECT_TRUE(spin_is_locked(&l.lock));
	EXPECT_EQ(l.count, 1);
	lockref_mark_dead(&l);
	EXPECT_EQ(l.count, -128);
	spin_unlock(&l.lock);
	EXPECT_EQ(lockref_get_not_dead(&l), 0);
	EXPECT_EQ(lockref_get_not_zero(&l), 0);
	lockref_get(&l);
	EXPECT_EQ(l.count, -127);
	EXPECT_TRUE(__lockref_is_dead(&l));
}

TEST(lockref, held_lock_forces_the_slow_path_or_refusal)
{
	struct lockref l;
	l.lock_count = 0;
	l.count = 3;
	spin_lock(&l.lock);
	EXPECT_EQ(lockref_put_return(&l), -1); /* no locked path */
	EXPECT_EQ(l.count, 3);
	/* Others wait for the holder; the holder can change the count itself. */
	std::thread t([&] { lockref_get(&l); });
	l.count = 10;
	spin_unlock(&l.lock);
	t.join();
	EXPECT_EQ(l.count, 11);
}

TEST(lockref, concurrent_get_and_put_balance)
{
	struct lockref l;
	l.lock_count = 0;
	l.count = 1;
	std::vector<std::thread> t;
	for (int i = 0; i < 4; i++)
		t.emplace_back([&] {
			for (int j = 0; j < 50000; j++) {
				lockref_get(&l);
				if (j % 3 == 0) {
					spin_lock(&l.lock);
					l.count--;
					spin_unlock(&l.lock);
				} else {
					EXPECT_EQ(lockref_put_or_lock(&l), 1);
				}
			}
		});
	for (auto &th : t)
		th.join();
	EXPECT_EQ(l.count, 1);
}
