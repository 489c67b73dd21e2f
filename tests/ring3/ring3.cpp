// SPDX-License-Identifier: GPL-2.0
/*
 * The ring-3 harness (test-only): test address spaces with their own page
 * tables for the user half and the kernel's for the rest, tasks that enter
 * user mode through the ordinary return path, and the harness calls that
 * bring results back. Nothing here runs unless a test creates a space.
 */
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/slab.h>
#include <tarvo/page.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/irqflags.h>
#include <tarvo/entry-common.h>
#include <tarvo/completion.h>
#include <tarvo/sprintf.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/traps.h>
#include <asm/idtentry.h>
#include <asm/vdso.h>
#include <asm/fault.h>
#include <asm/desc.h>
#include <tests/ring3/ring3.h>
#include <arch/x86/entry/entry.h>

extern "C" void ret_to_user_from_frame(struct pt_regs *regs) __noreturn;

#define USER_TABLE (_PAGE_PRESENT | _PAGE_RW | _PAGE_USER | _PAGE_ACCESSED | _PAGE_DIRTY)

static ring3_call_t ring3_calls[RING3_SYS_MAX];

static unsigned long r3_alloc_page(void)
{
	return get_zeroed_page(GFP_KERNEL);
}

/* The entry for va at the last level, creating the tables above it. */
static u64 *r3_pte(struct ring3_space *s, unsigned long va)
{
	u64 *table = (u64 *)s->pgd;
	static const int shifts[] = { PGDIR_SHIFT, PUD_SHIFT, PMD_SHIFT };
	for (int shift : shifts) {
		u64 *e = &table[(va >> shift) & 511];
		if (!(*e & _PAGE_PRESENT)) {
			if (s->nr_tables == (int)ARRAY_SIZE(s->tables))
				return nullptr;
			unsigned long p = r3_alloc_page();
			if (!p)
				return nullptr;
			s->tables[s->nr_tables++] = p;
			*e = __pa(p) | USER_TABLE;
		}
		table = (u64 *)__va(*e & PTE_PFN_MASK);
	}
	return &table[(va >> PAGE_SHIFT) & 511];
}

static int r3_map(struct ring3_space *s, unsigned long va, unsigned long page, bool write, bool exec)
{
	u64 *pte = r3_pte(s, va);
	if (!pte)
		return -ENOMEM;
	u64 nx = (cpuid_edx(0x80000001) & (1U << 20)) ? _PAGE_NX : 0;
	*pte = __pa(page) | _PAGE_PRESENT | _PAGE_USER | _PAGE_ACCESSED | _PAGE_DIRTY | (write ? _PAGE_RW : 0) |
	       (exec ? 0 : nx);
	return 0;
}

static long ring3_sys_call(struct pt_regs *regs, unsigned long nr);
static void ring3_signal(struct pt_regs *regs, int sig);

/* A harness task's page fault is its signal; anyone else's stays fatal. */
static void ring3_user_fault(struct pt_regs *regs, const struct user_fault_record *rec)
{
	if (!current->ring3) {
		die("segfault", regs, rec->error_code);
		return;
	}
	current->sig_record.trapno = X86_TRAP_PF;
	current->sig_record.error_code = rec->error_code;
	force_sig_fault(rec->signo, rec->code, (void __user *)rec->address);
}

struct ring3_space *ring3_space_create(void)
{
	auto *s = (struct ring3_space *)kzalloc(sizeof(struct ring3_space), GFP_KERNEL);
	if (!s)
		return nullptr;
	s->pgd = r3_alloc_page();
	if (!s->pgd)
		goto fail;
	s->pgd_pa = __pa(s->pgd);
	/* A 64-bit program's space, as the loader would set it up. */
	s->mm.context.flags = MM_CONTEXT_HAS_VSYSCALL;
	/* The kernel half is shared with the kernel's own tables. */
	memcpy((u64 *)s->pgd + 256, (u64 *)__va(__read_cr3() & PTE_PFN_MASK) + 256, 256 * sizeof(u64));
	for (int i = 0; i < RING3_DATA_PAGES; i++) {
		s->data_pages[i] = r3_alloc_page();
		if (!s->data_pages[i] || r3_map(s, RING3_DATA_BASE + i * PAGE_SIZE, s->data_pages[i], true, false))
			goto fail;
	}
	WRITE_ONCE(ring3_syscall_hook, ring3_sys_call);
	WRITE_ONCE(signal_default_action_hook, ring3_signal);
	WRITE_ONCE(user_fault_handler, ring3_user_fault);
	return s;
fail:
	ring3_space_destroy(s);
	return nullptr;
}

