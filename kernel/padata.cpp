// SPDX-License-Identifier: GPL-2.0
/*
 * Multithreaded jobs. The range is cut into chunks of at least min_chunk,
 * about four per work so that fast threads take more of them; helper threads
 * and the caller take chunks from the front until the range is used up, and
 * the call returns once every work has stopped.
 */
#include <tarvo/kernel.h>
#include <tarvo/padata.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/spinlock.h>
#include <tarvo/sched.h>
#include <tarvo/math.h>
#include <tarvo/log2.h>

struct padata_mt_job_state {
	spinlock_t lock;
	struct completion completion;
	struct padata_mt_job *job;
	int nworks;
	int nworks_fini;
	unsigned long chunk_size;
};

static int padata_mt_helper(void *arg)
{
	auto *ps = (struct padata_mt_job_state *)arg;
	struct padata_mt_job *job = ps->job;
	spin_lock(&ps->lock);
	while (job->size > 0) {
		unsigned long start = job->start;
		unsigned long size = roundup(start + 1, ps->chunk_size) - start;
		size = min(size, job->size);
		job->start += size;
		job->size -= size;
		spin_unlock(&ps->lock);
		job->thread_fn(start, start + size, job->fn_arg);
		spin_lock(&ps->lock);
	}
	bool done = ++ps->nworks_fini == ps->nworks;
	spin_unlock(&ps->lock);
	if (done)
		complete(&ps->completion);
	return 0;
}

extern "C" void padata_do_multithreaded(struct padata_mt_job *job)
{
	if (!job->size)
		return;
	int nworks = (int)max(job->size / max(job->min_chunk, 1UL), 1UL);
	nworks = min(nworks, job->max_threads);
	if (nworks <= 1) {
		job->thread_fn(job->start, job->start + job->size, job->fn_arg);
		return;
	}

	struct padata_mt_job_state ps;
	spin_lock_init(&ps.lock);
	init_completion(&ps.completion);
	ps.job = job;
	ps.nworks = 1;
	ps.nworks_fini = 0;
	/* Chunks of at least the minimum, about four per work, on the job's alignment. */
	ps.chunk_size = job->size / ((unsigned long)nworks * 4);
	ps.chunk_size = max(ps.chunk_size, job->min_chunk);
	ps.chunk_size = roundup(ps.chunk_size, max(job->align, 1UL));

	/* Helpers that cannot be started leave their share to the others. */
	for (int i = 1; i < nworks; i++) {
		spin_lock(&ps.lock);
		ps.nworks++;
		spin_unlock(&ps.lock);
		struct task_struct *t = kthread_run(padata_mt_helper, &ps, "padata_mt/%d", i);
		if (IS_ERR(t)) {
			spin_lock(&ps.lock);
			ps.nworks--;
			spin_unlock(&ps.lock);
			break;
		}
	}
	padata_mt_helper(&ps);
	wait_for_completion(&ps.completion);
}
