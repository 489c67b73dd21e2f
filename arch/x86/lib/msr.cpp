// SPDX-License-Identifier: GPL-2.0
/*
 * MSR helpers built on the local RDMSR/WRMSR: bit set and clear, register
 * arrays, and access on a named processor. Until other processors run, a
 * "remote" access to this processor is made in place and any other
 * processor number is refused as offline.
 */
#include <tarvo/kernel.h>
#include <tarvo/percpu.h>
#include <tarvo/slab.h>
#include <tarvo/irqflags.h>
#include <asm/msr.h>

static int msr_regs_access(u32 regs[8], bool write)
{
	int err = 0;
	u32 a = regs[0], c = regs[1], d = regs[2], b = regs[3], bp = regs[5], si = regs[6], di = regs[7];

	/* RBP cannot be named as an operand with frame pointers on: swap it
	 * in and out by hand around the instruction. */
	if (write)
		asm volatile("xchgl %%ebp, %[bp]\n"
			     "1: wrmsr\n"
			     "2: xchgl %%ebp, %[bp]\n"
			     ".pushsection .fixup,\"ax\"\n"
			     "3: movl %[eio], %[err]\n"
			     "   jmp 2b\n"
			     ".popsection\n"
			     _ASM_EXTABLE(1b, 3b)
			     : [err] "+m"(err), "+a"(a), "+c"(c), "+d"(d), "+b"(b), [bp] "+m"(bp), "+S"(si), "+D"(di)
			     : [eio] "i"(-EIO)
			     : "memory");
	else
		asm volatile("xchgl %%ebp, %[bp]\n"
			     "1: rdmsr\n"
			     "2: xchgl %%ebp, %[bp]\n"
			     ".pushsection .fixup,\"ax\"\n"
			     "3: movl %[eio], %[err]\n"
			     "   jmp 2b\n"
			     ".popsection\n"
			     _ASM_EXTABLE(1b, 3b)
			     : [err] "+m"(err), "+a"(a), "+c"(c), "+d"(d), "+b"(b), [bp] "+m"(bp), "+S"(si), "+D"(di)
			     : [eio] "i"(-EIO)
			     : "memory");
	regs[0] = a;
	regs[1] = c;
	regs[2] = d;
	regs[3] = b;
	regs[5] = bp;
	regs[6] = si;
	regs[7] = di;
	return err;
}

extern "C" int rdmsr_safe_regs(u32 regs[8]) { return msr_regs_access(regs, false); }
extern "C" int wrmsr_safe_regs(u32 regs[8]) { return msr_regs_access(regs, true); }

extern "C" int msr_read(u32 msr, struct msr *m)
{
	u64 val;
	int err = rdmsrl_safe(msr, &val);
	if (!err)
		m->q = val;
	return err;
}

static int __flip_bit(u32 msr, u8 bit, bool set)
{
	struct msr m, m1;
	if (bit > 63)
		return -EINVAL;
	if (int err = msr_read(msr, &m); err)
		return err;
	m1 = m;
	if (set)
		m1.q |= 1ULL << bit;
	else
		m1.q &= ~(1ULL << bit);
	if (m1.q == m.q)
		return 0;
	if (int err = wrmsrl_safe(msr, m1.q); err)
		return err;
	return 1;
}

extern "C" int msr_set_bit(u32 msr, u8 bit) { return __flip_bit(msr, bit, true); }
extern "C" int msr_clear_bit(u32 msr, u8 bit) { return __flip_bit(msr, bit, false); }

/* The cross-processor call service: only this processor is online. */
static int on_cpu_check(unsigned int cpu)
{
	return cpu == (unsigned int)smp_processor_id() ? 0 : -ENXIO;
}

extern "C" int rdmsr_on_cpu(unsigned int cpu, u32 msr_no, u32 *l, u32 *h)
{
	u64 v = 0;
	int err = on_cpu_check(cpu);
	if (!err)
		rdmsrl(msr_no, v);
	*l = (u32)v;
	*h = (u32)(v >> 32);
	return err;
}

extern "C" int rdmsrl_on_cpu(unsigned int cpu, u32 msr_no, u64 *q)
{
	u64 v = 0;
	int err = on_cpu_check(cpu);
	if (!err)
		rdmsrl(msr_no, v);
	*q = v;
	return err;
}

extern "C" int wrmsr_on_cpu(unsigned int cpu, u32 msr_no, u32 l, u32 h)
{
	int err = on_cpu_check(cpu);
	if (!err)
		wrmsrl(msr_no, ((u64)h << 32) | l);
	return err;
}

extern "C" int wrmsrl_on_cpu(unsigned int cpu, u32 msr_no, u64 q)
{
	int err = on_cpu_check(cpu);
	if (!err)
		wrmsrl(msr_no, q);
	return err;
}

extern "C" int rdmsr_safe_on_cpu(unsigned int cpu, u32 msr_no, u32 *l, u32 *h)
{
	u64 v = 0;
	int err = on_cpu_check(cpu);
	if (!err)
		err = rdmsrl_safe(msr_no, &v);
	*l = (u32)v;
	*h = (u32)(v >> 32);
	return err;
}

extern "C" int rdmsrl_safe_on_cpu(unsigned int cpu, u32 msr_no, u64 *q)
{
	u32 l, h;
	int err = rdmsr_safe_on_cpu(cpu, msr_no, &l, &h);
	*q = (u64)l + ((u64)h << 32);
	return err;
}

extern "C" int wrmsr_safe_on_cpu(unsigned int cpu, u32 msr_no, u32 l, u32 h)
{
	int err = on_cpu_check(cpu);
	return err ? err : wrmsr_safe(msr_no, l, h);
}

extern "C" int wrmsrl_safe_on_cpu(unsigned int cpu, u32 msr_no, u64 q)
{
	int err = on_cpu_check(cpu);
	return err ? err : wrmsrl_safe(msr_no, q);
}

extern "C" int rdmsr_safe_regs_on_cpu(unsigned int cpu, u32 regs[8])
{
	int err = on_cpu_check(cpu);
	return err ? err : rdmsr_safe_regs(regs);
}

extern "C" int wrmsr_safe_regs_on_cpu(unsigned int cpu, u32 regs[8])
{
	int err = on_cpu_check(cpu);
	return err ? err : wrmsr_safe_regs(regs);
}

extern "C" struct msr *msrs_alloc(void)
{
	struct msr *msrs = (struct msr *)kcalloc(nr_cpu_ids, sizeof(struct msr), GFP_KERNEL);
	if (!msrs) {
		pr_warn("%s: error allocating msrs\n", "msrs_alloc");
		return nullptr;
	}
	return msrs;
}

extern "C" void msrs_free(struct msr *msrs)
{
	kfree(msrs);
}
