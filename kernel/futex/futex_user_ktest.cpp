// SPDX-License-Identifier: GPL-2.0
/*
 * Futex system calls from user mode, with tasks sharing one address space:
 * PI lock and unlock with owner death, requeue onto a PI futex, vector
 * wait, robust lists cleaned at exit (bounded to 2048 entries), and the
 * error returns for bad words and addresses.
 */
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/errno.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>
#include <uapi/tarvo/futex.h>
#include <uapi/tarvo/membarrier.h>
#include "futex.h"

#define NR_GETTID 186
#define NR_FUTEX 202
#define NR_SET_ROBUST 273
#define NR_GET_ROBUST 274
#define NR_MEMBARRIER 324
#define NR_FUTEX_WAITV 449
#define PRIV FUTEX_PRIVATE_FLAG
#define UNMAPPED_USER 0x10000000L
#define KERNEL_ADDR 0xffff888000000000L

/* Words in the first data page, as u32 indices. */
#define W_PI 0
#define W_FLAG 1
#define W_TID2 2
#define W_ERR 8		/* 8..15: words for the error cases */
#define W_COND 16
#define W_MUTEX 17
#define W_V1 20
#define W_V2 21
#define W_VEC 32	/* futex_waitv entries (8-byte aligned) */

static __always_inline volatile u32 *r3_words(void) { return (volatile u32 *)RING3_DATA_BASE; }
static __always_inline long r3_futex(volatile u32 *w, long op, long val, long utime, volatile u32 *w2, long val3)
{
	return r3_syscall6(NR_FUTEX, (long)w, op, val, utime, (long)w2, val3);
}

static void wait_dead(struct ring3_task *t)
{
	struct task_struct *p = t->task;
	ring3_wait(t);
	/* The exit clean-up runs after the harness reports the end. */
	while (READ_ONCE(p->futex_state) != FUTEX_STATE_DEAD)
		yield();
}

/* Until the task sleeps (in a futex wait, for the suites that use it). */
static void wait_asleep(struct ring3_task *t)
{
	struct task_struct *p = t->task;
	while (READ_ONCE(p->__state) == TASK_RUNNING || READ_ONCE(p->on_rq))
		yield();
}

