// SPDX-License-Identifier: GPL-2.0
/*
 * Entry costs against floors built into the same image: run by hand with
 * tests/qemu/run.py --icount --ktest entrybench (one nanosecond of guest
 * time per instruction). Each figure is the time per operation of a loop,
 * less the same loop run with no iterations.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/ktime.h>
#include <tarvo/softirq.h>
#include <tarvo/hardirq.h>
#include <tarvo/irq_work.h>
#include <tarvo/irqflags.h>
#include <asm/msr.h>
#include <asm/desc.h>
#include <asm/page_types.h>
#include <asm/ptrace.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/sched.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define BENCH_LOOPS 20000
#define BARE_INT_VECTOR 0x82

extern "C" void entry_SYSCALL_bare(void);
extern "C" void entry_SYSCALL_frame_only(void);
extern "C" void entry_SYSCALL_64(void);
extern "C" void asm_bare_int(void);

/* arg: loop count; number in the data page. Ends with ud2 so that no
 * system call is needed to finish (the floor replaces the entry). */
RING3_FN static void r3_syscall_loop(unsigned long n)
{
	long nr = r3_data()[0];
	for (unsigned long i = 0; i < n; i++) {
		long ret;
		asm volatile("syscall" : "=a"(ret) : "a"(nr) : "rcx", "r11", "memory");
	}
	asm volatile("ud2");
}

RING3_FN static void r3_int80_loop(unsigned long n)
{
	for (unsigned long i = 0; i < n; i++) {
		long ret;
		asm volatile("int $0x80" : "=a"(ret) : "a"(17L) : "memory");
	}
	asm volatile("ud2");
}

RING3_FN static void r3_bare_int_loop(unsigned long n)
{
	for (unsigned long i = 0; i < n; i++)
		asm volatile("int $0x82" ::: "memory");
	asm volatile("ud2");
}

RING3_FN static void r3_int3_loop(unsigned long n)
{
	for (unsigned long i = 0; i < n; i++)
		asm volatile("int3" ::: "memory");
	asm volatile("ud2");
}

static u64 run_loop(const void *fn, unsigned long n, long nr)
{
	struct ring3_space *s = ring3_space_create();
	if (!s)
		return 0;
	((long *)ring3_data(s))[0] = nr;
	unsigned long entry = ring3_load(s, fn);
	u64 t0 = ktime_get();
	struct ring3_task *t = ring3_spawn(s, entry, n);
	ring3_wait(t);
	u64 t1 = ktime_get();
	ring3_task_free(t);
	ring3_space_destroy(s);
	return t1 - t0;
}

static u64 per_op(const void *fn, long nr)
{
	u64 full = run_loop(fn, BENCH_LOOPS, nr), empty = run_loop(fn, 0, nr);
	return (full - empty) / BENCH_LOOPS;
}

static void report(const char *what, u64 ns, u64 floor)
{
	pr_info("entrybench: %s: %llu per op, floor %llu, ratio %llu.%02llu\n", what, ns, floor,
		floor ? ns / floor : 0, floor ? (ns * 100 / floor) % 100 : 0);
}

static void syscall_round_trip(struct ktest *t)
{
	u64 unassigned = per_op((const void *)r3_syscall_loop, 451);
	u64 getpid = per_op((const void *)r3_syscall_loop, 39);
	wrmsrl(MSR_LSTAR, (unsigned long)entry_SYSCALL_bare);
	u64 floor = per_op((const void *)r3_syscall_loop, 451);
	wrmsrl(MSR_LSTAR, (unsigned long)entry_SYSCALL_frame_only);
	u64 frame = per_op((const void *)r3_syscall_loop, 451);
	wrmsrl(MSR_LSTAR, (unsigned long)entry_SYSCALL_64);
	report("syscall unassigned (pti=off, no mitigations)", unassigned, floor);
	report("syscall getpid (pti=off, no mitigations)", getpid, floor);
	report("syscall frame save, clear and restore alone", frame, floor);
	report("syscall getpid against the frame alone", getpid, frame);
}

