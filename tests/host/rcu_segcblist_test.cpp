// Segmented callback lists and grace-period sequence arithmetic.
#include <gtest/gtest.h>
#include <vector>

#include <tarvo/rcu_segcblist.h>
#include "kernel/rcu/rcu.h"

namespace {

struct Fixture {
	rcu_segcblist l;
	rcu_head cbs[8];
	Fixture() { rcu_segcblist_init(&l); }
	void enqueue(int i) { rcu_segcblist_enqueue(&l, &cbs[i]); }
	std::vector<int> done()
	{
		rcu_cblist cl;
		std::vector<int> v;
		rcu_cblist_init(&cl);
		rcu_segcblist_extract_done_cbs(&l, &cl);
		for (rcu_head *h; (h = rcu_cblist_dequeue(&cl));)
			v.push_back(int(h - cbs));
		rcu_segcblist_add_len(&l, -(long)v.size());
		return v;
	}
	// Checks that the tails cut the list where the counts say.
	void check()
	{
		rcu_head **p = &l.head;
		long n = 0;
		for (int seg = 0; seg < RCU_CBLIST_NSEGS; seg++) {
			long c = 0;
			while (p != l.tails[seg]) {
				ASSERT_NE(*p, nullptr) << "segment " << seg;
				p = &(*p)->next;
				c++;
			}
			EXPECT_EQ(c, l.seglen[seg]) << "segment " << seg;
			n += c;
		}
		EXPECT_EQ(*p, nullptr);
		EXPECT_EQ(n, rcu_segcblist_n_cbs(&l));
	}
};

TEST(RcuSegcblist, AccelerateThenAdvance)
{
	Fixture f;
	f.enqueue(0);
	f.enqueue(1);
	EXPECT_TRUE(f.l.seglen[RCU_NEXT_TAIL] == 2);
	// Only new callbacks: they wait for 16; again with 16 keeps them there.
	EXPECT_TRUE(rcu_segcblist_accelerate(&f.l, 16));
	EXPECT_EQ(f.l.gp_seq[RCU_WAIT_TAIL], 16u);
	EXPECT_EQ(f.l.seglen[RCU_WAIT_TAIL], 2);
	EXPECT_TRUE(rcu_segcblist_accelerate(&f.l, 16));
	EXPECT_EQ(f.l.seglen[RCU_WAIT_TAIL], 2);
	EXPECT_EQ(f.l.gp_seq[RCU_WAIT_TAIL], 16u);
	f.check();

	// New callbacks behind a wait segment at 16 get next-ready at 20.
	f.enqueue(2);
	EXPECT_TRUE(rcu_segcblist_accelerate(&f.l, 20));
	EXPECT_EQ(f.l.seglen[RCU_NEXT_READY_TAIL], 1);
	EXPECT_EQ(f.l.gp_seq[RCU_NEXT_READY_TAIL], 20u);
	f.check();

	// A sequence before the wait segment's changes nothing.
	rcu_segcblist_advance(&f.l, 12);
	EXPECT_FALSE(rcu_segcblist_ready_cbs(&f.l));
	// Advancing to 16 moves the wait segment to done and shifts next-ready down.
	rcu_segcblist_advance(&f.l, 16);
	EXPECT_EQ(f.l.seglen[RCU_DONE_TAIL], 2);
	EXPECT_EQ(f.l.seglen[RCU_WAIT_TAIL], 1);
	EXPECT_EQ(f.l.gp_seq[RCU_WAIT_TAIL], 20u);
	EXPECT_TRUE(rcu_segcblist_segempty(&f.l, RCU_NEXT_READY_TAIL));
	f.check();
	EXPECT_EQ(f.done(), (std::vector<int>{0, 1}));
	f.check();
	unsigned long gp;
	EXPECT_TRUE(rcu_segcblist_nextgp(&f.l, &gp));
	EXPECT_EQ(gp, 20u);
	rcu_segcblist_advance(&f.l, 24);
	EXPECT_EQ(f.done(), (std::vector<int>{2}));
	EXPECT_TRUE(rcu_segcblist_empty(&f.l));
	f.check();
}

TEST(RcuSegcblist, EntrainJoinsLastNonEmptySegment)
{
	Fixture f;
	EXPECT_FALSE(rcu_segcblist_entrain(&f.l, &f.cbs[7]));
	EXPECT_EQ(rcu_segcblist_n_cbs(&f.l), 0);
	f.enqueue(0);
	rcu_segcblist_accelerate(&f.l, 4);
	rcu_segcblist_advance(&f.l, 4);
	// Only done callbacks: the barrier callback joins done.
	EXPECT_TRUE(rcu_segcblist_entrain(&f.l, &f.cbs[7]));
	EXPECT_EQ(f.l.seglen[RCU_DONE_TAIL], 2);
	f.check();
	EXPECT_EQ(f.done(), (std::vector<int>{0, 7}));
}

TEST(RcuSegcblist, MergeAndFlush)
{
	Fixture a, b;
	a.enqueue(0);
	rcu_segcblist_accelerate(&a.l, 4);
	rcu_segcblist_advance(&a.l, 4);
	b.enqueue(1);
	b.enqueue(2);
	rcu_segcblist_accelerate(&b.l, 8);
	rcu_segcblist_merge(&a.l, &b.l);
	EXPECT_EQ(rcu_segcblist_n_cbs(&b.l), 0);
	EXPECT_TRUE(rcu_segcblist_empty(&b.l));
	// Adopted pending callbacks start over in the next segment.
	EXPECT_EQ(a.l.seglen[RCU_NEXT_TAIL], 2);
	EXPECT_EQ(a.l.seglen[RCU_DONE_TAIL], 1);
	a.check();

	rcu_cblist src, dst;
	rcu_cblist_init(&src);
	rcu_cblist_flush_enqueue(&dst, &src, nullptr);
	EXPECT_EQ(dst.head, nullptr);
	EXPECT_EQ(dst.tail, &dst.head);
	rcu_head h;
	rcu_cblist_enqueue(&src, &h);
	rcu_head barrier_cb;
	rcu_cblist_flush_enqueue(&dst, &src, &barrier_cb);
	EXPECT_EQ(dst.head, &h);
	EXPECT_EQ(dst.len, 1);
	EXPECT_EQ(src.head, &barrier_cb);
	EXPECT_EQ(src.len, 1);
}

TEST(RcuSeq, StartEndSnapshotAndWrap)
{
	struct Case {
		unsigned long gp;
		unsigned long snap;
	};
	// Idle: the next full grace period ends one count later; in progress: two.
	for (Case c : {Case{0, 4}, Case{1, 8}, Case{4, 8}, Case{6, 12}, Case{~0UL - 3, 0}}) {
		unsigned long gp = c.gp;
		EXPECT_EQ(rcu_seq_snap(&gp), c.snap) << c.gp;
	}
	unsigned long gp = ~0UL - 3;	// idle, the last count before wrapping
	unsigned long s = rcu_seq_snap(&gp);
	EXPECT_FALSE(rcu_seq_done(&gp, s));
	rcu_seq_start(&gp);
	EXPECT_EQ(rcu_seq_state(gp), 1);
	EXPECT_TRUE(rcu_seq_started(&gp, s));
	EXPECT_FALSE(rcu_seq_done(&gp, s));
	rcu_seq_end(&gp);
	EXPECT_EQ(gp, 0UL);
	EXPECT_TRUE(rcu_seq_done(&gp, s));
	EXPECT_TRUE(ULONG_CMP_LT(~0UL, 0UL));
}

} // namespace
