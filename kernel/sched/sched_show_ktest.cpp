// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's text reports: the statistics file, the per-task report
 * and the run-queue dump, read through a seq_file buffer.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/seq_file.h>
#include <tarvo/string.h>
#include <tarvo/completion.h>
#include <tarvo/timekeeping.h>
#include <tarvo/timer.h>
#include <tarvo/sprintf.h>

static char buf[16384];
static struct seq_file sf;

static struct seq_file *fresh(void)
{
	seq_file_init(&sf, buf, sizeof(buf));
	return &sf;
}

/* The line that starts with prefix, copied out without its newline; "" if none. */
static const char *line_of(const char *text, const char *prefix)
{
	static char line[256];
	size_t n = strlen(prefix);
	for (const char *s = text; *s;) {
		const char *e = strchr(s, '\n');
		size_t len = e ? (size_t)(e - s) : strlen(s);
		if (len >= n && !strncmp(s, prefix, n)) {
			len = min_t(size_t, len, sizeof(line) - 1);
			memcpy(line, s, len);
			line[len] = 0;
			return line;
		}
		s += len + (e ? 1 : 0);
	}
	return "";
}

static int count_words(const char *s)
{
	int n = 0;
	for (bool in = false; *s; s++) {
		bool sp = *s == ' ' || *s == '\n';
		if (!sp && !in)
			n++;
		in = !sp;
	}
	return n;
}

static void schedstat_has_a_header_and_one_line_per_cpu(struct ktest *t)
{
	struct seq_file *m = fresh();
	loff_t pos = 0;
	int records = 0;
	for (void *v = sched_debug_start(m, &pos); v; v = sched_debug_next(m, v, &pos)) {
		show_schedstat(m, v);
		records++;
	}
	KTEST_EXPECT_EQ(t, records, 1 + (int)num_online_cpus());
	KTEST_EXPECT(t, !strncmp(buf, "version 15\ntimestamp ", 21));
	const char *cpu0 = line_of(buf, "cpu0 ");
	/* The processor, five counters with a constant 0 in third place, three 64-bit values. */
	KTEST_EXPECT_EQ(t, count_words(cpu0), 10);
	const char *third = strchr(strchr(cpu0, ' ') + 1, ' ');
	KTEST_EXPECT(t, third && !strncmp(third, " 0 ", 3));
	KTEST_EXPECT(t, !strstr(buf, "domain"));
}

static struct completion hold;
static int hold_fn(void *arg)
{
	wait_for_completion(&hold);
	return 0;
}

