// Pressure stall arithmetic: states from task counts, time buckets, the
// decayed averages with missed periods, the trigger window and the
// trigger text.
#include <gtest/gtest.h>
#include <cstring>

#include "kernel/sched/psi_calc.h"

namespace {

constexpr u64 PERIOD = 2004000000ULL;	/* 501 ticks of 4 ms */

TEST(PsiAveraging, StateMaskFollowsTaskCounts)
{
	auto bit = [](int s) { return 1u << s; };
	struct {
		unsigned int tasks[NR_PSI_TASK_COUNTS];	/* iowait, memstall, running, memstall running */
		bool oncpu, curr_memstall;
		u32 expect;
	} cases[] = {
		{ { 0, 0, 0, 0 }, false, false, 0 },
		{ { 0, 0, 1, 0 }, true, false, bit(PSI_NONIDLE) },			/* one task, running */
		{ { 0, 0, 2, 0 }, true, false, bit(PSI_CPU_SOME) | bit(PSI_NONIDLE) },	/* one waits */
		{ { 0, 0, 1, 0 }, false, false,
		  bit(PSI_CPU_SOME) | bit(PSI_CPU_FULL) | bit(PSI_NONIDLE) },		/* runnable, not running */
		{ { 1, 0, 0, 0 }, false, false, bit(PSI_IO_SOME) | bit(PSI_IO_FULL) | bit(PSI_NONIDLE) },
		{ { 1, 0, 1, 0 }, true, false, bit(PSI_IO_SOME) | bit(PSI_NONIDLE) },
		/* The only task is stalled and running: full. */
		{ { 0, 1, 1, 1 }, true, true, bit(PSI_MEM_SOME) | bit(PSI_MEM_FULL) | bit(PSI_NONIDLE) },
		/* A stalled task and a productive one: some only... */
		{ { 0, 1, 2, 1 }, true, false, bit(PSI_MEM_SOME) | bit(PSI_CPU_SOME) | bit(PSI_NONIDLE) },
		/* ...unless the stalled one holds the CPU. */
		{ { 0, 1, 2, 1 }, true, true,
		  bit(PSI_MEM_SOME) | bit(PSI_MEM_FULL) | bit(PSI_CPU_SOME) | bit(PSI_NONIDLE) },
		/* A stalled sleeper with nothing runnable is full. */
		{ { 0, 1, 0, 0 }, false, false, bit(PSI_MEM_SOME) | bit(PSI_MEM_FULL) | bit(PSI_NONIDLE) },
	};
	for (auto &c : cases)
		EXPECT_EQ(psi_state_mask(c.tasks, c.oncpu, c.curr_memstall), c.expect)
			<< c.tasks[0] << c.tasks[1] << c.tasks[2] << c.tasks[3] << " oncpu " << c.oncpu;
}

TEST(PsiAveraging, RecordTimesChargesActiveStatesAndFullOnlyWithSome)
{
	struct psi_group_cpu g = {};
	g.state_start = 1000;
	g.state_mask = (1u << PSI_IO_SOME) | (1u << PSI_IO_FULL) | (1u << PSI_CPU_FULL) | (1u << PSI_NONIDLE) |
		       PSI_ONCPU;
	psi_record_times(&g, 1500);
	EXPECT_EQ(g.times[PSI_IO_SOME], 500u);
	EXPECT_EQ(g.times[PSI_IO_FULL], 500u);
	EXPECT_EQ(g.times[PSI_CPU_FULL], 0u);	/* full without some is not charged */
	EXPECT_EQ(g.times[PSI_NONIDLE], 500u);
	EXPECT_EQ(g.state_start, 1500u);

	/* The buckets are 32-bit and wrap; the delta is taken as 32-bit too. */
	g.times[PSI_IO_SOME] = 0xffffff00u;
	psi_record_times(&g, 1500 + 0x200);
	EXPECT_EQ(g.times[PSI_IO_SOME], 0x100u);
}

TEST(PsiAveraging, FullStallConvergesAndIdleDecays)
{
	unsigned long avg[3] = {};
	psi_calc_avgs(avg, 0, PERIOD, PERIOD);
	/* One period of 100 %: 1 − e^(−2/10) ≈ 18.1 % for the 10 s average. */
	EXPECT_EQ(PSI_LOAD_INT(avg[0]), 18u);
	EXPECT_EQ(PSI_LOAD_FRAC(avg[0]), 11u);
	EXPECT_LT(avg[1], avg[0]);
	EXPECT_LT(avg[2], avg[1]);
	/* 300 s of full stall bring the 300 s average to about 1 − 1/e, an hour to the top. */
	for (int i = 1; i < 150; i++)
		psi_calc_avgs(avg, 0, PERIOD, PERIOD);
	EXPECT_EQ(PSI_LOAD_INT(avg[2]), 64u);
	for (int i = 0; i < 1800; i++)
		psi_calc_avgs(avg, 0, PERIOD, PERIOD);
	for (int w = 0; w < 3; w++)
		EXPECT_EQ(PSI_LOAD_INT(avg[w]), 100u) << w;	/* rounding up reaches the top */

	/* Half the time stalled settles at 50 %. */
	unsigned long half[3] = {};
	for (int i = 0; i < 400; i++)
		psi_calc_avgs(half, 0, PERIOD / 2, PERIOD);
	EXPECT_EQ(PSI_LOAD_INT(half[0]), 50u);

	/* Idle periods bring the averages down, the short one fastest. */
	for (int i = 0; i < 5; i++)
		psi_calc_avgs(avg, 0, 0, PERIOD);
	EXPECT_LT(PSI_LOAD_INT(avg[0]), 40u);
	EXPECT_GT(PSI_LOAD_INT(avg[2]), 90u);
}

TEST(PsiAveraging, MissedPeriodsDecayBeforeTheSample)
{
	u64 total[NR_PSI_STATES - 1] = {}, avg_total[NR_PSI_STATES - 1] = {};
	unsigned long avg[NR_PSI_STATES - 1][3] = {};
	u64 last = 0;
	for (int s = 0; s < NR_PSI_STATES - 1; s++)
		avg[s][0] = avg[s][1] = avg[s][2] = 100 * PSI_FIXED_1;

	/* Due at PERIOD, run at 4 × PERIOD + 1 ms: three whole periods missed. */
	u64 now = 4 * PERIOD + 1000000;
	total[PSI_MEM_SOME] = 500000000;	/* stalled 0.5 s */
	struct psi_avgs a = { avg_total, total, avg, &last, PERIOD };
	u64 next = psi_update_averages(&a, now, PERIOD);
	EXPECT_EQ(next, 5 * PERIOD);
	EXPECT_EQ(last, now);

	/* The period of the sample is what remains after the missed ones. */
	const u64 period = now - 3 * PERIOD;
	unsigned long expect[3];
	const unsigned long exps[3] = { PSI_EXP_10s, PSI_EXP_60s, PSI_EXP_300s };
	for (int w = 0; w < 3; w++) {
		unsigned long decayed = calc_load_n(100 * PSI_FIXED_1, exps[w], 0, 3);
		expect[w] = calc_load(decayed, exps[w], 500000000ULL * 100 / period * PSI_FIXED_1);
		EXPECT_EQ(avg[PSI_MEM_SOME][w], expect[w]) << w;
	}
	EXPECT_EQ(avg_total[PSI_MEM_SOME], 500000000u);
	/* Idle states were decayed all the same. */
	EXPECT_LT(avg[PSI_IO_SOME][0], avg[PSI_MEM_SOME][0]);
}

TEST(PsiAveraging, DecayOverNPeriodsMatchesRepeatedSteps)
{
	unsigned long x = 80 * PSI_FIXED_1;
	EXPECT_EQ(calc_load_n(x, PSI_EXP_10s, 0, 0), x);
	EXPECT_EQ(calc_load_n(x, PSI_EXP_10s, 0, 1), calc_load(x, PSI_EXP_10s, 0));
	unsigned long stepped = x;
	for (int i = 0; i < 5; i++)
		stepped = calc_load(stepped, PSI_EXP_60s, 0);
	long diff = (long)calc_load_n(x, PSI_EXP_60s, 0, 5) - (long)stepped;
	EXPECT_LE(diff < 0 ? -diff : diff, 32);	/* rounding of the power: 0.02 % */
}

TEST(PsiAveraging, OverrunSampleIsCarriedIntoTheNextPeriod)
{
	u64 total[NR_PSI_STATES - 1] = {}, avg_total[NR_PSI_STATES - 1] = {};
	unsigned long avg[NR_PSI_STATES - 1][3] = {};
	u64 last = 0;
	total[PSI_CPU_SOME] = PERIOD + PERIOD / 2;	/* more stall than wall time */
	struct psi_avgs a = { avg_total, total, avg, &last, PERIOD };
	a.avg_next_update = psi_update_averages(&a, PERIOD, PERIOD);
	EXPECT_EQ(avg_total[PSI_CPU_SOME], PERIOD);
	EXPECT_LE(PSI_LOAD_INT(avg[PSI_CPU_SOME][0]), 19u);	/* counted as 100 %, no more */
	psi_update_averages(&a, 2 * PERIOD, PERIOD);
	EXPECT_EQ(avg_total[PSI_CPU_SOME], PERIOD + PERIOD / 2);
}

TEST(PsiAveraging, WindowCarriesThePreviousWindowLinearly)
{
	struct psi_window w = {};
	w.size = 1000000000;
	psi_window_reset(&w, 0, 0, 0);
	EXPECT_EQ(psi_window_update(&w, 500000000, 100), 100u);
	/* Past the window: a new one starts and remembers this growth. */
	EXPECT_EQ(psi_window_update(&w, 1500000000, 400), 400u);
	EXPECT_EQ(w.start_time, 1500000000u);
	EXPECT_EQ(w.prev_growth, 400u);
	/* A quarter into the new window, three quarters of the old growth still count. */
	EXPECT_EQ(psi_window_update(&w, 1750000000, 450), 50u + 300u);
}

TEST(PsiAveraging, TriggerTextAndLimits)
{
	struct {
		const char *text;
		enum psi_res res;
		bool privileged;
		int ret;
		enum psi_states state;
	} cases[] = {
		{ "some 150000 1000000", PSI_MEM, true, 0, PSI_MEM_SOME },
		{ "some 150000 1000000", PSI_MEM, false, -EINVAL, PSI_MEM_SOME },	/* not whole 2 s */
		{ "some 150000 2000000", PSI_MEM, false, 0, PSI_MEM_SOME },
		{ "full 100 1000000", PSI_IO, true, 0, PSI_IO_FULL },
		{ "full 0 1000000", PSI_IO, true, -EINVAL, PSI_IO_FULL },
		{ "some 1000001 1000000", PSI_IO, true, -EINVAL, PSI_IO_SOME },
		{ "some 1000 400000", PSI_IO, true, -EINVAL, PSI_IO_SOME },
		{ "some 1000 10000001", PSI_IO, true, -EINVAL, PSI_IO_SOME },
		{ "some 1000 10000000", PSI_CPU, true, 0, PSI_CPU_SOME },
		{ "full 1000 1000000", PSI_CPU, true, 0, PSI_CPU_FULL },
		{ "half 1000 1000000", PSI_CPU, true, -EINVAL, PSI_CPU_SOME },
		{ "some 1000", PSI_CPU, true, -EINVAL, PSI_CPU_SOME },
		{ "", PSI_CPU, true, -EINVAL, PSI_CPU_SOME },
	};
	for (auto &c : cases) {
		enum psi_states state = NR_PSI_STATES;
		u32 threshold = 0, window = 0;
		int ret = psi_trigger_parse(c.text, c.res, c.privileged, &state, &threshold, &window);
		EXPECT_EQ(ret, c.ret) << c.text;
		if (!ret && !c.ret)
			EXPECT_EQ(state, c.state) << c.text;
	}
}

} // namespace
