// SPDX-License-Identifier: GPL-2.0
/*
 * The page-fault entry: kernel addresses are stale-TLB checks, exception
 * table fix-ups or an oops; user addresses go to the address-space fault
 * handler, which until address spaces exist records the SIGSEGV the fault
 * raises.
 */
#include <tarvo/kernel.h>
#include <tarvo/signal.h>
#include <tarvo/sched.h>
#include <tarvo/uaccess.h>
#include <tarvo/percpu.h>
#include <tarvo/bug.h>
#include <asm/fault.h>
#include <asm/traps.h>
#include <asm/ptrace.h>
#include <asm/processor.h>
#include <asm/pgtable.h>
#include <asm/cpufeature.h>
#include <asm/vsyscall.h>
#include <asm/vdso.h>
#include <tarvo/entry-common.h>
#include <tarvo/irqflags.h>

#define SIGSEGV 11
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define X86_CR4_SMAP (1UL << 21)
#define X86_EFLAGS_AC (1UL << 18)

struct user_fault_record user_fault_last;
void (*user_fault_handler)(struct pt_regs *regs, const struct user_fault_record *rec);

static bool fault_in_kernel_space(unsigned long address)
{
	/* The vsyscall page is user space, though it lies in the kernel half. */
	if (is_vsyscall_vaddr(address))
		return false;
	return address >= TASK_SIZE_MAX_L4;
}

/* An access that faulted only because the TLB still held an older, weaker
 * entry: the page tables already allow it. */
static int spurious_kernel_fault_check(unsigned long error_code, u64 entry)
{
	if ((error_code & X86_PF_WRITE) && !(entry & _PAGE_RW))
		return 0;
	if ((error_code & X86_PF_INSTR) && (entry & _PAGE_NX))
		return 0;
	return 1;
}

static int spurious_kernel_fault(unsigned long error_code, unsigned long address)
{
	if (error_code != (X86_PF_WRITE | X86_PF_PROT) && error_code != (X86_PF_INSTR | X86_PF_PROT))
		return 0;
	u64 pgd = init_top_pgt[pgd_index(address)];
	if (!entry_present(pgd))
		return 0;
	u64 pud = entry_table(pgd)[pud_index(address)];
	if (!entry_present(pud))
		return 0;
	if (entry_large(pud))
		return spurious_kernel_fault_check(error_code, pud);
	u64 pmd = entry_table(pud)[pmd_index(address)];
	if (!entry_present(pmd))
		return 0;
	if (entry_large(pmd))
		return spurious_kernel_fault_check(error_code, pmd);
	u64 pte = entry_table(pmd)[pte_index(address)];
	if (!entry_present(pte))
		return 0;
	int ret = spurious_kernel_fault_check(error_code, pte);
	if (!ret)
		return 0;
	ret = spurious_kernel_fault_check(error_code, pmd);
	WARN_ONCE(!ret, "PMD has incorrect permission bits\n");
	return ret;
}

static void dump_pagetable(unsigned long address)
{
	u64 *base = (u64 *)__va(__read_cr3() & PTE_PFN_MASK);
	u64 pgd = base[pgd_index(address)];
	pr_alert("PGD %llx ", pgd);
	if (!entry_present(pgd))
		goto out;
	{
		u64 pud = entry_table(pgd)[pud_index(address)];
		pr_cont("P4D %llx PUD %llx ", pgd, pud);
		if (!entry_present(pud) || entry_large(pud))
			goto out;
		u64 pmd = entry_table(pud)[pmd_index(address)];
		pr_cont("PMD %llx ", pmd);
		if (!entry_present(pmd) || entry_large(pmd))
			goto out;
		pr_cont("PTE %llx", entry_table(pmd)[pte_index(address)]);
	}
out:
	pr_cont("\n");
}

static void show_fault_oops(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	if (error_code & X86_PF_INSTR) {
		unsigned int level;
		u64 *pte = lookup_address_in_pgd((u64 *)__va(__read_cr3() & PTE_PFN_MASK), address, &level);
		if (pte && entry_present(*pte) && (*pte & _PAGE_NX))
			pr_crit("kernel tried to execute NX-protected page - exploit attempt? (uid: %d)\n", 0);
	}
	if (address < PAGE_SIZE && !user_mode(regs))
		pr_alert("BUG: kernel NULL pointer dereference, address: %px\n", (void *)address);
	else
		pr_alert("BUG: unable to handle page fault for address: %px\n", (void *)address);
	pr_alert("#PF: %s %s in %s mode\n", (error_code & X86_PF_USER) ? "user" : "supervisor",
		 (error_code & X86_PF_INSTR) ? "instruction fetch"
		 : (error_code & X86_PF_WRITE) ? "write access"
					       : "read access",
		 user_mode(regs) ? "user" : "kernel");
	pr_alert("#PF: error_code(0x%04lx) - %s\n", error_code,
		 !(error_code & X86_PF_PROT) ? "not-present page"
		 : (error_code & X86_PF_RSVD) ? "reserved bit violation"
		 : (error_code & X86_PF_PK)   ? "protection keys violation"
					      : "permissions violation");
	dump_pagetable(address);
}

