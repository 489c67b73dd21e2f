// Dynamic queue limits and the windowed running extremes.
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <random>

#include <tarvo/dynamic_queue_limits.h>
#include <tarvo/win_minmax.h>

/* A tick counter the tests can move (weak: the timer code's wins). */
__attribute__((weak)) volatile unsigned long jiffies;

namespace {
struct dql_fixture : ::testing::Test {
	struct dql dql;
	void SetUp() override
	{
		jiffies = 1000;
		dql_init(&dql, 10);
	}
	void TearDown() override { jiffies = 0; }
};
} // namespace

TEST_F(dql_fixture, no_traffic_leaves_the_limit_at_zero)
{
	EXPECT_EQ(dql.max_limit, 0x70000000u);
	EXPECT_EQ(dql.lowest_slack, UINT32_MAX);
	dql_completed(&dql, 0);
	EXPECT_EQ(dql.limit, 0u);
	EXPECT_EQ(dql.adj_limit, 0u);
	EXPECT_EQ(dql_avail(&dql), 0);
}

TEST_F(dql_fixture, starved_queue_raises_the_limit)
{
	/* Over the limit (0) with 1500 queued; all of it completes: starved. */
	dql_queued(&dql, 1500);
	EXPECT_LT(dql_avail(&dql), 0);
	dql_completed(&dql, 1500);
	EXPECT_EQ(dql.limit, 1500u); /* completed since the previous mark (0) */
	EXPECT_EQ(dql.adj_limit, 3000u);
	EXPECT_EQ(dql.prev_ovlimit, 0u); /* the limit changed */
	EXPECT_EQ(dql_avail(&dql), 1500);

	/* Over again by 500, and empty at completion: + completed + previous over-limit. */
	dql_queued(&dql, 1000);
	dql_queued(&dql, 1000);
	dql_completed(&dql, 2000);
	EXPECT_EQ(dql.limit, 1500u + 2000u);
}

TEST_F(dql_fixture, slack_lowers_the_limit_only_after_the_hold_time)
{
	dql.limit = 10000;
	dql.adj_limit = 10000;
	dql_queued(&dql, 4000);
	dql_completed(&dql, 1000); /* sets prev_num_queued */
	dql_queued(&dql, 2000);
	unsigned int before = dql.limit;
	dql_completed(&dql, 1000); /* busy whole interval: slack, but no change yet */
	EXPECT_EQ(dql.limit, before);
	EXPECT_LT(dql.lowest_slack, UINT32_MAX);
	unsigned int slack = dql.lowest_slack;
	dql_completed(&dql, 0); /* completing nothing computes slack, changes nothing */
	EXPECT_EQ(dql.limit, before);
	jiffies = jiffies + 11;
	dql_completed(&dql, 0);
	EXPECT_LT(dql.limit, before);
	EXPECT_EQ(dql.limit, before - slack);
	EXPECT_EQ(dql.lowest_slack, UINT32_MAX);
}

TEST_F(dql_fixture, completing_more_than_outstanding_is_fatal)
{
	dql_queued(&dql, 100);
	EXPECT_DEATH(dql_completed(&dql, 101), "kernel BUG");
}

TEST(minmax, windowed_max_follows_the_example)
{
	struct minmax m;
	minmax_reset(&m, 0, 10);
	EXPECT_EQ(minmax_running_max(&m, 100, 30, 5), 10u);
	EXPECT_EQ(m.s[1].t, 30u);
	EXPECT_EQ(m.s[2].v, 5u);
	EXPECT_EQ(minmax_running_max(&m, 100, 120, 3), 5u);

	minmax_reset(&m, 0, 10);
	EXPECT_EQ(minmax_running_max(&m, 100, 10, 5), 10u); /* too early to be a candidate */
	EXPECT_EQ(m.s[1].v, 10u);
	EXPECT_EQ(minmax_running_max(&m, 100, 120, 3), 3u);

	minmax_reset(&m, 0, 10);
	minmax_running_max(&m, 100, 30, 5);
	EXPECT_EQ(minmax_running_max(&m, 100, 40, 10), 10u); /* equal: all three reset */
	for (auto &s : m.s) {
		EXPECT_EQ(s.t, 40u);
		EXPECT_EQ(s.v, 10u);
	}
}

TEST(minmax, running_extremes_stay_within_the_window_and_track_it_closely)
{
	/* The estimate is always a value from within the window, never better
	 * than the true extreme, and equal to it whenever the extreme is the
	 * newest sample. */
	std::mt19937 rng(12);
	const u32 win = 200;
	for (bool want_max : {true, false}) {
		struct minmax m;
		std::deque<std::pair<u32, u32>> window;
		u32 t = 5;
		u32 v = rng() % 1000;
		minmax_reset(&m, t, v);
		window.push_back({t, v});
		for (int i = 0; i < 5000; i++) {
			t += 1 + rng() % 30;
			v = rng() % 1000;
			u32 got = want_max ? minmax_running_max(&m, win, t, v) : minmax_running_min(&m, win, t, v);
			window.push_back({t, v});
			while (t - window.front().first > win)
				window.pop_front();
			u32 best = window.front().second;
			for (auto &s : window)
				best = want_max ? std::max(best, s.second) : std::min(best, s.second);
			bool in_window = std::any_of(window.begin(), window.end(), [&](auto &s) { return s.second == got; });
			ASSERT_TRUE(in_window) << i;
			if (want_max) {
				ASSERT_LE(got, best);
				if (v >= best) {
					ASSERT_EQ(got, v);
				}
			} else {
				ASSERT_GE(got, best);
				if (v <= best) {
					ASSERT_EQ(got, v);
				}
			}
		}
	}
}
