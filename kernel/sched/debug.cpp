// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduler's readable state: the per-task report, the statistics file
 * (version 15), the run-queue dump, and the feature and preemption-model
 * lines. Every routine writes into a seq_file; with none, the same text goes
 * to the kernel log as continuation lines.
 */
#include "sched.h"
#include <tarvo/seq_file.h>
#include <tarvo/jiffies.h>
#include <tarvo/timekeeping.h>
#include <tarvo/utsname.h>
#include <tarvo/rcupdate.h>
#include <tarvo/string.h>
#include <tarvo/nodemask.h>
#include <asm/tsc.h>

extern "C" void for_each_task_call(void (*fn)(struct task_struct *p, void *arg), void *arg);
extern unsigned int sysctl_sched_latency, sysctl_sched_min_granularity, sysctl_sched_idle_min_granularity,
	sysctl_sched_wakeup_granularity, sysctl_sched_tunable_scaling, sysctl_sched_child_runs_first;
extern int preempt_dynamic_mode;

#define SCHEDSTAT_VERSION 15

#define SEQ_printf(m, fmt, ...) seq_printf_or_log(m, "%s" fmt, m ? "" : KERN_CONT, ##__VA_ARGS__)

/* Nanoseconds as milliseconds with six decimals; the sign is the integer part's. */
static long long split_ms(long long v) { return v < 0 ? -(long long)((u64)-v / 1000000) : v / 1000000; }
static long split_ns(long long v) { return (long)((v < 0 ? (u64)-v : (u64)v) % 1000000); }
#define SPLIT_NS(x) split_ms((long long)(x)), split_ns((long long)(x))

/* Feature and preemption-model lines. */

void sched_feat_show(struct seq_file *m)
{
	for (int i = 0; i < __SCHED_FEAT_NR; i++) {
		if (!(sysctl_sched_features & (1U << i)))
			SEQ_printf(m, "NO_");
		SEQ_printf(m, "%s ", sched_feat_names[i]);
	}
	SEQ_printf(m, "\n");
}

static const char *const preempt_modes[] = { "none", "voluntary", "full" };

void sched_dynamic_show(struct seq_file *m)
{
	for (int i = 0; i < (int)ARRAY_SIZE(preempt_modes); i++) {
		if (preempt_dynamic_mode == i)
			SEQ_printf(m, "(");
		SEQ_printf(m, "%s", preempt_modes[i]);
		if (preempt_dynamic_mode == i)
			SEQ_printf(m, ")");
		SEQ_printf(m, " ");
	}
	SEQ_printf(m, "\n");
}

/* Walk of the debug and statistics files: token 1 is the header, CPU + 2 a processor. */

void *sched_debug_start(struct seq_file *file, loff_t *offset)
{
	unsigned long n = *offset;

	if (n == 0)
		return (void *)1;
	n--;
	if (n > 0)
		n = cpumask_next(n - 1, cpu_online_mask);
	else
		n = cpumask_first(cpu_online_mask);
	*offset = n + 1;
	if (n < nr_cpu_ids)
		return (void *)(unsigned long)(n + 2);
	return nullptr;
}

void *sched_debug_next(struct seq_file *file, void *data, loff_t *offset)
{
	(*offset)++;
	return sched_debug_start(file, offset);
}

void sched_debug_stop(struct seq_file *file, void *data) {}

/* The statistics file. */

int show_schedstat(struct seq_file *seq, void *v)
{
	if (v == (void *)1) {
		seq_printf(seq, "version %d\n", SCHEDSTAT_VERSION);
		seq_printf(seq, "timestamp %lu\n", jiffies);
		return 0;
	}
	int cpu = (int)((unsigned long)v - 2);
	struct rq *rq = cpu_rq(cpu);
	seq_printf(seq, "cpu%d %u 0 %u %u %u %u %llu %llu %lu", cpu, rq->yld_count, rq->sched_count,
		   rq->sched_goidle, rq->ttwu_count, rq->ttwu_local, rq->rq_cpu_time, rq->rq_sched_info.run_delay,
		   rq->rq_sched_info.pcount);
	seq_printf(seq, "\n");
	/* Scheduling domains come with the multi-processor balancer: no domain lines yet. */
	return 0;
}

