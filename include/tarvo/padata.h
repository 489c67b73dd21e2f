/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Multithreaded jobs: a range of work split into aligned chunks that helper
 * threads and the caller take in turn until none is left.
 */

struct padata_mt_job {
	void (*thread_fn)(unsigned long start, unsigned long end, void *arg);
	void *fn_arg;
	unsigned long start;
	unsigned long size;
	unsigned long align;
	unsigned long min_chunk;
	int max_threads;
};

extern "C" void padata_do_multithreaded(struct padata_mt_job *job);
