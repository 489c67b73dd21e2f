// SPDX-License-Identifier: GPL-2.0
/*
 * Scheduler costs against floors built into the same image: run by hand
 * with tests/qemu/run.py --icount --mem 512M --ktest schedbench (one
 * nanosecond of guest time per instruction).
 */
#include "sched.h"
#include <tarvo/ktest.h>
#include <tarvo/completion.h>
#include <tarvo/timekeeping.h>
#include <tarvo/vmalloc.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define LOOPS 20000

void fair_bench_enqueue(struct cfs_rq *cfs_rq, struct sched_entity *se);
struct sched_entity *fair_bench_pick_put(struct cfs_rq *cfs_rq, u64 delta);

static void report(const char *what, u64 per_op, u64 floor)
{
	pr_info("schedbench: %s: %llu per op, floor %llu, ratio %llu.%02llu\n", what, per_op, floor,
		floor ? per_op / floor : 0, floor ? (per_op * 100 / floor) % 100 : 0);
}

/* ---- Context switch through completions, against a bare stack switch ---- */

extern "C" void schedbench_bare_switch(unsigned long *save_sp, unsigned long new_sp);
asm(".pushsection .text\n"
    ".globl schedbench_bare_switch\n"
    "schedbench_bare_switch:\n\t"
    "pushq %rbp\n\tpushq %rbx\n\tpushq %r12\n\tpushq %r13\n\tpushq %r14\n\tpushq %r15\n\t"
    "movq %rsp, (%rdi)\n\t"
    "movq %rsi, %rsp\n\t"
    "popq %r15\n\tpopq %r14\n\tpopq %r13\n\tpopq %r12\n\tpopq %rbx\n\tpopq %rbp\n\t"
    "ret\n"
    ".popsection\n");

static unsigned long main_sp, peer_sp;
static unsigned long peer_stack[1024] __aligned(16);

static void __attribute__((__noreturn__, __used__)) bare_peer(void)
{
	for (;;)
		schedbench_bare_switch(&peer_sp, main_sp);
}

static u64 bare_switch_cost(void)
{
	unsigned long *top = peer_stack + ARRAY_SIZE(peer_stack);
	top[-1] = 0;
	top[-2] = (unsigned long)bare_peer;
	for (int i = 3; i <= 8; i++)
		top[-i] = 0;
	peer_sp = (unsigned long)(top - 8);
	unsigned long flags;
	local_irq_save(flags);
	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		schedbench_bare_switch(&main_sp, peer_sp);
	u64 t1 = ktime_get_ns();
	local_irq_restore(flags);
	return (t1 - t0) / (2 * LOOPS);
}

static struct completion ping, pong, pp_done;

static int ping_fn(void *arg)
{
	for (int i = 0; i < LOOPS; i++) {
		complete(&pong);
		wait_for_completion(&ping);
	}
	complete(&pp_done);
	return 0;
}

static int pong_fn(void *arg)
{
	for (int i = 0; i < LOOPS; i++) {
		wait_for_completion(&pong);
		complete(&ping);
	}
	return 0;
}

static void context_switch_through_completions(struct ktest *t)
{
	init_completion(&ping);
	init_completion(&pong);
	init_completion(&pp_done);
	u64 t0 = ktime_get_ns();
	kernel_thread(pong_fn, nullptr, "pong", 0);
	kernel_thread(ping_fn, nullptr, "ping", 0);
	wait_for_completion(&pp_done);
	u64 t1 = ktime_get_ns();
	report("switch via completions (per switch)", (t1 - t0) / (2 * LOOPS), bare_switch_cost());
}

/* ---- try_to_wake_up on this processor ---- */

static volatile bool sleeper_stop;

static int sleeper_fn(void *arg)
{
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (READ_ONCE(sleeper_stop))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	return 0;
}

static void __attribute__((__noinline__)) empty_call(void) { barrier(); }

static void wake_up_same_cpu(struct ktest *t)
{
	pid_t pid = kernel_thread(sleeper_fn, nullptr, "sleeper", 0);
	struct task_struct *p = find_task_by_pid_ns(pid, nullptr);
	KTEST_EXPECT(t, p);
	if (!p)
		return;
	const int n = LOOPS / 4;
	u64 woke = 0, overhead = 0, locked = 0;
	raw_spinlock_t lock;
	raw_spin_lock_init(&lock);
	for (int i = 0; i < n; i++) {
		while (READ_ONCE(p->__state) != TASK_INTERRUPTIBLE || READ_ONCE(p->on_rq))
			yield();
		u64 a = ktime_get_ns();
		wake_up_process(p);
		u64 b = ktime_get_ns();
		empty_call();
		u64 c = ktime_get_ns();
		unsigned long flags;
		raw_spin_lock_irqsave(&lock, flags);
		raw_spin_unlock_irqrestore(&lock, flags);
		u64 d = ktime_get_ns();
		woke += b - a;
		overhead += c - b;
		locked += d - c;
	}
	sleeper_stop = true;
	wake_up_process(p);
	u64 ttwu = (woke - overhead) / n, floor = locked > overhead ? (locked - overhead) / n : 1;
	report("try_to_wake_up, same processor (floor: lock pair)", ttwu, floor);
	yield();
}

/* ---- Picking the next entity among 1, 16, 256 and 4096 ---- */