/* The run-queue dump. */

static char task_state_letter(const struct task_struct *p)
{
	unsigned int state = READ_ONCE(p->__state);
	unsigned int report = state & (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE | __TASK_STOPPED | __TASK_TRACED |
				       EXIT_DEAD | EXIT_ZOMBIE | TASK_PARKED);
	if (state == TASK_IDLE)
		return 'I';
	int idx = report ? 32 - __builtin_clz(report) : 0;
	return "RSDTtXZPI"[idx];
}

/*
 * Task-group paths. The root group is "/"; the owner of a named group
 * (the control-group core) fills in its path through sched_tg_path.
 * Printers share one large buffer under a lock that is only tried: a
 * printer that finds it taken uses a small one, and a path cut short there
 * ends in "...".
 */
int (*sched_tg_path)(struct task_group *tg, char *buf, size_t len);

static DEFINE_SPINLOCK(sched_debug_lock);
static char group_path[4096];

static void task_group_path(struct task_group *tg, char *buf, size_t len)
{
	if (!tg || tg == &root_task_group || !sched_tg_path) {
		strscpy(buf, tg && tg != &root_task_group ? "" : "/", len);
		return;
	}
	if (sched_tg_path(tg, buf, len) < 0)
		buf[0] = '\0';
}

/*
 * The group's path: in the shared buffer with the lock held, or, when the
 * lock is busy, in the caller's 128 bytes, cut short with "...".
 */
static const char *get_group_path(struct task_group *tg, char *local, bool *locked)
{
	*locked = spin_trylock(&sched_debug_lock);
	if (*locked) {
		task_group_path(tg, group_path, sizeof(group_path));
		return group_path;
	}
	task_group_path(tg, local, 125);
	if (strlen(local) >= 124)
		strcpy(&local[124], "...");
	return local;
}

static void put_group_path(bool locked)
{
	if (locked)
		spin_unlock(&sched_debug_lock);
}

/* The statistics times both the queue dump and the task report show, in order. */
static const struct {
	const char *name;
	u64 sched_statistics::*field;
} sched_stat_times[] = {
	{ "wait_start", &sched_statistics::wait_start }, { "sleep_start", &sched_statistics::sleep_start },
	{ "block_start", &sched_statistics::block_start }, { "sleep_max", &sched_statistics::sleep_max },
	{ "block_max", &sched_statistics::block_max }, { "exec_max", &sched_statistics::exec_max },
	{ "slice_max", &sched_statistics::slice_max }, { "wait_max", &sched_statistics::wait_max },
	{ "wait_sum", &sched_statistics::wait_sum },
};

/* A group queue's entity in the queue above it. */
static void print_cfs_group_stats(struct seq_file *m, int cpu, struct task_group *tg)
{
	struct sched_entity *se = tg->se[cpu];

#define P_SE(F) SEQ_printf(m, "  .%-30s: %lld\n", #F, (long long)(F))
#define PN_SE(F) SEQ_printf(m, "  .%-30s: %lld.%06ld\n", #F, SPLIT_NS(F))
	PN_SE(se->exec_start);
	PN_SE(se->vruntime);
	PN_SE(se->sum_exec_runtime);
	if (schedstat_enabled()) {
		/* Group entities keep no wait or sleep statistics of their own yet: all zero. */
		static const struct sched_statistics none = {};
		for (const auto &f : sched_stat_times)
			SEQ_printf(m, "  .%-30s: %lld.%06ld\n", f.name, SPLIT_NS(none.*f.field));
		SEQ_printf(m, "  .%-30s: %lld\n", "wait_count", (long long)none.wait_count);
	}
	P_SE(se->load.weight);
	P_SE(se->avg.load_avg);
	P_SE(se->avg.util_avg);
	P_SE(se->avg.runnable_avg);
#undef P_SE
#undef PN_SE
}