/* PI owner: takes the word, waits for a waiter to queue, dies holding it. */
RING3_FN static void r3_pi_owner(unsigned long)
{
	volatile u32 *w = r3_words();
	long tid = r3_syscall0(NR_GETTID);
	r3_report(r3_futex(&w[W_PI], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(w[W_PI] == (u32)tid);
	w[W_FLAG] = 1;
	/* The waiter has queued once the kernel has set the waiters bit. */
	for (int i = 0; i < 100000 && !(w[W_PI] & FUTEX_WAITERS); i++)
		r3_yield();
	r3_report(w[W_PI] == ((u32)tid | FUTEX_WAITERS));
	r3_exit(0);
}

RING3_FN static void r3_pi_waiter(unsigned long)
{
	volatile u32 *w = r3_words();
	while (!w[W_FLAG])
		r3_yield();
	long tid = r3_syscall0(NR_GETTID);
	r3_report(r3_futex(&w[W_PI], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));
	/* Taken over from a dead owner: owner-died stays set. */
	r3_report(w[W_PI] == ((u32)tid | FUTEX_WAITERS | FUTEX_OWNER_DIED));
	r3_report(r3_futex(&w[W_PI], FUTEX_UNLOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(w[W_PI]);
	r3_exit(0);
}

static void pi_lock_survives_owner_death(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_task *o = ring3_spawn(s, ring3_load(s, (const void *)r3_pi_owner), 0);
	struct ring3_task *w = ring3_spawn(s, ring3_load(s, (const void *)r3_pi_waiter), 0);

	wait_dead(o);
	wait_dead(w);
	KTEST_EXPECT(t, o->result.exited && w->result.exited);
	KTEST_EXPECT_EQ(t, o->result.nr_reports, 3);
	KTEST_EXPECT_EQ(t, o->result.reports[0], 0);
	KTEST_EXPECT_EQ(t, o->result.reports[1], 1);
	KTEST_EXPECT_EQ(t, o->result.reports[2], 1);
	KTEST_EXPECT_EQ(t, w->result.nr_reports, 4);
	KTEST_EXPECT_EQ(t, w->result.reports[0], 0);
	KTEST_EXPECT_EQ(t, w->result.reports[1], 1);
	KTEST_EXPECT_EQ(t, w->result.reports[2], 0);
	KTEST_EXPECT_EQ(t, w->result.reports[3], 0);
	KTEST_EXPECT(t, list_empty(&o->task->pi_state_list) && list_empty(&w->task->pi_state_list));
	ring3_task_free(o);
	ring3_task_free(w);
	ring3_space_destroy(s);
}

/* Requeue onto a PI futex: the first waiter takes the free mutex on the way,
 * the second blocks on its rt mutex until the first unlocks. */
RING3_FN static void r3_rq_waiter(unsigned long)
{
	volatile u32 *w = r3_words();
	long r = r3_futex(&w[W_COND], FUTEX_WAIT_REQUEUE_PI | PRIV, 0, 0, &w[W_MUTEX], 0);
	long tid = r3_syscall0(NR_GETTID);
	r3_report(r);
	r3_report((w[W_MUTEX] & FUTEX_TID_MASK) == (u32)tid);
	r3_yield();
	r3_report(r3_futex(&w[W_MUTEX], FUTEX_UNLOCK_PI | PRIV, 0, 0, 0, 0));
	r3_exit(0);
}

RING3_FN static void r3_rq_signaller(unsigned long)
{
	volatile u32 *w = r3_words();
	/* Started once both waiters sleep on the condition word. */
	r3_report(r3_futex(&w[W_COND], FUTEX_CMP_REQUEUE_PI | PRIV, 2, 1, &w[W_MUTEX], 0));	/* nr_wake 2 */
	r3_report(r3_futex(&w[W_COND], FUTEX_CMP_REQUEUE_PI | PRIV, 1, 1, &w[W_COND], 0));	/* same word */
	r3_report(r3_futex(&w[W_COND], FUTEX_CMP_REQUEUE_PI | PRIV, 1, 1, &w[W_MUTEX], 7));	/* value differs */
	r3_report(r3_futex(&w[W_COND], FUTEX_CMP_REQUEUE_PI | PRIV, 1, 1, &w[W_MUTEX], 0));
	r3_exit(0);
}

static void requeue_pi_hands_mutex_over(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	unsigned long wf = ring3_load(s, (const void *)r3_rq_waiter);
	struct ring3_task *w1 = ring3_spawn(s, wf, 0);
	struct ring3_task *w2 = ring3_spawn(s, wf, 0);
	unsigned long sf = ring3_load(s, (const void *)r3_rq_signaller);
	/* The waiters may run on other processors: start the signaller only
	 * once both sleep on the condition word. */
	wait_asleep(w1);
	wait_asleep(w2);
	struct ring3_task *sg = ring3_spawn(s, sf, 0);

	wait_dead(sg);
	wait_dead(w1);
	wait_dead(w2);
	static const long want_sig[] = { -EINVAL, -EINVAL, -EAGAIN, 2 };
	KTEST_EXPECT_EQ(t, sg->result.nr_reports, 4);
	for (int i = 0; i < 4; i++)
		KTEST_EXPECT_EQ(t, sg->result.reports[i], want_sig[i]);
	struct ring3_task *ws[] = { w1, w2 };
	for (struct ring3_task *w : ws) {
		KTEST_EXPECT_EQ(t, w->result.nr_reports, 3);
		KTEST_EXPECT_EQ(t, w->result.reports[0], 0);
		KTEST_EXPECT_EQ(t, w->result.reports[1], 1);
		KTEST_EXPECT_EQ(t, w->result.reports[2], 0);
	}
	KTEST_EXPECT_EQ(t, ((u32 *)ring3_data(s))[W_MUTEX], 0);
	ring3_task_free(w1);
	ring3_task_free(w2);
	ring3_task_free(sg);
	ring3_space_destroy(s);
}

/* Vector wait: woken on the second of two words, the index comes back. */
RING3_FN static void r3_waitv_waiter(unsigned long)
{
	volatile u32 *w = r3_words();
	volatile u64 *v = (volatile u64 *)&w[W_VEC];
	v[0] = 0;
	v[1] = (u64)&w[W_V1];
	v[2] = FUTEX_32 | PRIV;
	v[3] = 5;
	v[4] = (u64)&w[W_V2];
	v[5] = FUTEX_32 | PRIV;
	w[W_V1] = 0;
	w[W_V2] = 5;
	w[W_FLAG] = 1;
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 2, 0, 0, 0, 0));
	r3_exit(0);
}

RING3_FN static void r3_waitv_waker(unsigned long)
{
	volatile u32 *w = r3_words();
	while (!w[W_FLAG])
		r3_yield();
	/* On another processor the flag can be seen before the waiter has
	 * queued itself: wake until somebody was there to be woken. */
	long woken;
	while (!(woken = r3_futex(&w[W_V2], FUTEX_WAKE | PRIV, 1, 0, 0, 0)))
		r3_yield();
	r3_report(woken);
	r3_exit(0);
}

static void waitv_returns_woken_index(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_task *w = ring3_spawn(s, ring3_load(s, (const void *)r3_waitv_waiter), 0);
	struct ring3_task *k = ring3_spawn(s, ring3_load(s, (const void *)r3_waitv_waker), 0);

	wait_dead(w);
	wait_dead(k);
	KTEST_EXPECT_EQ(t, k->result.reports[0], 1);
	KTEST_EXPECT_EQ(t, w->result.reports[0], 1);
	ring3_task_free(w);
	ring3_task_free(k);
	ring3_space_destroy(s);
}

/* Robust list of 3000 entries, 12 bytes apart: next pointer, then the word. */
#define ROBUST_N 3000
#define ROBUST_STRIDE 12
#define ROBUST_FIRST 4096	/* byte offset of entry 0 in the data area */

RING3_FN static void r3_robust_owner(unsigned long)
{
	volatile u64 *head = (volatile u64 *)(RING3_DATA_BASE + 64);
	unsigned long base = RING3_DATA_BASE + ROBUST_FIRST;
	u32 tid = (u32)r3_syscall0(NR_GETTID);

	for (int i = 0; i < ROBUST_N; i++) {
		volatile u64 *e = (volatile u64 *)(base + i * ROBUST_STRIDE);
		*e = i + 1 < ROBUST_N ? base + (i + 1) * ROBUST_STRIDE : (u64)head;
		*(volatile u32 *)(base + i * ROBUST_STRIDE + 8) = tid | (i == 0 ? FUTEX_WAITERS : 0);
	}
	head[0] = base;
	head[1] = 8;
	head[2] = 0;
	r3_report(r3_syscall2(NR_SET_ROBUST, (long)head, 23));
	r3_report(r3_syscall2(NR_SET_ROBUST, (long)head, 24));
	volatile u64 *out = (volatile u64 *)(RING3_DATA_BASE + 256);
	r3_report(r3_syscall3(NR_GET_ROBUST, 0, (long)&out[0], (long)&out[1]));
	r3_report(out[0] == (u64)head && out[1] == 24);
	r3_report(r3_syscall3(NR_GET_ROBUST, 0, UNMAPPED_USER, (long)&out[1]));
	r3_report(r3_syscall3(NR_GET_ROBUST, 0x3ffff000, (long)&out[0], (long)&out[1]));
	for (int i = 0; i < 4; i++)	/* let the waiter block */
		r3_yield();
	r3_exit(0);
}

/* Waits on entry 0's word; the dying owner wakes it. */
RING3_FN static void r3_robust_waiter(unsigned long)
{
	volatile u32 *w0 = (volatile u32 *)(RING3_DATA_BASE + ROBUST_FIRST + 8);
	long r = 0;
	while (!*w0)
		r3_yield();
	while (!(*w0 & FUTEX_OWNER_DIED)) {
		r = r3_futex(w0, FUTEX_WAIT, *w0, 0, 0, 0);
		if (r && r != -EAGAIN)
			break;
	}
	r3_report(r);
	r3_report(*w0);
	r3_exit(0);
}

static u32 robust_word(struct ring3_space *s, int i)
{
	unsigned long off = ROBUST_FIRST + i * ROBUST_STRIDE + 8;
	return *(u32 *)((char *)ring3_data_page(s, (int)(off / 4096)) + off % 4096);
}

static void robust_list_cleaned_up_to_limit(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_task *w = ring3_spawn(s, ring3_load(s, (const void *)r3_robust_waiter), 0);
	struct ring3_task *o = ring3_spawn(s, ring3_load(s, (const void *)r3_robust_owner), 0);
	u32 tid = (u32)o->task->pid;

	wait_dead(o);
	wait_dead(w);
	static const long want[] = { -EINVAL, 0, 0, 1, -EFAULT, -ESRCH };
	KTEST_EXPECT_EQ(t, o->result.nr_reports, 6);
	for (int i = 0; i < 6; i++)
		KTEST_EXPECT_EQ(t, o->result.reports[i], want[i]);
	/* Woken by the dying owner, or the word changed under its last wait. */
	KTEST_EXPECT(t, w->result.reports[0] == 0 || w->result.reports[0] == -EAGAIN);
	KTEST_EXPECT_EQ(t, w->result.reports[1], FUTEX_WAITERS | FUTEX_OWNER_DIED);
	int marked = 0, kept = 0;
	for (int i = 1; i < ROBUST_N; i++) {
		u32 v = robust_word(s, i);
		if (i < ROBUST_LIST_LIMIT)
			marked += v == FUTEX_OWNER_DIED;
		else
			kept += v == tid;
	}
	KTEST_EXPECT_EQ(t, marked, ROBUST_LIST_LIMIT - 1);
	KTEST_EXPECT_EQ(t, kept, ROBUST_N - ROBUST_LIST_LIMIT);
	ring3_task_free(o);
	ring3_task_free(w);
	ring3_space_destroy(s);
}

/* A robust list pointing at garbage: the walk stops without harm. */
RING3_FN static void r3_robust_bad(unsigned long arg)
{
	volatile u64 *head = (volatile u64 *)(RING3_DATA_BASE + 64);
	head[0] = arg;		/* first entry: unmapped or in the kernel */
	head[1] = 8;
	head[2] = arg | 1;
	r3_report(r3_syscall2(NR_SET_ROBUST, arg == 1 ? KERNEL_ADDR : (long)head, 24));
	r3_exit(0);
}

static void robust_list_bad_pointers_are_harmless(struct ktest *t)
{
	static const unsigned long firsts[] = { UNMAPPED_USER, KERNEL_ADDR, RING3_DATA_BASE + 66, 1 };
	for (unsigned long f : firsts) {
		struct ring3_space *s = ring3_space_create();
		struct ring3_task *o = ring3_spawn(s, ring3_load(s, (const void *)r3_robust_bad), f);
		wait_dead(o);
		KTEST_EXPECT(t, o->result.exited);
		KTEST_EXPECT_EQ(t, o->result.reports[0], 0);
		ring3_task_free(o);
		ring3_space_destroy(s);
	}
}

/*
 * The 32-bit entries, reached with int $0x80: futex with both time layouts,
 * futex_waitv, and a 32-bit robust list (8-byte entries: next, then the
 * word), cleaned at exit up to the same limit.
 */
#define IA32_NR_FUTEX_TIME32 240
#define IA32_NR_SET_ROBUST 311
#define IA32_NR_GET_ROBUST 312
#define IA32_NR_FUTEX 422
#define IA32_NR_FUTEX_WAITV 449
#define COMPAT_STRIDE 8

static __always_inline long r3_int80(long nr, long a1, long a2, long a3, long a4, long a5)
{
	long ret;
	asm volatile("int $0x80"
		     : "=a"(ret)
		     : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5)
		     : "r8", "r9", "r10", "r11", "memory");
	return ret;
}

RING3_FN static void r3_compat_owner(unsigned long)
{
	volatile u32 *head = (volatile u32 *)(RING3_DATA_BASE + 64);
	volatile u32 *scratch = (volatile u32 *)(RING3_DATA_BASE + 256);
	volatile u32 *w = r3_words();
	unsigned long base = RING3_DATA_BASE + ROBUST_FIRST;
	u32 tid = (u32)r3_syscall0(NR_GETTID);

	for (int i = 0; i < ROBUST_N; i++) {
		volatile u32 *e = (volatile u32 *)(base + i * COMPAT_STRIDE);
		e[0] = i + 1 < ROBUST_N ? (u32)(base + (i + 1) * COMPAT_STRIDE) : (u32)(unsigned long)head;
		e[1] = tid;
	}
	head[0] = (u32)base;
	head[1] = 4;
	head[2] = 0;
	r3_report(r3_int80(IA32_NR_SET_ROBUST, (long)head, 24, 0, 0, 0));
	r3_report(r3_int80(IA32_NR_SET_ROBUST, (long)head, 12, 0, 0, 0));
	r3_report(r3_int80(IA32_NR_GET_ROBUST, 0, (long)&scratch[0], (long)&scratch[1], 0, 0));
	r3_report(scratch[0] == (u32)(unsigned long)head && scratch[1] == 12);
	r3_report(r3_int80(IA32_NR_GET_ROBUST, 0, UNMAPPED_USER, (long)&scratch[1], 0, 0));

	/* 32-bit time-outs: 1 ms, then a bad one, then an unreadable one. */
	w[W_FLAG] = 5;
	scratch[4] = 0;
	scratch[5] = 1000000;
	r3_report(r3_int80(IA32_NR_FUTEX_TIME32, (long)&w[W_FLAG], FUTEX_WAIT | PRIV, 5, (long)&scratch[4], 0));
	scratch[5] = 1000000000;
	r3_report(r3_int80(IA32_NR_FUTEX_TIME32, (long)&w[W_FLAG], FUTEX_WAIT | PRIV, 5, (long)&scratch[4], 0));
	r3_report(r3_int80(IA32_NR_FUTEX_TIME32, (long)&w[W_FLAG], FUTEX_WAIT | PRIV, 5, UNMAPPED_USER, 0));
	/* The 64-bit time layout through the 32-bit entry. */
	volatile u64 *ts64 = (volatile u64 *)(RING3_DATA_BASE + 320);
	ts64[0] = 0;
	ts64[1] = 1000000;
	r3_report(r3_int80(IA32_NR_FUTEX, (long)&w[W_FLAG], FUTEX_WAIT | PRIV, 5, (long)ts64, 0));
	r3_report(r3_int80(IA32_NR_FUTEX, (long)&w[W_FLAG], FUTEX_WAIT | PRIV, 4, 0, 0));
	r3_report(r3_int80(IA32_NR_FUTEX, (long)&w[W_FLAG], FUTEX_WAKE | PRIV, 1, 0, 0));
	r3_report(r3_int80(IA32_NR_FUTEX, UNMAPPED_USER, FUTEX_WAIT | PRIV, 0, 0, 0));
	r3_report(r3_int80(IA32_NR_FUTEX_WAITV, (long)&w[W_VEC], 1, 1, 0, 0));
	r3_exit(0);
}

static void ia32_entries_and_compat_robust_list(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_task *o = ring3_spawn(s, ring3_load(s, (const void *)r3_compat_owner), 0);
	u32 tid = (u32)o->task->pid;

	wait_dead(o);
	static const long want[] = { -EINVAL, 0, 0, 1, -EFAULT, -ETIMEDOUT, -EINVAL, -EFAULT,
				     -ETIMEDOUT, -EAGAIN, 0, -EFAULT, -EINVAL };
	KTEST_EXPECT_EQ(t, o->result.nr_reports, (int)ARRAY_SIZE(want));
	for (int i = 0; i < (int)ARRAY_SIZE(want); i++)
		KTEST_EXPECT_EQ(t, o->result.reports[i], want[i]);
	int marked = 0, kept = 0;
	for (int i = 0; i < ROBUST_N; i++) {
		unsigned long off = ROBUST_FIRST + i * COMPAT_STRIDE + 4;
		u32 v = *(u32 *)((char *)ring3_data_page(s, (int)(off / 4096)) + off % 4096);
		if (i < ROBUST_LIST_LIMIT)
			marked += v == FUTEX_OWNER_DIED;
		else
			kept += v == tid;
	}
	KTEST_EXPECT_EQ(t, marked, ROBUST_LIST_LIMIT);
	KTEST_EXPECT_EQ(t, kept, ROBUST_N - ROBUST_LIST_LIMIT);
	KTEST_EXPECT(t, o->task->compat_robust_list == nullptr);
	ring3_task_free(o);
	ring3_space_destroy(s);
}

/* Error returns, one system call each; arg: the id of a kernel thread. */
RING3_FN static void r3_errors(unsigned long kthread_pid)
{
	volatile u32 *w = r3_words();
	volatile u32 *e = &w[W_ERR];
	volatile u64 *v = (volatile u64 *)&w[W_VEC];
	u32 tid = (u32)r3_syscall0(NR_GETTID);

	e[0] = tid;
	r3_report(r3_futex(&e[0], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));		/* own word */
	e[1] = 0x3ffff000;
	r3_report(r3_futex(&e[1], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));		/* nobody */
	e[2] = (u32)kthread_pid;
	r3_report(r3_futex(&e[2], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));		/* kernel thread */
	e[3] = FUTEX_OWNER_DIED;
	r3_report(r3_futex(&e[3], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(e[3] == (tid | FUTEX_OWNER_DIED));
	r3_report(r3_futex(&e[3], FUTEX_UNLOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(e[3]);
	e[4] = 12345;
	r3_report(r3_futex(&e[4], FUTEX_UNLOCK_PI | PRIV, 0, 0, 0, 0));	/* not the owner */
	e[5] = 0;
	r3_report(r3_futex(&e[5], FUTEX_TRYLOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(r3_futex(&e[5], FUTEX_TRYLOCK_PI | PRIV, 0, 0, 0, 0));	/* again: own word */
	r3_report(r3_futex((volatile u32 *)UNMAPPED_USER, FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));
	r3_report(r3_futex((volatile u32 *)KERNEL_ADDR, FUTEX_UNLOCK_PI, 0, 0, 0, 0));
	r3_report(r3_futex(&e[6], 2, 0, 0, 0, 0));
	r3_report(r3_futex(&e[6], FUTEX_WAKE | FUTEX_CLOCK_REALTIME, 1, 0, 0, 0));
	r3_report(r3_futex(&e[6], 14, 0, 0, 0, 0));
	/* Vector wait: count, flags, entry flags, a differing word, a bad vector. */
	v[0] = 1;
	v[1] = (u64)&e[7];
	v[2] = FUTEX_32 | PRIV;
	e[7] = 0;
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 129, 0, 0, 0, 0));
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 1, 0, 0, 0));
	v[2] = PRIV;
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 0, 0, 0, 0));
	v[2] = FUTEX_32 | PRIV;
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 0, 0, 0, 0));
	r3_report(r3_syscall6(NR_FUTEX_WAITV, UNMAPPED_USER, 1, 0, 0, 0, 0));
	r3_report(r3_syscall3(NR_MEMBARRIER, MEMBARRIER_CMD_QUERY, 0, 0));
	r3_exit(0);
}

