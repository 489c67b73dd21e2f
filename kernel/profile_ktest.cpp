// SPDX-License-Identifier: GPL-2.0
/*
 * The text profiler, read and reset from user mode through the file's
 * operations: samples land in their buckets (also past a full hash page),
 * addresses below the text count in the last bucket, a read in 3-byte
 * pieces matches one large read, a 4-byte write is refused without a reset,
 * and timer ticks sample the code that was busy.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/profile.h>
#include <tarvo/kallsyms.h>
#include <tarvo/jiffies.h>
#include <tarvo/string.h>
#include <tarvo/mm.h>
#include <tarvo/proc_fs.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

extern "C" char _stext[], _etext[];

#define PROF_R3_READ	(RING3_SYS_NR_BUILTIN + 6)
#define PROF_R3_WRITE	(RING3_SYS_NR_BUILTIN + 7)

static long prof_r3_read(struct pt_regs *regs)
{
	loff_t pos = (loff_t)regs->dx;
	return read_profile((char __user *)regs->di, regs->si, &pos);
}

static long prof_r3_write(struct pt_regs *regs)
{
	loff_t pos = 0;
	return write_profile((const char __user *)regs->di, regs->si, &pos);
}

/* data[0] = position, data[1] = count, data[2] = piece size; the bytes go
 * to data page 1. */
RING3_FN static void r3_read_in_pieces(unsigned long)
{
	long pos = r3_data()[0], count = r3_data()[1], piece = r3_data()[2], done = 0;
	char *dst = (char *)(RING3_DATA_BASE + 4096);
	while (done < count) {
		long want = count - done < piece ? count - done : piece;
		long r = r3_syscall3(RING3_SYS_BASE + PROF_R3_READ, (long)(dst + done), want, pos + done);
		if (r <= 0) {
			if (r < 0)
				done = r;
			break;
		}
		done += r;
	}
	r3_report(done);
	r3_exit(0);
}

/* Writes data[0] bytes from data page 1. */
RING3_FN static void r3_write(unsigned long)
{
	r3_report(r3_syscall3(RING3_SYS_BASE + PROF_R3_WRITE, RING3_DATA_BASE + 4096, r3_data()[0], 0));
	r3_exit(0);
}

static bool prof_calls_registered(void)
{
	static bool registered;
	if (!registered)
		registered = ring3_register_call(PROF_R3_READ, prof_r3_read) == 0 &&
			     ring3_register_call(PROF_R3_WRITE, prof_r3_write) == 0;
	return registered;
}

/* Reads count bytes at pos in pieces of piece bytes into out; returns the
 * total read or an error. */
static long user_read(unsigned long pos, unsigned long count, unsigned long piece, void *out)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_result r;
	if (!s || !prof_calls_registered())
		return -ENOMEM;
	long *d = (long *)ring3_data(s);
	d[0] = (long)pos, d[1] = (long)count, d[2] = (long)piece;
	ring3_run(s, (const void *)r3_read_in_pieces, 0, &r);
	long got = r.nr_reports ? r.reports[0] : -EIO;
	if (got > 0)
		memcpy(out, ring3_data_page(s, 1), min(count, PAGE_SIZE));
	ring3_space_destroy(s);
	return got;
}

static long user_write(unsigned long count)
{
	struct ring3_space *s = ring3_space_create();
	struct ring3_result r;
	if (!s || !prof_calls_registered())
		return -ENOMEM;
	((long *)ring3_data(s))[0] = (long)count;
	ring3_run(s, (const void *)r3_write, 0, &r);
	long ret = r.nr_reports ? r.reports[0] : -EIO;
	ring3_space_destroy(s);
	return ret;
}

static unsigned long bucket_pos(unsigned long bucket)
{
	return (1 + bucket) * sizeof(u32);
}

