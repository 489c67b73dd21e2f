// SPDX-License-Identifier: GPL-2.0
/*
 * The scheduling system calls from user mode. One user program runs a
 * script of calls laid out in the shared data page and reports each result;
 * records the calls read or write sit in slots in the second half of the
 * page, where the kernel side prepares and inspects them.
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/uaccess.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

enum { NR_yield = 24, NR_getpriority = 140, NR_setpriority = 141, NR_setparam = 142, NR_getparam = 143,
       NR_setscheduler = 144, NR_getscheduler = 145, NR_prio_max = 146, NR_prio_min = 147, NR_rr_interval = 148,
       NR_setaffinity = 203, NR_getaffinity = 204, NR_setattr = 314, NR_getattr = 315,
       NR32_nice = 34, NR32_getpriority = 96, NR32_setaffinity = 241, NR32_getaffinity = 242 };

/* A harness call that makes the caller an ordinary user's task. */
#define SCHED_R3_DROP_PRIV 13
#define NR_drop_priv (RING3_SYS_BASE + SCHED_R3_DROP_PRIV)

#define SCRIPT_AT 8		/* first call record, in longs */
#define SLOTS_AT 0x800		/* first record slot, in bytes */
#define SLOT_SIZE 0x80

RING3_FN static void r3_sched_script(unsigned long arg)
{
	volatile long *d = r3_data();
	long n = d[0];
	for (long i = 0; i < n; i++) {
		volatile long *c = d + SCRIPT_AT + i * 6;
		long ret;
		if (c[5]) {
			/* The 32-bit entry. */
			asm volatile("int $0x80"
				     : "=a"(ret)
				     : "a"(c[0]), "b"(c[1]), "c"(c[2]), "d"(c[3]), "S"(c[4])
				     : "r8", "r9", "r10", "r11", "memory");
		} else {
			ret = r3_syscall6(c[0], c[1], c[2], c[3], c[4], 0, 0);
		}
		r3_report(ret);
	}
	r3_exit(0);
}

static long drop_priv(struct pt_regs *regs)
{
	current->sched_cred_euid = 1000;
	return 0;
}

struct call {
	long nr, a1, a2, a3, a4, ia32;
	long want;
};

static long slot(int i) { return (long)(RING3_DATA_BASE + SLOTS_AT + i * SLOT_SIZE); }

struct script_env {
	struct ring3_space *s;
	unsigned long entry;
	u8 *data;
	u8 *slot(int i) { return data + SLOTS_AT + i * SLOT_SIZE; }
	struct sched_attr *attr(int i) { return (struct sched_attr *)slot(i); }
};

static bool env_init(struct ktest *t, struct script_env *e)
{
	static bool registered;
	if (!registered)
		registered = ring3_register_call(SCHED_R3_DROP_PRIV, drop_priv) == 0;
	e->s = ring3_space_create();
	KTEST_EXPECT(t, e->s && registered);
	if (!e->s)
		return false;
	e->entry = ring3_load(e->s, (const void *)r3_sched_script);
	e->data = (u8 *)ring3_data(e->s);
	memset(e->data, 0, PAGE_SIZE);
	return true;
}

/* Runs the calls in one new user task and compares every result. */
template <size_t N> static void run_script(struct ktest *t, struct script_env *e, const struct call (&calls)[N])
{
	static_assert(N <= RING3_MAX_REPORTS);
	volatile long *d = (volatile long *)e->data;
	d[0] = N;
	for (size_t i = 0; i < N; i++) {
		volatile long *c = d + SCRIPT_AT + i * 6;
		c[0] = calls[i].nr, c[1] = calls[i].a1, c[2] = calls[i].a2;
		c[3] = calls[i].a3, c[4] = calls[i].a4, c[5] = calls[i].ia32;
	}
	struct ring3_task *task = ring3_spawn(e->s, e->entry, 0);
	KTEST_EXPECT(t, task);
	if (!task)
		return;
	ring3_wait(task);
	KTEST_EXPECT(t, task->result.exited);
	KTEST_EXPECT_EQ(t, task->result.nr_reports, (int)N);
	for (int i = 0; i < task->result.nr_reports && i < (int)N; i++)
		if (task->result.reports[i] != calls[i].want)
			ktest_fail(t, __FILE__, __LINE__, "call %d (nr %ld): got %ld, want %ld", i, calls[i].nr,
				   task->result.reports[i], calls[i].want);
	ring3_task_free(task);
}

static void attr_init(struct sched_attr *a, u32 size, u32 policy)
{
	memset(a, 0, SLOT_SIZE);
	a->size = size;
	a->sched_policy = policy;
}

