// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "tests/host/host_layer.h"
#include "tests/host/host_uaccess.h"

#include <tarvo/mempool.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/err.h>

namespace {
/* An element allocator that the test can switch off, counting what is live. */
struct counting_allocator {
	std::atomic<bool> fail{false};
	std::atomic<int> live{0};
	std::atomic<int> calls{0};
	std::atomic<gfp_t> last_gfp{0};
};

void *counting_alloc(gfp_t gfp, void *data)
{
	auto *a = (counting_allocator *)data;
	a->calls++;
	a->last_gfp = gfp;
	if (a->fail)
		return nullptr;
	a->live++;
	return malloc(32);
}

void counting_free(void *element, void *data)
{
	((counting_allocator *)data)->live--;
	free(element);
}

struct pool_fixture : ::testing::Test {
	counting_allocator a;
	mempool_t pool{};
	void TearDown() override
	{
		if (mempool_initialized(&pool))
			mempool_exit(&pool);
		EXPECT_EQ(a.live, 0);
		host_reset_state();
	}
};
} // namespace

TEST_F(pool_fixture, init_fills_the_reserve_and_exit_returns_it)
{
	ASSERT_EQ(mempool_init(&pool, 4, counting_alloc, counting_free, &a), 0);
	EXPECT_EQ(pool.curr_nr, 4);
	EXPECT_EQ(a.live, 4);
}

TEST_F(pool_fixture, init_that_cannot_fill_the_reserve_leaves_nothing)
{
	a.fail = true;
	EXPECT_EQ(mempool_init(&pool, 3, counting_alloc, counting_free, &a), -ENOMEM);
	EXPECT_FALSE(mempool_initialized(&pool));
	/* And a create whose element array cannot be allocated. */
	a.fail = false;
	host_fail_kmalloc(1, 1);
	EXPECT_EQ(mempool_create(3, counting_alloc, counting_free, &a), nullptr);
}

TEST_F(pool_fixture, allocation_prefers_the_allocator_without_reclaim_then_the_reserve)
{
	ASSERT_EQ(mempool_init(&pool, 2, counting_alloc, counting_free, &a), 0);
	void *e = mempool_alloc(&pool, GFP_KERNEL);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(pool.curr_nr, 2);
	gfp_t first = a.last_gfp;
	EXPECT_FALSE(first & (__GFP_DIRECT_RECLAIM | __GFP_IO));
	EXPECT_TRUE(first & __GFP_NOMEMALLOC);
	EXPECT_TRUE(first & __GFP_NORETRY);
	EXPECT_TRUE(first & __GFP_NOWARN);
	mempool_free(e, &pool); /* full reserve: straight back to the allocator */
	EXPECT_EQ(pool.curr_nr, 2);

	a.fail = true;
	void *r1 = mempool_alloc(&pool, GFP_KERNEL);
	void *r2 = mempool_alloc(&pool, GFP_KERNEL);
	ASSERT_NE(r1, nullptr);
	ASSERT_NE(r2, nullptr);
	EXPECT_EQ(pool.curr_nr, 0);
	/* Without direct reclaim an empty pool fails at once, after one retry with the full mask. */
	int calls = a.calls;
	EXPECT_EQ(mempool_alloc(&pool, GFP_NOWAIT), nullptr);
	EXPECT_EQ(a.calls - calls, 1); /* GFP_NOWAIT has neither reclaim nor I/O: no second try */
	calls = a.calls;
	EXPECT_EQ(mempool_alloc(&pool, GFP_ATOMIC | __GFP_IO), nullptr);
	EXPECT_EQ(a.calls - calls, 2);

	mempool_free(r1, &pool);
	mempool_free(r2, &pool);
	EXPECT_EQ(pool.curr_nr, 2);
	mempool_free(nullptr, &pool);
}

TEST_F(pool_fixture, empty_reserve_pool_is_its_allocator)
{
	ASSERT_EQ(mempool_init(&pool, 0, counting_alloc, counting_free, &a), 0);
	void *e = mempool_alloc(&pool, GFP_NOIO & ~__GFP_DIRECT_RECLAIM);
	ASSERT_NE(e, nullptr);
	mempool_free(e, &pool);
	EXPECT_EQ(pool.curr_nr, 0);
}

