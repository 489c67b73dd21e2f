// SPDX-License-Identifier: GPL-2.0
/*
 * System-call entry and exceptions from user mode, driven through the
 * ring-3 harness.
 */
#include <tarvo/kernel.h>
#include <tarvo/ktest.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/entry-common.h>
#include <tarvo/thread_info.h>
#include <asm/syscall.h>
#include <asm/traps.h>
#include <asm/vdso.h>
#include <tarvo/timer.h>
#include <tarvo/jiffies.h>
#include <tarvo/notifier.h>
#include <tarvo/reboot.h>
#include <tarvo/ktime.h>
#include <tarvo/cpumask.h>
#include <tarvo/list.h>
#include <asm/nmi.h>
#include <asm/apic.h>
#include <asm/irq_vectors.h>
#include <asm/ptrace.h>
#include <tests/ring3/ring3.h>
#include <tests/ring3/ring3_user.h>

/* ---- User programs ---- */

/* Inline-assembly text: far pointers at (%rsi) into the 32-bit code segment
 * at local label 1 and at 8(%rsi) back to 64-bit code at local label 2
 * (clobbers r8 and rdi). */
#define R3_FAR_POINTERS \
	"lea 1f(%%rip), %%r8\n\t" \
	"lea 2f(%%rip), %%rdi\n\t" \
	"movl %%r8d, (%%rsi)\n\t" \
	"movw $0x23, 4(%%rsi)\n\t" \
	"movl %%edi, 8(%%rsi)\n\t" \
	"movw $0x33, 12(%%rsi)\n\t"

/* Reports the results of a list of numbers from the data page: count at
 * [0], numbers from [1]. */
RING3_FN static void r3_syscall_list(unsigned long arg)
{
	volatile long *d = r3_data();
	long n = d[0];
	for (long i = 0; i < n; i++)
		r3_report(r3_syscall0(d[1 + i]));
	r3_exit(0);
}

RING3_FN static void r3_int80_getpid(unsigned long arg)
{
	long ret;
	asm volatile("int $0x80" : "=a"(ret) : "a"(20L) : "memory");
	r3_report(ret);
	/* The upper half of rax is not part of the 32-bit number. */
	asm volatile("int $0x80" : "=a"(ret) : "a"(0x100000014L) : "memory");
	r3_report(ret);
	asm volatile("int $0x80" : "=a"(ret) : "a"(17L) : "memory");
	r3_report(ret);
	r3_exit(0);
}

/* Far jump into the 32-bit code segment, SYSCALL from there, and back.
 * The far pointers live in the data page (offset 0x100 on). */
RING3_FN static void r3_compat_syscall(unsigned long arg)
{
	long ret;
	asm volatile(R3_FAR_POINTERS
		     "ljmpl *(%%rsi)\n\t"
		     ".code32\n"
		     "1:\tmovl $20, %%eax\n\t"
		     "syscall\n\t"
		     "ljmpl *8(%%esi)\n\t"
		     ".code64\n"
		     "2:"
		     : "=a"(ret)
		     : "S"(RING3_DATA_BASE + 0x100)
		     : "rcx", "rdx", "rdi", "r8", "r11", "memory");
	r3_report(ret);
	r3_exit(0);
}

/*
 * In 32-bit code, getpid through each routine of the 32-bit entry page
 * with ecx (second argument) and ebp (sixth) set, then a bare SYSENTER
 * whose stack pointer (ebp) is unmapped. Data page offset 0x100 on: far
 * pointer at 0, routine addresses at 0x20/0x24/0x28, results from 0x40.
 */
RING3_FN static void r3_fast32_calls(unsigned long arg)
{
	asm volatile("lea 1f(%%rip), %%r8\n\t"
		     "movl %%r8d, (%%rsi)\n\t"
		     "movw $0x23, 4(%%rsi)\n\t"
		     "ljmpl *(%%rsi)\n\t"
		     ".code32\n"
		     "1:\tmovl $0x20, %%edi\n"
		     "3:\tmovl $20, %%eax\n\t"
		     "movl $0xc0de0002, %%ecx\n\t"
		     "movl $0xc0de0006, %%ebp\n\t"
		     "call *(%%esi,%%edi)\n\t"
		     "movl %%eax, 0x20(%%esi,%%edi)\n\t"
		     "addl $4, %%edi\n\t"
		     "cmpl $0x2c, %%edi\n\t"
		     "jne 3b\n\t"
		     /* bare SYSENTER with an unmapped stack (ebp): the
		      * call fails and the pad's first pop faults */
		     "movl $0x1000, %%ebp\n\t"
		     "movl $20, %%eax\n\t"
		     "sysenter\n\t"
		     "ljmpl *8(%%esi)\n\t"
		     ".code64\n"
		     "2:\tpopq %%rbp"
		     :
		     : "S"(RING3_DATA_BASE + 0x100)
		     : "rax", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "memory");
	r3_exit(0);
}

