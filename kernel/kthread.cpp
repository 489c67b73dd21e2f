// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel threads and kthreadd. A requester queues a creation request and
 * sleeps; kthreadd forks the thread, which parks itself in uninterruptible
 * sleep at its entry until someone wakes it. Who owns a request is decided
 * by exchanging its done pointer: the requester on a fatal signal, kthreadd
 * on a fork failure, the new thread at its entry; exactly one of them finds
 * it still set.
 *
 * Each kernel thread has a record (struct kthread) with its function, its
 * stop and park bits and the completions its controller waits on. Records
 * are found through a small hash of task pointers; they live as long as the
 * task structure does.
 */
#include <tarvo/kernel.h>
#include <tarvo/kthread.h>
#include <tarvo/sched.h>
#include <tarvo/completion.h>
#include <tarvo/slab.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>
#include <tarvo/spinlock.h>
#include <tarvo/list.h>
#include <tarvo/preempt.h>
#include <tarvo/irqflags.h>
#include <tarvo/cpumask.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/mm.h>
#include <asm/processor.h>

struct task_struct *kthreadd_task;

/* Task flag: the freezer passes this task by. */
#define KTHREAD_PF_NOFREEZE 0x00008000
/* Exit signal of kernel threads towards kthreadd. */
#define KTHREAD_EXIT_SIGNAL 17

enum KTHREAD_BITS {
	KTHREAD_IS_PER_CPU = 0,
	KTHREAD_SHOULD_STOP,
	KTHREAD_SHOULD_PARK,
};

struct kthread {
	unsigned long flags;
	unsigned int cpu;
	int result;
	int (*threadfn)(void *);
	void *data;
	struct completion parked;
	struct completion exited;
	void *blkcg_css;
	char *full_name;
	/* Lookup by task. */
	struct task_struct *task;
	struct hlist_node hash;
};

struct kthread_create_info {
	int (*threadfn)(void *data);
	void *data;
	int node;
	struct task_struct *result;
	struct completion *done;
	struct list_head list;
};

static DEFINE_SPINLOCK(kthread_create_lock);
static LIST_HEAD(kthread_create_list);

#define KTHREAD_HASH_BITS 6
static struct hlist_head kthread_hash[1 << KTHREAD_HASH_BITS];
static DEFINE_RAW_SPINLOCK(kthread_hash_lock);

static unsigned int kthread_hashfn(const struct task_struct *p)
{
	return (unsigned int)((((unsigned long)p >> 6) * 0x61c8864680b583ebUL) >> (64 - KTHREAD_HASH_BITS));
}

static struct kthread *__to_kthread(const struct task_struct *p)
{
	struct kthread *k, *found = nullptr;
	unsigned long flags;

	raw_spin_lock_irqsave(&kthread_hash_lock, flags);
	hlist_for_each_entry(k, &kthread_hash[kthread_hashfn(p)], hash) {
		if (k->task == p) {
			found = k;
			break;
		}
	}
	raw_spin_unlock_irqrestore(&kthread_hash_lock, flags);
	return found;
}

/* The strict accessor: the callers promise a kernel thread. */
static struct kthread *to_kthread(struct task_struct *p)
{
	WARN_ON(!(p->flags & PF_KTHREAD));
	return __to_kthread(p);
}

/* The lenient one: nothing for a task that is not a kernel thread. */
static struct kthread *tsk_kthread(struct task_struct *p)
{
	if (!(p->flags & PF_KTHREAD))
		return nullptr;
	return __to_kthread(p);
}

extern "C" bool set_kthread_struct(struct task_struct *p)
{
	if (WARN_ON_ONCE(__to_kthread(p)))
		return false;
	struct kthread *kthread = (struct kthread *)kzalloc(sizeof(*kthread), GFP_KERNEL);
	if (!kthread)
		return false;
	init_completion(&kthread->exited);
	init_completion(&kthread->parked);
	kthread->task = p;

	unsigned long flags;
	raw_spin_lock_irqsave(&kthread_hash_lock, flags);
	hlist_add_head(&kthread->hash, &kthread_hash[kthread_hashfn(p)]);
	raw_spin_unlock_irqrestore(&kthread_hash_lock, flags);
	return true;
}

