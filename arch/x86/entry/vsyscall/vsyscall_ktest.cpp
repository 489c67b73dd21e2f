// SPDX-License-Identifier: GPL-2.0
/*
 * The legacy vsyscall page from ring 3, in whichever mode the boot chose
 * ("vsyscall=emulate", "xonly" or "none"), the gate area, vDSO exception
 * fix-ups and the 32-bit vDSO switch.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/string.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/sysctl.h>
#include <tarvo/timekeeping.h>
#include <tarvo/mm_struct.h>
#include <asm/vsyscall.h>
#include <asm/vdso.h>
#include <asm/traps.h>
#include <asm/fault.h>
#include <asm/ptrace.h>
#include <tarvo/uaccess.h>
#include <tarvo/kstrtox.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

#define VSYS_GTOD VSYSCALL_ADDR
#define VSYS_TIME (VSYSCALL_ADDR + 0x400)
#define VSYS_GETCPU (VSYSCALL_ADDR + 0x800)

extern "C" long __x64_sys_getcpu(const struct pt_regs *regs);
extern "C" const char __vsyscall_page[];

/* A call into the page as an old program makes it; rdx in and out. */
static __always_inline long r3_vcall(unsigned long addr, long di, long si, long *dx)
{
	long ret;
	register long rdx asm("rdx") = *dx;
	asm volatile("call *%[addr]"
		     : "=a"(ret), "+r"(rdx)
		     : [addr] "r"(addr), "D"(di), "S"(si)
		     : "rcx", "r8", "r9", "r10", "r11", "memory");
	*dx = rdx;
	return ret;
}

/* The three calls, results reported and written to the data page. */
RING3_FN static void r3_vsyscall_calls(unsigned long arg)
{
	volatile long *d = r3_data();
	long dx = 0;
	r3_report(r3_vcall(VSYS_TIME, 0, 0, &dx));
	r3_report(r3_vcall(VSYS_TIME, RING3_DATA_BASE + 8 * 8, 0, &dx));
	r3_report(r3_vcall(VSYS_GTOD, RING3_DATA_BASE + 10 * 8, 0, &dx));
	dx = 0x1234;
	r3_report(r3_vcall(VSYS_GETCPU, RING3_DATA_BASE + 12 * 8, RING3_DATA_BASE + 13 * 8, &dx));
	r3_report(dx);
	r3_report(d[0]);	/* still the program's, after the calls */
	r3_exit(0);
}

/* One call from the data page: address at [0], di at [1], si at [2]. */
RING3_FN static void r3_vsyscall_one(unsigned long arg)
{
	volatile long *d = r3_data();
	long dx = 0;
	r3_report(r3_vcall(d[0], d[1], d[2], &dx));
	r3_exit(0);
}

/* A call whose return address cannot be read. */
RING3_FN static void r3_vsyscall_bad_stack(unsigned long arg)
{
	asm volatile("movq $0x1000, %%rsp\n\tjmp *%0" : : "r"(VSYS_TIME) : "memory");
	r3_exit(1);
}

RING3_FN static void r3_vsyscall_read(unsigned long arg)
{
	r3_report(*(volatile long *)VSYSCALL_ADDR);
	r3_exit(0);
}

RING3_FN static void r3_vsyscall_write(unsigned long arg)
{
	*(volatile long *)VSYSCALL_ADDR = 0;
	r3_exit(1);
}

static int probe_nr[8], probe_count;
static void record_vsyscall(int nr)
{
	if (probe_count < (int)ARRAY_SIZE(probe_nr))
		probe_nr[probe_count] = nr;
	probe_count++;
}

static bool run(struct ktest *t, void (*fn)(unsigned long), const long *data, int n, struct ring3_result *r)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return false;
	for (int i = 0; i < n; i++)
		((volatile long *)ring3_data(s))[i] = data[i];
	int err = ring3_run(s, (const void *)fn, 0, r);
	ring3_space_destroy(s);
	KTEST_EXPECT_EQ(t, err, 0);
	return !err;
}

