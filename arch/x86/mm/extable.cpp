// SPDX-License-Identifier: GPL-2.0
/* The exception table: faulting instructions that continue at a fix-up. */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/sort.h>
#include <asm/extable.h>
#include <asm/ptrace.h>
#include <asm/traps.h>
#include <asm/stacktrace.h>
#include <tarvo/panic.h>

static int cmp_ex_sort(const void *a, const void *b)
{
	unsigned long x = ex_insn_addr((const struct exception_table_entry *)a);
	unsigned long y = ex_insn_addr((const struct exception_table_entry *)b);
	return x < y ? -1 : x > y ? 1 : 0;
}

/* Entries are self-relative: an entry moved by delta bytes has both of its
 * offsets adjusted by delta; the handler data moves as it is. */
static void swap_ex(void *a, void *b, int size)
{
	struct exception_table_entry *x = (struct exception_table_entry *)a;
	struct exception_table_entry *y = (struct exception_table_entry *)b;
	int delta = (int)((char *)b - (char *)a);
	struct exception_table_entry tmp = *x;

	x->insn = y->insn + delta;
	y->insn = tmp.insn - delta;
	x->fixup = y->fixup + delta;
	y->fixup = tmp.fixup - delta;
	x->data = y->data;
	y->data = tmp.data;
}

void sort_extable(struct exception_table_entry *start, struct exception_table_entry *finish)
{
	sort(start, finish - start, sizeof(struct exception_table_entry), cmp_ex_sort, swap_ex);
}

const struct exception_table_entry *search_extable(const struct exception_table_entry *base, size_t num,
						   unsigned long value)
{
	size_t lo = 0, hi = num;

	while (lo < hi) {
		size_t mid = lo + (hi - lo) / 2;
		unsigned long a = ex_insn_addr(&base[mid]);
		if (a == value)
			return &base[mid];
		if (a < value)
			lo = mid + 1;
		else
			hi = mid;
	}
	return nullptr;
}

/* Register slots of the frame by the processor's register number. */
static unsigned long *pt_regs_slot(struct pt_regs *regs, int reg)
{
	static unsigned long scratch;
	static const unsigned char offs[16] = {
		offsetof(struct pt_regs, ax), offsetof(struct pt_regs, cx), offsetof(struct pt_regs, dx),
		offsetof(struct pt_regs, bx), offsetof(struct pt_regs, sp), offsetof(struct pt_regs, bp),
		offsetof(struct pt_regs, si), offsetof(struct pt_regs, di), offsetof(struct pt_regs, r8),
		offsetof(struct pt_regs, r9), offsetof(struct pt_regs, r10), offsetof(struct pt_regs, r11),
		offsetof(struct pt_regs, r12), offsetof(struct pt_regs, r13), offsetof(struct pt_regs, r14),
		offsetof(struct pt_regs, r15),
	};
	if (WARN_ON_ONCE(reg < 0 || reg > 15))
		return &scratch;
	return (unsigned long *)((char *)regs + offs[reg]);
}

/* The common tail: clear what the entry asks, continue at the fix-up. */
static bool ex_handler_default(const struct exception_table_entry *e, struct pt_regs *regs)
{
	if (e->data & EX_FLAG_CLEAR_AX)
		regs->ax = 0;
	if (e->data & EX_FLAG_CLEAR_DX)
		regs->dx = 0;
	regs->ip = ex_fixup_addr(e);
	return true;
}

static bool ex_handler_fault(const struct exception_table_entry *e, struct pt_regs *regs, int trapnr)
{
	regs->ax = (unsigned long)trapnr;
	return ex_handler_default(e, regs);
}

static bool ex_handler_uaccess(const struct exception_table_entry *e, struct pt_regs *regs, int trapnr)
{
	WARN_ONCE(trapnr == X86_TRAP_GP, "General protection fault in user access. Non-canonical address?");
	return ex_handler_default(e, regs);
}

static bool ex_handler_copy(const struct exception_table_entry *e, struct pt_regs *regs, int trapnr)
{
	WARN_ONCE(trapnr == X86_TRAP_GP, "General protection fault in user access. Non-canonical address?");
	return ex_handler_fault(e, regs, trapnr);
}

static bool ex_handler_msr(const struct exception_table_entry *e, struct pt_regs *regs, bool wrmsr, bool safe,
			   int reg)
{
	static bool warned_wr, warned_rd;

	if (!safe && wrmsr && !warned_wr) {
		warned_wr = true;
		pr_warn("unchecked MSR access error: WRMSR to 0x%x (tried to write 0x%08x%08x) at rIP: 0x%lx (%pS)\n",
			(unsigned int)regs->cx, (unsigned int)regs->dx, (unsigned int)regs->ax, regs->ip,
			(void *)regs->ip);
		show_stack_regs(regs);
	}
	if (!safe && !wrmsr && !warned_rd) {
		warned_rd = true;
		pr_warn("unchecked MSR access error: RDMSR from 0x%x at rIP: 0x%lx (%pS)\n", (unsigned int)regs->cx,
			regs->ip, (void *)regs->ip);
		show_stack_regs(regs);
	}
	if (!wrmsr) {
		/* A failed read reads as zero. */
		regs->ax = 0;
		regs->dx = 0;
	}
	if (safe)
		*pt_regs_slot(regs, reg) = (unsigned long)-EIO;
	return ex_handler_default(e, regs);
}