static void print_task(struct seq_file *m, struct rq *rq, struct task_struct *p)
{
	if (task_current(rq, p))
		SEQ_printf(m, ">R");
	else
		SEQ_printf(m, " %c", task_state_letter(p));
	SEQ_printf(m, " %15s %5d %9Ld.%06ld %9Ld %5d ", p->comm, p->pid, SPLIT_NS(p->se.vruntime),
		   (long long)(p->nvcsw + p->nivcsw), p->prio);
	bool st = schedstat_enabled();
	SEQ_printf(m, "%9lld.%06ld %9lld.%06ld %9lld.%06ld %9lld.%06ld", SPLIT_NS(st ? p->stats.wait_sum : 0),
		   SPLIT_NS(p->se.sum_exec_runtime), SPLIT_NS(st ? p->stats.sum_sleep_runtime : 0),
		   SPLIT_NS(st ? p->stats.sum_block_runtime : 0));
	SEQ_printf(m, " %d %d", 0, 0);
	char local[128];
	bool locked;
	SEQ_printf(m, " %s\n", get_group_path(task_group(p), local, &locked));
	put_group_path(locked);
}

void print_cfs_rq(struct seq_file *m, int cpu, struct cfs_rq *cfs_rq)
{
	s64 MIN_vruntime = -1, max_vruntime = -1, min_vruntime, rq0_min_vruntime, spread;
	struct rq *rq = cpu_rq(cpu);
	unsigned long flags;

	SEQ_printf(m, "\n");
	{
		char local[128];
		bool locked;
		SEQ_printf(m, "cfs_rq[%d]:%s\n", cpu, get_group_path(cfs_rq->tg, local, &locked));
		put_group_path(locked);
	}
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "exec_clock", SPLIT_NS(cfs_rq->exec_clock));
	local_irq_save(flags);
	raw_spin_rq_lock(rq);
	struct rb_node *first = rb_first_cached(&cfs_rq->tasks_timeline);
	struct rb_node *last = rb_last(&cfs_rq->tasks_timeline.rb_root);
	if (first)
		MIN_vruntime = rb_entry(first, struct sched_entity, run_node)->vruntime;
	if (last)
		max_vruntime = rb_entry(last, struct sched_entity, run_node)->vruntime;
	min_vruntime = cfs_rq->min_vruntime;
	rq0_min_vruntime = cpu_rq(0)->cfs.min_vruntime;
	raw_spin_rq_unlock(rq);
	local_irq_restore(flags);
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "MIN_vruntime", SPLIT_NS(MIN_vruntime));
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "min_vruntime", SPLIT_NS(min_vruntime));
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "max_vruntime", SPLIT_NS(max_vruntime));
	spread = max_vruntime - MIN_vruntime;
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "spread", SPLIT_NS(spread));
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "spread0", SPLIT_NS(min_vruntime - rq0_min_vruntime));
	SEQ_printf(m, "  .%-30s: %d\n", "nr_spread_over", cfs_rq->nr_spread_over);
	SEQ_printf(m, "  .%-30s: %d\n", "nr_running", cfs_rq->nr_running);
	SEQ_printf(m, "  .%-30s: %d\n", "h_nr_running", cfs_rq->h_nr_running);
	SEQ_printf(m, "  .%-30s: %d\n", "idle_nr_running", cfs_rq->idle_nr_running);
	SEQ_printf(m, "  .%-30s: %d\n", "idle_h_nr_running", cfs_rq->idle_h_nr_running);
	SEQ_printf(m, "  .%-30s: %ld\n", "load", (long)cfs_rq->load.weight);
	SEQ_printf(m, "  .%-30s: %lu\n", "load_avg", cfs_rq->avg.load_avg);
	SEQ_printf(m, "  .%-30s: %lu\n", "runnable_avg", cfs_rq->avg.runnable_avg);
	SEQ_printf(m, "  .%-30s: %lu\n", "util_avg", cfs_rq->avg.util_avg);
	SEQ_printf(m, "  .%-30s: %u\n", "util_est_enqueued", (unsigned int)cfs_rq->avg.util_est.enqueued);
	SEQ_printf(m, "  .%-30s: %ld\n", "removed.load_avg", (long)cfs_rq->removed.load_avg);
	SEQ_printf(m, "  .%-30s: %ld\n", "removed.util_avg", (long)cfs_rq->removed.util_avg);
	SEQ_printf(m, "  .%-30s: %ld\n", "removed.runnable_avg", (long)cfs_rq->removed.runnable_avg);
	SEQ_printf(m, "  .%-30s: %lu\n", "tg_load_avg_contrib", cfs_rq->tg_load_avg_contrib);
	SEQ_printf(m, "  .%-30s: %ld\n", "tg_load_avg", cfs_rq->tg ? atomic_long_read(&cfs_rq->tg->load_avg) : 0L);
	SEQ_printf(m, "  .%-30s: %d\n", "throttled", cfs_rq->throttled);
	SEQ_printf(m, "  .%-30s: %d\n", "throttle_count", cfs_rq->throttle_count);
	if (cfs_rq->tg && cfs_rq->tg->se && cfs_rq->tg->se[cpu])
		print_cfs_group_stats(m, cpu, cfs_rq->tg);
}