static void bad_words_and_addresses_fail_cleanly(struct ktest *t)
{
	pid_t kthread_pid = 0;
	for (pid_t p = 1; p < 64 && !kthread_pid; p++) {
		struct task_struct *tsk = find_task_by_pid_ns(p, nullptr);
		if (tsk && (tsk->flags & PF_KTHREAD) && !(tsk->flags & PF_EXITING))
			kthread_pid = p;
	}
	struct ring3_space *s = ring3_space_create();
	struct ring3_result r;
	ring3_run(s, (const void *)r3_errors, kthread_pid, &r);
	static const long want[] = {
		-EDEADLK, -ESRCH, -EPERM, 0, 1, 0, 0, -EPERM, 0, -EDEADLK, -EFAULT, -EFAULT,
		-ENOSYS, -ENOSYS, -ENOSYS,
		-EINVAL, -EINVAL, -EINVAL, -EWOULDBLOCK, -EFAULT,
		0x1ff,
	};
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, (int)ARRAY_SIZE(want));
	for (unsigned int i = 0; i < ARRAY_SIZE(want) && (int)i < r.nr_reports; i++)
		if (r.reports[i] != want[i])
			ktest_fail(t, __FILE__, __LINE__, "report %u: %ld, expected %ld", i, r.reports[i], want[i]);
	ring3_space_destroy(s);
}