void ring3_space_destroy(struct ring3_space *s)
{
	if (!s)
		return;
	for (unsigned long p : s->code_pages)
		if (p)
			free_page(p);
	for (unsigned long p : s->data_pages)
		if (p)
			free_page(p);
	for (unsigned long p : s->stack_pages)
		if (p)
			free_page(p);
	if (s->vdso_page)
		free_page(s->vdso_page);
	if (s->ldt)
		free_page((unsigned long)s->ldt);
	for (int i = 0; i < s->nr_tables; i++)
		free_page(s->tables[i]);
	if (s->pgd)
		free_page(s->pgd);
	kfree(s);
}

unsigned long ring3_load(struct ring3_space *s, const void *fn)
{
	if (s->nr_code_slots == RING3_CODE_SLOTS)
		return 0;
	int slot = s->nr_code_slots++;
	unsigned long src = (unsigned long)fn & PAGE_MASK;
	unsigned long base = RING3_CODE_BASE + slot * RING3_CODE_SLOT_PAGES * PAGE_SIZE;
	for (int i = 0; i < RING3_CODE_SLOT_PAGES; i++) {
		unsigned long p = r3_alloc_page();
		if (!p)
			return 0;
		s->code_pages[slot * RING3_CODE_SLOT_PAGES + i] = p;
		memcpy((void *)p, (const void *)(src + i * PAGE_SIZE), PAGE_SIZE);
		if (r3_map(s, base + i * PAGE_SIZE, p, false, true))
			return 0;
	}
	return base + ((unsigned long)fn & ~PAGE_MASK);
}

u64 *ring3_ldt(struct ring3_space *s)
{
	if (!s->ldt)
		s->ldt = (u64 *)r3_alloc_page();
	return s->ldt;
}

unsigned long ring3_map_vdso(struct ring3_space *s, const struct vdso_image *image)
{
	if (!s->vdso_page) {
		if (image->size > PAGE_SIZE)
			return 0;
		unsigned long p = r3_alloc_page();
		if (!p)
			return 0;
		memcpy((void *)p, image->data, image->size);
		s->vdso_page = p;
		if (r3_map(s, RING3_VDSO_BASE, p, false, true))
			return 0;
		s->mm.context.vdso = RING3_VDSO_BASE;
		s->mm.context.vdso_image = image;
	}
	return s->mm.context.vdso_image == image ? RING3_VDSO_BASE : 0;
}

unsigned long ring3_map_vdso32(struct ring3_space *s)
{
	return ring3_map_vdso(s, &vdso_image_32);
}

void *ring3_data(struct ring3_space *s)
{
	return (void *)s->data_pages[0];
}

void *ring3_data_page(struct ring3_space *s, int i)
{
	return (void *)s->data_pages[i];
}

int ring3_register_call(unsigned int n, ring3_call_t fn)
{
	if (n < RING3_SYS_NR_BUILTIN || n >= RING3_SYS_MAX)
		return -EINVAL;
	if (ring3_calls[n])
		return -EBUSY;
	ring3_calls[n] = fn;
	return 0;
}

/* The handler runs on the caller's own user frame, as if the instruction
 * before the return address had raised the exception. */
static long ring3_raise(struct pt_regs *regs, unsigned long vector, unsigned long error_code)
{
	regs->ax = 0;
	local_irq_disable();
	switch (vector) {
	case X86_TRAP_SS:
		exc_stack_segment(regs, error_code);
		break;
	case X86_TRAP_AC:
		exc_alignment_check(regs, error_code);
		break;
	default:
		local_irq_enable();
		return -EINVAL;
	}
	local_irq_enable();
	return 0;
}

static void ring3_finish(struct ring3_task *t)
{
	if (t->space->ldt)
		load_ldt_table(nullptr, 0);
	/* The space may go once the waiter wakes. */
	current->mm = nullptr;
	complete(&t->done);
}

static long ring3_sys_call(struct pt_regs *regs, unsigned long nr)
{
	struct ring3_task *t = current->ring3;
	unsigned long n = nr - RING3_SYS_BASE;
	if (nr < RING3_SYS_BASE || n >= RING3_SYS_MAX)
		return -ENOSYS;
	switch (n) {
	case RING3_SYS_EXIT:
		t->result.exited = true;
		t->result.exit_value = (long)regs->di;
		ring3_finish(t);
		do_exit(0);
	case RING3_SYS_REPORT:
		if (t->result.nr_reports < RING3_MAX_REPORTS)
			t->result.reports[t->result.nr_reports++] = (long)regs->di;
		return 0;
	case RING3_SYS_SET_RETURN:
		regs->ip = regs->cx = regs->di;
		return 0;
	case RING3_SYS_YIELD:
		schedule();
		return 0;
	case RING3_SYS_RAISE:
		return ring3_raise(regs, regs->di, regs->si);
	default:
		return ring3_calls[n] ? ring3_calls[n](regs) : -ENOSYS;
	}
}