TEST_F(pool_fixture, resize_shrinks_at_once_and_grows_with_new_elements)
{
	ASSERT_EQ(mempool_init(&pool, 4, counting_alloc, counting_free, &a), 0);
	EXPECT_EQ(mempool_resize(&pool, 1), 0);
	EXPECT_EQ(pool.min_nr, 1);
	EXPECT_EQ(pool.curr_nr, 1);
	EXPECT_EQ(a.live, 1);
	EXPECT_EQ(mempool_resize(&pool, 6), 0);
	EXPECT_EQ(pool.min_nr, 6);
	EXPECT_EQ(pool.curr_nr, 6);
	/* Growing a pool that cannot fill its reserve still succeeds. */
	a.fail = true;
	EXPECT_EQ(mempool_resize(&pool, 9), 0);
	EXPECT_EQ(pool.min_nr, 9);
	EXPECT_EQ(pool.curr_nr, 6);
}

TEST_F(pool_fixture, sleeping_allocation_takes_the_element_another_thread_returns)
{
	ASSERT_EQ(mempool_init(&pool, 1, counting_alloc, counting_free, &a), 0);
	a.fail = true;
	void *held = mempool_alloc(&pool, GFP_KERNEL);
	ASSERT_NE(held, nullptr);
	std::atomic<void *> got{nullptr};
	std::thread waiter([&] { got = mempool_alloc(&pool, GFP_KERNEL); });
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(got.load(), nullptr);
	mempool_free(held, &pool);
	waiter.join();
	EXPECT_EQ(got.load(), held);
	a.fail = false;
	mempool_free(got, &pool);
}

TEST(kernel_copies, duplicates_of_kernel_strings_and_buffers)
{
	char *s = kstrndup("abcdef", 3, GFP_KERNEL);
	EXPECT_STREQ(s, "abc");
	kfree(s);
	char *n = kmemdup_nul("xy\0z", 4, GFP_KERNEL);
	EXPECT_EQ(memcmp(n, "xy\0z\0", 5), 0);
	kfree(n);
	EXPECT_EQ(kmemdup_nul(nullptr, 4, GFP_KERNEL), nullptr);
	EXPECT_EQ(kstrdup(nullptr, GFP_KERNEL), nullptr);
	EXPECT_EQ(kstrndup(nullptr, 3, GFP_KERNEL), nullptr);
}

TEST(user_copies, strndup_user_bounds_and_faults)
{
	static char user[16];
	memcpy(user, "hello\0world!", 12);
	struct {
		long n;
		const char *expect; /* nullptr: an error */
		long err;
	} cases[] = {
		{6, "hello", 0},	/* exactly n - 1 characters */
		{16, "hello", 0},
		{5, nullptr, -EINVAL}, /* no NUL within n bytes */
		{0, nullptr, -EFAULT},
	};
	for (auto &c : cases) {
		char *p = strndup_user(user, c.n);
		if (c.expect) {
			ASSERT_FALSE(IS_ERR(p)) << c.n;
			EXPECT_STREQ(p, c.expect);
			kfree(p);
		} else {
			EXPECT_EQ(PTR_ERR(p), c.err) << c.n;
		}
	}
	host_unmap_user(user + 2, 1);
	EXPECT_EQ(PTR_ERR(strndup_user(user, 16)), -EFAULT);
	EXPECT_EQ(PTR_ERR(memdup_user(user, 8)), -EFAULT);
	EXPECT_EQ(PTR_ERR(memdup_user_nul(user, 8)), -EFAULT);
	host_clear_faults();

	char *d = (char *)memdup_user_nul(user + 6, 5);
	ASSERT_FALSE(IS_ERR(d));
	EXPECT_STREQ(d, "world");
	kfree(d);
	host_fail_kmalloc(0, 1);
	EXPECT_EQ(PTR_ERR(memdup_user(user, 8)), -ENOMEM);
	host_reset_state();
}
