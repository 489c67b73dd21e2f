// SPDX-License-Identifier: GPL-2.0
/*
 * The legacy vsyscall page. Old 64-bit programs call gettimeofday, time
 * and getcpu at three fixed addresses in the top page of the address
 * space. Nothing there is ever executable: the call faults, the page-fault
 * path hands it here, and the call runs as the system call it stands for,
 * returning to the caller as if the page's code had run.
 *
 * The page also has a fixed memory-area record (the gate area) for maps
 * listings and core dumps.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/uaccess.h>
#include <tarvo/ratelimit.h>
#include <tarvo/jiffies.h>
#include <tarvo/bug.h>
#include <tarvo/mm_struct.h>
#include <tarvo/thread_info.h>
#include <asm/vsyscall.h>
#include <asm/ptrace.h>
#include <asm/traps.h>
#include <asm/fault.h>
#include <asm/page.h>
#include <asm/pgtable.h>
#include <asm/tlbflush.h>
#include <asm/cpufeature.h>
#include <asm/fixmap.h>

extern "C" {
long __x64_sys_gettimeofday(const struct pt_regs *regs);
long __x64_sys_time(const struct pt_regs *regs);
long __x64_sys_getcpu(const struct pt_regs *regs);
/* The system-call filter, when it exists: non-zero to skip the call. */
int __secure_computing(const void *sd) __attribute__((weak));
extern const char __vsyscall_page[];
}

enum vsyscall_mode_t vsyscall_mode __ro_after_init = XONLY;
void (*emulate_vsyscall_probe)(int nr);

static int __init vsyscall_setup(char *str)
{
	if (!str)
		return -EINVAL;
	if (!strcmp("emulate", str))
		vsyscall_mode = EMULATE;
	else if (!strcmp("xonly", str))
		vsyscall_mode = XONLY;
	else if (!strcmp("none", str))
		vsyscall_mode = NONE;
	else
		return -EINVAL;
	return 0;
}
early_param("vsyscall", vsyscall_setup);

static void warn_bad_vsyscall(const char *level, struct pt_regs *regs, const char *message)
{
	static DEFINE_RATELIMIT_STATE(rs, 5 * HZ, 10);

	if (!show_unhandled_signals || !__ratelimit(&rs))
		return;
	printk("%s%s[%d] %s ip:%lx cs:%lx sp:%lx ax:%lx si:%lx di:%lx\n", level, current->comm, current->pid,
	       message, regs->ip, regs->cs, regs->sp, regs->ax, regs->si, regs->di);
}

/* 0 gettimeofday, 1 time, 2 getcpu; -1 anywhere else in the page. */
static int addr_to_vsyscall_nr(unsigned long addr)
{
	if ((addr & ~0xC00UL) != VSYSCALL_ADDR)
		return -1;
	int nr = (addr & 0xC00UL) >> 10;
	return nr >= 3 ? -1 : nr;
}

/*
 * An output pointer must lie wholly in user space. One that does not is
 * the page fault the call would have taken writing there.
 */
static bool write_ok_or_segv(unsigned long ptr, size_t size)
{
	if (access_ok(ptr, size))
		return true;
	struct task_struct *tsk = current;
	tsk->sig_record.trapno = X86_TRAP_PF;
	tsk->sig_record.error_code = X86_PF_USER | X86_PF_WRITE;
	force_sig_fault(SIGSEGV, SEGV_MAPERR, (void __user *)ptr);
	return false;
}