static __noreturn void page_fault_oops(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	show_fault_oops(regs, error_code, address);
	struct task_struct *tsk = current;
	if (tsk && tsk->stack && *(u32 *)tsk->stack != STACK_END_MAGIC)
		pr_emerg("Thread overran stack, or stack corrupted\n");
	pr_emerg("CR2: %016lx\n", address);
	die("Oops", regs, error_code);	/* A report that a die notifier took over still cannot return here. */
	do_exit(SIGKILL);
}

static void kernelmode_fixup_or_oops(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	WARN_ON_ONCE(user_mode(regs));
	if (fixup_exception(regs, X86_TRAP_PF, error_code, address))
		return;
	page_fault_oops(regs, error_code, address);
}

static void show_signal_msg(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	struct task_struct *tsk = current;
	printk("%s%s[%d]: segfault at %lx ip %px sp %px error %lx", current_pid() > 1 ? KERN_INFO : KERN_EMERG,
	       tsk ? tsk->comm : "", current_pid(), address, (void *)regs->ip, (void *)regs->sp, error_code);
	pr_cont(" likely on CPU %d (core %d, socket %d)\n", smp_processor_id(), smp_processor_id(), 0);
}

static void __bad_area_nosemaphore(struct pt_regs *regs, unsigned long error_code, unsigned long address,
				   int si_code)
{
	if (!user_mode(regs)) {
		kernelmode_fixup_or_oops(regs, error_code, address);
		return;
	}
	if (!(error_code & X86_PF_USER))
		page_fault_oops(regs, error_code, address);
	if (address >= TASK_SIZE_MAX_L4)
		error_code |= X86_PF_PROT;
	if (fixup_vdso_exception(regs, X86_TRAP_PF, error_code, address))
		return;
	show_signal_msg(regs, error_code, address);
	user_fault_last.signo = SIGSEGV;
	user_fault_last.code = si_code;
	user_fault_last.address = address;
	user_fault_last.ip = regs->ip;
	user_fault_last.error_code = error_code;
	user_fault_last.count++;
	if (user_fault_handler) {
		user_fault_handler(regs, &user_fault_last);
		return;
	}
	die("segfault", regs, error_code);
}

static void bad_area_nosemaphore(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	__bad_area_nosemaphore(regs, error_code, address, SEGV_MAPERR);
}

static void do_kern_addr_fault(struct pt_regs *regs, unsigned long hw_error_code, unsigned long address)
{
	WARN_ON_ONCE(hw_error_code & X86_PF_PK);
	if (spurious_kernel_fault(hw_error_code, address))
		return;
	bad_area_nosemaphore(regs, hw_error_code, address);
}

/* No address spaces yet: every user address is unmapped. */
static void do_user_addr_fault(struct pt_regs *regs, unsigned long error_code, unsigned long address)
{
	if (!(error_code & X86_PF_USER) && (error_code & X86_PF_INSTR))
		page_fault_oops(regs, error_code, address);
	/* A supervisor access to user memory outside a user-access window. */
	if (!user_mode(regs) && !(error_code & X86_PF_USER) && (__read_cr4() & X86_CR4_SMAP) &&
	    !(regs->flags & X86_EFLAGS_AC))
		page_fault_oops(regs, error_code, address);
	if (user_mode(regs) || (regs->flags & X86_EFLAGS_IF))
		local_irq_enable();
	if (is_vsyscall_vaddr(address) && emulate_vsyscall(error_code, regs, address))
		return;
	bad_area_nosemaphore(regs, error_code, address);
}

extern "C" void exc_page_fault(struct pt_regs *regs, unsigned long error_code)
{
	unsigned long address = read_cr2();
	irqentry_state_t state = irqentry_enter(regs);
	if (fault_in_kernel_space(address))
		do_kern_addr_fault(regs, error_code, address);
	else
		do_user_addr_fault(regs, error_code, address);
	local_irq_disable();
	irqentry_exit(regs, state);
}
