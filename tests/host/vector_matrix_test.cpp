// SPDX-License-Identifier: GPL-2.0
/* The vector matrix against a plain model of per-processor bit sets. */
#include <gtest/gtest.h>
#include <random>
#include <memory>
#include <set>
#include <tarvo/irq.h>
#include <tarvo/cpumask.h>
#include "kernel/irq/matrix.h"
#include <tarvo/slab.h>
#include "host_layer.h"

namespace {

struct cpus {
	unsigned int saved_ids;
	struct cpumask saved;
	explicit cpus(unsigned int n) : saved_ids(nr_cpu_ids), saved(__cpu_online_mask) { nr_cpu_ids = n; }
	~cpus()
	{
		nr_cpu_ids = saved_ids;
		__cpu_online_mask = saved;
	}
};

struct cpumask mask_of(std::initializer_list<unsigned> l)
{
	struct cpumask m;
	cpumask_clear(&m);
	for (unsigned c : l)
		cpumask_set_cpu(c, &m);
	return m;
}

struct matrix_deleter {
	void operator()(struct irq_matrix *m) const
	{
		kfree(m->maps);
		kfree(m);
	}
};
using matrix_ptr = std::unique_ptr<struct irq_matrix, matrix_deleter>;

matrix_ptr make(unsigned int ncpus)
{
	matrix_ptr m(irq_alloc_matrix(256, 0x20, 0xec));
	for (unsigned int v : { 0x20u, 0x80u })
		__irq_matrix_assign_system(m.get(), 0, v, false);
	for (unsigned int c = 0; c < ncpus; c++)
		__irq_matrix_online(m.get(), c);
	return m;
}

TEST(VectorMatrix, SystemBitsAndOnlineAccounting)
{
	cpus guard(4);
	matrix_ptr mp = make(4);
	struct irq_matrix *m = mp.get();
	EXPECT_EQ(204u - 2, m->maps[0].available);
	EXPECT_EQ(4 * (204u - 2), irq_matrix_available(m, false));
	EXPECT_EQ(3 * (204u - 2), __irq_matrix_available(m, 1, true));
	struct cpumask all = mask_of({ 0, 1, 2, 3 });
	unsigned int cpu;
	/* Lowest free vector first, never a system bit. */
	EXPECT_EQ(0x21, irq_matrix_alloc(m, &all, false, &cpu));
	EXPECT_EQ(0u, cpu);
	EXPECT_EQ(0x21, irq_matrix_alloc(m, &all, false, &cpu));	/* CPU 1 now has the most free */
	EXPECT_EQ(1u, cpu);
	/* Freeing on an offline processor raises its count, not the global ones. */
	__irq_matrix_offline(m, 1);
	unsigned int global = m->global_available, total = m->total_allocated;
	irq_matrix_free(m, 1, 0x21, false);
	EXPECT_EQ(global, m->global_available);
	EXPECT_EQ(total, m->total_allocated);
	EXPECT_EQ(204u - 2, m->maps[1].available);
	struct cpumask none = mask_of({});
	EXPECT_EQ(-EINVAL, irq_matrix_alloc(m, &none, false, &cpu));
	struct cpumask offline = mask_of({ 1 });
	EXPECT_EQ(-ENOSPC, irq_matrix_alloc(m, &offline, false, &cpu));
}

TEST(VectorMatrix, ProcessorChoiceTieBreaks)
{
	cpus guard(6);
	matrix_ptr mp = make(6);
	struct irq_matrix *m = mp.get();
	struct cpumask two_five = mask_of({ 2, 5 });
	unsigned int cpu;
	ASSERT_GE(irq_matrix_alloc(m, &two_five, false, &cpu), 0);
	EXPECT_EQ(2u, cpu);	/* equal free counts: the lowest processor */
	ASSERT_EQ(0, irq_matrix_reserve_managed(m, &two_five));
	ASSERT_GE(irq_matrix_alloc_managed(m, &two_five, &cpu), 0);
	EXPECT_EQ(5u, cpu);	/* equal managed counts: the highest processor */
}

TEST(VectorMatrix, ManagedReservationsSurviveFree)
{
	cpus guard(2);
	matrix_ptr mp = make(2);
	struct irq_matrix *m = mp.get();
	struct cpumask one = mask_of({ 1 });
	unsigned int avail = m->maps[1].available;
	ASSERT_EQ(0, irq_matrix_reserve_managed(m, &one));
	EXPECT_EQ(avail - 1, m->maps[1].available);
	unsigned int cpu;
	int bit = irq_matrix_alloc_managed(m, &one, &cpu);
	ASSERT_GE(bit, 0x21);
	EXPECT_EQ(avail - 1, m->maps[1].available);	/* already counted by the reservation */
	irq_matrix_free(m, 1, bit, true);
	EXPECT_EQ(1u, m->maps[1].managed);
	EXPECT_EQ(bit, irq_matrix_alloc_managed(m, &one, &cpu));
	irq_matrix_free(m, 1, bit, true);
	irq_matrix_remove_managed(m, &one);
	EXPECT_EQ(0u, m->maps[1].managed);
	EXPECT_EQ(avail, m->maps[1].available);
}

TEST(VectorMatrix, FailedManagedReservationIsUndone)
{
	cpus guard(3);
	matrix_ptr mp = make(3);
	struct irq_matrix *m = mp.get();
	/* Fill processor 2 completely. */
	struct cpumask two = mask_of({ 2 });
	unsigned int cpu;
	while (irq_matrix_alloc(m, &two, false, &cpu) >= 0)
		;
	struct cpumask all = mask_of({ 0, 1, 2 });
	EXPECT_EQ(-ENOSPC, irq_matrix_reserve_managed(m, &all));
	EXPECT_EQ(0u, m->maps[0].managed);
	EXPECT_EQ(0u, m->maps[1].managed);
}

TEST(VectorMatrix, ReservationWarnsWhenPromisesReachSupply)
{
	cpus guard(1);
	matrix_ptr mp(irq_alloc_matrix(256, 0x20, 0x22));
	struct irq_matrix *m = mp.get();
	__irq_matrix_online(m, 0);
	host_take_log();
	irq_matrix_reserve(m);
	irq_matrix_reserve(m);
	EXPECT_EQ(std::string::npos, host_take_log().find("exceeds"));
	irq_matrix_reserve(m);
	EXPECT_NE(std::string::npos, host_take_log().find("Interrupt reservation exceeds available resources"));
	EXPECT_EQ(3u, irq_matrix_reserved(m));
}

TEST(VectorMatrix, RandomOperationsMatchTheModel)
{
	const unsigned int ncpu = 4;
	cpus guard(ncpu);
	matrix_ptr mp = make(ncpu);
	struct irq_matrix *m = mp.get();
	std::set<unsigned> taken[ncpu], managed[ncpu], managed_taken[ncpu];
	std::mt19937 rng(42);
	auto free_bits = [&](unsigned c) {
		unsigned n = 0;
		for (unsigned b = 0x20; b < 0xec; b++)
			if (b != 0x20 && b != 0x80 && !taken[c].count(b) && !managed[c].count(b))
				n++;
		return n;
	};
	for (int step = 0; step < 20000; step++) {
		unsigned c = rng() % ncpu;
		struct cpumask one = mask_of({ c });
		unsigned int cpu;
		switch (rng() % 4) {
		case 0: {
			int bit = irq_matrix_alloc(m, &one, false, &cpu);
			if (free_bits(c)) {
				ASSERT_GE(bit, 0);
				ASSERT_EQ(c, cpu);
				ASSERT_FALSE(taken[c].count(bit) || managed[c].count(bit));
				for (unsigned b = 0x21; b < (unsigned)bit; b++)	/* the lowest free one */
					ASSERT_TRUE(b == 0x80 || taken[c].count(b) || managed[c].count(b));
				taken[c].insert(bit);
			} else {
				ASSERT_EQ(-ENOSPC, bit);
			}
			break;
		}
		case 1:
			if (!taken[c].empty()) {
				auto it = taken[c].begin();
				std::advance(it, rng() % taken[c].size());
				irq_matrix_free(m, c, *it, false);
				taken[c].erase(it);
			}
			break;
		case 2:
			if (irq_matrix_reserve_managed(m, &one) == 0) {
				unsigned b = 0x21;
				while (b == 0x80 || taken[c].count(b) || managed[c].count(b))
					b++;
				managed[c].insert(b);
			} else {
				ASSERT_EQ(0u, free_bits(c));
			}
			break;
		case 3: {
			int bit = irq_matrix_alloc_managed(m, &one, &cpu);
			bool any = false;
			for (unsigned b : managed[c])
				any |= !managed_taken[c].count(b);
			if (any) {
				ASSERT_GE(bit, 0);
				ASSERT_TRUE(managed[c].count(bit));
				managed_taken[c].insert(bit);
				irq_matrix_free(m, c, bit, true);
				managed_taken[c].erase(bit);
			} else {
				ASSERT_LT(bit, 0);
			}
			break;
		}
		}
		ASSERT_EQ(free_bits(c), m->maps[c].available) << step;
	}
	unsigned int sum = 0;
	for (unsigned c = 0; c < ncpu; c++)
		sum += m->maps[c].available;
	EXPECT_EQ(sum, m->global_available);
}

} // namespace