/* SYSENTER entered with the trap flag set: the kernel runs its entry
 * without it and the program gets its single-step trap back at the pad. */
RING3_FN static void r3_sysenter_single_step(unsigned long arg)
{
	asm volatile("lea 1f(%%rip), %%r8\n\t"
		     "movl %%r8d, (%%rsi)\n\t"
		     "movw $0x23, 4(%%rsi)\n\t"
		     "ljmpl *(%%rsi)\n\t"
		     ".code32\n"
		     "1:\tmovl $20, %%eax\n\t"
		     "pushl $0\n\t"
		     "pushl %%ecx\n\t"
		     "pushl %%edx\n\t"
		     "pushl %%ebp\n\t"
		     "movl %%esp, %%ebp\n\t"
		     "pushfl\n\t"
		     "orl $0x100, (%%esp)\n\t"
		     "popfl\n\t"
		     "sysenter\n\t"
		     ".code64\n"
		     :
		     : "S"(RING3_DATA_BASE + 0x100)
		     : "rax", "r8", "memory");
	r3_exit(1);
}

/*
 * 32-bit code on a 16-bit stack segment from the LDT (selector 7): after
 * an int 0x80 round trip, bits 16-31 of esp are still the program's own.
 * Data page offset 0x100 on: far pointers at 0 and 8, the 64-bit stack
 * pointer at 16, esp and the result at 0x40 and 0x44.
 */
RING3_FN static void r3_16bit_stack(unsigned long arg)
{
	asm volatile(R3_FAR_POINTERS
		     "movq %%rsp, 16(%%rsi)\n\t"
		     "ljmpl *(%%rsi)\n\t"
		     ".code32\n"
		     "1:\tmovl $7, %%eax\n\t"
		     "movw %%ax, %%ss\n\t"
		     "movl $0x12345678, %%esp\n\t"
		     "movl $20, %%eax\n\t"
		     "int $0x80\n\t"
		     "movl %%esp, 0x40(%%esi)\n\t"
		     "movl %%eax, 0x44(%%esi)\n\t"
		     "movl $0x2b, %%eax\n\t"
		     "movw %%ax, %%ss\n\t"
		     "movl 16(%%esi), %%esp\n\t"
		     "ljmpl *8(%%esi)\n\t"
		     ".code64\n"
		     "2:"
		     :
		     : "S"(RING3_DATA_BASE + 0x100)
		     : "rax", "rdi", "r8", "memory");
	r3_exit(0);
}

/* Runs on the LDT's stack segment, says so in the data page's first word,
 * and spins until an interrupt's return fails. */
RING3_FN static void r3_spin_on_ldt_stack(unsigned long arg)
{
	asm volatile("movl $7, %%eax\n\t"
		     "movw %%ax, %%ss\n\t"
		     "movq $1, (%0)\n"
		     "1:\tjmp 1b" : : "r"(RING3_DATA_BASE) : "rax", "memory");
}

RING3_FN static void r3_bad_return(unsigned long arg)
{
	r3_syscall1(RING3_SYS_BASE + RING3_SYS_SET_RETURN, (long)0x0000800000000000UL);
	r3_exit(1);	/* not reached: the return faults */
}

RING3_FN static void r3_divide_error(unsigned long arg)
{
	asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "rax", "rcx", "rdx");
	r3_exit(1);
}

RING3_FN static void r3_invalid_op(unsigned long arg)
{
	asm volatile("ud2");
	r3_exit(1);
}

RING3_FN static void r3_breakpoint(unsigned long arg)
{
	asm volatile("int3");
	r3_exit(1);
}

RING3_FN static void r3_general_protection(unsigned long arg)
{
	asm volatile("hlt");
	r3_exit(1);
}

/* The emulated processor raises neither #AC nor #SS: the harness takes
 * them on the program's behalf. */
RING3_FN static void r3_alignment_check(unsigned long arg)
{
	r3_syscall2(RING3_SYS_BASE + RING3_SYS_RAISE, X86_TRAP_AC, 0);
	r3_exit(1);
}

