// SPDX-License-Identifier: GPL-2.0
/*
 * The frequency governor over the test driver: frequencies from given
 * utilisations through the scheduler's hook, the rate limit, the hold on a
 * busy processor, real-time tasks, the deferred path through the worker
 * thread, and a busy thread's frequencies as it ramps up and after it
 * sleeps.
 */
#include "sched.h"
#include "cpufreq_schedutil_calc.h"
#include "../../drivers/cpufreq/fake_cpufreq.h"
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/timer.h>
#include <tarvo/string.h>

static struct fake_cpufreq_request reqs[FAKE_CPUFREQ_LOG];

static bool start_driver(struct ktest *t, bool fast, unsigned int delay_us, unsigned int latency_ns = 0)
{
	struct fake_cpufreq_config cfg = { fast, false, delay_us, latency_ns };
	int ret = fake_cpufreq_register(&cfg);
	KTEST_EXPECT_EQ(t, ret, 0);
	return ret == 0;
}

static void stop_driver(void)
{
	fake_cpufreq_unregister();
	arch_freq_invariant = false;
}

/* The last frequency set for cpu's policy since the log was reset, or 0. */
static unsigned int last_request(unsigned int cpu, bool *fast = nullptr)
{
	unsigned int n = fake_cpufreq_requests(reqs, FAKE_CPUFREQ_LOG);
	for (unsigned int i = n; i-- > 0;)
		if (reqs[i].cpu == cpu) {
			if (fast)
				*fast = reqs[i].fast;
			return reqs[i].freq;
		}
	return 0;
}

/*
 * Call this processor's hook as the scheduler would, with the fair
 * utilisation forced to util for the call. Runs with interrupts off and
 * the queue locked, so nothing else updates the signal meanwhile.
 */
static void hook_with_util(unsigned long util, u64 time, unsigned int flags = 0)
{
	unsigned long irqflags;
	local_irq_save(irqflags);
	struct rq *rq = this_rq();
	raw_spin_rq_lock(rq);
	unsigned long saved = rq->cfs.avg.util_avg;
	unsigned int saved_est = rq->cfs.avg.util_est.enqueued;
	/* The other classes' averages are real: an earlier real-time case leaves some behind. */
	unsigned long saved_rt = rq->avg_rt.util_avg, saved_dl = rq->avg_dl.util_avg;
	rq->cfs.avg.util_avg = util;
	rq->cfs.avg.util_est.enqueued = 0;
	rq->avg_rt.util_avg = rq->avg_dl.util_avg = 0;
	struct update_util_data *data = READ_ONCE(per_cpu(cpufreq_update_util_data, rq->cpu));
	if (data)
		data->func(data, time, flags);
	rq->cfs.avg.util_avg = saved;
	rq->cfs.avg.util_est.enqueued = saved_est;
	rq->avg_rt.util_avg = saved_rt;
	rq->avg_dl.util_avg = saved_dl;
	raw_spin_rq_unlock(rq);
	local_irq_restore(irqflags);
}

/* Hook times far ahead of the run-queue clock, so that the scheduler's own
 * calls meanwhile fall inside the rate limit and change nothing. */
static u64 ahead(void)
{
	return sched_clock() + 1000 * NSEC_PER_SEC;
}

static unsigned int this_cpu_id(void)
{
	unsigned long flags;
	local_irq_save(flags);
	unsigned int cpu = smp_processor_id();
	local_irq_restore(flags);
	return cpu;
}

/* Pins the calling thread to its processor for the case's length. */
class pin_here {
public:
	pin_here() : saved_(current->cpus_mask)
	{
		cpu_ = this_cpu_id();
		set_cpus_allowed_ptr(current, cpumask_of(cpu_));
	}
	~pin_here() { set_cpus_allowed_ptr(current, &saved_); }
	unsigned int cpu() const { return cpu_; }
private:
	cpumask_t saved_;
	unsigned int cpu_;
};

