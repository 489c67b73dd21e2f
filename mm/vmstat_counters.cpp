// SPDX-License-Identifier: GPL-2.0
/*
 * Counter updates: each CPU changes a signed-byte differential and folds it
 * into the zone (or node) total and the global total once it passes the
 * CPU's threshold. Totals may go negative for a while; readers clamp them.
 */
#include <tarvo/kernel.h>
#include <tarvo/vmstat.h>
#include <tarvo/cpumask.h>

atomic64_t vm_zone_stat[NR_VM_ZONE_STAT_ITEMS];
atomic64_t vm_numa_event[NR_VM_NUMA_EVENT_ITEMS];
atomic64_t vm_node_stat[NR_VM_NODE_STAT_ITEMS];
struct vm_event_state vm_event_states[NR_CPUS];
int sysctl_vm_numa_stat = 1;
bool vm_numa_stat_key = true;

static inline void zone_page_state_add(long x, struct zone *zone, enum zone_stat_item item)
{
	atomic64_add(x, &zone->vm_stat[item]);
	atomic64_add(x, &vm_zone_stat[item]);
}

static inline void node_page_state_add(long x, struct pglist_data *pgdat, enum node_stat_item item)
{
	atomic64_add(x, &pgdat->vm_stat[item]);
	atomic64_add(x, &vm_node_stat[item]);
}

static inline struct per_cpu_zonestat *this_zonestat(struct zone *zone)
{
	return zone_pzstats(zone, smp_processor_id());
}

static inline struct per_cpu_nodestat *this_nodestat(struct pglist_data *pgdat)
{
	return &pgdat->per_cpu_nodestats[smp_processor_id()];
}

extern "C" void __mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta)
{
	struct per_cpu_zonestat *pcp = this_zonestat(zone);
	long x = pcp->vm_stat_diff[item] + delta;
	long t = pcp->stat_threshold;
	if (unlikely(x > t || x < -t)) {
		zone_page_state_add(x, zone, item);
		x = 0;
	}
	pcp->vm_stat_diff[item] = (s8)x;
}

extern "C" void __mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, long delta)
{
	struct per_cpu_nodestat *pcp = this_nodestat(pgdat);
	if (vmstat_item_in_bytes(item))
		delta >>= PAGE_SHIFT;
	long x = pcp->vm_node_stat_diff[item] + delta;
	long t = pcp->stat_threshold;
	if (unlikely(x > t || x < -t)) {
		node_page_state_add(x, pgdat, item);
		x = 0;
	}
	pcp->vm_node_stat_diff[item] = (s8)x;
}

extern "C" void __inc_zone_state(struct zone *zone, enum zone_stat_item item)
{
	struct per_cpu_zonestat *pcp = this_zonestat(zone);
	s8 v = (s8)(pcp->vm_stat_diff[item] + 1);
	s8 t = pcp->stat_threshold;
	pcp->vm_stat_diff[item] = v;
	if (unlikely(v > t)) {
		s8 overstep = (s8)(t >> 1);
		zone_page_state_add(v + overstep, zone, item);
		pcp->vm_stat_diff[item] = (s8)-overstep;
	}
}

extern "C" void __dec_zone_state(struct zone *zone, enum zone_stat_item item)
{
	struct per_cpu_zonestat *pcp = this_zonestat(zone);
	s8 v = (s8)(pcp->vm_stat_diff[item] - 1);
	s8 t = pcp->stat_threshold;
	pcp->vm_stat_diff[item] = v;
	if (unlikely(v < -t)) {
		s8 overstep = (s8)(t >> 1);
		zone_page_state_add(v - overstep, zone, item);
		pcp->vm_stat_diff[item] = overstep;
	}
}

extern "C" void __inc_node_state(struct pglist_data *pgdat, enum node_stat_item item)
{
	struct per_cpu_nodestat *pcp = this_nodestat(pgdat);
	s8 v = (s8)(pcp->vm_node_stat_diff[item] + 1);
	s8 t = pcp->stat_threshold;
	pcp->vm_node_stat_diff[item] = v;
	if (unlikely(v > t)) {
		s8 overstep = (s8)(t >> 1);
		node_page_state_add(v + overstep, pgdat, item);
		pcp->vm_node_stat_diff[item] = (s8)-overstep;
	}
}

extern "C" void __dec_node_state(struct pglist_data *pgdat, enum node_stat_item item)
{
	struct per_cpu_nodestat *pcp = this_nodestat(pgdat);
	s8 v = (s8)(pcp->vm_node_stat_diff[item] - 1);
	s8 t = pcp->stat_threshold;
	pcp->vm_node_stat_diff[item] = v;
	if (unlikely(v < -t)) {
		s8 overstep = (s8)(t >> 1);
		node_page_state_add(v - overstep, pgdat, item);
		pcp->vm_node_stat_diff[item] = overstep;
	}
}