static void task_report_lines_follow_the_statistics_switch(struct ktest *t)
{
	init_completion(&hold);
	pid_t pid = kernel_thread(hold_fn, nullptr, "report", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	bool saved = sched_schedstats;

	/*
	 * On another processor it may have run already: let it reach its wait,
	 * after which its counters stay put, and expect what they say.
	 */
	u64 until = ktime_get_ns() + 5 * NSEC_PER_SEC;
	while (!wait_task_inactive(p, TASK_UNINTERRUPTIBLE) && ktime_get_ns() < until)
		schedule_timeout_uninterruptible(1);
	KTEST_EXPECT(t, wait_task_inactive(p, TASK_UNINTERRUPTIBLE));
	u64 runtime = p->se.sum_exec_runtime, switches = p->nvcsw + p->nivcsw, moves = p->se.nr_migrations;
	sched_schedstats = true;
	proc_sched_show_task(p, nullptr, fresh());
	KTEST_EXPECT(t, !strncmp(buf, "report (", 8));
	KTEST_EXPECT_EQ(t, strlen(line_of(buf, "-")), 67UL);
	const char *l = line_of(buf, "se.exec_start ");
	KTEST_EXPECT_EQ(t, strlen(l), 67UL);
	KTEST_EXPECT_EQ(t, l[45], ':');
	KTEST_EXPECT_EQ(t, strlen(line_of(buf, "se.nr_migrations ")), 67UL);
	/* Runtime per switch and per processor; none yet reads as -1 ns. */
	static const struct {
		const char *name;
		u64 divisor;
	} averages[] = { { "avg_atom ", switches }, { "avg_per_cpu ", moves } };
	for (const auto &a : averages) {
		u64 v = a.divisor ? runtime / a.divisor : (u64)-1LL;
		char want[32];
		snprintf(want, sizeof(want), ":%14lld.%06ld", (long long)(v / 1000000), (long)(v % 1000000));
		if (v == (u64)-1LL)
			snprintf(want, sizeof(want), ":%14d.%06d", 0, 1);
		KTEST_EXPECT(t, strstr(line_of(buf, a.name), want));
	}
	KTEST_EXPECT(t, *line_of(buf, "nr_wakeups_idle "));
	KTEST_EXPECT(t, !*line_of(buf, "dl.runtime"));
	KTEST_EXPECT(t, !*line_of(buf, "mm->numa_scan_seq"));
	KTEST_EXPECT(t, *line_of(buf, "clock-delta "));
	KTEST_EXPECT(t, *line_of(buf, "current_node=0, numa_group_id=0"));

	/* Statistics off: nr_switches follows se.nr_migrations. */
	sched_schedstats = false;
	proc_sched_show_task(p, nullptr, fresh());
	const char *mig = strstr(buf, "se.nr_migrations ");
	KTEST_EXPECT(t, mig && !strncmp(strchr(mig, '\n') + 1, "nr_switches ", 12));
	KTEST_EXPECT(t, !strstr(buf, "avg_atom"));

	/* A deadline task shows its parameters; a reset clears the statistics. */
	struct sched_attr attr = {};
	attr.size = sizeof(attr);
	attr.sched_policy = SCHED_DEADLINE;
	attr.sched_runtime = 1 * NSEC_PER_MSEC;
	attr.sched_deadline = attr.sched_period = 100 * NSEC_PER_MSEC;
	KTEST_EXPECT_EQ(t, sched_setattr_nocheck(p, &attr), 0);
	proc_sched_show_task(p, nullptr, fresh());
	KTEST_EXPECT(t, *line_of(buf, "dl.runtime "));
	KTEST_EXPECT(t, *line_of(buf, "dl.deadline "));
	KTEST_EXPECT(t, strstr(line_of(buf, "policy "), ":                    6"));
	sched_set_normal(p, 0);
	p->stats.wait_count = 5;
	proc_sched_set_task(p);
	KTEST_EXPECT_EQ(t, p->stats.wait_count, 0ULL);

	sched_schedstats = saved;
	complete(&hold);
}

static void debug_dump_has_header_queues_and_tasks(struct ktest *t)
{
	struct seq_file *m = fresh();
	loff_t pos = 0;
	int records = 0;
	for (void *v = sched_debug_start(m, &pos); v; v = sched_debug_next(m, v, &pos)) {
		sched_debug_show(m, v);
		records++;
	}
	KTEST_EXPECT_EQ(t, records, 1 + (int)num_online_cpus());
	KTEST_EXPECT(t, !strncmp(buf, "Sched Debug Version: v0.11, ", 28));
	KTEST_EXPECT(t, *line_of(buf, "ktime                                   : "));
	KTEST_EXPECT(t, *line_of(buf, "sysctl_sched"));
	/* One processor: the latency is not scaled up. */
	if (num_online_cpus() == 1)
		KTEST_EXPECT(t, strstr(buf, "  .sysctl_sched_latency                    : 6.000000\n"));
	KTEST_EXPECT(t, *line_of(buf, "cpu#0, "));
	KTEST_EXPECT(t, strstr(buf, "\ncfs_rq[0]:/\n"));
	KTEST_EXPECT(t, strstr(buf, "\nrt_rq[0]:\n"));
	KTEST_EXPECT(t, strstr(buf, "\ndl_rq[0]:\n"));
	KTEST_EXPECT(t, strstr(buf, "\nrunnable tasks:\n S            task   PID "));
	/* The reader itself is the running task. */
	KTEST_EXPECT(t, *line_of(buf, ">R"));
	KTEST_EXPECT(t, !seq_has_overflowed(m));

	/* An empty fair queue: no leftmost or rightmost entity. */
	static struct cfs_rq empty;
	print_cfs_rq(fresh(), 0, &empty);
	KTEST_EXPECT(t, strstr(buf, "  .MIN_vruntime                  : 0.000001\n"));
	KTEST_EXPECT(t, strstr(buf, "  .max_vruntime                  : 0.000001\n"));
	KTEST_EXPECT(t, strstr(buf, "  .spread                        : 0.000000\n"));

	sched_feat_show(fresh());
	KTEST_EXPECT(t, !strncmp(buf, "GENTLE_FAIR_SLEEPERS START_DEBIT NO_NEXT_BUDDY ", 46));
	KTEST_EXPECT(t, count_words(buf) == __SCHED_FEAT_NR);
	sched_dynamic_show(fresh());
	KTEST_EXPECT(t, !strcmp(buf, "none (voluntary) full \n") || !strcmp(buf, "none voluntary (full) \n"));
}

/* The letter a task dump shows for each state, idle and lock waits folded. */
static void state_letters_name_the_highest_state(struct ktest *t)
{
	static const struct {
		unsigned int state;
		char letter;
	} cases[] = {
		{ TASK_RUNNING, 'R' },
		{ TASK_INTERRUPTIBLE, 'S' },
		{ TASK_UNINTERRUPTIBLE, 'D' },
		{ TASK_KILLABLE, 'D' },
		{ TASK_IDLE, 'I' },
		{ TASK_PARKED, 'P' },
		{ TASK_DEAD, 'R' },	/* above the seven reported bits */
		{ EXIT_ZOMBIE, 'Z' },
		{ EXIT_DEAD, 'X' },
		{ TASK_RTLOCK_WAIT, 'D' },
		{ TASK_FROZEN | TASK_INTERRUPTIBLE, 'D' },
	};
	static struct task_struct fake;

	for (const auto &c : cases) {
		fake.__state = c.state;
		if (task_state_to_char(&fake) != c.letter)
			ktest_fail(t, __FILE__, __LINE__, "state %#x shows '%c', not '%c'", c.state,
				   task_state_to_char(&fake), c.letter);
	}
}

extern int (*sched_tg_path)(struct task_group *tg, char *buf, size_t len);
static struct task_group *named_tg;
static int test_tg_path(struct task_group *tg, char *b, size_t len)
{
	return tg == named_tg ? (int)strscpy(b, "/batch/jobs", len) : -1;
}

/* A group's queue: its path, its share of the group's load, and the group's entity above it. */
static void group_queue_shows_its_path_totals_and_entity(struct ktest *t)
{
	struct task_group *tg = sched_create_group(&root_task_group);
	KTEST_EXPECT(t, !IS_ERR(tg));
	if (IS_ERR(tg))
		return;
	sched_online_group(tg, &root_task_group);
	named_tg = tg;
	sched_tg_path = test_tg_path;
	struct cfs_rq *q = tg->cfs_rq[0];
	q->tg_load_avg_contrib = 123;
	atomic_long_add(456, &tg->load_avg);
	q->removed.util_avg = 7;
	print_cfs_rq(fresh(), 0, q);
	KTEST_EXPECT(t, !strncmp(buf, "\ncfs_rq[0]:/batch/jobs\n", 23));
	KTEST_EXPECT(t, strstr(buf, "  .tg_load_avg_contrib           : 123\n"));
	KTEST_EXPECT(t, strstr(buf, "  .tg_load_avg                   : 456\n"));
	KTEST_EXPECT(t, strstr(buf, "  .removed.util_avg              : 7\n"));
	KTEST_EXPECT(t, strstr(buf, "  .throttled                     : 0\n"));
	KTEST_EXPECT(t, strstr(buf, "  .se->load.weight               : 1048576\n"));
	KTEST_EXPECT(t, *line_of(buf, "  .se->vruntime                  : "));
	KTEST_EXPECT(t, *line_of(buf, "  .se->avg.runnable_avg          : "));
	/* The root queue has no entity above it. */
	print_cfs_rq(fresh(), 0, &cpu_rq(0)->cfs);
	KTEST_EXPECT(t, !strncmp(buf, "\ncfs_rq[0]:/\n", 13));
	KTEST_EXPECT(t, !strstr(buf, "se->load.weight"));
	sched_tg_path = nullptr;
	q->tg_load_avg_contrib = 0;
	atomic_long_sub(456, &tg->load_avg);
	q->removed.util_avg = 0;
	KTEST_EXPECT_EQ(t, sched_release_group(tg), 0);
	sched_destroy_group(tg);
}

KTEST_SUITE(sched_show,
	KTEST_CASE(state_letters_name_the_highest_state),
	KTEST_CASE(schedstat_has_a_header_and_one_line_per_cpu),
	KTEST_CASE(task_report_lines_follow_the_statistics_switch),
	KTEST_CASE(debug_dump_has_header_queues_and_tasks),
	KTEST_CASE(group_queue_shows_its_path_totals_and_entity));