static void frequency_is_quarter_above_utilisation(struct ktest *t)
{
	pin_here pin;
	unsigned int cpu = pin.cpu();
	if (!start_driver(t, true, 10000))
		return;
	arch_freq_invariant = true;
	u64 now = ahead();

	/*
	 * First a call far ahead of the scheduler's clock: its own calls are
	 * rate-limited from here on. The full capacity asks the maximum
	 * (2.5 GHz clamped); raising is never held back.
	 */
	hook_with_util(1024, now);
	KTEST_EXPECT_EQ(t, last_request(cpu), 2000000);
	/* After an idle period, half the capacity asks 2 GHz × 640 / 1024: 1.25 GHz. */
	msleep(2);
	hook_with_util(512, now + 10000000);
	KTEST_EXPECT_EQ(t, last_request(cpu), 1250000);
	/* Within 10 ms nothing changes... */
	fake_cpufreq_reset_log();
	hook_with_util(1024, now + 15000000);
	KTEST_EXPECT_EQ(t, last_request(cpu), 0);
	/* ...after it, it does. */
	hook_with_util(1024, now + 20000000);
	KTEST_EXPECT_EQ(t, last_request(cpu), 2000000);
	/* A processor that has not idled since is not slowed down. */
	fake_cpufreq_reset_log();
	hook_with_util(100, now + 30000000);
	KTEST_EXPECT_EQ(t, last_request(cpu), 0);
	/* Once it has idled, it is: 125 / 1024 of 2 GHz, up to the lowest step. */
	msleep(5);
	hook_with_util(100, now + 40000000);
	KTEST_EXPECT_EQ(t, last_request(cpu), FAKE_CPUFREQ_MIN);

	/* New limits are served at once, whatever the rate limit. */
	struct cpufreq_policy *policy = cpufreq_cpu_get(cpu);
	KTEST_EXPECT(t, policy != nullptr);
	if (policy) {
		fake_cpufreq_reset_log();
		cpufreq_set_policy_limits(policy, 1000000, 2000000);
		hook_with_util(100, now + 41000000);
		KTEST_EXPECT_EQ(t, last_request(cpu), 1000000);
		cpufreq_cpu_put(policy);
	}
	stop_driver();
}

static void rate_limit_comes_from_the_driver_and_the_file(struct ktest *t)
{
	unsigned int cpu = this_cpu_id();
	char buf[32];
	/* No delay given and a latency below 1 µs: 1000 µs. */
	if (!start_driver(t, true, 0, 500))
		return;
	struct cpufreq_policy *policy = cpufreq_cpu_get(cpu);
	struct gov_attr_set *attr_set = policy ? sugov_policy_attr_set(policy) : nullptr;
	KTEST_EXPECT(t, attr_set != nullptr);
	if (attr_set) {
		KTEST_EXPECT_EQ(t, rate_limit_us_show(attr_set, buf), 5);
		KTEST_EXPECT(t, !strcmp(buf, "1000\n"));
		KTEST_EXPECT_EQ(t, rate_limit_us_store(attr_set, "2500", 4), 4);
		rate_limit_us_show(attr_set, buf);
		KTEST_EXPECT(t, !strcmp(buf, "2500\n"));
		KTEST_EXPECT_EQ(t, rate_limit_us_store(attr_set, "fast", 4), -EINVAL);
		KTEST_EXPECT_EQ(t, rate_limit_us_store(attr_set, "-1", 2), -EINVAL);
		rate_limit_us_show(attr_set, buf);
		KTEST_EXPECT(t, !strcmp(buf, "2500\n"));
	}
	if (policy)
		cpufreq_cpu_put(policy);
	stop_driver();

	/* A latency of 20 µs gives 20 ms, capped at 10 ms. */
	if (!start_driver(t, true, 0, 20000))
		return;
	policy = cpufreq_cpu_get(cpu);
	attr_set = policy ? sugov_policy_attr_set(policy) : nullptr;
	if (attr_set) {
		rate_limit_us_show(attr_set, buf);
		KTEST_EXPECT(t, !strcmp(buf, "10000\n"));
	}
	if (policy)
		cpufreq_cpu_put(policy);
	stop_driver();
}