static void calls_run_as_their_system_calls(struct ktest *t)
{
	struct ring3_result r;
	const long data[] = { 0x5eed };
	probe_count = 0;
	emulate_vsyscall_probe = record_vsyscall;
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	d[0] = data[0];
	long before = (long)ktime_get_real_seconds();
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_vsyscall_calls, 0, &r), 0);
	long after = (long)ktime_get_real_seconds();
	emulate_vsyscall_probe = nullptr;

	if (vsyscall_mode == NONE) {
		/* Refused: the first call is an ordinary fault at the entry point. */
		KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
		KTEST_EXPECT_EQ(t, r.code, SEGV_MAPERR);
		KTEST_EXPECT_EQ(t, r.addr, VSYS_TIME);
		KTEST_EXPECT_EQ(t, r.trapno, X86_TRAP_PF);
		KTEST_EXPECT_EQ(t, probe_count, 0);
		ring3_space_destroy(s);
		return;
	}
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.nr_reports, 6);
	KTEST_EXPECT(t, r.reports[0] >= before && r.reports[0] <= after);
	KTEST_EXPECT(t, r.reports[1] >= before && r.reports[1] <= after);
	KTEST_EXPECT_EQ(t, d[8], r.reports[1]);
	KTEST_EXPECT_EQ(t, r.reports[2], 0);
	KTEST_EXPECT(t, d[10] >= before && d[10] <= after && d[11] >= 0 && d[11] < 1000000);
	/* getcpu gets no third argument and the caller keeps its rdx. */
	struct pt_regs none = {};
	KTEST_EXPECT_EQ(t, r.reports[3], __x64_sys_getcpu(&none));
	KTEST_EXPECT_EQ(t, r.reports[4], 0x1234);
	KTEST_EXPECT_EQ(t, r.reports[5], 0x5eed);
	KTEST_EXPECT_EQ(t, probe_count, 4);
	KTEST_EXPECT(t, probe_nr[0] == 1 && probe_nr[1] == 1 && probe_nr[2] == 0 && probe_nr[3] == 2);
	ring3_space_destroy(s);
}

/* An output pointer outside user space is the page fault the call would
 * have taken writing there; nothing is written and the caller gets SIGSEGV. */
static void kernel_pointers_are_a_write_fault(struct ktest *t)
{
	static const unsigned long kptr = 0xffff888000001000UL;
	static const unsigned long straddle = TASK_SIZE_MAX_L4 - 8;
	static const struct {
		unsigned long entry, di, si, fault;
	} cases[] = {
		{ VSYS_TIME, kptr, 0, kptr },
		{ VSYS_GTOD, straddle, 0, straddle },	/* the last 8 of 16 bytes */
		{ VSYS_GTOD, 0, kptr, kptr },
		{ VSYS_GETCPU, 0, kptr, kptr },
	};
	for (auto &c : cases) {
		struct ring3_result r;
		const long data[] = { (long)c.entry, (long)c.di, (long)c.si };
		if (!run(t, r3_vsyscall_one, data, 3, &r))
			return;
		KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
		if (vsyscall_mode == NONE) {
			KTEST_EXPECT_EQ(t, r.addr, c.entry);
			continue;
		}
		if (r.exited || r.code != SEGV_MAPERR || r.addr != c.fault || r.trapno != X86_TRAP_PF ||
		    r.error_code != (X86_PF_USER | X86_PF_WRITE))
			ktest_fail(t, __FILE__, __LINE__, "entry %#lx: exited %d code %d addr %#lx trap %d error %#lx",
				   c.entry, r.exited, r.code, r.addr, r.trapno, r.error_code);
	}
}

static void misaligned_calls_and_bad_stacks_end_the_task(struct ktest *t)
{
	static const unsigned long entries[] = { VSYSCALL_ADDR + 0x10, VSYSCALL_ADDR + 0xc00 };
	for (unsigned long e : entries) {
		struct ring3_result r;
		const long data[] = { (long)e, 0, 0 };
		if (!run(t, r3_vsyscall_one, data, 3, &r))
			return;
		KTEST_EXPECT(t, !r.exited);
		KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
		/* Refused outright with "none": an ordinary fault there. */
		KTEST_EXPECT_EQ(t, r.code, vsyscall_mode == NONE ? SEGV_MAPERR : SI_KERNEL);
	}
	struct ring3_result r;
	if (!run(t, r3_vsyscall_bad_stack, nullptr, 0, &r))
		return;
	KTEST_EXPECT(t, !r.exited);
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.code, vsyscall_mode == NONE ? SEGV_MAPERR : SI_KERNEL);
}

