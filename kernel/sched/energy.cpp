// SPDX-License-Identifier: GPL-2.0
/*
 * Energy-aware placement: which root domains carry a list of performance
 * domains from the energy model, the switch that says whether any does,
 * and the estimates placement compares (predicted utilisation of a
 * processor with a task moved, energy of one performance domain).
 */
#include "sched.h"
#include <tarvo/energy_model.h>
#include <tarvo/slab.h>
#include <tarvo/mutex.h>
#include <tarvo/cpuset.h>

int sched_energy_present;
bool sched_energy_update;
unsigned int sysctl_sched_energy_aware = 1;
static DEFINE_MUTEX(sched_energy_mutex);

/* What the frequency layer must provide for energy-aware placement. */
int sched_energy_policy_check(int cpu);
bool arch_scale_freq_invariant(void);

#define EM_MAX_COMPLEXITY 2048

static void free_pd(struct perf_domain *pd)
{
	while (pd) {
		struct perf_domain *tmp = pd->next;
		kfree(pd);
		pd = tmp;
	}
}

void destroy_perf_domain_rcu(struct rcu_head *rp)
{
	free_pd(container_of(rp, struct perf_domain, rcu));
}

static struct perf_domain *find_pd(struct perf_domain *pd, int cpu)
{
	while (pd) {
		if (cpumask_test_cpu((unsigned int)cpu, perf_domain_span(pd)))
			return pd;
		pd = pd->next;
	}
	return nullptr;
}

static struct perf_domain *pd_init(int cpu)
{
	struct em_perf_domain *obj = em_cpu_get(cpu);
	if (!obj) {
		if (sched_debug_verbose)
			pr_info("%s: no EM found for CPU%d\n", "pd_init", cpu);
		return nullptr;
	}
	auto *pd = (struct perf_domain *)kzalloc(sizeof(struct perf_domain), GFP_KERNEL);
	if (!pd)
		return nullptr;
	pd->em_pd = obj;
	return pd;
}

static void perf_domain_debug(const struct cpumask *cpu_map, struct perf_domain *pd)
{
	if (!sched_debug_verbose || !pd)
		return;
	printk(KERN_DEBUG "root_domain %*pbl:", cpumask_pr_args(cpu_map));
	while (pd) {
		printk(KERN_CONT " pd%d:{ cpus=%*pbl nr_pstate=%d }", (int)cpumask_first(perf_domain_span(pd)),
		       cpumask_pr_args(perf_domain_span(pd)), pd->em_pd->nr_perf_states);
		pd = pd->next;
	}
	printk(KERN_CONT "\n");
}

bool build_perf_domains(const struct cpumask *cpu_map)
{
	int nr_pd = 0, nr_ps = 0, nr_cpus = (int)cpumask_weight(cpu_map);
	struct perf_domain *pd = nullptr, *tmp;
	int cpu = (int)cpumask_first(cpu_map);
	struct root_domain *rd = cpu_rq(cpu)->rd;
	unsigned int i;

	if (!sysctl_sched_energy_aware)
		goto free;

	if (!per_cpu(sd_asym_cpucapacity, cpu)) {
		if (sched_debug_verbose)
			pr_info("rd %*pbl: CPUs do not have asymmetric capacities\n", cpumask_pr_args(cpu_map));
		goto free;
	}
	if (READ_ONCE(sched_smt_present)) {
		pr_warn("rd %*pbl: Disabling EAS, SMT is not supported\n", cpumask_pr_args(cpu_map));
		goto free;
	}
	if (!arch_scale_freq_invariant()) {
		if (sched_debug_verbose)
			pr_warn("rd %*pbl: Disabling EAS: frequency-invariant load tracking not yet supported",
				cpumask_pr_args(cpu_map));
		goto free;
	}

	for_each_cpu(i, cpu_map) {
		if (find_pd(pd, (int)i))
			continue;
		int policy = sched_energy_policy_check((int)i);
		if (policy == -ENODEV)
			goto free;
		if (policy) {
			if (rd->pd)
				pr_warn("rd %*pbl: Disabling EAS, schedutil is mandatory\n", cpumask_pr_args(cpu_map));
			goto free;
		}
		tmp = pd_init((int)i);
		if (!tmp)
			goto free;
		tmp->next = pd;
		pd = tmp;
		nr_pd++;
		nr_ps += em_pd_nr_perf_states(pd->em_pd);
	}

	/* Wake-up placement walks every state of every domain: keep that bounded. */
	if (nr_pd * (nr_ps + nr_cpus) > EM_MAX_COMPLEXITY) {
		WARN(1, "rd %*pbl: Failed to start EAS, EM complexity is too high\n", cpumask_pr_args(cpu_map));
		goto free;
	}

	perf_domain_debug(cpu_map, pd);
	tmp = rd->pd;
	rcu_assign_pointer(rd->pd, pd);
	if (tmp)
		call_rcu(&tmp->rcu, destroy_perf_domain_rcu);
	return pd != nullptr;

free:
	free_pd(pd);
	tmp = rd->pd;
	rcu_assign_pointer(rd->pd, nullptr);
	if (tmp)
		call_rcu(&tmp->rcu, destroy_perf_domain_rcu);
	return false;
}