extern "C" bool emulate_vsyscall(unsigned long error_code, struct pt_regs *regs, unsigned long address)
{
	static const int syscall_nrs[3] = { 96, 201, 309 };
	unsigned long caller;
	long ret;

	/* Writes and kernel-mode accesses are ordinary faults. */
	if ((error_code & (X86_PF_WRITE | X86_PF_USER)) != X86_PF_USER)
		return false;

	/* A data read of the page, not a call. */
	if (address != regs->ip) {
		if (vsyscall_mode != EMULATE)
			warn_bad_vsyscall(KERN_INFO, regs,
					  "vsyscall read attempt denied -- look up the vsyscall kernel parameter if you need a workaround");
		return false;
	}

	/* A call is an instruction fetch; the processor says so where it can. */
	WARN_ON_ONCE(boot_cpu_has(X86_FEATURE_NX) && !(error_code & X86_PF_INSTR));

	if (vsyscall_mode == NONE) {
		warn_bad_vsyscall(KERN_INFO, regs, "vsyscall attempted with vsyscall=none");
		return false;
	}

	int vsyscall_nr = addr_to_vsyscall_nr(address);
	if (auto probe = READ_ONCE(emulate_vsyscall_probe))
		probe(vsyscall_nr);
	if (vsyscall_nr < 0) {
		warn_bad_vsyscall(KERN_WARNING, regs,
				  "misaligned vsyscall (exploit attempt or buggy program) -- look up the vsyscall kernel parameter if you need a workaround");
		goto sigsegv;
	}

	if (get_user(caller, (unsigned long __user *)regs->sp) != 0) {
		warn_bad_vsyscall(KERN_WARNING, regs, "vsyscall with bad stack (exploit attempt?)");
		goto sigsegv;
	}

	switch (vsyscall_nr) {
	case 0:
		if (!write_ok_or_segv(regs->di, 16) || !write_ok_or_segv(regs->si, 8))
			goto efault;
		break;
	case 1:
		if (!write_ok_or_segv(regs->di, 8))
			goto efault;
		break;
	case 2:
		if (!write_ok_or_segv(regs->di, 4) || !write_ok_or_segv(regs->si, 4))
			goto efault;
		break;
	}

	/* The filter sees the call as a system call of its own number. */
	regs->orig_ax = syscall_nrs[vsyscall_nr];
	regs->ax = -ENOSYS;
	if ((current_thread_info()->syscall_work & SYSCALL_WORK_SECCOMP) && __secure_computing) {
		bool skip = __secure_computing(nullptr) != 0;
		if (regs->ip != address || (!skip && regs->orig_ax != (unsigned long)syscall_nrs[vsyscall_nr])) {
			warn_bad_vsyscall(KERN_DEBUG, regs, "seccomp tried to change syscall nr or ip");
			force_sig(SIGSYS);
			return true;
		}
		regs->orig_ax = -1;
		if (skip)
			goto do_ret;	/* with whatever result the filter left */
	}

	/* Not a system call: nothing restarts it. */
	regs->orig_ax = -1;
	switch (vsyscall_nr) {
	case 0:
		ret = __x64_sys_gettimeofday(regs);
		break;
	case 1:
		ret = __x64_sys_time(regs);
		break;
	default: {
		/* The third argument of getcpu is ignored. */
		unsigned long orig_dx = regs->dx;
		regs->dx = 0;
		ret = __x64_sys_getcpu(regs);
		regs->dx = orig_dx;
		break;
	}
	}

	if (ret == -EFAULT) {
efault:
		warn_bad_vsyscall(KERN_INFO, regs, "vsyscall fault (exploit attempt?)");
		goto sigsegv;
	}
	regs->ax = ret;

do_ret:
	/* The page's return instruction. */
	regs->ip = caller;
	regs->sp += 8;
	return true;

sigsegv:
	force_sig(SIGSEGV);
	return true;
}

/* ---- The gate area ---- */

extern "C" const char *gate_vma_name(struct vm_area_struct *vma)
{
	return "[vsyscall]";
}

static const struct vm_operations_struct gate_vma_ops = {
	.name = gate_vma_name,
};

static struct vm_area_struct gate_vma __ro_after_init = {
	.vm_start = VSYSCALL_ADDR,
	.vm_end = VSYSCALL_ADDR + PAGE_SIZE,
	.vm_mm = nullptr,
	.vm_page_prot = _PAGE_PRESENT | _PAGE_USER | _PAGE_ACCESSED,
	.vm_flags = VM_READ | VM_EXEC,
	.vm_ops = &gate_vma_ops,
};

extern "C" struct vm_area_struct *get_gate_vma(struct mm_struct *mm)
{
	if (!mm || !(mm->context.flags & MM_CONTEXT_HAS_VSYSCALL) || vsyscall_mode == NONE)
		return nullptr;
	return &gate_vma;
}

extern "C" bool in_gate_area(struct mm_struct *mm, unsigned long addr)
{
	struct vm_area_struct *vma = get_gate_vma(mm);
	return vma && addr >= vma->vm_start && addr < vma->vm_end;
}

/* For look-ups with no address space at hand (kernel text, probes). */
extern "C" bool in_gate_area_no_mm(unsigned long addr)
{
	return vsyscall_mode != NONE && (addr & PAGE_MASK) == VSYSCALL_ADDR;
}

/* ---- Mapping the page ---- */

/*
 * User mode reaches the page through the kernel's own upper-level tables:
 * every level above it must allow user access.
 */
extern "C" void set_vsyscall_pgtable_user_bits(u64 *root)
{
	u64 *pgd = &root[pgd_index(VSYSCALL_ADDR)];
	*pgd |= _PAGE_USER;
	u64 *pud = &entry_table(*pgd)[pud_index(VSYSCALL_ADDR)];
	*pud |= _PAGE_USER;
	u64 *pmd = &entry_table(*pud)[pmd_index(VSYSCALL_ADDR)];
	*pmd |= _PAGE_USER;
}

extern "C" void __init map_vsyscall(void)
{
	if (vsyscall_mode == EMULATE) {
		u64 *pgd = &init_top_pgt[pgd_index(VSYSCALL_ADDR)];
		u64 *pud = &entry_table(*pgd)[pud_index(VSYSCALL_ADDR)];
		u64 *pmd = &entry_table(*pud)[pmd_index(VSYSCALL_ADDR)];
		u64 *pte = &entry_table(*pmd)[pte_index(VSYSCALL_ADDR)];
		/* Readable by user code, never writable or executable. */
		WRITE_ONCE(*pte, __pa_symbol(__vsyscall_page) |
					 ((_PAGE_PRESENT | _PAGE_USER | _PAGE_ACCESSED | _PAGE_GLOBAL | _PAGE_NX) &
					  __supported_pte_mask));
		set_vsyscall_pgtable_user_bits(init_top_pgt);
		__flush_tlb_one_kernel(VSYSCALL_ADDR);
	}
	if (vsyscall_mode == XONLY)
		gate_vma.vm_flags = VM_EXEC;
	BUILD_BUG_ON(VSYSCALL_ADDR != FIXADDR_TOP - ((unsigned long)VSYSCALL_PAGE << PAGE_SHIFT));
}
