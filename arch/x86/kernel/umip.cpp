// SPDX-License-Identifier: GPL-2.0
/*
 * User-mode instruction prevention: with it on, SGDT, SIDT, SLDT, SMSW and
 * STR fault in user mode. So that programs that use them keep running, the
 * general-protection handler offers the fault here: the instruction is
 * decoded, given harmless fixed results in place of the real ones, and
 * skipped. Kernel addresses are never revealed.
 */
#include <tarvo/kernel.h>
#include <tarvo/init.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/sched.h>
#include <tarvo/signal.h>
#include <tarvo/ratelimit.h>
#include <tarvo/sprintf.h>
#include <tarvo/uaccess.h>
#include <asm/cpufeature.h>
#include <asm/processor.h>
#include <asm/ptrace.h>
#include <asm/traps.h>
#include <asm/fault.h>
#include <asm/insn.h>
#include <asm/insn-eval.h>
#include <asm/umip.h>

#define X86_CR4_UMIP (1UL << 11)

/* Results in place of the real tables: the top of the address space, where
 * nothing a program could use lives. */
#define UMIP_DUMMY_GDT_BASE 0xfffffffffffe0000ULL
#define UMIP_DUMMY_IDT_BASE 0xffffffffffff0000ULL
#define UMIP_DUMMY_CR0 0x80050033u
#define UMIP_DUMMY_LDT_SEL 80
#define UMIP_DUMMY_TR_SEL 64

#define UMIP_GDT_IDT_BASE_SIZE_64BIT 8
#define UMIP_GDT_IDT_BASE_SIZE_32BIT 4
#define UMIP_GDT_IDT_LIMIT_SIZE 2

enum umip_insn { UMIP_INST_SGDT, UMIP_INST_SIDT, UMIP_INST_SMSW, UMIP_INST_SLDT, UMIP_INST_STR };

/* By enum umip_insn. */
static const char *const umip_insns[] = { "SGDT", "SIDT", "SMSW", "SLDT", "STR" };

bool umip_enabled __ro_after_init;

void __init setup_umip(void)
{
	if (!boot_cpu_has(X86_FEATURE_UMIP))
		return;
	__write_cr4(__read_cr4() | X86_CR4_UMIP);
	umip_enabled = true;
}

/* Five messages in two minutes at the 250 Hz tick. */
static DEFINE_RATELIMIT_STATE(umip_rs, 30000, 5);

__printf(3, 4) void umip_printk(const struct pt_regs *regs, const char *log_level, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	if (!__ratelimit(&umip_rs))
		return;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	printk("%sumip: %s[%d] ip:%lx sp:%lx: %pV", log_level, current->comm, current->pid, regs->ip, regs->sp,
	       &vaf);
	va_end(args);
}
#define umip_pr_err(regs, fmt, ...) umip_printk(regs, KERN_ERR, fmt, ##__VA_ARGS__)
#define umip_pr_warn(regs, fmt, ...) umip_printk(regs, KERN_WARNING, fmt, ##__VA_ARGS__)
#define umip_pr_debug(regs, fmt, ...) umip_printk(regs, KERN_DEBUG, fmt, ##__VA_ARGS__)

/* Which of the five instructions this is, or -EINVAL. */
static int identify_insn(struct insn *insn)
{
	if (!insn->modrm.nbytes)
		return -EINVAL;
	if (insn->opcode.nbytes < 2 || insn->opcode.bytes[0] != 0x0f)
		return -EINVAL;
	if (insn->opcode.bytes[1] == 0x01) {
		switch (X86_MODRM_REG(insn->modrm.value)) {
		case 0:
			/* The register forms are other instructions. */
			return X86_MODRM_MOD(insn->modrm.value) == 3 ? -EINVAL : UMIP_INST_SGDT;
		case 1:
			return X86_MODRM_MOD(insn->modrm.value) == 3 ? -EINVAL : UMIP_INST_SIDT;
		case 4:
			return UMIP_INST_SMSW;
		default:
			return -EINVAL;
		}
	}
	if (insn->opcode.bytes[1] == 0x00) {
		switch (X86_MODRM_REG(insn->modrm.value)) {
		case 0:
			return UMIP_INST_SLDT;
		case 1:
			return UMIP_INST_STR;
		default:
			return -EINVAL;
		}
	}
	return -EINVAL;
}