static void int80_round_trip(struct ktest *t)
{
	gate_desc saved = idt_table[BARE_INT_VECTOR];
	pack_gate(&idt_table[BARE_INT_VECTOR], GATE_INTERRUPT, (unsigned long)asm_bare_int, 3, 0, __KERNEL_CS);
	u64 floor = per_op((const void *)r3_bare_int_loop, 0);
	idt_table[BARE_INT_VECTOR] = saved;
	u64 int80 = per_op((const void *)r3_int80_loop, 0);
	report("int 0x80 unassigned", int80, floor);
}

/* A harness task's breakpoints are claimed, as a debugger would. */
static int claim_user_int3(struct notifier_block *nb, unsigned long val, void *data)
{
	auto *args = (struct die_args *)data;
	if (val != DIE_INT3 || !user_mode(args->regs) || !current->ring3)
		return NOTIFY_DONE;
	return NOTIFY_STOP;
}

static struct notifier_block int3_claimer = { .notifier_call = claim_user_int3 };

static void int3_round_trip(struct ktest *t)
{
	gate_desc saved = idt_table[BARE_INT_VECTOR];
	pack_gate(&idt_table[BARE_INT_VECTOR], GATE_INTERRUPT, (unsigned long)asm_bare_int, 3, 0, __KERNEL_CS);
	u64 floor = per_op((const void *)r3_bare_int_loop, 0);
	idt_table[BARE_INT_VECTOR] = saved;
	KTEST_EXPECT_EQ(t, register_die_notifier(&int3_claimer), 0);
	u64 int3 = per_op((const void *)r3_int3_loop, 0);
	unregister_die_notifier(&int3_claimer);
	report("int3 claimed by a die notifier", int3, floor);
}

static int hits;
static void count_action(void) { hits++; }
static void __attribute__((__noinline__)) direct_call(void) { hits++; }

static void softirq_raise_and_run(struct ktest *t)
{
	open_softirq(BLOCK_SOFTIRQ, count_action);
	unsigned long flags;
	local_irq_save(flags);
	u64 t0 = ktime_get();
	for (int i = 0; i < BENCH_LOOPS; i++) {
		irq_enter_rcu();
		__raise_softirq_irqoff(BLOCK_SOFTIRQ);
		irq_exit_rcu();
	}
	u64 t1 = ktime_get();
	for (int i = 0; i < BENCH_LOOPS; i++) {
		irq_enter_rcu();
		direct_call();
		irq_exit_rcu();
	}
	u64 t2 = ktime_get();
	local_irq_restore(flags);
	open_softirq(BLOCK_SOFTIRQ, nullptr);
	report("raise_softirq + run at irq exit", (t1 - t0) / BENCH_LOOPS, (t2 - t1) / BENCH_LOOPS);
	KTEST_EXPECT_EQ(t, hits, 2 * BENCH_LOOPS);
}

static void work_fn(struct irq_work *w) { hits++; }

/* Queueing raises the work vector by a local-APIC self-IPI, which the
 * processor takes at once with interrupts on; the floor is an INT to a bare
 * stub. */
static void irq_work_queue_and_vector(struct ktest *t)
{
	struct irq_work w = IRQ_WORK_INIT(work_fn);
	gate_desc saved = idt_table[BARE_INT_VECTOR];
	pack_gate(&idt_table[BARE_INT_VECTOR], GATE_INTERRUPT, (unsigned long)asm_bare_int, 0, 0, __KERNEL_CS);
	hits = 0;
	u64 t0 = ktime_get();
	for (int i = 0; i < BENCH_LOOPS; i++) {
		irq_work_queue(&w);
		/* The work is claimed until it has run: wait for it. */
		while (irq_work_is_busy(&w))
			cpu_relax();
	}
	u64 t1 = ktime_get();
	for (int i = 0; i < BENCH_LOOPS; i++)
		asm volatile("int $0x82" ::: "memory");
	u64 t2 = ktime_get();
	idt_table[BARE_INT_VECTOR] = saved;
	report("irq_work_queue + self-IPI", (t1 - t0) / BENCH_LOOPS, (t2 - t1) / BENCH_LOOPS);
	KTEST_EXPECT_EQ(t, hits, BENCH_LOOPS);
}

KTEST_SUITE(entrybench,
	KTEST_CASE(syscall_round_trip),
	KTEST_CASE(int80_round_trip),
	KTEST_CASE(int3_round_trip),
	KTEST_CASE(softirq_raise_and_run),
	KTEST_CASE(irq_work_queue_and_vector));