/* ---- time-outs ---- */

#define NR_CLOCK_GETTIME 228
#define W_TO 48		/* the word waited on */
#define W_PI2 49	/* held by the PI owner */
#define W_GO 50
#define W_DONE 51
#define W_COND2 52
#define W_TS 56		/* two timespecs, 8-byte aligned */
#define W_VEC2 64	/* one futex_waitv entry */
#define TO_NS 40000000L	/* 40 ms */

static __always_inline long r3_now_ns(volatile u32 *w, long clk)
{
	volatile long *ts = (volatile long *)&w[W_TS];
	r3_syscall2(NR_CLOCK_GETTIME, clk, (long)ts);
	return ts[0] * 1000000000L + ts[1];
}

/* A timespec in the data page: `ns` from now on `clk`, or exactly `ns` with clk < 0. */
static __always_inline long r3_ts(volatile u32 *w, long clk, long ns)
{
	volatile long *d = (volatile long *)&w[W_TS + 4];
	long v = clk < 0 ? ns : r3_now_ns(w, clk) + ns;
	d[0] = v / 1000000000L;
	d[1] = v % 1000000000L;
	return (long)d;
}

static __always_inline long r3_raw_ts(volatile u32 *w, long sec, long nsec)
{
	volatile long *d = (volatile long *)&w[W_TS + 4];
	d[0] = sec;
	d[1] = nsec;
	return (long)d;
}