static void pick_cost_grows_logarithmically(struct ktest *t)
{
	static const int sizes[] = { 1, 16, 256, 4096 };
	u64 cost[ARRAY_SIZE(sizes)];
	struct cfs_rq *cfs = (struct cfs_rq *)vzalloc(sizeof(*cfs));
	struct sched_entity *se = (struct sched_entity *)vzalloc(4096 * sizeof(*se));
	KTEST_EXPECT(t, cfs && se);
	if (!cfs || !se)
		goto out;
	for (size_t k = 0; k < ARRAY_SIZE(sizes); k++) {
		memset(cfs, 0, sizeof(*cfs));
		init_cfs_rq(cfs);
		cfs->rq = this_rq();
		for (int i = 0; i < sizes[k]; i++) {
			memset(&se[i], 0, sizeof(se[i]));
			se[i].load.weight = NICE_0_LOAD;
			se[i].my_q = cfs;	/* not a task: no task statistics */
			se[i].cfs_rq = cfs;
			se[i].vruntime = (u64)i * 1000;
			fair_bench_enqueue(cfs, &se[i]);
		}
		unsigned long flags;
		local_irq_save(flags);
		u64 t0 = ktime_get_ns();
		for (int i = 0; i < LOOPS; i++)
			fair_bench_pick_put(cfs, 3000000);
		u64 t1 = ktime_get_ns();
		local_irq_restore(flags);
		cost[k] = (t1 - t0) / LOOPS;
	}
	for (size_t k = 0; k < ARRAY_SIZE(sizes); k++) {
		char what[64];
		snprintf(what, sizeof(what), "pick and put back, %d runnable (floor: 1 runnable)", sizes[k]);
		report(what, cost[k], cost[0]);
	}
	/* Logarithmic: 4096 entities cost far less than 16 times the cost of 16. */
	KTEST_EXPECT(t, cost[3] < 4 * cost[1]);
out:
	vfree(se);
	vfree(cfs);
}

/* ---- The tick with 1 and 64 runnable tasks ---- */

static int exit_fn(void *arg) { return 0; }

static u64 tick_cost(void)
{
	unsigned long flags;
	local_irq_save(flags);
	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		scheduler_tick();
	u64 t1 = ktime_get_ns();
	local_irq_restore(flags);
	return (t1 - t0) / LOOPS;
}

static void tick_with_1_and_64_runnable(struct ktest *t)
{
	unsigned long flags;
	local_irq_save(flags);
	u64 t0 = ktime_get_ns();
	for (int i = 0; i < LOOPS; i++)
		(void)sched_clock();
	u64 t1 = ktime_get_ns();
	local_irq_restore(flags);
	u64 floor = (t1 - t0) / LOOPS;

	/* Let everything else settle, then measure alone. */
	for (int i = 0; i < 100 && this_rq()->nr_running > 1; i++)
		yield();
	unsigned int alone = this_rq()->nr_running;
	u64 one = tick_cost();
	/* 63 new threads queued behind this one: they run only when it yields. */
	for (int i = 0; i < 63; i++)
		kernel_thread(exit_fn, nullptr, "tickload", 0);
	unsigned int loaded = this_rq()->nr_running;
	u64 many = tick_cost();
	char what[64];
	snprintf(what, sizeof(what), "scheduler_tick, %u runnable (floor: sched_clock)", alone);
	report(what, one, floor);
	snprintf(what, sizeof(what), "scheduler_tick, %u runnable (floor: sched_clock)", loaded);
	report(what, many, floor);
	for (int i = 0; i < 1000 && this_rq()->nr_running > 1; i++)
		yield();
}

/* ---- sched_yield against the null system call ---- */

RING3_FN static void r3_syscall_loop(unsigned long n)
{
	long nr = r3_data()[0];
	for (unsigned long i = 0; i < n; i++) {
		long ret;
		asm volatile("syscall" : "=a"(ret) : "a"(nr) : "rcx", "r11", "memory");
	}
	r3_exit(0);
}

static u64 run_loop(unsigned long n, long nr)
{
	struct ring3_space *s = ring3_space_create();
	if (!s)
		return 0;
	((long *)ring3_data(s))[0] = nr;
	unsigned long entry = ring3_load(s, (const void *)r3_syscall_loop);
	u64 t0 = ktime_get_ns();
	struct ring3_task *task = ring3_spawn(s, entry, n);
	ring3_wait(task);
	u64 t1 = ktime_get_ns();
	ring3_task_free(task);
	ring3_space_destroy(s);
	return t1 - t0;
}

static void yield_against_null_syscall(struct ktest *t)
{
	u64 yield_ns = (run_loop(LOOPS, 24) - run_loop(0, 24)) / LOOPS;
	u64 null_ns = (run_loop(LOOPS, 39) - run_loop(0, 39)) / LOOPS;
	report("sched_yield (floor: getpid)", yield_ns, null_ns);
}

KTEST_SUITE(schedbench,
	KTEST_CASE(context_switch_through_completions),
	KTEST_CASE(wake_up_same_cpu),
	KTEST_CASE(pick_cost_grows_logarithmically),
	KTEST_CASE(tick_with_1_and_64_runnable),
	KTEST_CASE(yield_against_null_syscall));