RING3_FN static void r3_stack_segment(unsigned long arg)
{
	r3_syscall2(RING3_SYS_BASE + RING3_SYS_RAISE, X86_TRAP_SS, 0);
	r3_exit(1);
}

/* Tasks that share the space: each adds its argument to a counter and
 * hands the processor on, several rounds. */
RING3_FN static void r3_shared_counter(unsigned long arg)
{
	volatile long *d = r3_data();
	for (int i = 0; i < 3; i++) {
		d[0] = d[0] + (long)arg;
		r3_yield();
	}
	r3_exit(d[0]);
}

/* ---- Tests ---- */

static struct ring3_space *space_or_fail(struct ktest *t)
{
	struct ring3_space *s = ring3_space_create();
	KTEST_EXPECT(t, s);
	return s;
}

static long seen_nr, seen_orig_ax;
static void record_sys_enter(struct pt_regs *regs, long id)
{
	if (seen_orig_ax)
		return;
	seen_nr = id;
	seen_orig_ax = (long)regs->orig_ax;
}

static void syscall_numbers_dispatch_on_the_low_half(struct ktest *t)
{
	static const struct {
		long nr;
		long want;	/* LONG_MIN: the caller's pid; LONG_MAX: that when x32 is on */
	} cases[] = {
		{ 450, -ENOSYS },			/* the last call: no body yet */
		{ 451, -ENOSYS },			/* past the table */
		{ -1, -ENOSYS },			/* skipped, nothing stored over -ENOSYS */
		{ 39, LONG_MIN },			/* getpid */
		{ 0x100000027L, LONG_MIN },		/* only the low 32 bits select */
		{ 0x40000000L + 39, LONG_MAX },	/* getpid in the x32 numbering */
		{ 0x7fffffffL, -ENOSYS },
		{ (long)0xffffffff80000000L, -ENOSYS },
	};
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	d[0] = ARRAY_SIZE(cases);
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++)
		d[1 + i] = cases[i].nr;

	struct ring3_task *task = ring3_spawn(s, ring3_load(s, (const void *)r3_syscall_list), 0);
	KTEST_EXPECT(t, task);
	ring3_wait(task);
	KTEST_EXPECT(t, task->result.exited);
	KTEST_EXPECT_EQ(t, task->result.nr_reports, ARRAY_SIZE(cases));
	for (unsigned i = 0; i < ARRAY_SIZE(cases); i++) {
		long want = cases[i].want;
		if (want == LONG_MAX)
			want = x32_enabled ? LONG_MIN : -ENOSYS;
		if (want == LONG_MIN)
			want = task->task->tgid;
		if (task->result.reports[i] != want)
			ktest_fail(t, __FILE__, __LINE__, "nr %#lx returned %ld, want %ld", cases[i].nr,
				   task->result.reports[i], want);
	}
	ring3_task_free(task);
	ring3_space_destroy(s);
}

/* The trace point sees the number the table is indexed by, and the frame
 * keeps what the user passed. */
static void syscall_orig_ax_keeps_the_full_number(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	d[0] = 1;
	d[1] = 0x100000027L;
	sys_enter_probe = record_sys_enter;
	struct ring3_task *task = ring3_spawn_work(s, ring3_load(s, (const void *)r3_syscall_list), 0,
						   SYSCALL_WORK_SYSCALL_TRACEPOINT);
	ring3_wait(task);
	sys_enter_probe = nullptr;
	KTEST_EXPECT_EQ(t, task->result.reports[0], task->task->tgid);
	KTEST_EXPECT_EQ(t, seen_nr, 39);
	KTEST_EXPECT_EQ(t, seen_orig_ax, 0x100000027L);
	ring3_task_free(task);
	ring3_space_destroy(s);
}

static void x32_numbers_follow_the_boot_option(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	d[0] = 3;
	d[1] = 0x40000000L + 39;		/* getpid in the x32 numbering */
	d[2] = 0x40000000L + 15;		/* native signal return: not x32 */
	d[3] = 0x40000000L + 548;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_syscall_list, 0, &r), 0);
	KTEST_EXPECT_EQ(t, r.reports[0], x32_enabled ? (long)r.reports[0] : -ENOSYS);
	if (x32_enabled)
		KTEST_EXPECT(t, r.reports[0] > 0);
	KTEST_EXPECT_EQ(t, r.reports[1], -ENOSYS);
	KTEST_EXPECT_EQ(t, r.reports[2], -ENOSYS);
	ring3_space_destroy(s);
}

