// SPDX-License-Identifier: GPL-2.0
/*
 * Spreading a multi-queue device's vectors over the processors: the
 * vectors between the device's fixed ones at the start and end are split
 * into up to four sets, each set spread evenly over all processors (nodes
 * first, siblings together), and marked managed.
 */
#include <tarvo/kernel.h>
#include <tarvo/bug.h>
#include <tarvo/cpu.h>
#include <tarvo/cpumask.h>
#include <tarvo/group_cpus.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include "internals.h"

static void default_calc_sets(struct irq_affinity *affd, unsigned int affvecs)
{
	affd->nr_sets = 1;
	affd->set_size[0] = affvecs;
}

struct irq_affinity_desc *irq_create_affinity_masks(unsigned int nvecs, struct irq_affinity *affd)
{
	unsigned int affvecs, curvec, usedvecs, i;
	struct irq_affinity_desc *masks;

	if (nvecs > affd->pre_vectors + affd->post_vectors)
		affvecs = nvecs - affd->pre_vectors - affd->post_vectors;
	else
		affvecs = 0;

	if (!affd->calc_sets)
		affd->calc_sets = default_calc_sets;
	affd->calc_sets(affd, affvecs);
	if (WARN_ON_ONCE(affd->nr_sets > IRQ_AFFINITY_MAX_SETS))
		return nullptr;
	if (!affvecs)
		return nullptr;

	masks = (struct irq_affinity_desc *)kcalloc(nvecs, sizeof(*masks), GFP_KERNEL);
	if (!masks)
		return nullptr;

	for (curvec = 0; curvec < affd->pre_vectors; curvec++)
		cpumask_copy(&masks[curvec].mask, &irq_default_affinity);

	for (i = 0, usedvecs = 0; i < affd->nr_sets; i++) {
		unsigned int this_vecs = affd->set_size[i];
		struct cpumask *result = group_cpus_evenly(this_vecs);

		if (!result) {
			kfree(masks);
			return nullptr;
		}
		for (unsigned int j = 0; j < this_vecs && curvec < nvecs; j++)
			cpumask_copy(&masks[curvec++].mask, &result[j]);
		kfree(result);
		usedvecs += this_vecs;
	}

	/* The post vectors, from wherever spreading stopped. */
	if (usedvecs >= affvecs)
		curvec = affd->pre_vectors + affvecs;
	else
		curvec = affd->pre_vectors + usedvecs;
	for (; curvec < nvecs; curvec++)
		cpumask_copy(&masks[curvec].mask, &irq_default_affinity);

	for (i = affd->pre_vectors; i < nvecs - affd->post_vectors; i++)
		masks[i].is_managed = 1;
	return masks;
}

unsigned int irq_calc_affinity_vectors(unsigned int minvec, unsigned int maxvec, const struct irq_affinity *affd)
{
	unsigned int resv = affd->pre_vectors + affd->post_vectors;
	unsigned int set_vecs;

	if (resv > minvec)
		return 0;
	if (affd->calc_sets) {
		set_vecs = maxvec - resv;
	} else {
#ifndef TARVO_HOSTED
		cpus_read_lock();
#endif
		set_vecs = num_possible_cpus();
#ifndef TARVO_HOSTED
		cpus_read_unlock();
#endif
	}
	return resv + min(set_vecs, maxvec - resv);
}