extern "C" void get_kthread_comm(char *buf, size_t buf_size, struct task_struct *tsk)
{
	struct kthread *kthread = tsk_kthread(tsk);

	if (!kthread || !kthread->full_name) {
		strscpy_pad(buf, tsk->comm, buf_size);
		return;
	}
	strscpy_pad(buf, kthread->full_name, buf_size);
}

extern "C" bool kthread_should_stop(void)
{
	return test_bit(KTHREAD_SHOULD_STOP, &to_kthread(current)->flags);
}

extern "C" bool __kthread_should_park(struct task_struct *k)
{
	return test_bit(KTHREAD_SHOULD_PARK, &to_kthread(k)->flags);
}

extern "C" bool kthread_should_park(void)
{
	return __kthread_should_park(current);
}

extern "C" void *kthread_data(struct task_struct *task)
{
	return to_kthread(task)->data;
}

extern "C" void *kthread_probe_data(struct task_struct *task)
{
	struct kthread *kthread = tsk_kthread(task);
	return kthread ? kthread->data : nullptr;
}

extern "C" void *kthread_func(struct task_struct *task)
{
	struct kthread *kthread = tsk_kthread(task);
	return kthread ? (void *)kthread->threadfn : nullptr;
}

extern "C" bool kthread_is_per_cpu(struct task_struct *p)
{
	struct kthread *kthread = tsk_kthread(p);
	return kthread && test_bit(KTHREAD_IS_PER_CPU, &kthread->flags);
}

extern "C" void kthread_set_per_cpu(struct task_struct *k, int cpu)
{
	struct kthread *kthread = to_kthread(k);
	if (!kthread)
		return;
	WARN_ON_ONCE(!(k->flags & PF_NO_SETAFFINITY));
	if (cpu < 0) {
		clear_bit(KTHREAD_IS_PER_CPU, &kthread->flags);
		return;
	}
	kthread->cpu = cpu;
	set_bit(KTHREAD_IS_PER_CPU, &kthread->flags);
}

/*
 * Waits until p sleeps in the given state off its processor. The thread
 * disables preemption from its completion to its schedule call, so this
 * is short; a task that never gets there is reported by returning false.
 */
