/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Model-specific registers. The plain accessors (rdmsrl, wrmsrl) are in
 * <asm/processor.h>; here are the fault-safe forms that every probe of a
 * register that may not exist uses (a #GP becomes -EIO), the register-array
 * forms and the per-CPU helpers.
 */
#include <tarvo/types.h>
#include <tarvo/errno.h>
#include <asm/processor.h>
#include <asm/extable.h>

#define MSR_IA32_SPEC_CTRL 0x00000048
#define MSR_IA32_PRED_CMD 0x00000049
#define MSR_IA32_SYSENTER_CS 0x00000174
#define MSR_IA32_SYSENTER_ESP 0x00000175
#define MSR_IA32_SYSENTER_EIP 0x00000176
#define MSR_IA32_DEBUGCTLMSR 0x000001d9
#define MSR_STAR 0xc0000081
#define MSR_LSTAR 0xc0000082
#define MSR_CSTAR 0xc0000083
#define MSR_SYSCALL_MASK 0xc0000084
#define MSR_FS_BASE 0xc0000100
#define MSR_KERNEL_GS_BASE 0xc0000102

struct msr {
	union {
		struct {
			u32 l;
			u32 h;
		};
		u64 q;
	};
};

struct msr_info {
	u32 msr_no;
	struct msr reg;
	struct msr *msrs;
	int err;
};

struct msr_regs_info {
	u32 *regs;
	int err;
};

/* 0, or -EIO when the access faulted (the value read is then 0). */
static inline int native_read_msr_safe(u32 msr, u64 *val)
{
	u32 lo, hi;
	int err = 0;
	asm volatile("1: rdmsr\n"
		     "2:\n"
		     ".pushsection .fixup,\"ax\"\n"
		     "3: movl %[eio], %[err]\n"
		     "   xorl %%eax, %%eax\n"
		     "   xorl %%edx, %%edx\n"
		     "   jmp 2b\n"
		     ".popsection\n"
		     _ASM_EXTABLE(1b, 3b)
		     : [err] "+r"(err), "=a"(lo), "=d"(hi)
		     : "c"(msr), [eio] "i"(-EIO));
	*val = ((u64)hi << 32) | lo;
	return err;
}

static inline int native_write_msr_safe(u32 msr, u64 val)
{
	int err = 0;
	asm volatile("1: wrmsr\n"
		     "2:\n"
		     ".pushsection .fixup,\"ax\"\n"
		     "3: movl %[eio], %[err]\n"
		     "   jmp 2b\n"
		     ".popsection\n"
		     _ASM_EXTABLE(1b, 3b)
		     : [err] "+r"(err)
		     : "c"(msr), "a"((u32)val), "d"((u32)(val >> 32)), [eio] "i"(-EIO)
		     : "memory");
	return err;
}

static inline int rdmsrl_safe(u32 msr, u64 *val) { return native_read_msr_safe(msr, val); }
static inline int wrmsrl_safe(u32 msr, u64 val) { return native_write_msr_safe(msr, val); }
static inline int rdmsr_safe_split(u32 msr, u32 *lo, u32 *hi)
{
	u64 v;
	int err = native_read_msr_safe(msr, &v);
	*lo = (u32)v;
	*hi = (u32)(v >> 32);
	return err;
}
#define rdmsr_safe(msr, lo, hi) rdmsr_safe_split((msr), (lo), (hi))
static inline int wrmsr_safe(u32 msr, u32 lo, u32 hi) { return native_write_msr_safe(msr, ((u64)hi << 32) | lo); }

extern "C" {
/* Register arrays: EAX, ECX, EDX, EBX, (ESP unused), EBP, ESI, EDI. */
int rdmsr_safe_regs(u32 regs[8]);
int wrmsr_safe_regs(u32 regs[8]);

int msr_read(u32 msr, struct msr *m);
int msr_set_bit(u32 msr, u8 bit);
int msr_clear_bit(u32 msr, u8 bit);

int rdmsr_on_cpu(unsigned int cpu, u32 msr_no, u32 *l, u32 *h);
int wrmsr_on_cpu(unsigned int cpu, u32 msr_no, u32 l, u32 h);
int rdmsrl_on_cpu(unsigned int cpu, u32 msr_no, u64 *q);
int wrmsrl_on_cpu(unsigned int cpu, u32 msr_no, u64 q);
int rdmsr_safe_on_cpu(unsigned int cpu, u32 msr_no, u32 *l, u32 *h);
int wrmsr_safe_on_cpu(unsigned int cpu, u32 msr_no, u32 l, u32 h);
int rdmsrl_safe_on_cpu(unsigned int cpu, u32 msr_no, u64 *q);
int wrmsrl_safe_on_cpu(unsigned int cpu, u32 msr_no, u64 q);
int rdmsr_safe_regs_on_cpu(unsigned int cpu, u32 regs[8]);
int wrmsr_safe_regs_on_cpu(unsigned int cpu, u32 regs[8]);
struct msr *msrs_alloc(void);
void msrs_free(struct msr *msrs);
}
