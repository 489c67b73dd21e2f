// SPDX-License-Identifier: GPL-2.0
/*
 * kvfree_rcu batching. Pointers to free after a grace period are gathered
 * per CPU into page-sized blocks (one chain for slab memory, one for
 * vmalloc memory), or chained through the object's own rcu_head when no
 * block page is at hand. A per-CPU monitor hands what was gathered to one
 * of two batches; a batch waits for one grace period and is then freed in
 * bulk by the "kfree_rcu" thread. Each CPU keeps a few spare block pages.
 */
#define pr_fmt(fmt) "rcu: " fmt
#include <tarvo/kernel.h>
#include <tarvo/printk.h>
#include <tarvo/moduleparam.h>
#include <tarvo/rcupdate.h>
#include <tarvo/slab.h>
#include <tarvo/vmalloc.h>
#include <tarvo/gfp.h>
#include <tarvo/mm.h>
#include <tarvo/llist.h>
#include <tarvo/timer.h>
#include <tarvo/jiffies.h>
#include <tarvo/smp.h>
#include <tarvo/bug.h>
#include "rcu.h"
#include "tree.h"

#define KVFREE_BULK_MAX_ENTR ((PAGE_SIZE - 2 * sizeof(unsigned long)) / sizeof(void *))
#define KFREE_DRAIN_JIFFIES (5 * HZ)
#define FREE_N_CHANNELS 2

struct kvfree_rcu_bulk_data {
	unsigned long nr_records;
	struct kvfree_rcu_bulk_data *next;
	void *records[KVFREE_BULK_MAX_ENTR];
};
static_assert(sizeof(struct kvfree_rcu_bulk_data) == PAGE_SIZE);

struct kfree_rcu_cpu;
struct kfree_rcu_cpu_work {
	struct rcu_head rcu_head;	/* the grace period this batch waits for */
	bool gp_done;
	struct rcu_head *head_free;
	struct kvfree_rcu_bulk_data *bkvhead_free[FREE_N_CHANNELS];
	struct kfree_rcu_cpu *krcp;
};

struct kfree_rcu_cpu {
	struct rcu_head *head;
	struct kvfree_rcu_bulk_data *bkvhead[FREE_N_CHANNELS];
	struct kfree_rcu_cpu_work krw_arr[2];
	raw_spinlock_t lock;
	struct timer_list monitor_timer;
	bool monitor_pending;
	bool initialized;
	int count;
	atomic_t backoff_page_cache_fill;
	atomic_t work_in_progress;
	struct llist_head bkvcache;
	int nr_bkv_objs;
	int cpu;
};

static struct kfree_rcu_cpu krc[NR_CPUS];
static int rcu_min_cached_objs = 5;
static int rcu_delay_page_cache_fill_msec = 5000;
__module_param_call("rcutree.", rcu_min_cached_objs, &param_ops_int, &rcu_min_cached_objs, 0444, -1, 0);
__module_param_call("rcutree.", rcu_delay_page_cache_fill_msec, &param_ops_int, &rcu_delay_page_cache_fill_msec,
		    0444, -1, 0);

/* Objects freed by batches, for diagnostics. */
unsigned long kfree_rcu_nr_freed;

static bool kfree_rcu_task;
static struct wait_queue_head kfree_rcu_wq;
static bool kfree_rcu_kick;

#define BLOCK_GFP (GFP_KERNEL | __GFP_NORETRY | __GFP_NOMEMALLOC | __GFP_NOWARN)

static struct kfree_rcu_cpu *krc_this_cpu_lock(unsigned long *flags)
{
	local_irq_save(*flags);
	struct kfree_rcu_cpu *krcp = &krc[smp_processor_id()];
	raw_spin_lock(&krcp->lock);
	return krcp;
}

static void krc_this_cpu_unlock(struct kfree_rcu_cpu *krcp, unsigned long flags)
{
	raw_spin_unlock_irqrestore(&krcp->lock, flags);
}

static struct kvfree_rcu_bulk_data *get_cached_bnode(struct kfree_rcu_cpu *krcp)
{
	if (!krcp->nr_bkv_objs)
		return nullptr;
	krcp->nr_bkv_objs--;
	return (struct kvfree_rcu_bulk_data *)llist_del_first(&krcp->bkvcache);
}