static void samples_land_in_their_buckets(struct ktest *t)
{
	if (prof_on != KVM_PROFILING)
		return;
	/* One bucket per 4 bytes here; 600 buckets overflow a hash page. */
	KTEST_EXPECT_EQ(t, user_write(5), 5L);
	for (unsigned long b = 0; b < 600; b++)
		profile_hits(KVM_PROFILING, _stext + b * 4, (unsigned int)(b + 1));
	/* Another mode's samples are not counted. */
	profile_hits(CPU_PROFILING, _stext, 1000);

	static u32 counts[600];
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(0), sizeof(counts), sizeof(counts), counts), (long)sizeof(counts));
	unsigned int wrong = 0;
	for (unsigned long b = 0; b < 600; b++)
		wrong += counts[b] != b + 1;
	KTEST_EXPECT_EQ(t, wrong, 0u);

	/* Below the text: the last bucket. */
	unsigned long last = ((unsigned long)(_etext - _stext) >> 2) - 1;
	u32 before = 0, after = 0;
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(last), 4, 4, &before), 4L);
	profile_hits(KVM_PROFILING, _stext - 64, 7);
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(last), 4, 4, &after), 4L);
	KTEST_EXPECT_EQ(t, after, before + 7);
	/* At and past the end of the file nothing is read. */
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(last + 1), 4, 4, &after), 0L);
}

static void pieces_read_like_one_read(struct ktest *t)
{
	if (prof_on != KVM_PROFILING)
		return;
	static u8 whole[4096], pieces[4096];
	KTEST_EXPECT_EQ(t, user_read(0, sizeof(whole), sizeof(whole), whole), 4096L);
	KTEST_EXPECT_EQ(t, user_read(0, sizeof(pieces), 3, pieces), 4096L);
	KTEST_EXPECT(t, !memcmp(whole, pieces, sizeof(whole)));
	/* The first word is the bucket size in bytes. */
	KTEST_EXPECT_EQ(t, *(u32 *)whole, 4u);
}

static void four_byte_write_is_refused_without_reset(struct ktest *t)
{
	if (prof_on != KVM_PROFILING)
		return;
	profile_hits(KVM_PROFILING, _stext + 40, 3);
	u32 v = 0;
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(10), 4, 4, &v), 4L);
	KTEST_EXPECT(t, v >= 3);
	KTEST_EXPECT_EQ(t, user_write(4), (long)-EINVAL);
	u32 w = 0;
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(10), 4, 4, &w), 4L);
	KTEST_EXPECT_EQ(t, w, v);
	KTEST_EXPECT_EQ(t, user_write(1), 1L);
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(10), 4, 4, &w), 4L);
	KTEST_EXPECT_EQ(t, w, 0u);
}

static noinline void busy_for(unsigned long ticks)
{
	unsigned long end = jiffies + ticks;
	while (time_before(jiffies, end))
		cpu_relax();
}

static void ticks_sample_the_busy_code(struct ktest *t)
{
	if (prof_on != CPU_PROFILING)
		return;
	unsigned long size = 0, off = 0;
	KTEST_EXPECT(t, kallsyms_lookup_size_offset((unsigned long)busy_for, &size, &off));
	unsigned long first = ((unsigned long)busy_for - (unsigned long)_stext) >> 2;
	unsigned long n = (size + 3) / 4;
	KTEST_EXPECT(t, n > 0 && n <= 512);
	busy_for(50);
	static u32 counts[512];
	KTEST_EXPECT_EQ(t, user_read(bucket_pos(first), n * 4, n * 4, counts), (long)(n * 4));
	unsigned long sum = 0;
	for (unsigned long i = 0; i < n; i++)
		sum += counts[i];
	/* Most of 50 ticks land there; the rest in the tick's own way in. */
	KTEST_EXPECT(t, sum >= 25);
}

/* /proc/profile exists only while profiling, sized to its counters and
 * served by the file operations the cases above use. */
static void proc_file_follows_the_profiling_switch(struct ktest *t)
{
	struct proc_dir_entry *de = proc_lookup_path("profile");
	if (!prof_on) {
		KTEST_EXPECT(t, !de);
		return;
	}
	KTEST_EXPECT(t, de);
	if (!de)
		return;
	KTEST_EXPECT_EQ(t, de->mode, 0644);
	KTEST_EXPECT_EQ(t, de->size, (loff_t)profile_file_size());
	KTEST_EXPECT(t, de->proc_ops && de->proc_ops->proc_read == read_profile &&
			de->proc_ops->proc_write == write_profile);
}

KTEST_SUITE(profile,
	KTEST_CASE(proc_file_follows_the_profiling_switch),
	KTEST_CASE(samples_land_in_their_buckets),
	KTEST_CASE(pieces_read_like_one_read),
	KTEST_CASE(four_byte_write_is_refused_without_reset),
	KTEST_CASE(ticks_sample_the_busy_code));