static void setattr_and_getattr_follow_the_size_rules(struct ktest *t)
{
	struct script_env e;
	if (!env_init(t, &e))
		return;
	attr_init(e.attr(0), 47, SCHED_NORMAL);
	attr_init(e.attr(1), 4097, SCHED_NORMAL);
	attr_init(e.attr(2), 64, SCHED_NORMAL);
	e.slot(2)[60] = 1;				/* nonzero tail */
	attr_init(e.attr(3), 64, SCHED_NORMAL);		/* zero tail */
	attr_init(e.attr(4), 0, SCHED_NORMAL);		/* size 0 reads as 48 */
	e.attr(4)->sched_nice = 3;
	memset(e.slot(5), 0xaa, SLOT_SIZE);		/* getattr at 48 bytes */
	memset(e.slot(6), 0xaa, SLOT_SIZE);		/* getattr at 56 bytes */
	attr_init(e.attr(7), 48, SCHED_NORMAL);
	e.attr(7)->sched_flags = SCHED_FLAG_UTIL_CLAMP_MIN;
	attr_init(e.attr(8), 56, SCHED_NORMAL);
	e.attr(8)->sched_flags = SCHED_FLAG_UTIL_CLAMP_MAX;
	attr_init(e.attr(9), 56, 4);
	attr_init(e.attr(10), 56, (u32)-2);
	attr_init(e.attr(11), 56, SCHED_NORMAL);
	e.attr(11)->sched_nice = 100;			/* clamped to 19 */
	attr_init(e.attr(12), 56, SCHED_FIFO);		/* priority 0 */
	attr_init(e.attr(13), 56, SCHED_NORMAL);
	e.attr(13)->sched_priority = 5;
	attr_init(e.attr(14), 56, SCHED_NORMAL);
	e.attr(14)->sched_flags = 0x80;			/* not a user flag */

	static const struct call calls[] = {
		{ NR_setattr, 0, slot(0), 0, 0, 0, -E2BIG },
		{ NR_setattr, 0, slot(1), 0, 0, 0, -E2BIG },
		{ NR_setattr, 0, slot(2), 0, 0, 0, -E2BIG },
		{ NR_setattr, 0, slot(3), 0, 0, 0, 0 },
		{ NR_setattr, 0, slot(4), 0, 0, 0, 0 },
		{ NR_getattr, 0, slot(5), 48, 0, 0, 0 },
		{ NR_getattr, 0, slot(6), 56, 0, 0, 0 },
		{ NR_getattr, 0, slot(6), 47, 0, 0, -EINVAL },
		{ NR_getattr, 0, slot(6), 4097, 0, 0, -EINVAL },
		{ NR_getattr, 0, slot(6), 56, 1, 0, -EINVAL },
		{ NR_getattr, 0, 0, 56, 0, 0, -EINVAL },
		{ NR_getattr, 0, 0x10, 56, 0, 0, -EFAULT },
		{ NR_setattr, 0, slot(7), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(8), 0, 0, 0, -EOPNOTSUPP },
		{ NR_setattr, 0, slot(9), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(10), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(12), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(13), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(14), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, slot(3), 1, 0, 0, -EINVAL },
		{ NR_setattr, -1, slot(3), 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, 0, 0, 0, 0, -EINVAL },
		{ NR_setattr, 0, 0x10, 0, 0, 0, -EFAULT },
		{ NR_setattr, 0x7ffffff0, slot(3), 0, 0, 0, -ESRCH },
		{ NR_setattr, 0, slot(11), 0, 0, 0, 0 },
		{ NR_getpriority, 0, 0, 0, 0, 0, 1 },
	};
	run_script(t, &e, calls);

	for (int i = 0; i < 3; i++)
		KTEST_EXPECT_EQ(t, e.attr(i)->size, 56U);
	KTEST_EXPECT_EQ(t, e.attr(3)->size, 64U);
	struct sched_attr *g = e.attr(5);
	KTEST_EXPECT_EQ(t, g->size, 48U);
	KTEST_EXPECT_EQ(t, g->sched_policy, (u32)SCHED_NORMAL);
	KTEST_EXPECT_EQ(t, g->sched_nice, 3);
	KTEST_EXPECT_EQ(t, g->sched_util_min, 0xaaaaaaaaU);	/* beyond 48 bytes: untouched */
	g = e.attr(6);
	KTEST_EXPECT_EQ(t, g->size, 56U);
	KTEST_EXPECT_EQ(t, g->sched_util_min, 0U);
	KTEST_EXPECT_EQ(t, e.slot(6)[56], 0xaa);
	ring3_space_destroy(e.s);
}