static void noncanonical_return_takes_iret_and_faults_in_user_mode(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_bad_return, 0, &r), 0);
	KTEST_EXPECT(t, !r.exited);
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.trapno, X86_TRAP_GP);
	ring3_space_destroy(s);
}

static void int80_and_compat_syscall_reach_the_32bit_table(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_int80_getpid, 0, &r), 0);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT(t, r.reports[0] > 0);
	KTEST_EXPECT_EQ(t, r.reports[1], r.reports[0]);
	KTEST_EXPECT_EQ(t, r.reports[2], -ENOSYS);
	long pid = r.reports[0];

	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_compat_syscall, 0, &r), 0);
	if (!r.exited)
		ktest_fail(t, __FILE__, __LINE__, "signal %d trap %d addr %#lx error %#lx", r.signo, r.trapno, r.addr, r.error_code);
	KTEST_EXPECT_EQ(t, r.signo, 0);
	KTEST_EXPECT(t, r.reports[0] > pid);	/* a later task */
	ring3_space_destroy(s);
}

static long fast32_cx[4], fast32_bp[4];
static int fast32_seen;
static void record_fast32_args(struct pt_regs *regs, long id)
{
	if (id == 20 && current->ring3 && fast32_seen < 4) {
		fast32_cx[fast32_seen] = (long)regs->cx;
		fast32_bp[fast32_seen++] = (long)regs->bp;
	}
}

/* SYSENTER, compatibility-mode SYSCALL and int 0x80 through the 32-bit
 * entry page: each reaches the 32-bit table with its arguments in place
 * and comes back at the landing pad. */
static void sysenter_and_fast_syscall_return_at_the_landing_pad(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	unsigned long base = ring3_map_vdso32(s);
	KTEST_EXPECT(t, base);
	u32 *d = (u32 *)((char *)ring3_data(s) + 0x100);
	d[8] = base + vdso_image_32.sym_sysenter_entry;
	d[9] = base + vdso_image_32.sym_syscall_entry;
	d[10] = base + vdso_image_32.sym_int80_entry;

	fast32_seen = 0;
	WRITE_ONCE(sys_enter_probe, record_fast32_args);
	unsigned long entry = ring3_load(s, (const void *)r3_fast32_calls);
	struct ring3_task *task = ring3_spawn_work(s, entry, 0, SYSCALL_WORK_SYSCALL_TRACEPOINT);
	KTEST_EXPECT(t, task);
	if (!task)
		return;
	ring3_wait(task);
	WRITE_ONCE(sys_enter_probe, nullptr);
	struct ring3_result r = task->result;
	ring3_task_free(task);
	KTEST_EXPECT(t, (int)d[16] > 0);
	for (int i = 0; i < 3; i++) {
		KTEST_EXPECT_EQ(t, d[16 + i], d[16]);
		KTEST_EXPECT_EQ(t, fast32_cx[i], 0xc0de0002L);
		KTEST_EXPECT_EQ(t, fast32_bp[i], 0xc0de0006L);
	}
	/* An unreadable sixth argument fails the call before any entry work;
	 * back at the pad, the program pops from the same unmapped stack. */
	KTEST_EXPECT_EQ(t, fast32_seen, 3);
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.addr, 0x1000UL);

	struct ring3_task *step = ring3_spawn(s, ring3_load(s, (const void *)r3_sysenter_single_step), 0);
	KTEST_EXPECT(t, step);
	if (step) {
		ring3_wait(step);
		KTEST_EXPECT_EQ(t, step->result.signo, SIGTRAP);
		KTEST_EXPECT_EQ(t, step->result.code, TRAP_TRACE);
		KTEST_EXPECT_EQ(t, step->result.trapno, X86_TRAP_DB);
		KTEST_EXPECT_EQ(t, step->result.addr, base + vdso_image_32.sym_int80_landing_pad + 1);
		ring3_task_free(step);
	}
	ring3_space_destroy(s);
}

/* A 16-bit data segment, present, writable, privilege 3, base 0. */
#define LDT_DATA16 0x0000f2000000ffffULL
#define DESC_PRESENT (1ULL << 47)

static u64 *ldt_to_break;
static volatile long *ldt_in_use;
static struct timer_list ldt_timer;

/* Once the program runs on the segment, make its descriptor not present. */
static void break_ldt_stack_segment(struct timer_list *unused)
{
	if (READ_ONCE(*ldt_in_use))
		WRITE_ONCE(ldt_to_break[0], ldt_to_break[0] & ~DESC_PRESENT);
	else
		mod_timer(&ldt_timer, jiffies + 1);
}

