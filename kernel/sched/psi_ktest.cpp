// SPDX-License-Identifier: GPL-2.0
/*
 * Pressure stall accounting on the running system: the text of the show
 * routine, nested memory stall sections, and the averages and totals under
 * a synthetic stall (a thread inside a memory stall section sharing one
 * processor with a busy thread).
 */
#include "sched.h"
#include "psi_calc.h"
#include <tarvo/psi.h>
#include <tarvo/ktest.h>
#include <tarvo/kthread.h>
#include <tarvo/completion.h>
#include <tarvo/seq_file.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>
#include <tarvo/timer.h>
#include <tarvo/kmsg.h>
#include <tarvo/err.h>

static char buf[512];
static struct seq_file sf;

struct psi_line {
	unsigned long avg[3][2];	/* integer and hundredths */
	unsigned long long total;
};

/* Parses "some" and "full" in the exact format; false on any deviation. */
static bool read_pressure(enum psi_res res, struct psi_line lines[2])
{
	seq_file_init(&sf, buf, sizeof(buf));
	if (psi_show(&sf, &psi_system, res))
		return false;
	buf[sf.count < sizeof(buf) ? sf.count : sizeof(buf) - 1] = 0;
	const char *s = buf;
	for (int full = 0; full < 2; full++) {
		struct psi_line *l = &lines[full];
		char word[8], tail;
		int n = sscanf(s, "%4s avg10=%lu.%lu avg60=%lu.%lu avg300=%lu.%lu total=%llu%c", word, &l->avg[0][0],
			       &l->avg[0][1], &l->avg[1][0], &l->avg[1][1], &l->avg[2][0], &l->avg[2][1], &l->total,
			       &tail);
		if (n != 9 || tail != '\n' || strcmp(word, full ? "full" : "some"))
			return false;
		/* Two decimals, always. */
		for (const char *p = s; *p != '\n'; p++)
			if (*p == '.' && !(p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' && p[3] == ' '))
				return false;
		s = strchr(s, '\n') + 1;
	}
	return *s == 0;
}

static void show_has_some_and_full_lines(struct ktest *t)
{
	struct psi_line l[2];
	for (int res = PSI_IO; res <= PSI_CPU; res++)
		KTEST_EXPECT(t, read_pressure((enum psi_res)res, l));
	/* Processor "full" is not defined system-wide: all zeros. */
	KTEST_EXPECT(t, read_pressure(PSI_CPU, l));
	KTEST_EXPECT(t, strstr(buf, "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n") != nullptr);
	KTEST_EXPECT(t, !strncmp(buf, "some avg10=", 11));
}

static void nested_memstall_is_counted_once(struct ktest *t)
{
	unsigned long outer = 0, inner = 0;
	psi_memstall_enter(&outer);
	KTEST_EXPECT_EQ(t, outer, 0);
	KTEST_EXPECT(t, current->in_memstall);
	KTEST_EXPECT(t, current->psi_flags & TSK_MEMSTALL);
	psi_memstall_enter(&inner);
	KTEST_EXPECT_EQ(t, inner, 1);
	psi_memstall_leave(&inner);
	/* Leaving the inner section does not end the stall. */
	KTEST_EXPECT(t, current->in_memstall);
	KTEST_EXPECT(t, current->psi_flags & TSK_MEMSTALL);
	psi_memstall_leave(&outer);
	KTEST_EXPECT(t, !current->in_memstall);
	KTEST_EXPECT_EQ(t, current->psi_flags & (TSK_MEMSTALL | TSK_MEMSTALL_RUNNING), 0);
	KTEST_EXPECT_EQ(t, current->psi_flags & (TSK_RUNNING | TSK_ONCPU), TSK_RUNNING | TSK_ONCPU);
}

/* Two threads on one processor until a deadline; one in a memory stall. */
static u64 stall_until;
static struct completion stall_done;
static int stall_thread(void *arg)
{
	unsigned long flags = 0;
	bool stalled = arg != nullptr;
	if (stalled)
		psi_memstall_enter(&flags);
	while (sched_clock() < READ_ONCE(stall_until))
		cond_resched();
	if (stalled)
		psi_memstall_leave(&flags);
	complete(&stall_done);
	return 0;
}

static unsigned long pct100(const struct psi_line *l)
{
	return l->avg[0][0] * 100 + l->avg[0][1];
}

static void averages_move_under_a_synthetic_stall(struct ktest *t)
{
	struct psi_line mem0[2], cpu0[2], mem[2], cpu[2];
	unsigned long irqflags;
	local_irq_save(irqflags);
	unsigned int target = smp_processor_id();
	local_irq_restore(irqflags);

	/* Start right after a pass, so that a whole averaging period falls inside the stall. */
	KTEST_EXPECT(t, read_pressure(PSI_MEM, mem0));
	KTEST_EXPECT(t, read_pressure(PSI_CPU, cpu0));
	u64 start = sched_clock();
	u64 due = READ_ONCE(psi_system.avg_next_update);
	u64 period = (u64)(2 * HZ + 1) * TICK_NSEC;
	WRITE_ONCE(stall_until, due + period + period / 4);

	init_completion(&stall_done);
	struct task_struct *a = kthread_create(stall_thread, (void *)1, "psi_stall");
	struct task_struct *b = kthread_create(stall_thread, nullptr, "psi_busy");
	KTEST_EXPECT(t, !IS_ERR(a) && !IS_ERR(b));
	if (IS_ERR(a) || IS_ERR(b))
		return;
	kthread_bind(a, target);
	kthread_bind(b, target);
	wake_up_process(a);
	wake_up_process(b);
	wait_for_completion(&stall_done);
	wait_for_completion(&stall_done);
	u64 stalled_ns = sched_clock() - start;

	KTEST_EXPECT(t, read_pressure(PSI_MEM, mem));
	KTEST_EXPECT(t, read_pressure(PSI_CPU, cpu));
	unsigned long long mem_some = mem[0].total - mem0[0].total, mem_full = mem[1].total - mem0[1].total;
	unsigned long long cpu_some = cpu[0].total - cpu0[0].total;
	pr_info("psi: stall of %llu us: memory some %llu full %llu, cpu some %llu us; avg10 memory %lu.%02lu/%lu.%02lu cpu %lu.%02lu\n",
		stalled_ns / 1000, mem_some, mem_full, cpu_some, mem[0].avg[0][0], mem[0].avg[0][1], mem[1].avg[0][0],
		mem[1].avg[0][1], cpu[0].avg[0][0], cpu[0].avg[0][1]);

	/* The stalled thread was always there: "some" for memory nearly all the time. */
	KTEST_EXPECT(t, mem_some * 1000 >= stalled_ns / 1000 * 700);
	/* One thread always waited for the processor. */
	KTEST_EXPECT(t, cpu_some * 1000 >= stalled_ns / 1000 * 700);
	/* Memory "full" only while the stalled thread held the processor: about half. */
	KTEST_EXPECT(t, mem_full * 10 >= stalled_ns / 1000 * 2);
	KTEST_EXPECT(t, mem_full < mem_some);

	/* A whole period at full stall moves the 10 s average by about 18 %. */
	KTEST_EXPECT(t, pct100(&mem[0]) >= 1200);
	KTEST_EXPECT(t, pct100(&cpu[0]) >= 1200);
	KTEST_EXPECT(t, pct100(&mem[1]) >= 300 && pct100(&mem[1]) < pct100(&mem[0]));
	/* The longer windows move less. */
	KTEST_EXPECT(t, mem[0].avg[2][0] * 100 + mem[0].avg[2][1] < pct100(&mem[0]));
	/* Nothing stalled on I/O. */
	struct psi_line io[2];
	KTEST_EXPECT(t, read_pressure(PSI_IO, io));
	KTEST_EXPECT(t, pct100(&io[0]) < 100);
}

/* A stall of about 150 ms while a trigger of 100 ms per second watches. */
static int trigger_stall_thread(void *arg)
{
	unsigned long flags = 0;
	psi_memstall_enter(&flags);
	u64 start = sched_clock();
	while (sched_clock() - start < 150000000ULL)
		cond_resched();
	psi_memstall_leave(&flags);
	complete(&stall_done);
	return 0;
}

static void trigger_fires_once_the_threshold_is_crossed(struct ktest *t)
{
	char bad[] = "full 0 1000000", good[] = "some 100000 1000000";

	struct psi_trigger *e = psi_trigger_create(&psi_system, bad, PSI_MEM, nullptr, nullptr);
	KTEST_EXPECT(t, IS_ERR(e) && PTR_ERR(e) == -EINVAL);
	struct psi_trigger *tr = psi_trigger_create(&psi_system, good, PSI_MEM, nullptr, nullptr);
	KTEST_EXPECT(t, !IS_ERR(tr));
	if (IS_ERR(tr))
		return;
	/* Privileged here: a polling trigger with a 100 ms update period and its thread. */
	KTEST_EXPECT_EQ(t, tr->aggregator, PSI_POLL);
	KTEST_EXPECT_EQ(t, psi_system.rtpoll_min_period, 100000000);
	KTEST_EXPECT(t, psi_system.rtpoll_task != nullptr);
	KTEST_EXPECT_EQ(t, psi_trigger_poll(&tr, nullptr, nullptr) & EPOLLPRI, 0);

	unsigned long irqflags;
	local_irq_save(irqflags);
	unsigned int cpu = smp_processor_id();
	local_irq_restore(irqflags);
	init_completion(&stall_done);
	struct task_struct *k = kthread_create(trigger_stall_thread, nullptr, "psi_trig");
	KTEST_EXPECT(t, !IS_ERR(k));
	if (!IS_ERR(k)) {
		kthread_bind(k, cpu);
		wake_up_process(k);
		wait_for_completion(&stall_done);
	}
	unsigned int mask = 0;
	for (unsigned long until = jiffies + 2 * HZ; !(mask & EPOLLPRI) && time_before(jiffies, until);) {
		msleep(10);
		mask = psi_trigger_poll(&tr, nullptr, nullptr);
	}
	KTEST_EXPECT(t, mask & EPOLLPRI);
	/* Signalled once: the next poll finds nothing new. */
	KTEST_EXPECT_EQ(t, psi_trigger_poll(&tr, nullptr, nullptr) & EPOLLPRI, 0);

	psi_trigger_destroy(tr);
	KTEST_EXPECT(t, psi_system.rtpoll_task == nullptr);
	KTEST_EXPECT_EQ(t, psi_system.rtpoll_states, 0);
	struct psi_trigger *none = nullptr;
	KTEST_EXPECT(t, psi_trigger_poll(&none, nullptr, nullptr) & EPOLLERR);
}

static const char *created[4];
static int nr_created;
static int record_entry(const struct psi_file_entry *e)
{
	created[nr_created++] = e->name;
	return e->mode == 0666 ? 0 : -EINVAL;
}

/* The pressure files: one per resource, one trigger per open file, user input checked. */
static void pressure_files_show_and_take_one_trigger_each(struct ktest *t)
{
	nr_created = 0;
	KTEST_EXPECT_EQ(t, psi_proc_init(record_entry), 3);
	KTEST_EXPECT(t, nr_created == 3 && !strcmp(created[0], "pressure/io") &&
			     !strcmp(created[1], "pressure/memory") && !strcmp(created[2], "pressure/cpu"));

	struct psi_open_file *f = psi_file_open(PSI_CPU);
	KTEST_EXPECT(t, !IS_ERR(f));
	if (IS_ERR(f))
		return;
	static char sbuf[256];
	struct seq_file m;
	seq_file_init(&m, sbuf, sizeof(sbuf));
	psi_file_show(&m, f);
	KTEST_EXPECT(t, !strncmp(sbuf, "some avg10=", 11));

	char kbuf[] = "some 150000 1000000\n";
	KTEST_EXPECT_EQ(t, psi_file_write(f, (const char __user *)kbuf, 0), -EINVAL);
	/* A kernel address is not user memory. */
	KTEST_EXPECT_EQ(t, psi_file_write(f, (const char __user *)kbuf, sizeof(kbuf)), -EFAULT);
	char garbage[] = "most 1 2";
	KTEST_EXPECT_EQ(t, psi_file_write_kbuf(f, garbage), -EINVAL);
	KTEST_EXPECT_EQ(t, psi_file_poll(f, nullptr) & EPOLLERR, EPOLLERR);	/* no trigger yet */
	char good[] = "some 150000 1000000";
	KTEST_EXPECT_EQ(t, psi_file_write_kbuf(f, good), 0);
	char again[] = "full 150000 1000000";
	KTEST_EXPECT_EQ(t, psi_file_write_kbuf(f, again), -EBUSY);
	KTEST_EXPECT_EQ(t, psi_file_poll(f, nullptr) & EPOLLERR, 0);
	KTEST_EXPECT(t, psi_system.rtpoll_task != nullptr);
	psi_file_release(f);
	/* The file's trigger went with it. */
	KTEST_EXPECT(t, psi_system.rtpoll_task == nullptr);
	KTEST_EXPECT(t, IS_ERR(psi_file_open((enum psi_res)NR_PSI_RESOURCES)));
}

KTEST_SUITE(psi,
	KTEST_CASE(show_has_some_and_full_lines),
	KTEST_CASE(nested_memstall_is_counted_once),
	KTEST_CASE(averages_move_under_a_synthetic_stall),
	KTEST_CASE(trigger_fires_once_the_threshold_is_crossed),
	KTEST_CASE(pressure_files_show_and_take_one_trigger_each));