static bool put_cached_bnode(struct kfree_rcu_cpu *krcp, struct kvfree_rcu_bulk_data *bnode)
{
	if (krcp->nr_bkv_objs >= rcu_min_cached_objs)
		return false;
	llist_add((struct llist_node *)bnode, &krcp->bkvcache);
	krcp->nr_bkv_objs++;
	return true;
}

static bool krc_has_queued(struct kfree_rcu_cpu *krcp)
{
	return krcp->bkvhead[0] || krcp->bkvhead[1] || krcp->head;
}

/* Lock held: arm the monitor, or bring it forward once a block is full. */
static void schedule_delayed_monitor_work(struct kfree_rcu_cpu *krcp)
{
	unsigned long delay = krcp->count >= (int)KVFREE_BULK_MAX_ENTR ? 1 : KFREE_DRAIN_JIFFIES;

	if (krcp->monitor_pending) {
		if ((long)(krcp->monitor_timer.expires - (jiffies + delay)) > 0)
			mod_timer(&krcp->monitor_timer, jiffies + delay);
		return;
	}
	krcp->monitor_pending = true;
	mod_timer(&krcp->monitor_timer, jiffies + delay);
}

static void kfree_rcu_batch_gp_done(struct rcu_head *rhp)
{
	struct kfree_rcu_cpu_work *krwp = container_of(rhp, struct kfree_rcu_cpu_work, rcu_head);

	WRITE_ONCE(krwp->gp_done, true);
	WRITE_ONCE(kfree_rcu_kick, true);
	wake_up(&kfree_rcu_wq);
}

/* Lock held: hand what is queued to a free batch. Returns false if both are busy. */
static void kfree_rcu_monitor_locked(struct kfree_rcu_cpu *krcp)
{
	for (auto &w : krcp->krw_arr) {
		struct kfree_rcu_cpu_work *krwp = &w;

		if (krwp->bkvhead_free[0] || krwp->bkvhead_free[1] || krwp->head_free)
			continue;
		if (!krc_has_queued(krcp))
			break;
		for (int i = 0; i < FREE_N_CHANNELS; i++) {
			krwp->bkvhead_free[i] = krcp->bkvhead[i];
			krcp->bkvhead[i] = nullptr;
		}
		krwp->head_free = krcp->head;
		krcp->head = nullptr;
		krcp->count = 0;
		krwp->gp_done = false;
		call_rcu(&krwp->rcu_head, kfree_rcu_batch_gp_done);
	}
	if (krc_has_queued(krcp))
		schedule_delayed_monitor_work(krcp);
}

static void kfree_rcu_monitor(struct timer_list *t)
{
	struct kfree_rcu_cpu *krcp = container_of(t, struct kfree_rcu_cpu, monitor_timer);
	unsigned long flags;

	raw_spin_lock_irqsave(&krcp->lock, flags);
	krcp->monitor_pending = false;
	kfree_rcu_monitor_locked(krcp);
	raw_spin_unlock_irqrestore(&krcp->lock, flags);
}

