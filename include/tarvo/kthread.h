/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Kernel threads. Every one is created by kthreadd (process 2) on request:
 * the requester queues the request and sleeps until the thread exists, so
 * the thread inherits kthreadd's clean context rather than the requester's.
 * A new thread sleeps until woken; it may be bound, parked and stopped.
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/err.h>

struct task_struct;
struct cpumask;
struct completion;

extern "C" {
__printf(4, 5) struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
							   const char namefmt[], ...);
struct task_struct *kthread_create_on_cpu(int (*threadfn)(void *data), void *data, unsigned int cpu,
					  const char *namefmt);
void kthread_bind(struct task_struct *p, unsigned int cpu);
void kthread_bind_mask(struct task_struct *p, const struct cpumask *mask);
void kthread_set_per_cpu(struct task_struct *k, int cpu);
bool kthread_is_per_cpu(struct task_struct *p);

bool kthread_should_stop(void);
bool kthread_should_park(void);
bool __kthread_should_park(struct task_struct *k);
void kthread_parkme(void);
__noreturn void kthread_exit(long result);
__noreturn void kthread_complete_and_exit(struct completion *comp, long code);

int kthread_park(struct task_struct *k);
void kthread_unpark(struct task_struct *k);
int kthread_stop(struct task_struct *k);

void *kthread_data(struct task_struct *task);
void *kthread_probe_data(struct task_struct *task);
void *kthread_func(struct task_struct *task);
void get_kthread_comm(char *buf, size_t buf_size, struct task_struct *tsk);

bool set_kthread_struct(struct task_struct *p);
}

#define kthread_create(threadfn, data, namefmt, arg...) kthread_create_on_node(threadfn, data, -1, namefmt, ##arg)

/* Create and wake at once. */
#define kthread_run(threadfn, data, namefmt, ...) ({ \
	struct task_struct *__k = kthread_create(threadfn, data, namefmt, ##__VA_ARGS__); \
	if (!IS_ERR(__k)) \
		wake_up_process(__k); \
	__k; \
})