void print_rt_rq(struct seq_file *m, int cpu, struct rt_rq *rt_rq)
{
	SEQ_printf(m, "\n");
	SEQ_printf(m, "rt_rq[%d]:\n", cpu);
	SEQ_printf(m, "  .%-30s: %lu\n", "rt_nr_running", (unsigned long)rt_rq->rt_nr_running);
	SEQ_printf(m, "  .%-30s: %lu\n", "rt_nr_migratory", (unsigned long)rt_rq->rt_nr_migratory);
	SEQ_printf(m, "  .%-30s: %Ld\n", "rt_throttled", (long long)rt_rq->rt_throttled);
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "rt_time", SPLIT_NS(rt_rq->rt_time));
	SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", "rt_runtime", SPLIT_NS(rt_rq->rt_runtime));
}

void print_dl_rq(struct seq_file *m, int cpu, struct dl_rq *dl_rq)
{
	struct dl_bw *dl_bw = &cpu_rq(cpu)->rd->dl_bw;

	SEQ_printf(m, "\n");
	SEQ_printf(m, "dl_rq[%d]:\n", cpu);
	SEQ_printf(m, "  .%-30s: %lu\n", "dl_nr_running", (unsigned long)dl_rq->dl_nr_running);
	SEQ_printf(m, "  .%-30s: %lu\n", "dl_nr_migratory", (unsigned long)dl_rq->dl_nr_migratory);
	SEQ_printf(m, "  .%-30s: %lld\n", "dl_bw->bw", (long long)dl_bw->bw);
	SEQ_printf(m, "  .%-30s: %lld\n", "dl_bw->total_bw", (long long)dl_bw->total_bw);
}

struct cpu_tasks {
	struct seq_file *m;
	struct rq *rq;
	int cpu;
};

static void print_task_on_cpu(struct task_struct *p, void *arg)
{
	struct cpu_tasks *c = (struct cpu_tasks *)arg;
	if ((int)task_cpu(p) == c->cpu)
		print_task(c->m, c->rq, p);
}

static void print_cpu(struct seq_file *m, int cpu)
{
	struct rq *rq = cpu_rq(cpu);
	unsigned int freq = cpu_khz ? cpu_khz : 1;

	SEQ_printf(m, "cpu#%d, %u.%03u MHz\n", cpu, freq / 1000, freq % 1000);
#define P(x) SEQ_printf(m, "  .%-30s: %Ld\n", #x, (long long)(rq->x))
#define PN(x) SEQ_printf(m, "  .%-30s: %Ld.%06ld\n", #x, SPLIT_NS(rq->x))
	SEQ_printf(m, "  .%-30s: %ld\n", "nr_running", (long)rq->nr_running);
	P(nr_switches);
	P(nr_uninterruptible);
	PN(next_balance);
	SEQ_printf(m, "  .%-30s: %ld\n", "curr->pid", (long)rq->curr->pid);
	PN(clock);
	PN(clock_task);
	P(avg_idle);
	P(max_idle_balance_cost);
#undef P
#undef PN
	if (schedstat_enabled()) {
#define P64(n) SEQ_printf(m, "  .%-30s: %d\n", #n, (int)rq->n)
		P64(yld_count);
		P64(sched_count);
		P64(sched_goidle);
		P64(ttwu_count);
		P64(ttwu_local);
#undef P64
	}
	print_cfs_stats(m, cpu);
	print_rt_rq(m, cpu, &rq->rt);
	print_dl_rq(m, cpu, &rq->dl);

	SEQ_printf(m, "\n");
	SEQ_printf(m, "runnable tasks:\n");
	SEQ_printf(m, " S            task   PID         tree-key  switches  prio     wait-time             sum-exec        sum-sleep\n");
	SEQ_printf(m, "-------------------------------------------------------------------------------------------------------------\n");
	rcu_read_lock();
	struct cpu_tasks c = { m, rq, cpu };
	for_each_task_call(print_task_on_cpu, &c);
	rcu_read_unlock();
	SEQ_printf(m, "\n");
}