/* A signal's default action ends the task: keep what it would report. */
static void ring3_signal(struct pt_regs *regs, int sig)
{
	struct ring3_task *t = current->ring3;
	if (!t)
		return;
	const struct entry_sig_record *r = &current->sig_record;
	t->result.signo = sig;
	t->result.code = r->code;
	t->result.trapno = r->trapno;
	t->result.addr = r->addr;
	t->result.error_code = r->error_code;
	t->result.syscall = r->syscall;
	t->result.arch = r->arch;
	ring3_finish(t);
}

static int ring3_task_main(void *arg)
{
	struct ring3_task *t = (struct ring3_task *)arg;
	struct task_struct *tsk = current;

	tsk->ring3 = t;
	tsk->flags &= ~PF_KTHREAD;
	tsk->thread_info.syscall_work = t->syscall_work;
	tsk->thread.cr3 = t->space->pgd_pa;
	tsk->mm = &t->space->mm;
	/* The LDT is this processor's until the task ends: no moving. */
	if (t->space->ldt) {
		set_cpus_allowed_ptr(tsk, cpumask_of(smp_processor_id()));
		load_ldt_table(t->space->ldt, RING3_LDT_ENTRIES);
	}
	write_cr3(t->space->pgd_pa);

	struct pt_regs *regs = task_pt_regs(tsk);
	memset(regs, 0, sizeof(*regs));
	regs->ip = t->entry;
	regs->cs = __USER_CS;
	regs->flags = X86_EFLAGS_IF | X86_EFLAGS_FIXED;
	regs->sp = t->stack_top;
	regs->ss = __USER_DS;
	regs->di = t->arg;
	regs->orig_ax = -1;

	local_irq_disable();
	exit_to_user_mode_prepare(regs);
	exit_to_user_mode();
	ret_to_user_from_frame(regs);
}

struct ring3_task *ring3_spawn_work(struct ring3_space *s, unsigned long entry, unsigned long arg,
				    unsigned long syscall_work)
{
	if (s->nr_tasks == RING3_MAX_TASKS)
		return nullptr;
	int i = s->nr_tasks++;
	unsigned long stack_top = RING3_STACK_TOP - i * RING3_STACK_STRIDE;
	s->stack_pages[i] = r3_alloc_page();
	if (!s->stack_pages[i] || r3_map(s, stack_top - PAGE_SIZE, s->stack_pages[i], true, false))
		return nullptr;

	auto *t = (struct ring3_task *)kzalloc(sizeof(struct ring3_task), GFP_KERNEL);
	if (!t)
		return nullptr;
	t->space = s;
	t->entry = entry;
	t->arg = arg;
	t->stack_top = stack_top - 8;	/* as after a call: rsp + 8 is 16-byte aligned */
	t->syscall_work = syscall_work;
	init_completion(&t->done);
	char name[16];
	snprintf(name, sizeof(name), "ring3/%d", i);
	pid_t pid = kernel_thread(ring3_task_main, t, name, 0);
	if (pid < 0) {
		kfree(t);
		return nullptr;
	}
	t->task = find_task_by_pid_ns(pid, nullptr);
	return t;
}

struct ring3_task *ring3_spawn(struct ring3_space *s, unsigned long entry, unsigned long arg)
{
	return ring3_spawn_work(s, entry, arg, 0);
}

void ring3_wait(struct ring3_task *t)
{
	wait_for_completion(&t->done);
	/* The task reports its end before it leaves: on another processor it
	 * may still run on the space's page tables. Wait until it has switched
	 * away for good, so the space can be torn down. */
	struct task_struct *p = t->task;
	while (READ_ONCE(p->__state) != TASK_DEAD || __atomic_load_n(&p->on_cpu, __ATOMIC_ACQUIRE))
		yield();
}

void ring3_task_free(struct ring3_task *t)
{
	kfree(t);
}

int ring3_run(struct ring3_space *s, const void *fn, unsigned long arg, struct ring3_result *res)
{
	unsigned long entry = ring3_load(s, fn);
	if (!entry)
		return -ENOMEM;
	struct ring3_task *t = ring3_spawn(s, entry, arg);
	if (!t)
		return -ENOMEM;
	ring3_wait(t);
	*res = t->result;
	ring3_task_free(t);
	return 0;
}
