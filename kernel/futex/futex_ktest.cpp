// SPDX-License-Identifier: GPL-2.0
/*
 * Futexes through their kernel entry points: argument and address errors,
 * and the queue protocol (bitsets, priority order, requeue) on keys.
 */
#include <tarvo/ktest.h>
#include <tarvo/errno.h>
#include <tarvo/atomic.h>
#include <tarvo/sched.h>
#include <tarvo/page.h>
#include <tarvo/gfp.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/processor.h>
#include "futex.h"
#include "kernel/locking/lock_ktest_util.h"

static void *thread_args[16][2];
static unsigned int nr_thread_args;
static void *new_args(void (*fn)(void *), void *arg)
{
	void **v = thread_args[nr_thread_args++ % 16];
	v[0] = (void *)fn;
	v[1] = arg;
	return v;
}

/*
 * One user page mapped for the suite, in a top-level slot of its own, far
 * from the identity map; the page after it is not mapped.
 */
#define UPAGE_FLAGS (_PAGE_PRESENT | _PAGE_RW | _PAGE_USER | _PAGE_ACCESSED | _PAGE_DIRTY)
#define UBASE 0x0000018000000000UL
#define UWORD(i) ((u32 __user *)UBASE + (i))
#define UNMAPPED ((u32 __user *)(UBASE + PAGE_SIZE))

static unsigned long upages[4];
static unsigned int nr_upages;
static u32 *ukernel;	/* kernel alias of the user page */

static u64 *utable(u64 *entry)
{
	if (!(*entry & _PAGE_PRESENT)) {
		unsigned long p = get_zeroed_page(GFP_KERNEL);
		upages[nr_upages++] = p;
		*entry = __pa(p) | UPAGE_FLAGS;
	}
	return (u64 *)__va(*entry & PTE_PFN_MASK);
}

static bool umap(void)
{
	unsigned int slot = (UBASE >> PGDIR_SHIFT) & 511;

	if (init_top_pgt[slot] & _PAGE_PRESENT)
		return false;
	u64 *pud = utable(&init_top_pgt[slot]);
	u64 *pmd = utable(&pud[(UBASE >> PUD_SHIFT) & 511]);
	u64 *pt = utable(&pmd[(UBASE >> PMD_SHIFT) & 511]);
	unsigned long page = get_zeroed_page(GFP_KERNEL);
	upages[nr_upages++] = page;
	pt[(UBASE >> PAGE_SHIFT) & 511] = __pa(page) | UPAGE_FLAGS;
	asm volatile("invlpg (%0)" : : "r"(UBASE) : "memory");
	ukernel = (u32 *)page;
	return true;
}

static void uunmap(void)
{
	init_top_pgt[(UBASE >> PGDIR_SHIFT) & 511] = 0;
	write_cr3(__read_cr3());
	for (unsigned int i = 0; i < nr_upages; i++)
		free_page(upages[i]);
	nr_upages = 0;
	ukernel = nullptr;
}

static void bad_addresses_and_arguments(struct ktest *t)
{
	static u32 kernel_word;
	KTEST_EXPECT(t, umap());
	struct {
		long got, want;
	} cases[] = {
		{ do_futex(&kernel_word, FUTEX_WAKE, 1, nullptr, nullptr, 0, 0), -EFAULT },
		{ do_futex((u32 *)((char *)UNMAPPED + 1), FUTEX_WAKE, 1, nullptr, nullptr, 0, 0), -EINVAL },
		{ do_futex(UNMAPPED, FUTEX_WAKE_BITSET, 1, nullptr, nullptr, 0, 0), -EINVAL },
		{ do_futex(UNMAPPED, FUTEX_WAIT_BITSET, 0, nullptr, nullptr, 0, 0), -EINVAL },
		/* No waiter: the word is not even read. */
		{ do_futex(UNMAPPED, FUTEX_WAKE, 1, nullptr, nullptr, 0, 0), 0 },
		/* The word is read: the fault becomes an error, not an oops. */
		{ do_futex(UNMAPPED, FUTEX_WAIT, 0, nullptr, nullptr, 0, 0), -EFAULT },
		{ do_futex(UNMAPPED, FUTEX_WAIT | FUTEX_PRIVATE_FLAG, 0, nullptr, nullptr, 0, 0), -EFAULT },
		{ do_futex(UNMAPPED, FUTEX_CMP_REQUEUE, 1, nullptr, UNMAPPED + 1, 1, 0), -EFAULT },
		{ do_futex(UNMAPPED, FUTEX_WAKE_OP, 1, nullptr, &kernel_word, 1, 0), -EFAULT },
		{ do_futex(UNMAPPED, FUTEX_WAKE_OP, 1, nullptr, UNMAPPED, 1, 0), -EFAULT },
		/* Operation 5 does not exist. */
		{ do_futex(UNMAPPED, FUTEX_WAKE_OP, 1, nullptr, UNMAPPED, 1, 5U << 28), -ENOSYS },
		{ do_futex(UNMAPPED, FUTEX_WAKE | FUTEX_CLOCK_REALTIME, 1, nullptr, nullptr, 0, 0), -ENOSYS },
		{ do_futex(UNMAPPED, 99, 1, nullptr, nullptr, 0, 0), -ENOSYS },
	};
	for (auto &c : cases)
		KTEST_EXPECT_EQ(t, c.got, c.want);
	/* A shift beyond the word is reported, and the call goes on to the word. */
	KTEST_EXPECT_EQ(t, futex_wake_op(UNMAPPED, 0, UNMAPPED, 1, 1, (int)(0x80000000U | (40 << 12))), -EFAULT);
	uunmap();
}