static void legacy_policy_calls_and_ranges(struct ktest *t)
{
	struct script_env e;
	if (!env_init(t, &e))
		return;
	*(int *)e.slot(0) = 10;
	*(int *)e.slot(1) = 20;
	*(int *)e.slot(2) = 0;
	memset(e.slot(3), 0xaa, SLOT_SIZE);
	memset(e.slot(4), 0xaa, SLOT_SIZE);
	memset(e.slot(5), 0xaa, SLOT_SIZE);
	memset(e.slot(6), 0xaa, SLOT_SIZE);

	static const struct call calls[] = {
		{ NR_prio_max, SCHED_FIFO, 0, 0, 0, 0, 99 },
		{ NR_prio_min, SCHED_RR, 0, 0, 0, 0, 1 },
		{ NR_prio_max, SCHED_NORMAL, 0, 0, 0, 0, 0 },
		{ NR_prio_min, SCHED_DEADLINE, 0, 0, 0, 0, 0 },
		{ NR_prio_max, 4, 0, 0, 0, 0, -EINVAL },
		{ NR_prio_min, -1, 0, 0, 0, 0, -EINVAL },
		{ NR_setscheduler, 0, SCHED_FIFO | SCHED_RESET_ON_FORK, slot(0), 0, 0, 0 },
		{ NR_getscheduler, 0, 0, 0, 0, 0, SCHED_FIFO | SCHED_RESET_ON_FORK },
		{ NR_getparam, 0, slot(3), 0, 0, 0, 0 },
		{ NR_rr_interval, 0, slot(4), 0, 0, 0, 0 },		/* FIFO: no slice */
		{ NR_setparam, 0, slot(1), 0, 0, 0, 0 },
		{ NR_setscheduler, 0, SCHED_RR, slot(1), 0, 0, 0 },
		{ NR_rr_interval, 0, slot(5), 0, 0, 0, 0 },
		{ NR_setscheduler, 0, -1, slot(0), 0, 0, -EINVAL },
		{ NR_setscheduler, 0, SCHED_FIFO, 0, 0, 0, -EINVAL },
		{ NR_setscheduler, 0, SCHED_FIFO, slot(2), 0, 0, -EINVAL },	/* priority 0 */
		{ NR_setscheduler, 0, SCHED_NORMAL, slot(0), 0, 0, -EINVAL },	/* priority 10 */
		{ NR_setscheduler, 0, SCHED_FIFO, 0x10, 0, 0, -EFAULT },
		{ NR_getparam, -1, slot(3), 0, 0, 0, -EINVAL },
		{ NR_getscheduler, -1, 0, 0, 0, 0, -EINVAL },
		{ NR_getscheduler, 0x7ffffff0, 0, 0, 0, 0, -ESRCH },
		{ NR_rr_interval, -1, slot(5), 0, 0, 0, -EINVAL },
		{ NR_yield, 0, 0, 0, 0, 0, 0 },
		{ NR_setscheduler, 0, SCHED_NORMAL, slot(2), 0, 0, 0 },
		{ NR_getparam, 0, slot(6), 0, 0, 0, 0 },
		{ NR_getscheduler, 0, 0, 0, 0, 0, SCHED_NORMAL },
	};
	run_script(t, &e, calls);
	KTEST_EXPECT_EQ(t, *(int *)e.slot(3), 10);
	long long *ts = (long long *)e.slot(4);
	KTEST_EXPECT(t, ts[0] == 0 && ts[1] == 0);
	ts = (long long *)e.slot(5);
	KTEST_EXPECT(t, ts[0] == 0 && ts[1] == 100 * NSEC_PER_MSEC);	/* 25 ticks */
	KTEST_EXPECT_EQ(t, *(int *)e.slot(6), 0);
	ring3_space_destroy(e.s);
}

static struct completion parked;

static int park_fn(void *arg)
{
	wait_for_completion(&parked);
	return 0;
}