/* Returns to a 16-bit stack segment go through the espfix stack: the
 * program keeps bits 16-31 of its stack pointer, and an IRETQ that faults
 * there reaches it as a general-protection fault. */
static void returns_to_a_16bit_stack_keep_the_users_bits(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	u64 *ldt = ring3_ldt(s);
	KTEST_EXPECT(t, ldt);
	if (!ldt) {
		ring3_space_destroy(s);
		return;
	}
	ldt[0] = LDT_DATA16;
	u32 *d = (u32 *)((char *)ring3_data(s) + 0x100);
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_16bit_stack, 0, &r), 0);
	if (!r.exited)
		ktest_fail(t, __FILE__, __LINE__, "signal %d trap %d addr %#lx", r.signo, r.trapno, r.addr);
	KTEST_EXPECT_EQ(t, d[16], 0x12345678U);
	KTEST_EXPECT(t, (int)d[17] > 0);

	ldt_to_break = ldt;
	ldt_in_use = (volatile long *)ring3_data(s);
	ldt_in_use[0] = 0;
	timer_setup(&ldt_timer, break_ldt_stack_segment, 0);
	mod_timer(&ldt_timer, jiffies + 1);
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_spin_on_ldt_stack, 0, &r), 0);
	timer_delete_sync(&ldt_timer);
	KTEST_EXPECT_EQ(t, r.signo, SIGSEGV);
	KTEST_EXPECT_EQ(t, r.trapno, X86_TRAP_GP);
	ring3_space_destroy(s);
}

static void user_exceptions_send_their_signals(struct ktest *t)
{
	static const struct {
		void (*fn)(unsigned long);
		int signo, code, trapno;
		bool addr_is_ip;
	} cases[] = {
		{ r3_divide_error, SIGFPE, FPE_INTDIV, X86_TRAP_DE, true },
		{ r3_invalid_op, SIGILL, ILL_ILLOPN, X86_TRAP_UD, true },
		{ r3_breakpoint, SIGTRAP, SI_KERNEL, X86_TRAP_BP, false },
		{ r3_general_protection, SIGSEGV, SI_KERNEL, X86_TRAP_GP, false },
		{ r3_alignment_check, SIGBUS, BUS_ADRALN, X86_TRAP_AC, false },
		{ r3_stack_segment, SIGBUS, SI_KERNEL, X86_TRAP_SS, false },
	};
	for (auto &c : cases) {
		struct ring3_space *s = space_or_fail(t);
		if (!s)
			return;
		struct ring3_result r;
		KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)c.fn, 0, &r), 0);
		if (r.exited || r.signo != c.signo || r.code != c.code || r.trapno != c.trapno)
			ktest_fail(t, __FILE__, __LINE__, "trap %d: exited %d signal %d code %d trap %d", c.trapno,
				   r.exited, r.signo, r.code, r.trapno);
		if (c.addr_is_ip && (r.addr < RING3_CODE_BASE || r.addr >= RING3_DATA_BASE))
			ktest_fail(t, __FILE__, __LINE__, "trap %d: address %#lx", c.trapno, r.addr);
		ring3_space_destroy(s);
	}
}

static int claim_user_int3(struct notifier_block *nb, unsigned long val, void *data)
{
	auto *args = (struct die_args *)data;
	if (val != DIE_INT3 || !user_mode(args->regs) || !current->ring3)
		return NOTIFY_DONE;
	return NOTIFY_STOP;
}

/* A breakpoint a die notifier claims is no signal: the program goes on. */
static void claimed_user_breakpoint_returns_to_the_program(struct ktest *t)
{
	static struct notifier_block nb = { .notifier_call = claim_user_int3 };
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	KTEST_EXPECT_EQ(t, register_die_notifier(&nb), 0);
	struct ring3_result r;
	KTEST_EXPECT_EQ(t, ring3_run(s, (const void *)r3_breakpoint, 0, &r), 0);
	unregister_die_notifier(&nb);
	KTEST_EXPECT(t, r.exited);
	KTEST_EXPECT_EQ(t, r.exit_value, 1);
	ring3_space_destroy(s);
}

/* Says it runs in the data page's second word, then spins in user mode
 * until the first word is set, and exits with it. */
RING3_FN static void r3_spin_until_released(unsigned long arg)
{
	volatile long *d = r3_data();
	d[1] = 1;
	while (!d[0])
		;
	r3_exit(d[0]);
}

static volatile long *user_nmi_release;
static unsigned long user_nmi_ip;

