// SPDX-License-Identifier: GPL-2.0
/*
 * Processor reverse maps. Each processor records the index of its nearest
 * object and the distance to it; an affinity change of one object marks
 * the processors it used to serve and those near its new processors, and
 * each marked processor looks for a nearer object among its siblings, its
 * package and its node, in that order.
 */
#include <tarvo/cpu_rmap.h>
#include <tarvo/bug.h>
#include <tarvo/cpumask.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/slab.h>
#include <tarvo/workqueue.h>

/* Topology, from the processor support code where linked in. */
extern "C" __weak int cpu_to_node(int cpu);
extern "C" __weak const struct cpumask *topology_sibling_cpumask(unsigned int cpu);
extern "C" __weak const struct cpumask *topology_core_cpumask(unsigned int cpu);

static const struct cpumask *rmap_node_mask(unsigned int cpu)
{
	return cpumask_of_node(cpu_to_node ? cpu_to_node(cpu) : 0);
}

static const struct cpumask *rmap_sibling_mask(unsigned int cpu)
{
	return topology_sibling_cpumask ? topology_sibling_cpumask(cpu) : cpumask_of(cpu);
}

static const struct cpumask *rmap_core_mask(unsigned int cpu)
{
	return topology_core_cpumask ? topology_core_cpumask(cpu) : cpumask_of(cpu);
}

extern "C" struct cpu_rmap *alloc_cpu_rmap(unsigned int size, gfp_t flags)
{
	struct cpu_rmap *rmap;
	size_t obj_offset;
	unsigned int cpu;

	/* Indices are 16-bit; and with no objects there is nobody to assign. */
	if (size > 0xffff || size == 0)
		return nullptr;

	obj_offset = ALIGN(sizeof(struct cpu_rmap) + nr_cpu_ids * sizeof(rmap->near[0]), sizeof(void *));
	rmap = (struct cpu_rmap *)kzalloc(obj_offset + size * sizeof(rmap->obj[0]), flags);
	if (!rmap)
		return nullptr;

	kref_init(&rmap->refcount);
	rmap->obj = (void **)((char *)rmap + obj_offset);

	/*
	 * Nothing is known about where the objects are yet: hand them out on a
	 * rota at infinite distance, to every possible processor so that one
	 * plugged in later has an object too.
	 */
	for_each_possible_cpu(cpu) {
		rmap->near[cpu].index = cpu % size;
		rmap->near[cpu].dist = CPU_RMAP_DIST_INF;
	}
	rmap->size = size;
	return rmap;
}

static void cpu_rmap_release(struct kref *ref)
{
	kfree(container_of(ref, struct cpu_rmap, refcount));
}

static inline void cpu_rmap_get(struct cpu_rmap *rmap)
{
	kref_get(&rmap->refcount);
}

extern "C" int cpu_rmap_put(struct cpu_rmap *rmap)
{
	return kref_put(&rmap->refcount, cpu_rmap_release);
}

/* Takes a neighbour's object if it is at most dist away and we are further. */
static bool cpu_rmap_copy_neigh(struct cpu_rmap *rmap, unsigned int cpu, const struct cpumask *mask, u16 dist)
{
	unsigned int neigh;

	for_each_cpu(neigh, mask) {
		if (rmap->near[cpu].dist > dist && rmap->near[neigh].dist <= dist) {
			rmap->near[cpu].index = rmap->near[neigh].index;
			rmap->near[cpu].dist = dist;
			return true;
		}
	}
	return false;
}

extern "C" int cpu_rmap_add(struct cpu_rmap *rmap, void *obj)
{
	u16 index;

	BUG_ON(rmap->used >= rmap->size);
	index = rmap->used++;
	rmap->obj[index] = obj;
	return index;
}