static bool kthread_wait_inactive(struct task_struct *p, unsigned int match_state)
{
	for (unsigned long spins = 0; spins < (1UL << 26); spins++) {
		if (READ_ONCE(p->__state) == match_state && !__atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
			return true;
		if (READ_ONCE(p->__state) != match_state && !(spins & 0xff))
			return false;
		if (p->cpu == (int)smp_processor_id() && !preempt_count() && !irqs_disabled())
			schedule();
		else
			cpu_relax();
	}
	return false;
}

static void __kthread_bind_mask(struct task_struct *p, const struct cpumask *mask, unsigned int state)
{
	if (!kthread_wait_inactive(p, state)) {
		WARN_ON(1);
		return;
	}
	set_cpus_allowed_ptr(p, mask);
	p->flags |= PF_NO_SETAFFINITY;
}

extern "C" void kthread_bind_mask(struct task_struct *p, const struct cpumask *mask)
{
	__kthread_bind_mask(p, mask, TASK_UNINTERRUPTIBLE);
}

extern "C" void kthread_bind(struct task_struct *p, unsigned int cpu)
{
	__kthread_bind_mask(p, cpumask_of(cpu), TASK_UNINTERRUPTIBLE);
}

static void __kthread_parkme(struct kthread *self)
{
	for (;;) {
		/* A special state: an ordinary wake-up does not undo it. */
		set_special_state(TASK_PARKED);
		if (!test_bit(KTHREAD_SHOULD_PARK, &self->flags))
			break;
		/* Off the processor promptly once the parker sees the completion. */
		preempt_disable();
		complete(&self->parked);
		schedule_preempt_disabled();
		preempt_enable();
	}
	__set_current_state(TASK_RUNNING);
}

extern "C" void kthread_parkme(void)
{
	__kthread_parkme(to_kthread(current));
}

extern "C" void kthread_exit(long result)
{
	struct kthread *kthread = to_kthread(current);
	kthread->result = (int)result;
	/* The exit path's signal to kthread_stop. */
	complete(&kthread->exited);
	do_exit(0);
}

extern "C" void kthread_complete_and_exit(struct completion *comp, long code)
{
	if (comp)
		complete(comp);
	kthread_exit(code);
}

/* The first code of every kernel thread. */
static int kthread(void *_create)
{
	struct kthread_create_info *create = (struct kthread_create_info *)_create;
	int (*threadfn)(void *data) = create->threadfn;
	void *data = create->data;
	struct completion *done;
	struct kthread *self;
	int ret;

	if (!set_kthread_struct(current)) {
		done = __atomic_exchange_n(&create->done, nullptr, __ATOMIC_SEQ_CST);
		if (!done) {
			kfree(create);
			do_exit(-EINTR);
		}
		create->result = ERR_PTR(-ENOMEM);
		complete(done);
		do_exit(-ENOMEM);
	}
	self = to_kthread(current);

	/* The requester was killed: nobody waits for this thread. */
	done = __atomic_exchange_n(&create->done, nullptr, __ATOMIC_SEQ_CST);
	if (!done) {
		kfree(create);
		kthread_exit(-EINTR);
	}

	self->threadfn = threadfn;
	self->data = data;

	/* Neither kthreadd's policy nor its affinity is inherited. */
	sched_set_normal(current, 0);
	set_cpus_allowed_ptr(current, cpu_possible_mask);

	__set_current_state(TASK_UNINTERRUPTIBLE);
	create->result = current;
	/* From here the request belongs to the requester. */
	preempt_disable();
	complete(done);
	schedule_preempt_disabled();
	preempt_enable();

	ret = -EINTR;
	if (!test_bit(KTHREAD_SHOULD_STOP, &self->flags)) {
		__kthread_parkme(self);
		ret = threadfn(data);
	}
	kthread_exit(ret);
}

static void create_kthread(struct kthread_create_info *create)
{
	int pid = kernel_thread(kthread, create, "kthread", CLONE_FS | CLONE_FILES | KTHREAD_EXIT_SIGNAL);
	if (pid < 0) {
		struct completion *done = __atomic_exchange_n(&create->done, nullptr, __ATOMIC_SEQ_CST);
		if (!done) {
			kfree(create);
			return;
		}
		create->result = ERR_PTR(pid);
		complete(done);
	}
}

static __printf(4, 0) struct task_struct *__kthread_create_on_node(int (*threadfn)(void *data), void *data,
								    int node, const char namefmt[], va_list args)
{
	DECLARE_COMPLETION_ONSTACK(done);
	struct task_struct *task;
	struct kthread_create_info *create = (struct kthread_create_info *)kmalloc(sizeof(*create), GFP_KERNEL);

	if (!create)
		return ERR_PTR(-ENOMEM);
	create->threadfn = threadfn;
	create->data = data;
	create->node = node;
	create->done = &done;

	spin_lock(&kthread_create_lock);
	list_add_tail(&create->list, &kthread_create_list);
	spin_unlock(&kthread_create_lock);

	wake_up_process(kthreadd_task);
	if (unlikely(wait_for_completion_killable(&done))) {
		/* Killed: if nobody took the request yet, leave freeing it to them. */
		if (__atomic_exchange_n(&create->done, nullptr, __ATOMIC_SEQ_CST))
			return ERR_PTR(-EINTR);
		wait_for_completion(&done);
	}
	task = create->result;
	if (!IS_ERR(task)) {
		char name[TASK_COMM_LEN];
		va_list aq;
		int len;

		va_copy(aq, args);
		len = vsnprintf(name, sizeof(name), namefmt, aq);
		va_end(aq);
		if (len >= TASK_COMM_LEN) {
			struct kthread *kthread = to_kthread(task);
			/* A failed allocation keeps only the truncated name. */
			kthread->full_name = kvasprintf(GFP_KERNEL, namefmt, args);
		}
		strscpy(task->comm, name, sizeof(task->comm));
	}
	kfree(create);
	return task;
}

extern "C" struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
						     const char namefmt[], ...)
{
	struct task_struct *task;
	va_list args;

	va_start(args, namefmt);
	task = __kthread_create_on_node(threadfn, data, node, namefmt, args);
	va_end(args);
	return task;
}