/* After the batch's grace period: free everything it holds. */
static void kfree_rcu_work(struct kfree_rcu_cpu_work *krwp)
{
	struct kfree_rcu_cpu *krcp = krwp->krcp;
	struct kvfree_rcu_bulk_data *bkvhead[FREE_N_CHANNELS], *bnext;
	struct rcu_head *head;
	unsigned long flags;

	raw_spin_lock_irqsave(&krcp->lock, flags);
	for (int i = 0; i < FREE_N_CHANNELS; i++) {
		bkvhead[i] = krwp->bkvhead_free[i];
		krwp->bkvhead_free[i] = nullptr;
	}
	head = krwp->head_free;
	krwp->head_free = nullptr;
	krwp->gp_done = false;
	raw_spin_unlock_irqrestore(&krcp->lock, flags);

	for (int i = 0; i < FREE_N_CHANNELS; i++) {
		for (struct kvfree_rcu_bulk_data *b = bkvhead[i]; b; b = bnext) {
			bnext = b->next;
			if (i == 0) {
				for (unsigned long j = 0; j < b->nr_records; j++)
					kfree(b->records[j]);
			} else {
				for (unsigned long j = 0; j < b->nr_records; j++)
					vfree(b->records[j]);
			}
			__atomic_fetch_add(&kfree_rcu_nr_freed, b->nr_records, __ATOMIC_RELAXED);
			raw_spin_lock_irqsave(&krcp->lock, flags);
			bool cached = put_cached_bnode(krcp, b);
			raw_spin_unlock_irqrestore(&krcp->lock, flags);
			if (!cached)
				free_page((unsigned long)b);
			cond_resched();
		}
	}
	while (head) {
		struct rcu_head *next = head->next;
		unsigned long offset = (unsigned long)head->func;

		if (offset < 4096)
			kvfree((char *)head - offset);
		else
			WARN_ONCE(1, "kvfree_rcu: bad rcu_head offset %lu, object leaked\n", offset);
		__atomic_fetch_add(&kfree_rcu_nr_freed, 1, __ATOMIC_RELAXED);
		head = next;
		cond_resched();
	}
}

static void fill_page_cache(struct kfree_rcu_cpu *krcp)
{
	int nr_pages = atomic_read(&krcp->backoff_page_cache_fill) ? 1 : rcu_min_cached_objs;
	unsigned long flags;

	for (int i = 0; i < nr_pages; i++) {
		struct kvfree_rcu_bulk_data *bnode = (struct kvfree_rcu_bulk_data *)__get_free_page(BLOCK_GFP);

		if (!bnode)
			break;
		raw_spin_lock_irqsave(&krcp->lock, flags);
		bool pushed = put_cached_bnode(krcp, bnode);
		raw_spin_unlock_irqrestore(&krcp->lock, flags);
		if (!pushed) {
			free_page((unsigned long)bnode);
			break;
		}
	}
	atomic_set(&krcp->work_in_progress, 0);
	atomic_set(&krcp->backoff_page_cache_fill, 0);
}

static int kfree_rcu_kthread(void *unused)
{
	for (;;) {
		wait_event_idle(kfree_rcu_wq, READ_ONCE(kfree_rcu_kick));
		WRITE_ONCE(kfree_rcu_kick, false);
		smp_mb();
		for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
			struct kfree_rcu_cpu *krcp = &krc[cpu];

			for (auto &w : krcp->krw_arr)
				if (READ_ONCE(w.gp_done))
					kfree_rcu_work(&w);
			if (atomic_read(&krcp->work_in_progress) == 1)
				fill_page_cache(krcp);
		}
	}
	return 0;
}

static void run_page_cache_worker(struct kfree_rcu_cpu *krcp)
{
	if (rcu_scheduler_active == 2 && kfree_rcu_task && !atomic_xchg(&krcp->work_in_progress, 1)) {
		WRITE_ONCE(kfree_rcu_kick, true);
		wake_up(&kfree_rcu_wq);
	}
}

/*
 * Frees the object that starts `ptr` bytes before `head` after a grace
 * period; with no head, frees the block `ptr` and may sleep.
 */
extern "C" void kvfree_call_rcu(struct rcu_head *head, void *ptr)
{
	unsigned long flags;
	struct kfree_rcu_cpu *krcp;
	bool can_alloc = !head;

	if (head)
		ptr = (char *)head - (unsigned long)ptr;
	krcp = krc_this_cpu_lock(&flags);
	if (!krcp->initialized)
		goto use_head;
	{
		int idx = is_vmalloc_addr(ptr) ? 1 : 0;
		struct kvfree_rcu_bulk_data *bnode = krcp->bkvhead[idx];

		if (!bnode || bnode->nr_records == KVFREE_BULK_MAX_ENTR) {
			bnode = get_cached_bnode(krcp);
			if (!bnode && can_alloc) {
				krc_this_cpu_unlock(krcp, flags);
				bnode = (struct kvfree_rcu_bulk_data *)__get_free_page(BLOCK_GFP);
				krcp = krc_this_cpu_lock(&flags);
			}
			if (bnode) {
				bnode->nr_records = 0;
				bnode->next = krcp->bkvhead[idx];
				krcp->bkvhead[idx] = bnode;
			}
		}
		if (bnode) {
			bnode->records[bnode->nr_records++] = ptr;
			goto queued;
		}
		run_page_cache_worker(krcp);
	}
use_head:
	if (!head) {
		/* No block and nothing to chain through: wait and free here. */
		krc_this_cpu_unlock(krcp, flags);
		synchronize_rcu();
		kvfree(ptr);
		return;
	}
	head->func = (rcu_callback_t)((char *)head - (char *)ptr);
	head->next = krcp->head;
	krcp->head = head;
queued:
	krcp->count++;
	if (rcu_scheduler_active == 2)
		schedule_delayed_monitor_work(krcp);
	krc_this_cpu_unlock(krcp, flags);
}