static const char *const sched_tunable_scaling_names[] = { "none", "logarithmic", "linear" };

static void sched_debug_header(struct seq_file *m)
{
	u64 ktime, sched_clk, cpu_clk;
	unsigned long flags;

	local_irq_save(flags);
	ktime = ktime_get_ns();
	sched_clk = sched_clock();
	cpu_clk = local_clock();
	local_irq_restore(flags);

	const char *version = init_uts_ns.name.version;
	const char *blank = strchr(version, ' ');
	int vlen = blank ? (int)(blank - version) : (int)strlen(version);
	SEQ_printf(m, "Sched Debug Version: v0.11, %s %.*s\n", init_uts_ns.name.release, vlen, version);
#define P(x) SEQ_printf(m, "%-40s: %Ld\n", #x, (long long)(x))
#define PN(x) SEQ_printf(m, "%-40s: %Ld.%06ld\n", #x, SPLIT_NS(x))
	PN(ktime);
	PN(sched_clk);
	PN(cpu_clk);
	P(jiffies);
	SEQ_printf(m, "%-40s: %Ld\n", "sched_clock_stable()", (long long)sched_clock_stable());
#undef PN
#undef P
	SEQ_printf(m, "\n");
	SEQ_printf(m, "sysctl_sched\n");
#define P(x) SEQ_printf(m, "  .%-40s: %Ld\n", #x, (long long)(x))
#define PN(x) SEQ_printf(m, "  .%-40s: %Ld.%06ld\n", #x, SPLIT_NS(x))
	PN(sysctl_sched_latency);
	PN(sysctl_sched_min_granularity);
	PN(sysctl_sched_idle_min_granularity);
	PN(sysctl_sched_wakeup_granularity);
	P(sysctl_sched_child_runs_first);
	P(sysctl_sched_features);
#undef PN
#undef P
	unsigned int scaling = sysctl_sched_tunable_scaling;
	SEQ_printf(m, "  .%-40s: %d (%s)\n", "sysctl_sched_tunable_scaling", scaling,
		   scaling < 3 ? sched_tunable_scaling_names[scaling] : "?");
	SEQ_printf(m, "\n");
}

int sched_debug_show(struct seq_file *m, void *v)
{
	int cpu = (int)((unsigned long)v - 2);
	if (cpu != -1)
		print_cpu(m, cpu);
	else
		sched_debug_header(m);
	return 0;
}

void sysrq_sched_debug_show(void)
{
	int cpu;
	sched_debug_header(nullptr);
	for_each_online_cpu(cpu)
		print_cpu(nullptr, cpu);
}

/* The per-task report. */

#define __PS(S, F) SEQ_printf(m, "%-45s:%21Ld\n", S, (long long)(F))
#define __P(F) __PS(#F, F)
#define P(F) __PS(#F, p->F)
#define __PSN(S, F) SEQ_printf(m, "%-45s:%14Ld.%06ld\n", S, SPLIT_NS((long long)(F)))
#define __PN(F) __PSN(#F, F)
#define PN(F) __PSN(#F, p->F)
#define PN_SCHEDSTAT(F) __PSN(#F, schedstat_val(p->stats.F))
#define P_SCHEDSTAT(F) __PS(#F, schedstat_val(p->stats.F))
#define schedstat_val(x) (x)