/* The fixed result, and how many bytes of it go to memory. */
static int emulate_umip_insn(struct insn *insn, int umip_inst, unsigned char *data, int *data_size, bool x86_64)
{
	if (!data || !data_size || !insn)
		return -EINVAL;

	if (umip_inst == UMIP_INST_SGDT || umip_inst == UMIP_INST_SIDT) {
		u64 dummy_base = umip_inst == UMIP_INST_SGDT ? UMIP_DUMMY_GDT_BASE : UMIP_DUMMY_IDT_BASE;
		u16 dummy_limit = 0;
		int base_size = x86_64 ? UMIP_GDT_IDT_BASE_SIZE_64BIT : UMIP_GDT_IDT_BASE_SIZE_32BIT;

		if (X86_MODRM_MOD(insn->modrm.value) == 3)
			return -EINVAL;
		/* Limit first, then the base (its low half outside 64-bit code). */
		memcpy(data, &dummy_limit, UMIP_GDT_IDT_LIMIT_SIZE);
		memcpy(data + UMIP_GDT_IDT_LIMIT_SIZE, &dummy_base, base_size);
		*data_size = UMIP_GDT_IDT_LIMIT_SIZE + base_size;
		return 0;
	}

	unsigned long dummy_value;

	if (umip_inst == UMIP_INST_SMSW)
		dummy_value = UMIP_DUMMY_CR0;
	else if (umip_inst == UMIP_INST_SLDT)
		/* Address spaces here have no local descriptor tables. */
		dummy_value = 0;
	else if (umip_inst == UMIP_INST_STR)
		dummy_value = UMIP_DUMMY_TR_SEL;
	else
		return -EINVAL;
	memcpy(data, &dummy_value, sizeof(dummy_value));
	/* To a register the operand size, to memory always 16 bits. */
	*data_size = X86_MODRM_MOD(insn->modrm.value) == 3 ? insn->opnd_bytes : 2;
	return 0;
}

/* The destination could not be written: a user page fault at that address. */
static void force_sig_info_umip_fault(void __user *addr, struct pt_regs *regs)
{
	struct task_struct *tsk = current;

	tsk->sig_record.trapno = X86_TRAP_PF;
	tsk->sig_record.error_code = X86_PF_USER | X86_PF_WRITE;
	force_sig_fault(SIGSEGV, SEGV_MAPERR, addr);
	if (!(show_unhandled_signals && unhandled_signal(tsk, SIGSEGV)))
		return;
	umip_pr_err(regs, "segfault in emulation. error%x\n", X86_PF_USER | X86_PF_WRITE);
}

extern "C" bool fixup_umip_exception(struct pt_regs *regs)
{
	int nr_copied, reg_offset, dummy_data_size, umip_inst;
	/* Ten bytes at most: a 16-bit limit and a 64-bit base. */
	unsigned char dummy_data[10] = { 0 };
	unsigned char buf[MAX_INSN_SIZE];
	unsigned long *reg_addr;
	void __user *uaddr;
	struct insn insn;

	if (!regs || !umip_enabled || !user_mode(regs))
		return false;

	nr_copied = insn_fetch_from_user(regs, buf);
	if (nr_copied <= 0)
		return false;
	if (!insn_decode_from_regs(&insn, regs, buf, nr_copied))
		return false;

	umip_inst = identify_insn(&insn);
	if (umip_inst < 0)
		return false;

	umip_pr_debug(regs, "%s instruction cannot be used by applications.\n", umip_insns[umip_inst]);
	umip_pr_debug(regs, "For now, expensive software emulation returns the result.\n");

	if (emulate_umip_insn(&insn, umip_inst, dummy_data, &dummy_data_size, user_64bit_mode(regs)))
		return false;

	if (X86_MODRM_MOD(insn.modrm.value) == 3) {
		/* A register destination takes the operand size: never more
		 * than the register holds. A larger size is refused, the
		 * fault going on to its signal. */
		if (dummy_data_size > (int)sizeof(unsigned long)) {
			umip_pr_warn(regs, "%s with an operand of %d bytes refused\n", umip_insns[umip_inst],
				     dummy_data_size);
			return false;
		}
		reg_offset = insn_get_modrm_rm_off(&insn, regs);
		if (reg_offset < 0)
			return false;
		reg_addr = (unsigned long *)((unsigned long)regs + reg_offset);
		memcpy(reg_addr, dummy_data, dummy_data_size);
	} else {
		uaddr = insn_get_addr_ref(&insn, regs);
		if ((unsigned long)uaddr == -1UL)
			return false;
		if (copy_to_user(uaddr, dummy_data, dummy_data_size)) {
			force_sig_info_umip_fault(uaddr, regs);
			return true;
		}
	}

	regs->ip += insn.length;
	return true;
}
