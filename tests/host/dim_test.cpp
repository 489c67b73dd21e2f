// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include "tests/host/host_layer.h"

#include <tarvo/dim.h>
#include <tarvo/kernel.h>

static ktime_t fake_now;
extern "C" ktime_t ktime_get(void) { return fake_now; }

namespace {

TEST(dim, rates_from_two_samples)
{
	dim_sample a = {}, b = {};
	dim_stats s;
	a.time = 5000;
	b.time = a.time + 1000 * 1000;		/* 1000 us */
	a.event_ctr = 65530;
	b.event_ctr = a.event_ctr + 64;		/* wraps */
	a.pkt_ctr = 0xffffff00;
	b.pkt_ctr = a.pkt_ctr + 30000;
	b.comp_ctr = 150;
	ASSERT_TRUE(dim_calc_stats(&a, &b, &s));
	EXPECT_EQ(s.epms, 64);
	EXPECT_EQ(s.ppms, 30000);
	EXPECT_EQ(s.cpms, 150);
	EXPECT_EQ(s.cpe_ratio, 150 * 100 / 64);
	b.time = a.time + 999;			/* under a microsecond */
	EXPECT_FALSE(dim_calc_stats(&a, &b, &s));
	b.time = a.time + 3000;			/* rounds up */
	b.pkt_ctr = a.pkt_ctr + 1;
	ASSERT_TRUE(dim_calc_stats(&a, &b, &s));
	EXPECT_EQ(s.ppms, 334);
}

TEST(dim, profiles_and_significance)
{
	dim_cq_moder m = net_dim_get_def_rx_moderation(DIM_CQ_PERIOD_MODE_START_FROM_CQE);
	EXPECT_EQ(m.usec, 8);
	EXPECT_EQ(m.pkts, 128);
	EXPECT_EQ(m.cq_period_mode, 1);
	m = net_dim_get_tx_moderation(DIM_CQ_PERIOD_MODE_START_FROM_CQE, 0);
	EXPECT_EQ(m.usec, 5);
	m = net_dim_get_rx_moderation(DIM_CQ_PERIOD_MODE_START_FROM_EQE, 4);
	EXPECT_EQ(m.usec, 256);
	EXPECT_EQ(m.cq_period_mode, 0);
	EXPECT_FALSE(dim_significant_diff(110, 100));
	EXPECT_TRUE(dim_significant_diff(111, 100));
	EXPECT_TRUE(dim_significant_diff(89, 100));
	EXPECT_FALSE(dim_significant_diff(5, 0));
}

/* Drives a network decider one measurement at a time. */
struct NetDim {
	dim d = {};
	dim_sample s = {};
	int applied = 0;
	NetDim(u8 ix)
	{
		d.profile_ix = ix;
		d.tune_state = DIM_GOING_RIGHT;
		INIT_WORK(&d.work, [](work_struct *w) {
			dim *dd = container_of(w, dim, work);
			dd->state = DIM_START_MEASURE;
			((NetDim *)dd->priv)->applied++;
		});
		d.priv = this;
	}
	void feed()
	{
		dim_update_sample(s.event_ctr, s.pkt_ctr, s.byte_ctr, &s);
		net_dim(&d, s);
	}
	/* One measurement of a millisecond at the given byte rate. */
	void measure(u32 bpms)
	{
		if (d.state == DIM_START_MEASURE)
			feed();
		fake_now += 1000 * 1000;
		s.event_ctr += 64;
		s.pkt_ctr += 100;
		s.byte_ctr += bpms;
		feed();
	}
};

TEST(dim, improving_throughput_walks_right_to_the_edge_and_parks)
{
	NetDim n(1);
	u32 rate = 10000;
	for (int i = 0; i < 4; i++, rate = rate * 12 / 10)
		n.measure(rate);
	EXPECT_EQ(n.d.profile_ix, 4);
	EXPECT_EQ(n.applied, 3);
	EXPECT_EQ(n.d.tune_state, DIM_PARKING_ON_TOP) << "the edge parks on top";
	/* Parked: the same rate keeps it there, and the reference stays. */
	dim_stats ref = n.d.prev_stats;
	n.measure(ref.bpms * 105 / 100);
	EXPECT_EQ(n.d.tune_state, DIM_PARKING_ON_TOP);
	EXPECT_EQ(n.d.prev_stats.bpms, ref.bpms);
	/* A changed measurement leaves the park, going left. */
	n.measure(ref.bpms / 2);
	EXPECT_EQ(n.d.tune_state, DIM_GOING_LEFT);
	EXPECT_EQ(n.d.profile_ix, 3);
}

TEST(dim, ten_steps_without_settling_park_tired_for_ten_measurements)
{
	NetDim n(2);
	u32 rate = 1u << 30;
	/* Every measurement worse: the walk turns each time and never settles. */
	int m = 0;
	while (n.d.tune_state != DIM_PARKING_TIRED && m < 30) {
		n.measure(rate);
		rate = rate * 8 / 10;
		m++;
	}
	ASSERT_EQ(n.d.tune_state, DIM_PARKING_TIRED);
	EXPECT_EQ(n.d.tired, 10);
	u8 ix = n.d.profile_ix;
	for (int i = 0; i < 9; i++)
		n.measure(rate);
	EXPECT_EQ(n.d.tune_state, DIM_PARKING_TIRED);
	n.measure(rate);
	EXPECT_EQ(n.d.tune_state, ix ? DIM_GOING_LEFT : DIM_GOING_RIGHT);
}

TEST(dim, samples_wait_while_a_profile_is_applied)
{
	NetDim n(1);
	n.d.state = DIM_APPLY_NEW_PROFILE;
	dim_sample before = n.d.start_sample;
	n.measure(1000);
	n.measure(100000);
	EXPECT_EQ(n.d.state, DIM_APPLY_NEW_PROFILE);
	EXPECT_EQ(n.d.start_sample.time, before.time);
	EXPECT_EQ(n.d.profile_ix, 1);
}

TEST(dim, rdma_same_result_with_few_completions_per_event_drops_to_profile_zero)
{
	dim d = {};
	d.profile_ix = 4;
	d.tune_state = DIM_GOING_RIGHT;
	d.state = DIM_START_MEASURE;
	INIT_WORK(&d.work, [](work_struct *w) { container_of(w, dim, work)->state = DIM_START_MEASURE; });
	d.prev_stats.cpms = 96;
	d.prev_stats.cpe_ratio = 150;
	rdma_dim(&d, 0);			/* starts the measurement */
	/* 64 events over 1000 us with 96 completions: cpms 96, ratio 150. */
	for (int i = 0; i < 64; i++) {
		fake_now += 1000 * 1000 / 64;
		rdma_dim(&d, i < 32 ? 2 : 1);
	}
	EXPECT_EQ(d.profile_ix, 0);
	EXPECT_EQ(d.prev_stats.cpe_ratio, 150);
}

} // namespace
