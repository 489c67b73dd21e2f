/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/list.h>

struct completion {
	unsigned int done;
	struct list_head waiters;
};

#define COMPLETION_INITIALIZER(work) { 0, LIST_HEAD_INIT((work).waiters) }
#define DECLARE_COMPLETION(work) struct completion work = COMPLETION_INITIALIZER(work)

static inline void init_completion(struct completion *x)
{
	x->done = 0;
	INIT_LIST_HEAD(&x->waiters);
}

extern "C" {
void wait_for_completion(struct completion *x);
void complete(struct completion *x);
void complete_all(struct completion *x);
}