/* Readable only with "emulate"; never writable. */
static void reads_of_the_page_follow_the_mode(struct ktest *t)
{
	struct ring3_result r;
	if (!run(t, r3_vsyscall_read, nullptr, 0, &r))
		return;
	if (vsyscall_mode == EMULATE) {
		KTEST_EXPECT(t, r.exited);
		KTEST_EXPECT_EQ(t, r.reports[0], *(const long *)__vsyscall_page);
	} else {
		KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
		KTEST_EXPECT_EQ(t, r.addr, VSYSCALL_ADDR);
		KTEST_EXPECT_EQ(t, r.trapno, X86_TRAP_PF);
		KTEST_EXPECT_EQ(t, r.error_code, X86_PF_USER | X86_PF_PROT);
	}
	if (!run(t, r3_vsyscall_write, nullptr, 0, &r))
		return;
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.addr, VSYSCALL_ADDR);
	KTEST_EXPECT(t, r.error_code & X86_PF_WRITE);
}

static void gate_area_stands_for_the_page(struct ktest *t)
{
	struct mm_struct with = {}, without = {};
	with.context.flags = MM_CONTEXT_HAS_VSYSCALL;

	KTEST_EXPECT(t, !get_gate_vma(nullptr));
	KTEST_EXPECT(t, !get_gate_vma(&without));
	KTEST_EXPECT(t, !in_gate_area(&without, VSYSCALL_ADDR));
	if (vsyscall_mode == NONE) {
		KTEST_EXPECT(t, !get_gate_vma(&with));
		KTEST_EXPECT(t, !in_gate_area_no_mm(VSYSCALL_ADDR));
		return;
	}
	struct vm_area_struct *vma = get_gate_vma(&with);
	KTEST_EXPECT(t, vma);
	if (!vma)
		return;
	KTEST_EXPECT_EQ(t, vma->vm_start, VSYSCALL_ADDR);
	KTEST_EXPECT_EQ(t, vma->vm_end, VSYSCALL_ADDR + 4096);
	KTEST_EXPECT_EQ(t, vma->vm_flags, vsyscall_mode == XONLY ? VM_EXEC : (VM_READ | VM_EXEC));
	KTEST_EXPECT(t, !strcmp(vma->vm_ops->name(vma), "[vsyscall]"));
	KTEST_EXPECT(t, in_gate_area(&with, VSYSCALL_ADDR + 4095));
	KTEST_EXPECT(t, !in_gate_area(&with, VSYSCALL_ADDR + 4096));
	KTEST_EXPECT(t, in_gate_area_no_mm(VSYSCALL_ADDR + 0x800));
	KTEST_EXPECT(t, !in_gate_area_no_mm(VSYSCALL_ADDR - 1));
}

/* ---- vDSO exception fix-ups ---- */

/*
 * A test image: faulting instructions at 0x00 (ud2), 0x10 (a load from
 * address 0x10) and 0x20 (int3) with table entries, 0x30 (ud2) without;
 * the fix-up at 0x40 stores si and dx in the data page (words 1 and 2) and
 * returns the trap number.
 */
asm(".pushsection .rodata, \"a\"\n"
    ".balign 64\n"
    "vdso_fixup_image:\n"
    "ud2\n"
    ".org vdso_fixup_image + 0x10\n"
    "movq 0x10, %rax\n"
    ".org vdso_fixup_image + 0x20\n"
    "int3\n"
    ".org vdso_fixup_image + 0x30\n"
    "ud2\n"
    ".org vdso_fixup_image + 0x40\n"
    "movq %rsi, 0x600008\n"
    "movq %rdx, 0x600010\n"
    "movq %rdi, %rax\n"
    "ret\n"
    "vdso_fixup_image_end:\n"
    ".popsection");
extern "C" const char vdso_fixup_image[], vdso_fixup_image_end[];