void sched_energy_set(bool has_eas)
{
	if (has_eas && !READ_ONCE(sched_energy_present)) {
		if (sched_debug_verbose)
			pr_info("%s: starting EAS\n", "sched_energy_set");
		WRITE_ONCE(sched_energy_present, 1);
	} else if (!has_eas && READ_ONCE(sched_energy_present)) {
		if (sched_debug_verbose)
			pr_info("%s: stopping EAS\n", "sched_energy_set");
		WRITE_ONCE(sched_energy_present, 0);
	}
}

void rebuild_sched_domains_energy(void)
{
	mutex_lock(&sched_energy_mutex);
	sched_energy_update = true;
	rebuild_sched_domains();
	sched_energy_update = false;
	mutex_unlock(&sched_energy_mutex);
}

/* ---- estimates ---- */

static inline unsigned long task_util(struct task_struct *p) { return READ_ONCE(p->se.avg.util_avg); }

static inline unsigned long task_util_est(struct task_struct *p)
{
	struct util_est ue = p->se.avg.util_est;
	unsigned long enq = ue.enqueued & ~UTIL_AVG_UNCHANGED;
	return max((unsigned long)ue.ewma, enq);
}

unsigned long cpu_util_next(int cpu, struct task_struct *p, int dst_cpu)
{
	struct cfs_rq *cfs_rq = &cpu_rq(cpu)->cfs;
	unsigned long util = READ_ONCE(cfs_rq->avg.util_avg);

	if (task_cpu(p) == cpu && dst_cpu != cpu)
		util -= min(util, task_util(p));
	else if (task_cpu(p) != cpu && dst_cpu == cpu)
		util += task_util(p);

	if (sched_feat(UTIL_EST)) {
		unsigned long util_est = READ_ONCE(cfs_rq->avg.util_est.enqueued);
		if (dst_cpu == cpu)
			util_est += task_util_est(p);
		else if (task_on_rq_queued(p) || task_current(cpu_rq(cpu), p))
			util_est -= min(util_est, task_util_est(p));
		util = max(util, util_est);
	}
	return min(util, cpu_rq(cpu)->cpu_capacity_orig);
}

unsigned long compute_energy(struct energy_env *eenv, struct perf_domain *pd, struct cpumask *pd_cpus,
			     struct task_struct *p, int dst_cpu)
{
	unsigned long max_util = 0, busy_time = eenv->pd_busy_time;
	unsigned int cpu;

	for_each_cpu(cpu, pd_cpus) {
		struct task_struct *tsk = (int)cpu == dst_cpu ? p : nullptr;
		unsigned long util = cpu_util_next((int)cpu, p, dst_cpu);
		unsigned long eff = effective_cpu_util((int)cpu, util, FREQUENCY_UTIL, tsk);
		max_util = max(max_util, eff);
	}
	max_util = min(max_util, eenv->cpu_cap);

	if (dst_cpu >= 0)
		busy_time = min(eenv->pd_cap, busy_time + eenv->task_busy_time);

	return em_cpu_energy(pd->em_pd, max_util, busy_time, eenv->cpu_cap);
}