extern "C" void __inc_zone_page_state(struct page *page, enum zone_stat_item item) { __inc_zone_state(page_zone(page), item); }
extern "C" void __dec_zone_page_state(struct page *page, enum zone_stat_item item) { __dec_zone_state(page_zone(page), item); }
extern "C" void __inc_node_page_state(struct page *page, enum node_stat_item item) { __inc_node_state(page_pgdat(page), item); }
extern "C" void __dec_node_page_state(struct page *page, enum node_stat_item item) { __dec_node_state(page_pgdat(page), item); }

/* Safe against interrupts: the differential is replaced with a compare-exchange. */
static void mod_zone_state(struct zone *zone, enum zone_stat_item item, long delta, int overstep_mode)
{
	struct per_cpu_zonestat *pcp = this_zonestat(zone);
	s8 *p = &pcp->vm_stat_diff[item];
	long o, n, t, z;
	do {
		z = 0;
		t = pcp->stat_threshold;
		o = __atomic_load_n(p, __ATOMIC_RELAXED);
		n = delta + o;
		if (n > t || n < -t) {
			long os = overstep_mode * (t >> 1);
			z = n + os;
			n = -os;
		}
		s8 expected = (s8)o;
		if (__atomic_compare_exchange_n(p, &expected, (s8)n, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
			break;
	} while (true);
	if (z)
		zone_page_state_add(z, zone, item);
}

static void mod_node_state(struct pglist_data *pgdat, enum node_stat_item item, int delta, int overstep_mode)
{
	struct per_cpu_nodestat *pcp = this_nodestat(pgdat);
	s8 *p = &pcp->vm_node_stat_diff[item];
	long o, n, t, z;
	if (vmstat_item_in_bytes(item))
		delta >>= PAGE_SHIFT;
	do {
		z = 0;
		t = pcp->stat_threshold;
		o = __atomic_load_n(p, __ATOMIC_RELAXED);
		n = delta + o;
		if (n > t || n < -t) {
			long os = overstep_mode * (t >> 1);
			z = n + os;
			n = -os;
		}
		s8 expected = (s8)o;
		if (__atomic_compare_exchange_n(p, &expected, (s8)n, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
			break;
	} while (true);
	if (z)
		node_page_state_add(z, pgdat, item);
}

extern "C" void mod_zone_page_state(struct zone *zone, enum zone_stat_item item, long delta) { mod_zone_state(zone, item, delta, 0); }
extern "C" void inc_zone_page_state(struct page *page, enum zone_stat_item item) { mod_zone_state(page_zone(page), item, 1, 1); }
extern "C" void dec_zone_page_state(struct page *page, enum zone_stat_item item) { mod_zone_state(page_zone(page), item, -1, -1); }
extern "C" void mod_node_page_state(struct pglist_data *pgdat, enum node_stat_item item, int delta) { mod_node_state(pgdat, item, delta, 0); }
extern "C" void inc_node_state(struct pglist_data *pgdat, enum node_stat_item item) { mod_node_state(pgdat, item, 1, 1); }
extern "C" void inc_node_page_state(struct page *page, enum node_stat_item item) { mod_node_state(page_pgdat(page), item, 1, 1); }
extern "C" void dec_node_page_state(struct page *page, enum node_stat_item item) { mod_node_state(page_pgdat(page), item, -1, -1); }

extern "C" unsigned long node_page_state_pages(struct pglist_data *pgdat, enum node_stat_item item)
{
	long x = atomic64_read(&pgdat->vm_stat[item]);
	return x < 0 ? 0 : (unsigned long)x;
}
extern "C" unsigned long node_page_state(struct pglist_data *pgdat, enum node_stat_item item)
{
	return node_page_state_pages(pgdat, item);
}

unsigned long zone_page_state_snapshot(struct zone *zone, enum zone_stat_item item)
{
	long x = atomic64_read(&zone->vm_stat[item]);
	unsigned int cpu;
	for_each_online_cpu(cpu)
		x += zone_pzstats(zone, cpu)->vm_stat_diff[item];
	return x < 0 ? 0 : (unsigned long)x;
}

static inline int fls_ul(unsigned long x) { return x ? 64 - __builtin_clzl(x) : 0; }

int vmstat_normal_threshold(unsigned long managed_pages, unsigned int cpus)
{
	unsigned long mem = managed_pages >> (27 - PAGE_SHIFT);
	int threshold = 2 * fls_ul(cpus) * (1 + fls_ul(mem));
	return min(125, threshold);
}

int vmstat_pressure_threshold(unsigned long low, unsigned long min, unsigned int cpus)
{
	int threshold = (int)((unsigned int)(low - min) / cpus);
	threshold = max(1, threshold);
	return min(125, threshold);
}

extern "C" int calculate_normal_threshold(struct zone *zone)
{
	return vmstat_normal_threshold(zone_managed_pages(zone), num_online_cpus());
}

extern "C" int calculate_pressure_threshold(struct zone *zone)
{
	return vmstat_pressure_threshold(low_wmark_pages(zone), min_wmark_pages(zone), num_online_cpus());
}