static void unprivileged_callers_are_refused(struct ktest *t)
{
	struct script_env e;
	if (!env_init(t, &e))
		return;
	*(int *)e.slot(0) = 10;
	*(int *)e.slot(1) = 5;
	*(int *)e.slot(2) = 50;
	attr_init(e.attr(3), 56, SCHED_DEADLINE);
	e.attr(3)->sched_runtime = 10 * NSEC_PER_MSEC;
	e.attr(3)->sched_deadline = e.attr(3)->sched_period = 100 * NSEC_PER_MSEC;
	attr_init(e.attr(4), 56, SCHED_NORMAL);
	*(unsigned long *)e.slot(5) = 1;
	*(int *)e.slot(6) = 0;
	/* Someone else's task: a kernel thread that waits for the end of the test. */
	init_completion(&parked);
	pid_t other = kernel_thread(park_fn, nullptr, "sched-other", 0);
	KTEST_EXPECT(t, other > 0);

	const struct call calls[] = {
		{ NR_setscheduler, 0, SCHED_FIFO, slot(0), 0, 0, 0 },	/* while privileged */
		{ NR_drop_priv, 0, 0, 0, 0, 0, 0 },
		{ NR_setparam, 0, slot(1), 0, 0, 0, 0 },		/* lowering is free */
		{ NR_setparam, 0, slot(2), 0, 0, 0, -EPERM },		/* above the limit */
		{ NR_setattr, 0, slot(3), 0, 0, 0, -EPERM },		/* deadline: never */
		{ NR_setscheduler, 0, SCHED_NORMAL, slot(6), 0, 0, 0 },
		{ NR32_nice, -100, 0, 0, 0, 1, -EPERM },
		{ NR32_nice, 100, 0, 0, 0, 1, 0 },
		{ NR_getpriority, 0, 0, 0, 0, 0, 1 },			/* nice 19 */
		{ NR32_getpriority, 0, 0, 0, 0, 1, 1 },
		{ NR_setpriority, 0, 0, 5, 0, 0, -EACCES },
		{ NR_setpriority, 0, 0, 19, 0, 0, 0 },
		{ NR_setpriority, 0, other, 19, 0, 0, -EPERM },
		{ NR_setattr, other, slot(4), 0, 0, 0, -EPERM },
		{ NR_setaffinity, other, 8, slot(5), 0, 0, -EPERM },
		{ NR_setpriority, 3, 0, 0, 0, 0, -EINVAL },
		{ NR_getpriority, -1, 0, 0, 0, 0, -EINVAL },
		{ NR_getpriority, 0, 0x7ffffff0, 0, 0, 0, -ESRCH },
	};
	run_script(t, &e, calls);
	complete(&parked);
	ring3_space_destroy(e.s);
}

static void affinity_masks_are_sized_in_words(struct ktest *t)
{
	struct script_env e;
	if (!env_init(t, &e))
		return;
	memset(e.slot(0), 0xaa, SLOT_SIZE);
	memset(e.slot(1), 0xaa, SLOT_SIZE);
	*(unsigned long *)e.slot(2) = 1;		/* processor 0 */
	*(unsigned long *)e.slot(3) = 0;		/* none */
	*(unsigned int *)e.slot(4) = 1;		/* a four-byte mask */
	*(unsigned long *)e.slot(5) = 1UL << 63;	/* a processor that does not exist */
	long size = cpumask_size();

	const struct call calls[] = {
		{ NR_getaffinity, 0, 4, slot(0), 0, 0, -EINVAL },
		{ NR_getaffinity, 0, 12, slot(0), 0, 0, -EINVAL },
		{ NR_getaffinity, 0, 64, slot(0), 0, 0, size },
		{ NR_getaffinity, 0, 8, 0x10, 0, 0, -EFAULT },
		{ NR_getaffinity, 0x7ffffff0, 8, slot(1), 0, 0, -ESRCH },
		{ NR_setaffinity, 0, 8, slot(2), 0, 0, 0 },
		{ NR_setaffinity, 0, 8, slot(3), 0, 0, -EINVAL },
		{ NR_setaffinity, 0, 4, slot(4), 0, 0, 0 },
		{ NR_setaffinity, 0, 8, 0x10, 0, 0, -EFAULT },
		{ NR_setaffinity, 0, 8, slot(5), 0, 0, -EINVAL },
		{ NR_getaffinity, 0, 8, slot(1), 0, 0, 8 },
		/* The 32-bit entries: the same bytes and rules. */
		{ NR32_getaffinity, 0, 4, slot(6), 0, 1, -EINVAL },
		{ NR32_setaffinity, 0, 8, slot(3), 0, 1, -EINVAL },
		{ NR32_setaffinity, 0, 8, 0x10, 0, 1, -EFAULT },
		{ NR32_setaffinity, 0, 4, slot(4), 0, 1, 0 },
		{ NR32_getaffinity, 0, 8, slot(6), 0, 1, 8 },
	};
	run_script(t, &e, calls);
	unsigned long *m = (unsigned long *)e.slot(0);
	KTEST_EXPECT(t, *m & 1);
	KTEST_EXPECT_EQ(t, m[size / 8], 0xaaaaaaaaaaaaaaaaUL);	/* nothing past the mask size */
	KTEST_EXPECT_EQ(t, *(unsigned long *)e.slot(1), 1UL);	/* only processor 0 left */
	KTEST_EXPECT_EQ(t, *(unsigned long *)e.slot(6), 1UL);
	ring3_space_destroy(e.s);
}

KTEST_SUITE(sched_syscalls,
	KTEST_CASE(setattr_and_getattr_follow_the_size_rules),
	KTEST_CASE(legacy_policy_calls_and_ranges),
	KTEST_CASE(unprivileged_callers_are_refused),
	KTEST_CASE(affinity_masks_are_sized_in_words));