static bool ex_handler_imm_reg(const struct exception_table_entry *e, struct pt_regs *regs, int reg, int imm)
{
	*pt_regs_slot(regs, reg) = (long)imm;
	return ex_handler_default(e, regs);
}

static bool ex_handler_ucopy_len(const struct exception_table_entry *e, struct pt_regs *regs, int trapnr, int reg,
				 int imm)
{
	regs->cx = imm * regs->cx + *pt_regs_slot(regs, reg);
	return ex_handler_uaccess(e, regs, trapnr);
}

int ex_get_fixup_type(unsigned long ip)
{
	const struct exception_table_entry *e = search_exception_tables(ip);
	return e ? FIELD_GET_TYPE(e->data) : EX_TYPE_NONE;
}

bool fixup_exception(struct pt_regs *regs, int trapnr, unsigned long error_code, unsigned long fault_addr)
{
	const struct exception_table_entry *e = search_exception_tables(regs->ip);
	int type, reg, imm;

	if (!e)
		return false;

	type = FIELD_GET_TYPE(e->data);
	reg = FIELD_GET_REG(e->data);
	imm = FIELD_GET_IMM(e->data);

	/* A machine check is survivable only where the code says so. */
	if (trapnr == X86_TRAP_MC && type != EX_TYPE_FAULT && type != EX_TYPE_DEFAULT_MCE_SAFE &&
	    type != EX_TYPE_FAULT_MCE_SAFE && type != EX_TYPE_WRMSR_IN_MCE && type != EX_TYPE_RDMSR_IN_MCE)
		return false;

	switch (type) {
	case EX_TYPE_DEFAULT:
	case EX_TYPE_DEFAULT_MCE_SAFE:
		return ex_handler_default(e, regs);
	case EX_TYPE_FAULT:
	case EX_TYPE_FAULT_MCE_SAFE:
		return ex_handler_fault(e, regs, trapnr);
	case EX_TYPE_UACCESS:
		return ex_handler_uaccess(e, regs, trapnr);
	case EX_TYPE_COPY:
		return ex_handler_copy(e, regs, trapnr);
	case EX_TYPE_CLEAR_FS:
		asm volatile("movl %0, %%fs" ::"r"(0));
		return ex_handler_default(e, regs);
	case EX_TYPE_FPU_RESTORE:
		pr_warn_once("Bad FPU state detected at %pB, reinitializing FPU registers.", (void *)regs->ip);
		return ex_handler_default(e, regs);
	case EX_TYPE_BPF:
		return false;	/* no generated code yet */
	case EX_TYPE_WRMSR:
		return ex_handler_msr(e, regs, true, false, reg);
	case EX_TYPE_RDMSR:
		return ex_handler_msr(e, regs, false, false, reg);
	case EX_TYPE_WRMSR_SAFE:
		return ex_handler_msr(e, regs, true, true, reg);
	case EX_TYPE_RDMSR_SAFE:
		return ex_handler_msr(e, regs, false, true, reg);
	case EX_TYPE_WRMSR_IN_MCE:
	case EX_TYPE_RDMSR_IN_MCE:
		panic("MSR access error inside the machine-check handler");
	case EX_TYPE_POP_ZERO:
		regs->sp += sizeof(long);
		return ex_handler_imm_reg(e, regs, reg, imm);
	case EX_TYPE_IMM_REG:
		return ex_handler_imm_reg(e, regs, reg, imm);
	case EX_TYPE_SGX:
		regs->ax = (unsigned long)trapnr | 0x40000000;
		return ex_handler_default(e, regs);
	case EX_TYPE_UCOPY_LEN:
		return ex_handler_ucopy_len(e, regs, trapnr, reg, imm);
	case EX_TYPE_ZEROPAD:
		/* Needs the instruction decoder to check the load: declined
		 * until it exists, which leads to the oops path. */
		return false;
	}
	BUG();
}

bool early_fixup_exception(struct pt_regs *regs, int trapnr)
{
	if (trapnr == X86_TRAP_NMI)
		return true;
	/* A warning before the full trap table: report it and go on. */
	if (trapnr == X86_TRAP_UD && report_bug(regs->ip, regs) == BUG_TRAP_TYPE_WARN) {
		regs->ip += 2;
		return true;
	}
	return fixup_exception(regs, trapnr, regs->orig_ax, 0);
}