extern "C" int cpu_rmap_update(struct cpu_rmap *rmap, u16 index, const struct cpumask *affinity)
{
	cpumask_var_t update_mask;
	unsigned int cpu;

	if (unlikely(!zalloc_cpumask_var(&update_mask, GFP_KERNEL)))
		return -ENOMEM;

	/* Processors this object served must look again. */
	for_each_online_cpu(cpu) {
		if (rmap->near[cpu].index == index) {
			rmap->near[cpu].dist = CPU_RMAP_DIST_INF;
			cpumask_set_cpu(cpu, update_mask);
		}
	}

	/* Its new processors have it at distance 0; their nodes look again. */
	for_each_cpu(cpu, affinity) {
		rmap->near[cpu].index = index;
		rmap->near[cpu].dist = 0;
		cpumask_or(update_mask, update_mask, rmap_node_mask(cpu));
	}

	for_each_cpu(cpu, update_mask) {
		if (cpu_rmap_copy_neigh(rmap, cpu, rmap_sibling_mask(cpu), 1))
			continue;
		if (cpu_rmap_copy_neigh(rmap, cpu, rmap_core_mask(cpu), 2))
			continue;
		if (cpu_rmap_copy_neigh(rmap, cpu, rmap_node_mask(cpu), 3))
			continue;
		/* Further than the node: keep what we have. */
	}

	free_cpumask_var(update_mask);
	return 0;
}

/*
 * The interrupt layer's affinity notifier, as it calls it: notify on an
 * affinity change (from a work item), release when its last reference goes.
 */
struct irq_affinity_notify {
	unsigned int irq;
	struct kref kref;
	struct work_struct work;
	void (*notify)(struct irq_affinity_notify *notify, const struct cpumask *mask);
	void (*release)(struct kref *ref);
};

extern "C" __weak int irq_set_affinity_notifier(unsigned int irq, struct irq_affinity_notify *notify);

struct irq_glue {
	struct irq_affinity_notify notify;
	struct cpu_rmap *rmap;
	u16 index;
};

extern "C" void free_irq_cpu_rmap(struct cpu_rmap *rmap)
{
	if (!rmap)
		return;

	for (u16 index = 0; index < rmap->used; index++) {
		struct irq_glue *glue = (struct irq_glue *)rmap->obj[index];

		/* The interrupt layer drops its reference and the glue goes. */
		if (glue && irq_set_affinity_notifier)
			(void)irq_set_affinity_notifier(glue->notify.irq, nullptr);
	}
	cpu_rmap_put(rmap);
}

static void irq_cpu_rmap_notify(struct irq_affinity_notify *notify, const struct cpumask *mask)
{
	struct irq_glue *glue = container_of(notify, struct irq_glue, notify);
	int rc = cpu_rmap_update(glue->rmap, glue->index, mask);

	if (rc)
		pr_warn("irq_cpu_rmap_notify: update failed: %d\n", rc);
}

static void irq_cpu_rmap_release(struct kref *ref)
{
	struct irq_glue *glue = container_of(ref, struct irq_glue, notify.kref);

	glue->rmap->obj[glue->index] = nullptr;
	cpu_rmap_put(glue->rmap);
	kfree(glue);
}

extern "C" int irq_cpu_rmap_add(struct cpu_rmap *rmap, int irq)
{
	struct irq_glue *glue;
	int rc;

	if (!irq_set_affinity_notifier)
		return -ENOSYS;

	glue = (struct irq_glue *)kzalloc(sizeof(*glue), GFP_KERNEL);
	if (!glue)
		return -ENOMEM;
	glue->notify.notify = irq_cpu_rmap_notify;
	glue->notify.release = irq_cpu_rmap_release;
	glue->rmap = rmap;
	cpu_rmap_get(rmap);
	glue->index = cpu_rmap_add(rmap, glue);

	rc = irq_set_affinity_notifier(irq, &glue->notify);
	if (rc) {
		/* The slot stays counted in used, empty. */
		rmap->obj[glue->index] = nullptr;
		cpu_rmap_put(glue->rmap);
		kfree(glue);
	}
	return rc;
}