extern "C" struct task_struct *kthread_create_on_cpu(int (*threadfn)(void *data), void *data, unsigned int cpu,
						    const char *namefmt)
{
	struct task_struct *p = kthread_create_on_node(threadfn, data, cpu_to_node(cpu), namefmt, cpu);
	if (IS_ERR(p))
		return p;
	kthread_bind(p, cpu);
	to_kthread(p)->cpu = cpu;
	return p;
}

extern "C" void kthread_unpark(struct task_struct *k)
{
	struct kthread *kthread = to_kthread(k);

	if (!test_bit(KTHREAD_SHOULD_PARK, &kthread->flags))
		return;
	/* The processor may have gone and come back while it was parked. */
	if (test_bit(KTHREAD_IS_PER_CPU, &kthread->flags))
		__kthread_bind_mask(k, cpumask_of(kthread->cpu), TASK_PARKED);

	clear_bit(KTHREAD_SHOULD_PARK, &kthread->flags);
	wake_up_state(k, TASK_PARKED);
}

extern "C" int kthread_park(struct task_struct *k)
{
	struct kthread *kthread = to_kthread(k);

	if (WARN_ON(k->flags & PF_EXITING))
		return -ENOSYS;
	if (WARN_ON_ONCE(test_bit(KTHREAD_SHOULD_PARK, &kthread->flags)))
		return -EBUSY;

	set_bit(KTHREAD_SHOULD_PARK, &kthread->flags);
	if (k != current) {
		wake_up_process(k);
		wait_for_completion(&kthread->parked);
		WARN_ON_ONCE(!kthread_wait_inactive(k, TASK_PARKED));
	}
	return 0;
}

extern "C" int kthread_stop(struct task_struct *k)
{
	struct kthread *kthread = to_kthread(k);

	set_bit(KTHREAD_SHOULD_STOP, &kthread->flags);
	kthread_unpark(k);
	/* An interruptible sleep ends as if a signal had come. */
	set_tsk_thread_flag(k, TIF_NOTIFY_SIGNAL);
	wake_up_process(k);
	wait_for_completion(&kthread->exited);
	return kthread->result;
}

extern "C" int kthreadd(void *unused)
{
	struct task_struct *tsk = current;

	strscpy(tsk->comm, "kthreadd", sizeof(tsk->comm));
	tsk->flags |= KTHREAD_PF_NOFREEZE | PF_NO_SETAFFINITY;
	set_cpus_allowed_ptr(tsk, cpu_possible_mask);

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (list_empty(&kthread_create_list))
			schedule();
		__set_current_state(TASK_RUNNING);

		spin_lock(&kthread_create_lock);
		while (!list_empty(&kthread_create_list)) {
			struct kthread_create_info *create =
				list_entry(kthread_create_list.next, struct kthread_create_info, list);
			list_del_init(&create->list);
			spin_unlock(&kthread_create_lock);
			create_kthread(create);
			spin_lock(&kthread_create_lock);
		}
		spin_unlock(&kthread_create_lock);
	}
	return 0;
}