/* Runs one timed call, reports its result and how long it took in ms. */
#define R3_TIMED(w, call) do { \
	long __t0 = r3_now_ns(w, 1); \
	r3_report(call); \
	r3_report((r3_now_ns(w, 1) - __t0) / 1000000L); \
} while (0)

RING3_FN static void r3_timeouts(unsigned long)
{
	volatile u32 *w = r3_words();
	w[W_TO] = 0;
	while (!w[W_GO])
		r3_yield();
	R3_TIMED(w, r3_futex(&w[W_TO], FUTEX_WAIT | PRIV, 0, r3_ts(w, -1, TO_NS), 0, 0));
	R3_TIMED(w, r3_futex(&w[W_TO], FUTEX_WAIT_BITSET | PRIV, 0, r3_ts(w, 1, TO_NS), 0, ~0L));
	R3_TIMED(w, r3_futex(&w[W_TO], FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME | PRIV, 0, r3_ts(w, 0, TO_NS), 0, ~0L));
	R3_TIMED(w, r3_futex(&w[W_PI2], FUTEX_LOCK_PI | PRIV, 0, r3_ts(w, 0, TO_NS), 0, 0));
	R3_TIMED(w, r3_futex(&w[W_PI2], FUTEX_LOCK_PI2 | PRIV, 0, r3_ts(w, 1, TO_NS), 0, 0));
	R3_TIMED(w, r3_futex(&w[W_COND2], FUTEX_WAIT_REQUEUE_PI | PRIV, 0, r3_ts(w, 1, TO_NS), &w[W_TO], 0));
	volatile u64 *v = (volatile u64 *)&w[W_VEC2];
	v[0] = 0;
	v[1] = (u64)&w[W_TO];
	v[2] = FUTEX_32 | PRIV;
	R3_TIMED(w, r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 0, r3_ts(w, 1, TO_NS), 1, 0));
	/* Bad times: a nanosecond field out of range, a negative second, an unmapped pointer. */
	r3_report(r3_futex(&w[W_TO], FUTEX_WAIT | PRIV, 0, r3_raw_ts(w, 0, 1000000000L), 0, 0));
	r3_report(r3_futex(&w[W_TO], FUTEX_WAIT | PRIV, 0, r3_raw_ts(w, -1, 0), 0, 0));
	r3_report(r3_futex(&w[W_TO], FUTEX_WAIT | PRIV, 0, UNMAPPED_USER, 0, 0));
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 0, r3_ts(w, 1, TO_NS), 7, 0));
	r3_report(r3_syscall6(NR_FUTEX_WAITV, (long)v, 1, 0, UNMAPPED_USER, 1, 0));
	/* A time already past: no sleep at all. */
	r3_report(r3_futex(&w[W_TO], FUTEX_WAIT_BITSET | PRIV, 0, r3_ts(w, -1, 0), 0, ~0L));
	w[W_DONE] = 1;
	r3_exit(0);
}