static void shared_policy_follows_its_busiest_processor(struct ktest *t)
{
	pin_here pin;
	unsigned int cpu = pin.cpu();
	struct fake_cpufreq_config cfg = { true, true, 10000, 0 };
	int ret = fake_cpufreq_register(&cfg);
	KTEST_EXPECT_EQ(t, ret, 0);
	if (ret)
		return;
	arch_freq_invariant = true;
	struct cpufreq_policy *policy = cpufreq_cpu_get(cpu);
	KTEST_EXPECT(t, policy && cpumask_equal(&policy->cpus, cpu_online_mask));
	u64 now = ahead();
	hook_with_util(1024, now);
	KTEST_EXPECT_EQ(t, last_request(policy ? policy->cpu : cpu), FAKE_CPUFREQ_MAX);
	/* No hold on a shared policy: down at once to what the others need (they
	 * idle). Alone, the processor is a single-CPU policy: it must idle first. */
	if (num_online_cpus() == 1)
		msleep(2);
	hook_with_util(0, now + 10000000);
	unsigned int f = last_request(policy ? policy->cpu : cpu);
	KTEST_EXPECT(t, f >= FAKE_CPUFREQ_MIN && f <= 1000000);
	if (policy)
		cpufreq_cpu_put(policy);
	stop_driver();
}

static struct completion rt_go, rt_done;
static int rt_hog(void *arg)
{
	struct ktest *t = (struct ktest *)arg;
	wait_for_completion(&rt_go);
	/* Running as a real-time task: the processor needs everything. */
	hook_with_util(50, ahead());
	KTEST_EXPECT_EQ(t, last_request(this_cpu_id()), FAKE_CPUFREQ_MAX);
	complete(&rt_done);
	return 0;
}

static void realtime_task_asks_the_maximum(struct ktest *t)
{
	if (!start_driver(t, true, 1000))
		return;
	arch_freq_invariant = true;
	init_completion(&rt_go);
	init_completion(&rt_done);
	struct task_struct *k = kthread_create(rt_hog, t, "sugov_rt");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (!IS_ERR(k)) {
		sched_set_fifo(k);
		wake_up_process(k);
		complete(&rt_go);
		wait_for_completion(&rt_done);
	}
	stop_driver();
}

/* A real-time or deadline burst leaves utilisation behind that decays like the fair one. */
static u64 burst_end;
static int rt_burst(void *arg)
{
	while (sched_clock() < burst_end)
		cpu_relax();
	complete(&rt_done);
	return 0;
}

static void realtime_utilisation_outlives_the_burst(struct ktest *t)
{
	pin_here pin;
	unsigned int cpu = pin.cpu();
	struct rq *rq = cpu_rq(cpu);

	init_completion(&rt_done);
	struct task_struct *k = kthread_create_on_cpu(rt_burst, nullptr, cpu, "rt_burst/%u");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (IS_ERR(k))
		return;
	sched_set_fifo(k);
	/* 64 ms running: two half-lives, about three quarters of the capacity. */
	burst_end = sched_clock() + 64 * NSEC_PER_MSEC;
	wake_up_process(k);
	wait_for_completion(&rt_done);
	unsigned long busy = READ_ONCE(rq->avg_rt.util_avg);
	KTEST_EXPECT(t, busy >= 600 && busy <= 900);
	KTEST_EXPECT_EQ(t, READ_ONCE(rq->avg_dl.util_avg), 0UL);
	/* No real-time task is runnable now: frequency selection still counts the average. */
	msleep(1);
	KTEST_EXPECT(t, effective_cpu_util(cpu, 0, FREQUENCY_UTIL, nullptr) >= READ_ONCE(rq->avg_rt.util_avg));
	KTEST_EXPECT(t, READ_ONCE(rq->avg_rt.util_avg) > 300);
	/* Four half-lives later the blocked update has decayed it to about a sixteenth. */
	msleep(128);
	update_blocked_averages(cpu);
	unsigned long later = READ_ONCE(rq->avg_rt.util_avg);
	KTEST_EXPECT(t, later < busy / 8);
	if (busy < 600 || busy > 900 || later >= busy / 8)
		pr_info("sugov: real-time utilisation %lu after the burst, %lu later\n", busy, later);
}

static void slow_driver_is_served_by_the_worker_thread(struct ktest *t)
{
	pin_here pin;
	unsigned int cpu = pin.cpu();
	if (!start_driver(t, false, 1000))
		return;
	arch_freq_invariant = true;
	hook_with_util(512, ahead());
	/* The worker applies the latest request; the scheduler's may come first. */
	bool fast = true;
	unsigned int freq = 0;
	for (int i = 0; i < 100 && (freq = last_request(cpu, &fast)) != 1250000; i++)
		msleep(1);
	KTEST_EXPECT_EQ(t, freq, 1250000);
	KTEST_EXPECT(t, !fast);
	stop_driver();
}