static const struct vdso_exception_table_entry fixup_extable[] = {
	{ 0x00 - 0x08, 0x40 - 0x08 }, { 0x10 - 0x08, 0x40 - 0x08 }, { 0x20 - 0x08, 0x40 - 0x08 },
};

/* Calls the image at the offset in arg. */
RING3_FN static void r3_vdso_call(unsigned long offset)
{
	volatile long *d = r3_data();
	long ret;
	asm volatile("call *%1" : "=a"(ret) : "r"(RING3_VDSO_BASE + offset) : "rcx", "rdx", "rsi", "rdi", "memory");
	r3_report(ret);
	r3_report(d[1]);
	r3_report(d[2]);
	r3_exit(0);
}

static void vdso_faults_resume_at_their_fixup(struct ktest *t)
{
	/* Entries count from the image's base plus extable_base. */
	struct vdso_image image = {};
	image.data = vdso_fixup_image;
	image.size = vdso_fixup_image_end - vdso_fixup_image;
	image.extable_base = 0x08;
	image.extable_len = sizeof(fixup_extable);
	image.extable = fixup_extable;

	static const struct {
		unsigned long offset;
		int trapno;		/* fixed up with this in di, or 0 */
		int signo;
		unsigned long error_code, addr;
	} cases[] = {
		{ 0x00, X86_TRAP_UD, 0, 0, 0 },
		{ 0x10, X86_TRAP_PF, 0, X86_PF_USER, 0x10 },
		{ 0x20, 0, SIGTRAP, 0, 0 },	/* breakpoints are the debugger's */
		{ 0x30, 0, SIGILL, 0, 0 },	/* no entry */
	};
	for (auto &c : cases) {
		struct ring3_space *s = ring3_space_create();
		KTEST_EXPECT(t, s);
		if (!s)
			return;
		KTEST_EXPECT_EQ(t, ring3_map_vdso(s, &image), RING3_VDSO_BASE);
		unsigned long entry = ring3_load(s, (const void *)r3_vdso_call);
		struct ring3_task *task = ring3_spawn(s, entry, c.offset);
		KTEST_EXPECT(t, task);
		if (!task) {
			ring3_space_destroy(s);
			return;
		}
		ring3_wait(task);
		struct ring3_result *r = &task->result;
		if (c.trapno) {
			if (!r->exited || r->reports[0] != c.trapno || r->reports[1] != (long)c.error_code ||
			    r->reports[2] != (long)c.addr)
				ktest_fail(t, __FILE__, __LINE__, "offset %#lx: exited %d di %ld si %ld dx %#lx", c.offset,
					   r->exited, r->reports[0], r->reports[1], r->reports[2]);
		} else {
			KTEST_EXPECT(t, !r->exited);
			KTEST_EXPECT_EQ(t, r->signo, c.signo);
		}
		ring3_task_free(task);
		ring3_space_destroy(s);
	}
}

/* abi/vsyscall32 takes 0 and 1 only. */
static void vdso32_switch_takes_zero_or_one(struct ktest *t)
{
	char buf[16];
	unsigned int saved = vdso32_enabled;
	KTEST_EXPECT(t, sysctl_read("abi", "vsyscall32", buf, sizeof(buf)) > 0);
	KTEST_EXPECT_EQ(t, simple_strtoul(buf, nullptr, 10), saved);
	KTEST_EXPECT(t, sysctl_write("abi", "vsyscall32", "2", 1) < 0);
	KTEST_EXPECT_EQ(t, vdso32_enabled, saved);
	KTEST_EXPECT_EQ(t, sysctl_write("abi", "vsyscall32", saved ? "0" : "1", 1), 1);
	KTEST_EXPECT_EQ(t, vdso32_enabled, !saved);
	vdso32_enabled = saved;
}

KTEST_SUITE(vsyscall,
	KTEST_CASE(calls_run_as_their_system_calls),
	KTEST_CASE(kernel_pointers_are_a_write_fault),
	KTEST_CASE(misaligned_calls_and_bad_stacks_end_the_task),
	KTEST_CASE(reads_of_the_page_follow_the_mode),
	KTEST_CASE(gate_area_stands_for_the_page),
	KTEST_CASE(vdso_faults_resume_at_their_fixup),
	KTEST_CASE(vdso32_switch_takes_zero_or_one));
