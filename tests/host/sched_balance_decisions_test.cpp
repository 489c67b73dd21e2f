// Load-balancing decisions on synthetic group statistics: whether a domain
// is balanced, what kind of imbalance it has and how much to move.
#include <string>
#include <cctype>
#include <gtest/gtest.h>

#include "kernel/sched/fair_lb_calc.h"

namespace {

/* A group: weight processors, nr tasks, idle processors, load and utilisation. */
struct grp {
	unsigned weight, nr, idle;
	unsigned long load, util, capacity;
	unsigned long misfit = 0;
	bool imbalanced = false;
};

sg_lb_stats stats_of(const grp &g, unsigned pct)
{
	sg_lb_stats s = {};
	s.group_weight = g.weight;
	s.sum_nr_running = s.sum_h_nr_running = g.nr;
	s.idle_cpus = g.idle;
	s.group_load = g.load;
	s.group_util = g.util;
	s.group_runnable = g.util;
	s.group_capacity = g.capacity;
	s.group_misfit_task_load = g.misfit;
	s.group_type = group_classify(pct, g.imbalanced, &s);
	if (s.group_type == group_overloaded)
		s.avg_load = g.load * 1024 / g.capacity;
	return s;
}

struct fbg_case {
	const char *what;
	int sd_flags;
	cpu_idle_type idle;
	bool prefer_sibling;
	unsigned imb_numa_nr;
	grp local, busiest;
	bool eas;
	bool expect_move;
	migration_type type;
	long imbalance;
};

constexpr unsigned PCT = 117;

const fbg_case cases[] = {
	{ "spare on both: half the idle difference moves", SD_SHARE_PKG_RESOURCES, CPU_IDLE, false, 0,
	  { 4, 1, 3, 1024, 100, 4096 }, { 2, 2, 1, 2048, 200, 2048 }, false, true, migrate_task, 1 },
	{ "NUMA domain tolerates a small imbalance", SD_NUMA, CPU_IDLE, false, 4,
	  { 4, 2, 3, 2048, 100, 4096 }, { 4, 3, 1, 3072, 300, 4096 }, false, false, migrate_task, 0 },
	{ "busy destination does not pull from a group with spare capacity", SD_SHARE_PKG_RESOURCES,
	  CPU_NOT_IDLE, false, 0, { 4, 1, 3, 1024, 100, 4096 }, { 2, 2, 1, 2048, 200, 2048 }, false, false,
	  migrate_task, 0 },
	{ "a single task in the busiest group is left alone", SD_SHARE_PKG_RESOURCES, CPU_IDLE, false, 0,
	  { 4, 0, 4, 0, 0, 4096 }, { 1, 1, 0, 1024, 900, 1024 }, false, false, migrate_task, 0 },
	{ "both overloaded: load moves to the domain average", 0, CPU_NOT_IDLE, false, 0,
	  { 1, 2, 0, 2048, 1024, 1024 }, { 1, 4, 0, 4096, 1024, 1024 }, false, true, migrate_load, 1024 },
	{ "both overloaded within the imbalance threshold", 0, CPU_NOT_IDLE, false, 0,
	  { 1, 2, 0, 2048, 1024, 1024 }, { 1, 3, 0, 2300, 1024, 1024 }, false, false, migrate_load, 0 },
	{ "a busier local group never pulls", 0, CPU_IDLE, false, 0,
	  { 1, 3, 0, 3072, 1024, 1024 }, { 2, 2, 0, 2048, 900, 2048 }, false, false, migrate_load, 0 },
	{ "affinity-imbalanced group: one task", 0, CPU_NOT_IDLE, false, 0,
	  { 2, 2, 0, 2048, 900, 2048 }, { 2, 2, 0, 2048, 900, 2048, 0, true }, false, true, migrate_task, 1 },
	{ "misfit on an asymmetric domain: one misfit task", SD_ASYM_CPUCAPACITY, CPU_NOT_IDLE, false, 0,
	  { 1, 1, 0, 100, 50, 1024 }, { 1, 1, 0, 800, 400, 512, 800 }, false, true, migrate_misfit, 1 },
	{ "misfit on a symmetric domain: its load", 0, CPU_IDLE, false, 0,
	  { 1, 0, 1, 0, 0, 1024 }, { 1, 1, 0, 800, 400, 1024, 800 }, false, true, migrate_load, 800 },
	{ "siblings preferred: running tasks are evened out", SD_SHARE_PKG_RESOURCES, CPU_NOT_IDLE, true, 0,
	  { 1, 1, 0, 1024, 300, 1024 }, { 1, 4, 0, 4096, 1024, 1024 }, false, true, migrate_task, 1 },
	{ "overloaded busiest outside a cache domain: fill spare utilisation", 0, CPU_IDLE, false, 0,
	  { 2, 1, 1, 1024, 300, 2048 }, { 2, 6, 0, 6144, 2048, 2048 }, false, true, migrate_util, 1748 },
	{ "energy-aware placement owns the domain", SD_SHARE_PKG_RESOURCES, CPU_IDLE, false, 0,
	  { 4, 1, 3, 1024, 100, 4096 }, { 2, 2, 1, 2048, 200, 2048 }, true, false, migrate_task, 0 },
};

class FindBusiestGroup : public ::testing::TestWithParam<fbg_case> {};

TEST_P(FindBusiestGroup, Decides)
{
	const fbg_case &c = GetParam();
	sd_lb_stats sds = {};
	static int local_tag, busiest_tag;
	sds.local = reinterpret_cast<sched_group *>(&local_tag);
	sds.busiest = reinterpret_cast<sched_group *>(&busiest_tag);
	sds.local_stat = stats_of(c.local, PCT);
	sds.busiest_stat = stats_of(c.busiest, PCT);
	sds.total_load = c.local.load + c.busiest.load;
	sds.total_capacity = c.local.capacity + c.busiest.capacity;
	sds.prefer_sibling = c.prefer_sibling;

	lb_decision d = {};
	d.sd_flags = c.sd_flags;
	d.imbalance_pct = PCT;
	d.imb_numa_nr = c.imb_numa_nr;
	d.idle = c.idle;
	d.eas_balanced = c.eas;
	bool move = find_busiest_group_decide(&d, &sds);
	EXPECT_EQ(move, c.expect_move) << c.what;
	if (c.expect_move) {
		EXPECT_EQ(d.migration_type, c.type) << c.what;
		EXPECT_EQ(d.imbalance, c.imbalance) << c.what;
	} else {
		EXPECT_LE(d.imbalance, 0) << c.what;
	}
}

/* Each case is named and printed by what it shows, so that names are the
 * same from build to build. */
[[maybe_unused]] static void PrintTo(const fbg_case &c, std::ostream *os)
{
	*os << "case";
}

static std::string case_name(const ::testing::TestParamInfo<fbg_case> &info)
{
	std::string name;
	for (const char *c = info.param.what; *c; c++)
		name += isalnum((unsigned char)*c) ? *c : '_';
	return name;
}
INSTANTIATE_TEST_SUITE_P(Table, FindBusiestGroup, ::testing::ValuesIn(cases), case_name);

TEST(FindBusiestGroup, NoBusiestGroupIsBalanced)
{
	sd_lb_stats sds = {};
	lb_decision d = {};
	d.imbalance_pct = PCT;
	d.idle = CPU_IDLE;
	EXPECT_FALSE(find_busiest_group_decide(&d, &sds));
	EXPECT_EQ(d.imbalance, 0);
}

TEST(GroupClassify, Table)
{
	struct {
		grp g;
		group_type want;
	} t[] = {
		{ { 2, 1, 1, 1024, 400, 2048 }, group_has_spare },
		{ { 2, 2, 0, 2048, 1900, 2048 }, group_fully_busy },
		{ { 2, 3, 0, 3072, 2000, 2048 }, group_overloaded },
		/* More tasks than processors but light: not overloaded, not spare. */
		{ { 2, 3, 0, 300, 300, 2048 }, group_has_spare },
		{ { 2, 2, 0, 2048, 900, 2048, 700 }, group_misfit_task },
		{ { 2, 2, 0, 2048, 900, 2048, 0, true }, group_imbalanced },
	};
	for (auto &c : t)
		EXPECT_EQ(stats_of(c.g, PCT).group_type, c.want);
}

TEST(PickBusiest, HigherTypeThenTieBreaks)
{
	pick_busiest_args a = {};
	a.dst_capacity = 1024;
	sg_lb_stats cur = stats_of({ 2, 2, 1, 2048, 300, 2048 }, PCT);
	sg_lb_stats over = stats_of({ 2, 5, 0, 5120, 2048, 2048 }, PCT);
	EXPECT_TRUE(update_sd_pick_busiest_values(&a, &cur, &over));
	EXPECT_FALSE(update_sd_pick_busiest_values(&a, &over, &cur));
	/* Spare groups: fewer idle processors wins, then more tasks. */
	sg_lb_stats fewer_idle = stats_of({ 2, 2, 0, 2048, 300, 2048 }, PCT);
	EXPECT_TRUE(update_sd_pick_busiest_values(&a, &cur, &fewer_idle));
	sg_lb_stats more_tasks = stats_of({ 2, 3, 1, 2048, 300, 2048 }, PCT);
	EXPECT_TRUE(update_sd_pick_busiest_values(&a, &cur, &more_tasks));
	/* A group without fair tasks is never the busiest. */
	sg_lb_stats empty = stats_of({ 2, 0, 2, 0, 0, 2048 }, PCT);
	sg_lb_stats none = {};
	none.idle_cpus = UINT_MAX;
	EXPECT_FALSE(update_sd_pick_busiest_values(&a, &none, &empty));
}

TEST(IdlestGroup, SpareGroupsCompareIdleProcessors)
{
	idlest_choice_args a = {};
	a.imbalance_pct = PCT;
	sg_lb_stats local = stats_of({ 4, 3, 1, 3072, 900, 4096 }, PCT);
	sg_lb_stats idlest = stats_of({ 4, 1, 3, 1024, 300, 4096 }, PCT);
	EXPECT_TRUE(idlest_group_wins(&a, &local, &idlest));
	EXPECT_FALSE(idlest_group_wins(&a, &idlest, &local));
	EXPECT_FALSE(idlest_group_wins(&a, &local, &local));
	/* A NUMA domain keeps a lightly loaded local node. */
	a.sd_flags = SD_NUMA;
	a.imb_numa_nr = 4;
	sg_lb_stats light = stats_of({ 4, 2, 2, 2048, 600, 4096 }, PCT);
	sg_lb_stats lighter = stats_of({ 4, 0, 4, 0, 0, 4096 }, PCT);
	EXPECT_FALSE(idlest_group_wins(&a, &light, &lighter));
}

TEST(IdlestGroup, BusyGroupsNeedMoreThanTheAllowance)
{
	idlest_choice_args a = {};
	a.imbalance_pct = PCT;
	sg_lb_stats local = stats_of({ 1, 3, 0, 3072, 1024, 1024 }, PCT);
	local.avg_load = 3072;
	sg_lb_stats close = local;
	close.avg_load = 3000;
	sg_lb_stats far = local;
	far.avg_load = 1400;
	EXPECT_FALSE(idlest_group_wins(&a, &local, &close));
	EXPECT_TRUE(idlest_group_wins(&a, &local, &far));
}

TEST(IdleScan, FollowsUtilisation)
{
	EXPECT_EQ(idle_scan_from_util(0, 4, PCT), 4);
	EXPECT_EQ(idle_scan_from_util(4 * 1024, 4, PCT), 0);
	int mid = idle_scan_from_util(4 * 512, 4, PCT);
	EXPECT_GT(mid, 0);
	EXPECT_LT(mid, 4);
	EXPECT_EQ(idle_scan_from_util(100, 0, PCT), 0);
}

} // namespace