/* A thread busy for a while, then mostly asleep. */
static struct completion ramp_done;
static volatile unsigned int ramp_cpu;
static unsigned int ramp_peak_at_busy_end, ramp_at_sleepy_end;
static int ramp_thread(void *arg)
{
	ramp_cpu = this_cpu_id();
	msleep(200);	/* let the processor's utilisation fall first */
	u64 start = sched_clock();
	while (sched_clock() - start < 250000000ULL)
		cond_resched();
	ramp_peak_at_busy_end = last_request(ramp_cpu);
	for (int i = 0; i < 30; i++) {
		msleep(20);
		u64 s = sched_clock();
		while (sched_clock() - s < 500000ULL)
			cond_resched();
	}
	/* Before the suite's own thread wakes up here and adds its load. */
	ramp_at_sleepy_end = last_request(ramp_cpu);
	complete(&ramp_done);
	return 0;
}

static void busy_thread_ramps_up_then_down(struct ktest *t)
{
	/* Share the suite's processor: the thread's sleeps need its timers. */
	pin_here pin;
	unsigned int cpu = pin.cpu();
	if (!start_driver(t, true, 1000))
		return;
	arch_freq_invariant = true;
	init_completion(&ramp_done);
	struct task_struct *k = kthread_create(ramp_thread, nullptr, "sugov_ramp");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (IS_ERR(k)) {
		stop_driver();
		return;
	}
	kthread_bind(k, cpu);
	wake_up_process(k);
	wait_for_completion(&ramp_done);

	/* From the lowest request before the busy phase's peak up to that peak. */
	unsigned int n = fake_cpufreq_requests(reqs, FAKE_CPUFREQ_LOG);
	unsigned int first = 0, rises = 0, prev = 0, low = 0, peak = n;
	bool fell_while_busy = false;
	for (unsigned int i = 0; i < n && peak == n; i++)
		if (reqs[i].cpu == cpu && reqs[i].freq == ramp_peak_at_busy_end)
			peak = i;
	for (unsigned int i = 0; i < peak; i++)
		if (reqs[i].cpu == cpu && (!first || reqs[i].freq <= first)) {
			first = reqs[i].freq;
			low = i;
		}
	for (unsigned int i = low; i <= peak && i < n; i++) {
		if (reqs[i].cpu != cpu)
			continue;
		if (prev && reqs[i].freq > prev)
			rises++;
		if (prev && reqs[i].freq < prev)
			fell_while_busy = true;
		prev = reqs[i].freq;
	}
	/* Up in steps to the maximum while busy, never down. */
	KTEST_EXPECT(t, first < FAKE_CPUFREQ_MAX);
	KTEST_EXPECT(t, rises >= 3);
	KTEST_EXPECT(t, !fell_while_busy);
	KTEST_EXPECT_EQ(t, ramp_peak_at_busy_end, FAKE_CPUFREQ_MAX);
	/* Mostly asleep, about 6 % busy: down near the lowest step. */
	unsigned int last = ramp_at_sleepy_end;
	KTEST_EXPECT(t, last && last <= 800000);
	if (ramp_peak_at_busy_end != FAKE_CPUFREQ_MAX || !last || last > 800000)
		pr_info("sugov: first %u peak %u last %u over %u requests\n", first, ramp_peak_at_busy_end, last, n);
	stop_driver();
}

KTEST_SUITE(sugov,
	KTEST_CASE(frequency_is_quarter_above_utilisation),
	KTEST_CASE(rate_limit_comes_from_the_driver_and_the_file),
	KTEST_CASE(shared_policy_follows_its_busiest_processor),
	KTEST_CASE(realtime_task_asks_the_maximum),
	KTEST_CASE(slow_driver_is_served_by_the_worker_thread),
	KTEST_CASE(busy_thread_ramps_up_then_down),
	/* Last: the burst's utilisation would raise the others' requests. */
	KTEST_CASE(realtime_utilisation_outlives_the_burst));