static int release_from_nmi(unsigned int type, struct pt_regs *regs)
{
	volatile long *release = READ_ONCE(user_nmi_release);
	if (!release)
		return NMI_DONE;
	/* Ours, also when the program was in the kernel just then. */
	if (user_mode(regs)) {
		user_nmi_ip = regs->ip;
		*release = 2;
	}
	return NMI_HANDLED;
}

/* An NMI that interrupts user mode runs its handler with the user frame
 * and returns to the program, on whichever processor it spins. */
static void nmi_from_user_mode_returns_to_the_program(struct ktest *t)
{
	static struct nmiaction a = { LIST_HEAD_INIT(a.list), release_from_nmi, 0, 0, "ktest_user_nmi" };
	if (num_online_cpus() < 2)
		return;
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	volatile long *d = (volatile long *)ring3_data(s);
	user_nmi_ip = 0;
	KTEST_EXPECT_EQ(t, __register_nmi_handler(NMI_LOCAL, &a), 0);
	WRITE_ONCE(user_nmi_release, d);
	struct ring3_task *task = ring3_spawn(s, ring3_load(s, (const void *)r3_spin_until_released), 0);
	KTEST_EXPECT(t, task);
	/* Aim at the processor the program spins on, while it is not ours. */
	u64 end = ktime_get() + 5000000000ULL;
	while (task && !d[0] && (s64)(ktime_get() - end) < 0) {
		int cpu = (int)task_cpu(task->task);
		if (d[1] && cpu != raw_smp_processor_id()) {
			apic->send_IPI_mask(cpumask_of(cpu), NMI_VECTOR);
			/* One at a time: give it a while to land. */
			u64 sent = ktime_get();
			while (!d[0] && ktime_get() - sent < 20000000ULL)
				yield();
		}
		yield();
	}
	/* Claim stragglers still on their way before letting go. */
	for (u64 t0 = ktime_get(); ktime_get() - t0 < 20000000ULL;)
		yield();
	WRITE_ONCE(user_nmi_release, nullptr);
	if (!d[0])
		d[0] = 1;	/* no NMI reached it: end it anyway */
	if (task) {
		ring3_wait(task);
		KTEST_EXPECT(t, task->result.exited);
		KTEST_EXPECT_EQ(t, task->result.exit_value, 2);
		ring3_task_free(task);
	}
	unregister_nmi_handler(NMI_LOCAL, "ktest_user_nmi");
	KTEST_EXPECT(t, user_nmi_ip >= RING3_CODE_BASE && user_nmi_ip < RING3_DATA_BASE);
	ring3_space_destroy(s);
}

static void tasks_share_one_address_space(struct ktest *t)
{
	struct ring3_space *s = space_or_fail(t);
	if (!s)
		return;
	unsigned long entry = ring3_load(s, (const void *)r3_shared_counter);
	struct ring3_task *a = ring3_spawn(s, entry, 1);
	struct ring3_task *b = ring3_spawn(s, entry, 100);
	ring3_wait(a);
	ring3_wait(b);
	KTEST_EXPECT_EQ(t, ((volatile long *)ring3_data(s))[0], 303);
	/* Each sees at least its own additions in the one counter, and
	 * whichever finishes last sees them all, whatever order the scheduler
	 * picks (one may well finish before the other starts). */
	KTEST_EXPECT(t, a->result.exit_value >= 3 && b->result.exit_value >= 300);
	KTEST_EXPECT(t, a->result.exit_value == 303 || b->result.exit_value == 303);
	ring3_task_free(a);
	ring3_task_free(b);
	ring3_space_destroy(s);
}

KTEST_SUITE(entry,
	KTEST_CASE(syscall_numbers_dispatch_on_the_low_half),
	KTEST_CASE(syscall_orig_ax_keeps_the_full_number),
	KTEST_CASE(x32_numbers_follow_the_boot_option),
	KTEST_CASE(noncanonical_return_takes_iret_and_faults_in_user_mode),
	KTEST_CASE(int80_and_compat_syscall_reach_the_32bit_table),
	KTEST_CASE(sysenter_and_fast_syscall_return_at_the_landing_pad),
	KTEST_CASE(returns_to_a_16bit_stack_keep_the_users_bits),
	KTEST_CASE(user_exceptions_send_their_signals),
	KTEST_CASE(claimed_user_breakpoint_returns_to_the_program),
	KTEST_CASE(nmi_from_user_mode_returns_to_the_program),
	KTEST_CASE(tasks_share_one_address_space));