/* A thread of the caller's thread group: the tasks share one address space. */
static void spawn_thread(void (*fn)(void *), void *arg)
{
	pid_t pid = kernel_thread([](void *a) -> int {
		void **v = (void **)a;
		((void (*)(void *))v[0])(v[1]);
		return 0;
	}, new_args(fn, arg), "ktest", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
	if (p)
		p->tgid = current->tgid;
}

struct key_waiter {
	u32 __user *uaddr;
	u32 bitset;
	int prio;
	volatile int state;	/* 1 queued, 2 woken */
	struct futex_q q;
};

/* Queues on the key of uaddr as a waiter would after reading the expected value. */
static void key_waiter_fn(void *arg)
{
	struct key_waiter *w = (struct key_waiter *)arg;
	struct futex_hash_bucket *hb;

	current->prio = w->prio;
	w->q = futex_q_init;
	w->q.bitset = w->bitset;
	if (get_futex_key(w->uaddr, FLAGS_SHARED, &w->q.key, FUTEX_READ))
		return;
	hb = futex_q_lock(&w->q);
	set_current_state(TASK_INTERRUPTIBLE);
	futex_queue(&w->q, hb);
	w->state = 1;
	while (__atomic_load_n(&w->q.lock_ptr, __ATOMIC_ACQUIRE)) {
		schedule();
		set_current_state(TASK_INTERRUPTIBLE);
	}
	__set_current_state(TASK_RUNNING);
	w->state = 2;
}

static void wake_order_and_bitsets(struct ktest *t)
{
	static struct key_waiter w[3] = {
		{ UNMAPPED, 0x2, 120 },
		{ UNMAPPED, 0x3, 50 },
		{ UNMAPPED, 0x3, 10 },
	};
	union futex_key key = FUTEX_KEY_INIT;

	KTEST_EXPECT(t, umap());
	for (auto &x : w) {
		spawn_thread(key_waiter_fn, &x);
		ktest_let_run();
		KTEST_EXPECT_EQ(t, x.state, 1);
	}
	KTEST_EXPECT_EQ(t, get_futex_key(UNMAPPED, FLAGS_SHARED, &key, FUTEX_READ), 0);
	KTEST_EXPECT_EQ(t, atomic_read(&futex_hash(&key)->waiters), 3);

	/* The real-time waiter with the highest priority goes first. */
	KTEST_EXPECT_EQ(t, futex_wake_key(&key, 1, FUTEX_BITSET_MATCH_ANY), 1);
	KTEST_EXPECT(t, ktest_yield_until([] { return w[2].state == 2; }));
	KTEST_EXPECT_EQ(t, w[1].state, 1);
	/* A bitset of 0x1 skips the waiter on 0x2. */
	KTEST_EXPECT_EQ(t, futex_wake_key(&key, 5, 0x1), 1);
	KTEST_EXPECT(t, ktest_yield_until([] { return w[1].state == 2; }));
	KTEST_EXPECT_EQ(t, w[0].state, 1);

	/* Requeue the last one onto another word, then wake it there. */
	KTEST_EXPECT_EQ(t, futex_requeue(UNMAPPED, FLAGS_SHARED, UNMAPPED + 1024, 0, 1, nullptr, 0), 1);
	KTEST_EXPECT_EQ(t, futex_wake_key(&key, 5, FUTEX_BITSET_MATCH_ANY), 0);
	KTEST_EXPECT_EQ(t, do_futex(UNMAPPED + 1024, FUTEX_WAKE_BITSET, 5, nullptr, nullptr, 0, 0x2), 1);
	KTEST_EXPECT(t, ktest_yield_until([] { return w[0].state == 2; }));
	KTEST_EXPECT_EQ(t, atomic_read(&futex_hash(&key)->waiters), 0);
	uunmap();
}

struct word_waiter {
	u32 __user *uaddr;
	u32 val, bitset;
	volatile int state;	/* 1 started, 2 returned */
	long ret;
};

static void word_waiter_fn(void *arg)
{
	struct word_waiter *w = (struct word_waiter *)arg;

	w->state = 1;
	w->ret = do_futex(w->uaddr, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, w->val, nullptr, nullptr, 0, w->bitset);
	w->state = 2;
}

static void wait_wake_and_wake_op_on_user_words(struct ktest *t)
{
	static struct word_waiter a, b;

	KTEST_EXPECT(t, umap());
	ukernel[0] = 7;
	/* The word differs: no sleep. */
	KTEST_EXPECT_EQ(t, do_futex(UWORD(0), FUTEX_WAIT, 6, nullptr, nullptr, 0, 0), -EWOULDBLOCK);

	a = { UWORD(0), 7, FUTEX_BITSET_MATCH_ANY, 0, 0 };
	b = { UWORD(1), 0, FUTEX_BITSET_MATCH_ANY, 0, 0 };
	spawn_thread(word_waiter_fn, &a);
	spawn_thread(word_waiter_fn, &b);
	ktest_let_run();
	KTEST_EXPECT_EQ(t, a.state, 1);
	KTEST_EXPECT_EQ(t, b.state, 1);
	/* Shared and private keys of one word differ. */
	KTEST_EXPECT_EQ(t, do_futex(UWORD(0), FUTEX_WAKE, 1, nullptr, nullptr, 0, 0), 0);

	/* Wake-op: word 1 += 5 (old 0 == 0 holds), so the waiters of both words wake. */
	long r = do_futex(UWORD(0), FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 1, (void *)1, UWORD(1), 1,
			  FUTEX_OP(FUTEX_OP_ADD, 5, FUTEX_OP_CMP_EQ, 0));
	KTEST_EXPECT_EQ(t, r, 2);
	KTEST_EXPECT_EQ(t, ukernel[1], 5);
	KTEST_EXPECT(t, ktest_yield_until([] { return a.state == 2 && b.state == 2; }));
	KTEST_EXPECT_EQ(t, a.ret, 0);
	KTEST_EXPECT_EQ(t, b.ret, 0);

	/* A comparison code of 6 fails after the operation was applied. */
	r = do_futex(UWORD(0), FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 1, (void *)1, UWORD(1), 1,
		     FUTEX_OP(FUTEX_OP_OR, 0x10, 6, 0));
	KTEST_EXPECT_EQ(t, r, -ENOSYS);
	KTEST_EXPECT_EQ(t, ukernel[1], 0x15);

	/* A shift of 40: the program is told, and the shift taken modulo 32. */
	r = do_futex(UWORD(0), FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 1, (void *)1, UWORD(1), 1,
		     FUTEX_OP(FUTEX_OP_SET | FUTEX_OP_OPARG_SHIFT, 40, FUTEX_OP_CMP_EQ, 0x15));
	KTEST_EXPECT_EQ(t, r, 0);
	KTEST_EXPECT_EQ(t, ukernel[1], 1U << 8);
	ukernel[1] = 0x15;

	/* Compare-requeue refuses when the word moved on. */
	KTEST_EXPECT_EQ(t, do_futex(UWORD(0), FUTEX_CMP_REQUEUE | FUTEX_PRIVATE_FLAG, 1, (void *)1, UWORD(1), 0, 8),
			-EAGAIN);
	uunmap();
}

KTEST_SUITE(futex,
	KTEST_CASE(bad_addresses_and_arguments),
	KTEST_CASE(wake_order_and_bitsets),
	KTEST_CASE(wait_wake_and_wake_op_on_user_words));