void proc_sched_show_task(struct task_struct *p, void *ns, struct seq_file *m)
{
	unsigned long nr_switches;

	SEQ_printf(m, "%s (%d, #threads: %d)\n", p->comm, p->pid, 1);
	SEQ_printf(m, "---------------------------------------------------------"
		      "----------\n");
	PN(se.exec_start);
	PN(se.vruntime);
	PN(se.sum_exec_runtime);
	nr_switches = p->nvcsw + p->nivcsw;
	P(se.nr_migrations);

	if (schedstat_enabled()) {
		u64 avg_atom, avg_per_cpu;

		PN_SCHEDSTAT(sum_sleep_runtime);
		PN_SCHEDSTAT(sum_block_runtime);
		for (const auto &f : sched_stat_times)
			__PSN(f.name, schedstat_val(p->stats.*f.field));
		P_SCHEDSTAT(wait_count);
		PN_SCHEDSTAT(iowait_sum);
		P_SCHEDSTAT(iowait_count);
		P_SCHEDSTAT(nr_migrations_cold);
		P_SCHEDSTAT(nr_failed_migrations_affine);
		P_SCHEDSTAT(nr_failed_migrations_running);
		P_SCHEDSTAT(nr_failed_migrations_hot);
		P_SCHEDSTAT(nr_forced_migrations);
		P_SCHEDSTAT(nr_wakeups);
		P_SCHEDSTAT(nr_wakeups_sync);
		P_SCHEDSTAT(nr_wakeups_migrate);
		P_SCHEDSTAT(nr_wakeups_local);
		P_SCHEDSTAT(nr_wakeups_remote);
		P_SCHEDSTAT(nr_wakeups_affine);
		P_SCHEDSTAT(nr_wakeups_affine_attempts);
		P_SCHEDSTAT(nr_wakeups_passive);
		P_SCHEDSTAT(nr_wakeups_idle);

		avg_atom = p->se.sum_exec_runtime;
		if (nr_switches)
			avg_atom /= nr_switches;
		else
			avg_atom = -1LL;
		avg_per_cpu = p->se.sum_exec_runtime;
		if (p->se.nr_migrations)
			avg_per_cpu /= p->se.nr_migrations;
		else
			avg_per_cpu = -1LL;
		__PN(avg_atom);
		__PN(avg_per_cpu);
	}

	__P(nr_switches);
	__PS("nr_voluntary_switches", p->nvcsw);
	__PS("nr_involuntary_switches", p->nivcsw);

	P(se.load.weight);
	P(se.avg.load_sum);
	P(se.avg.runnable_sum);
	P(se.avg.util_sum);
	P(se.avg.load_avg);
	P(se.avg.runnable_avg);
	P(se.avg.util_avg);
	P(se.avg.last_update_time);
	P(se.avg.util_est.ewma);
	__PS("se.avg.util_est.enqueued", p->se.avg.util_est.enqueued & 0x7fffffffU);
	P(policy);
	P(prio);
	if (task_has_dl_policy(p)) {
		P(dl.runtime);
		P(dl.deadline);
	}
	{
		unsigned int this_cpu = raw_smp_processor_id();
		u64 t0 = sched_clock_cpu(this_cpu);
		u64 t1 = sched_clock_cpu(this_cpu);
		__PS("clock-delta", t1 - t0);
	}
	/* No address space and no memory-placement statistics yet. */
	__PS("numa_pages_migrated", 0);
	__PS("numa_preferred_nid", -1);
	__PS("total_numa_faults", 0);
	SEQ_printf(m, "current_node=%d, numa_group_id=%d\n", 0, 0);
	int node;
	for_each_online_node(node)
		print_numa_stats(m, node, 0, 0, 0, 0);
}

void print_numa_stats(struct seq_file *m, int node, unsigned long tsf, unsigned long tpf, unsigned long gsf,
		      unsigned long gpf)
{
	SEQ_printf(m, "numa_faults node=%d ", node);
	SEQ_printf(m, "task_private=%lu task_shared=%lu ", tpf, tsf);
	SEQ_printf(m, "group_private=%lu group_shared=%lu\n", gpf, gsf);
}

void proc_sched_set_task(struct task_struct *p)
{
	memset(&p->stats, 0, sizeof(p->stats));
}