/* Hands every CPU's queue to a batch now (the shrinker's and tests' drain). */
extern "C" void kfree_rcu_drain_all(void)
{
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		struct kfree_rcu_cpu *krcp = &krc[cpu];
		unsigned long flags;

		raw_spin_lock_irqsave(&krcp->lock, flags);
		if (krcp->initialized)
			kfree_rcu_monitor_locked(krcp);
		raw_spin_unlock_irqrestore(&krcp->lock, flags);
	}
}

/* Memory pressure: what could be given back, and giving it back. */
extern "C" unsigned long kfree_rcu_shrink_count(void)
{
	unsigned long count = 0;

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		count += READ_ONCE(krc[cpu].count) + READ_ONCE(krc[cpu].nr_bkv_objs);
		atomic_set(&krc[cpu].backoff_page_cache_fill, 1);
	}
	return count ? count : ~0UL - 1;
}

extern "C" unsigned long kfree_rcu_shrink_scan(unsigned long nr_to_scan)
{
	unsigned long freed = 0;

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		struct kfree_rcu_cpu *krcp = &krc[cpu];
		struct llist_node *pages, *next;
		unsigned long flags;
		int count = READ_ONCE(krcp->count);

		raw_spin_lock_irqsave(&krcp->lock, flags);
		pages = llist_del_all(&krcp->bkvcache);
		krcp->nr_bkv_objs = 0;
		raw_spin_unlock_irqrestore(&krcp->lock, flags);
		for (; pages; pages = next) {
			next = pages->next;
			free_page((unsigned long)pages);
			count++;
		}
		raw_spin_lock_irqsave(&krcp->lock, flags);
		kfree_rcu_monitor_locked(krcp);
		raw_spin_unlock_irqrestore(&krcp->lock, flags);
		nr_to_scan -= count;
		freed += count;
		if (!nr_to_scan)
			break;
	}
	return freed ? freed : ~0UL;
}

/* RCU switched to its running mode: arm the monitors for early-boot objects. */
void kfree_rcu_scheduler_running(void)
{
	if (!kfree_rcu_task)
		kfree_rcu_task = kernel_thread(kfree_rcu_kthread, nullptr, "kfree_rcu", 0) > 0;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		struct kfree_rcu_cpu *krcp = &krc[cpu];
		unsigned long flags;

		raw_spin_lock_irqsave(&krcp->lock, flags);
		if (krc_has_queued(krcp))
			schedule_delayed_monitor_work(krcp);
		raw_spin_unlock_irqrestore(&krcp->lock, flags);
	}
}

void kfree_rcu_batch_init(void)
{
	if (rcu_delay_page_cache_fill_msec < 0 || rcu_delay_page_cache_fill_msec > 100000) {
		rcu_delay_page_cache_fill_msec = rcu_delay_page_cache_fill_msec < 0 ? 0 : 100000;
		pr_info("Adjusting rcutree.rcu_delay_page_cache_fill_msec to %d ms.\n", rcu_delay_page_cache_fill_msec);
	}
	init_waitqueue_head(&kfree_rcu_wq);
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		struct kfree_rcu_cpu *krcp = &krc[cpu];

		raw_spin_lock_init(&krcp->lock);
		for (auto &w : krcp->krw_arr)
			w.krcp = krcp;
		timer_setup(&krcp->monitor_timer, kfree_rcu_monitor, 0);
		krcp->cpu = cpu;
		krcp->initialized = true;
	}
}
