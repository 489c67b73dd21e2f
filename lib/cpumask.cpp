// SPDX-License-Identifier: GPL-2.0
/*
 * Processor-mask helpers that don't fit inline, and the system's processor
 * sets. The boot processor is processor 0 and is in every set from the
 * start; bring-up code adds the others.
 */
#include <tarvo/cpumask.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>

extern "C" {

constinit struct cpumask __cpu_possible_mask = CPU_MASK_CPU0;
constinit struct cpumask __cpu_online_mask = CPU_MASK_CPU0;
constinit struct cpumask __cpu_present_mask = CPU_MASK_CPU0;
constinit struct cpumask __cpu_active_mask = CPU_MASK_CPU0;
constinit const struct cpumask cpu_none_mask_storage = CPU_MASK_NONE;

}

namespace {
struct cpu_bit_table {
	unsigned long rows[BITS_PER_LONG + 1][BITS_TO_LONGS(NR_CPUS)];
};

/* Row 1 + n has bit n of word 0 set; stepping a row pointer back by
 * cpu / 64 words makes a mask with just that processor. */
constexpr cpu_bit_table make_cpu_bit_table()
{
	cpu_bit_table t{};
	for (int n = 0; n < BITS_PER_LONG; n++)
		t.rows[1 + n][0] = 1UL << n;
	return t;
}
constinit const cpu_bit_table cpu_bit_rows = make_cpu_bit_table();
} // namespace

extern "C" {

/* The table the single-processor masks point into. */
const unsigned long (*const cpu_bit_bitmap_rows)[BITS_TO_LONGS(NR_CPUS)] = cpu_bit_rows.rows;

/* Last processor handed out by the distributing pickers on this processor. */
static DEFINE_PER_CPU(unsigned int, distribute_cpu_mask_prev);

bool alloc_cpumask_var_node(cpumask_var_t *mask, gfp_t flags, int node)
{
	*mask = (struct cpumask *)kmalloc(cpumask_size(), flags);
	return *mask != nullptr;
}

void free_cpumask_var(cpumask_var_t mask)
{
	kfree(mask);
}

unsigned int cpumask_next_wrap(int n, const struct cpumask *mask, int start, bool wrap)
{
	unsigned int next;
	bool wrapped_here = false;
again:
	next = cpumask_next(n, mask);
	if (wrap && n < start && next >= (unsigned int)start)
		return nr_cpumask_bits;
	if (next >= nr_cpumask_bits) {
		/* Only come round once: an empty mask or a start past the end
		 * would otherwise loop here for ever. */
		if (wrapped_here)
			return nr_cpumask_bits;
		wrapped_here = true;
		wrap = true;
		n = -1;
		goto again;
	}
	return next;
}

unsigned int cpumask_local_spread(unsigned int i, int node)
{
	unsigned int cpu, online = num_online_cpus();

	if (WARN_ON_ONCE(!online))
		return nr_cpu_ids;
	i %= online;
	if (node == NUMA_NO_NODE) {
		cpu = cpumask_nth(i, cpu_online_mask);
		if (cpu < nr_cpu_ids)
			return cpu;
	} else {
		/* The node's own processors first, then the others. */
		cpu = cpumask_nth_and(i, cpu_online_mask, cpumask_of_node(node));
		if (cpu < nr_cpu_ids)
			return cpu;
		i -= cpumask_weight_and(cpu_online_mask, cpumask_of_node(node));
		cpu = cpumask_nth_andnot(i, cpu_online_mask, cpumask_of_node(node));
		if (cpu < nr_cpu_ids)
			return cpu;
	}
	BUG();
}

static unsigned int find_next_and_bit_wrap(const unsigned long *a1, const unsigned long *a2, unsigned long size,
					   unsigned long offset)
{
	unsigned long bit = find_next_and_bit(a1, a2, size, offset);
	if (bit < size || offset == 0)
		return bit;
	bit = find_first_and_bit(a1, a2, offset);
	return bit < offset ? bit : size;
}

unsigned int cpumask_any_and_distribute(const struct cpumask *src1p, const struct cpumask *src2p)
{
	unsigned int next, prev;

	/* A stale cursor after preemption only changes which processor is picked. */
	prev = __this_cpu_read(distribute_cpu_mask_prev);
	next = find_next_and_bit_wrap(cpumask_bits(src1p), cpumask_bits(src2p), nr_cpumask_bits,
				      min(prev + 1, nr_cpumask_bits));
	if (next < nr_cpu_ids)
		__this_cpu_write(distribute_cpu_mask_prev, next);
	return next;
}

unsigned int cpumask_any_distribute(const struct cpumask *srcp)
{
	unsigned int next, prev;

	prev = __this_cpu_read(distribute_cpu_mask_prev);
	next = find_next_bit_wrap(cpumask_bits(srcp), nr_cpumask_bits, min(prev + 1, nr_cpumask_bits));
	if (next < nr_cpu_ids)
		__this_cpu_write(distribute_cpu_mask_prev, next);
	return next;
}

} // extern "C"