/* Holds the PI word while the other task times out on it. */
RING3_FN static void r3_pi_holder(unsigned long)
{
	volatile u32 *w = r3_words();
	r3_report(r3_futex(&w[W_PI2], FUTEX_LOCK_PI | PRIV, 0, 0, 0, 0));
	w[W_GO] = 1;
	while (!w[W_DONE])
		r3_yield();
	r3_report(r3_futex(&w[W_PI2], FUTEX_UNLOCK_PI | PRIV, 0, 0, 0, 0));
	r3_exit(0);
}

static void timed_waits_expire_with_etimedout(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_task *h = ring3_spawn(s, ring3_load(s, (const void *)r3_pi_holder), 0);
	struct ring3_task *w = ring3_spawn(s, ring3_load(s, (const void *)r3_timeouts), 0);

	wait_dead(w);
	wait_dead(h);
	KTEST_EXPECT_EQ(t, h->result.nr_reports, 2);
	KTEST_EXPECT_EQ(t, h->result.reports[0], 0);
	KTEST_EXPECT_EQ(t, h->result.reports[1], 0);
	KTEST_EXPECT_EQ(t, w->result.nr_reports, 7 * 2 + 6);
	/* Each timed call: -ETIMEDOUT after the 40 ms and not much later. */
	for (int i = 0; i < 7; i++) {
		long ret = w->result.reports[2 * i], ms = w->result.reports[2 * i + 1];
		if (ret != -ETIMEDOUT || ms < 39 || ms > 2000)
			ktest_fail(t, __FILE__, __LINE__, "timed call %d: %ld after %ld ms", i, ret, ms);
	}
	static const long want[] = { -EINVAL, -EINVAL, -EFAULT, -EINVAL, -EFAULT, -ETIMEDOUT };
	for (int i = 0; i < 6; i++)
		KTEST_EXPECT_EQ(t, w->result.reports[14 + i], want[i]);
	/* The holder still held the word after the timed-out waiters left. */
	KTEST_EXPECT_EQ(t, ((u32 *)ring3_data(s))[W_PI2], 0);
	ring3_task_free(w);
	ring3_task_free(h);
	ring3_space_destroy(s);
}

KTEST_SUITE(futex_user,
	KTEST_CASE(bad_words_and_addresses_fail_cleanly),
	KTEST_CASE(pi_lock_survives_owner_death),
	KTEST_CASE(requeue_pi_hands_mutex_over),
	KTEST_CASE(waitv_returns_woken_index),
	KTEST_CASE(robust_list_cleaned_up_to_limit),
	KTEST_CASE(robust_list_bad_pointers_are_harmless),
	KTEST_CASE(timed_waits_expire_with_etimedout),
	KTEST_CASE(ia32_entries_and_compat_robust_list));
