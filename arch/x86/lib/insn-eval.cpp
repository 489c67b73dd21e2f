// SPDX-License-Identifier: GPL-2.0
/*
 * Operand evaluation of a decoded instruction against the frame it trapped
 * with. Failures are return values throughout: -EINVAL, -1 for addresses
 * and bases, false, or MMIO_DECODE_FAILED; -EDOM as a register position
 * means that no register takes part.
 */
#include "arch/x86/include/asm/insn-eval.h"
#include <tarvo/errno.h>
#include <tarvo/string.h>
#include <tarvo/printk.h>
#include <tarvo/uaccess.h>
#ifndef TARVO_HOSTED
#include <asm/msr.h>
#endif

#define pt_off(field) ((int)offsetof(struct pt_regs, field))

/* ---- What is read from the processor ---- */
namespace {

#ifdef TARVO_HOSTED
u16 cpu_selector(int idx)
{
	switch (idx) {
	case INAT_SEG_REG_DS: return insn_eval_host.ds;
	case INAT_SEG_REG_ES: return insn_eval_host.es;
	case INAT_SEG_REG_FS: return insn_eval_host.fs;
	default: return insn_eval_host.gs;
	}
}
u64 cpu_fs_base(void) { return insn_eval_host.fs_base; }
u64 cpu_gs_base(bool user) { return user ? insn_eval_host.kernel_gs_base : insn_eval_host.gs_base; }
bool cpu_gdt(const u64 **table, u16 *limit)
{
	*table = insn_eval_host.gdt;
	*limit = insn_eval_host.gdt_limit;
	return *table != nullptr;
}
bool ldt_desc(unsigned int entry, u64 *out)
{
	if (!insn_eval_host.ldt || entry >= insn_eval_host.ldt_entries)
		return false;
	*out = insn_eval_host.ldt[entry];
	return true;
}
#else
u16 cpu_selector(int idx)
{
	u16 sel;

	switch (idx) {
	case INAT_SEG_REG_DS: asm volatile("mov %%ds, %0" : "=r"(sel)); break;
	case INAT_SEG_REG_ES: asm volatile("mov %%es, %0" : "=r"(sel)); break;
	case INAT_SEG_REG_FS: asm volatile("mov %%fs, %0" : "=r"(sel)); break;
	default: asm volatile("mov %%gs, %0" : "=r"(sel)); break;
	}
	return sel;
}
u64 cpu_msr(u32 msr)
{
	u32 lo, hi;

	asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
	return lo | ((u64)hi << 32);
}
u64 cpu_fs_base(void) { return cpu_msr(MSR_FS_BASE); }
/* From user mode the entry code has swapped the bases: the user's is the
 * inactive one. */
u64 cpu_gs_base(bool user) { return cpu_msr(user ? MSR_KERNEL_GS_BASE : 0xc0000101); }
bool cpu_gdt(const u64 **table, u16 *limit)
{
	struct __attribute__((packed)) {
		u16 limit;
		unsigned long base;
	} gdtr;

	asm volatile("sgdt %0" : "=m"(gdtr));
	*table = (const u64 *)gdtr.base;
	*limit = gdtr.limit;
	return true;
}
/* Address spaces here carry no local descriptor tables. */
bool ldt_desc(unsigned int entry, u64 *out) { return false; }
#endif

} // namespace

#ifdef TARVO_HOSTED
struct insn_eval_host_cpu insn_eval_host;
#endif

/* ---- Descriptors ---- */
namespace {

unsigned long desc_base(u64 d)
{
	return ((d >> 16) & 0xffffff) | (((d >> 56) & 0xff) << 24);
}
unsigned long desc_limit(u64 d)
{
	return (d & 0xffff) | (((d >> 48) & 0xf) << 16);
}
bool desc_g(u64 d) { return d & (1ULL << 55); }
bool desc_d(u64 d) { return d & (1ULL << 54); }
bool desc_l(u64 d) { return d & (1ULL << 53); }
unsigned int desc_type(u64 d) { return (d >> 40) & 0xf; }

bool get_desc(u64 *out, unsigned short sel)
{
	if (sel & 4)	/* local descriptor table */
		return ldt_desc(sel >> 3, out);

	const u64 *gdt;
	u16 limit;

	if (!cpu_gdt(&gdt, &limit))
		return false;
	/* The whole descriptor must lie within the table. */
	if ((unsigned int)(sel & ~7) + 7 > limit)
		return false;
	*out = gdt[sel >> 3];
	return true;
}

bool any_64bit_mode(struct pt_regs *regs)
{
	return !user_mode(regs) || user_64bit_mode(regs);
}

bool is_string_insn(struct insn *insn)
{
	/* One-byte opcodes only. */
	if (insn->opcode.nbytes != 1)
		return false;
	switch (insn->opcode.bytes[0]) {
	case 0x6c ... 0x6f:	/* INS, OUTS */
	case 0xa4 ... 0xa7:	/* MOVS, CMPS */
	case 0xaa ... 0xaf:	/* STOS, LODS, SCAS */
		return true;
	default:
		return false;
	}
}

unsigned long regs_get_register(struct pt_regs *regs, unsigned int offset)
{
	if (offset > (unsigned int)pt_off(ss))
		return 0;
	return *(unsigned long *)((char *)regs + offset);
}

/* Overrides unless the operand is a string destination, which is fixed. */
int resolve_default_seg(struct insn *insn, struct pt_regs *regs, int off)
{
	if (any_64bit_mode(regs))
		return INAT_SEG_REG_IGNORE;
	switch (off) {
	case pt_off(ax):
	case pt_off(cx):
	case pt_off(dx):
		/* These cannot address memory with 16-bit addresses. */
		if (insn->addr_bytes == 2)
			return -EINVAL;
		[[fallthrough]];
	case -EDOM:
	case pt_off(bx):
	case pt_off(si):
		return INAT_SEG_REG_DS;
	case pt_off(di):
		if (is_string_insn(insn))
			return INAT_SEG_REG_ES;
		return INAT_SEG_REG_DS;
	case pt_off(bp):
	case pt_off(sp):
		return INAT_SEG_REG_SS;
	case pt_off(ip):
		return INAT_SEG_REG_CS;
	default:
		return -EINVAL;
	}
}

int resolve_seg_reg(struct insn *insn, struct pt_regs *regs, int regoff)
{
	int idx = INAT_SEG_REG_DEFAULT, num_overrides = 0, i;

	if (regoff == pt_off(ip))
		return any_64bit_mode(regs) ? INAT_SEG_REG_IGNORE : INAT_SEG_REG_CS;
	if (!insn)
		return -EINVAL;
	if (regoff == pt_off(di) && is_string_insn(insn))
		return resolve_default_seg(insn, regs, regoff);

	if (insn_get_prefixes(insn))
		return -EINVAL;
	for (i = 0; i < 4; i++) {
		insn_byte_t p = insn->prefixes.bytes[i];
		insn_attr_t attr = inat_get_opcode_attribute(p);

		if (!p)
			continue;
		/* Slot 3 repeats the last prefix: count each byte once. */
		if (i == 3 && (p == insn->prefixes.bytes[0] || p == insn->prefixes.bytes[1] ||
			       p == insn->prefixes.bytes[2]))
			continue;
		switch (attr & INAT_PFX_MASK) {
		case INAT_PFX_CS: idx = INAT_SEG_REG_CS; num_overrides++; break;
		case INAT_PFX_SS: idx = INAT_SEG_REG_SS; num_overrides++; break;
		case INAT_PFX_DS: idx = INAT_SEG_REG_DS; num_overrides++; break;
		case INAT_PFX_ES: idx = INAT_SEG_REG_ES; num_overrides++; break;
		case INAT_PFX_FS: idx = INAT_SEG_REG_FS; num_overrides++; break;
		case INAT_PFX_GS: idx = INAT_SEG_REG_GS; num_overrides++; break;
		default: break;
		}
	}
	if (num_overrides > 1)
		return -EINVAL;
	if (num_overrides) {
		/* Only FS and GS have bases in 64-bit mode. */
		if (any_64bit_mode(regs) && idx != INAT_SEG_REG_FS && idx != INAT_SEG_REG_GS)
			return INAT_SEG_REG_IGNORE;
		return idx;
	}
	return resolve_default_seg(insn, regs, regoff);
}

/* The selector, or a negative error; bit 15 set means unusable. */
short get_segment_selector(struct pt_regs *regs, int idx)
{
	switch (idx) {
	case INAT_SEG_REG_CS: return (short)(u16)regs->cs;
	case INAT_SEG_REG_SS: return (short)(u16)regs->ss;
	case INAT_SEG_REG_DS:
	case INAT_SEG_REG_ES:
	case INAT_SEG_REG_FS:
	case INAT_SEG_REG_GS: return (short)cpu_selector(idx);
	case INAT_SEG_REG_IGNORE: return 0;
	default: return -EINVAL;
	}
}

unsigned long get_seg_limit(struct pt_regs *regs, int idx)
{
	short sel = get_segment_selector(regs, idx);
	u64 desc;

	if (sel < 0)
		return 0;
	if (any_64bit_mode(regs))
		return -1L;
	if (!sel)
		return 0;
	if (!get_desc(&desc, sel))
		return 0;
	unsigned long limit = desc_limit(desc);

	if (desc_g(desc))
		limit = (limit << 12) + 0xfff;
	return limit;
}

int get_seg_base_limit(struct insn *insn, struct pt_regs *regs, int regoff, unsigned long *base, unsigned long *limit)
{
	int idx = resolve_seg_reg(insn, regs, regoff);

	if (idx < 0)
		return idx;
	*base = insn_get_seg_base(regs, idx);
	if (*base == -1UL)
		return -EINVAL;
	if (!limit)
		return 0;
	*limit = get_seg_limit(regs, idx);
	if (!*limit)
		return -EINVAL;
	return 0;
}

int get_regno(struct insn *insn, enum reg_type type)
{
	int nr_registers = insn->x86_64 ? 16 : 8;
	int regno = 0;
	insn_byte_t rex = (insn_byte_t)insn->rex_prefix.value;

	switch (type) {
	case REG_TYPE_RM:
		regno = X86_MODRM_RM(insn->modrm.value);
		/* mod 0, rm 5: displacement only (RIP-relative in 64-bit mode). */
		if (!X86_MODRM_MOD(insn->modrm.value) && regno == 5)
			return -EDOM;
		if (X86_REX_B(rex))
			regno += 8;
		break;
	case REG_TYPE_REG:
		regno = X86_MODRM_REG(insn->modrm.value);
		if (X86_REX_R(rex))
			regno += 8;
		break;
	case REG_TYPE_INDEX:
		regno = X86_SIB_INDEX(insn->sib.value);
		if (X86_REX_X(rex))
			regno += 8;
		/* Index 4 without REX.X: no index. */
		if (X86_MODRM_MOD(insn->modrm.value) != 3 && regno == 4)
			return -EDOM;
		break;
	case REG_TYPE_BASE:
		regno = X86_SIB_BASE(insn->sib.value);
		if (!X86_MODRM_MOD(insn->modrm.value) && regno == 5)
			return -EDOM;
		if (X86_REX_B(rex))
			regno += 8;
		break;
	default:
		pr_err("Invalid register type %d\n", (int)type);
		return -EINVAL;
	}
	if (regno >= nr_registers) {
		pr_warn_once("decoded an instruction with an invalid register\n");
		return -EINVAL;
	}
	return regno;
}

int get_reg_offset(struct insn *insn, struct pt_regs *regs, enum reg_type type)
{
	int regno = get_regno(insn, type);

	if (regno < 0)
		return regno;
	return pt_regs_offset(regs, regno);
}

/* 16-bit addressing: the two registers of each rm form. */
int get_reg_offset_16(struct insn *insn, struct pt_regs *regs, int *offs1, int *offs2)
{
	static const int regoff1[] = { pt_off(bx), pt_off(bx), pt_off(bp), pt_off(bp),
				       pt_off(si), pt_off(di), pt_off(bp), pt_off(bx) };
	static const int regoff2[] = { pt_off(si), pt_off(di), pt_off(si), pt_off(di),
				       -EDOM, -EDOM, -EDOM, -EDOM };

	if (!offs1 || !offs2)
		return -EINVAL;
	if (X86_MODRM_MOD(insn->modrm.value) == 3) {
		*offs1 = insn_get_modrm_rm_off(insn, regs);
		*offs2 = -EDOM;
		return 0;
	}
	*offs1 = regoff1[X86_MODRM_RM(insn->modrm.value)];
	*offs2 = regoff2[X86_MODRM_RM(insn->modrm.value)];
	/* mod 0, rm 6: a 16-bit displacement alone. */
	if (!X86_MODRM_MOD(insn->modrm.value) && X86_MODRM_RM(insn->modrm.value) == 6)
		*offs1 = -EDOM;
	return 0;
}

int get_eff_addr_reg(struct insn *insn, struct pt_regs *regs, int *regoff, long *eff_addr)
{
	if (insn_get_modrm(insn))
		return -EINVAL;
	if (X86_MODRM_MOD(insn->modrm.value) != 3)
		return -EINVAL;
	*regoff = get_reg_offset(insn, regs, REG_TYPE_RM);
	if (*regoff < 0)
		return -EINVAL;
	*eff_addr = (long)regs_get_register(regs, *regoff);
	if (insn->addr_bytes == 2)
		*eff_addr &= 0xffff;
	else if (insn->addr_bytes == 4)
		*eff_addr &= 0xffffffff;
	return 0;
}

int get_eff_addr_modrm(struct insn *insn, struct pt_regs *regs, int *regoff, long *eff_addr)
{
	long tmp;

	if (insn->addr_bytes != 8 && insn->addr_bytes != 4)
		return -EINVAL;
	if (insn_get_modrm(insn))
		return -EINVAL;
	if (X86_MODRM_MOD(insn->modrm.value) > 2)
		return -EINVAL;
	*regoff = get_reg_offset(insn, regs, REG_TYPE_RM);
	if (*regoff == -EDOM) {
		/* Displacement only: relative to the next instruction in 64-bit mode. */
		tmp = any_64bit_mode(regs) ? (long)(regs->ip + insn->length) : 0;
	} else if (*regoff < 0) {
		return -EINVAL;
	} else {
		tmp = (long)regs_get_register(regs, *regoff);
	}
	if (insn->addr_bytes == 4)
		*eff_addr = (long)(u32)((u32)tmp + (u32)insn->displacement.value);
	else
		*eff_addr = tmp + insn->displacement.value;
	return 0;
}

int get_eff_addr_modrm_16(struct insn *insn, struct pt_regs *regs, int *regoff, short *eff_addr)
{
	int addr_offset1, addr_offset2, ret;
	short addr1 = 0, addr2 = 0, displacement;

	if (insn->addr_bytes != 2)
		return -EINVAL;
	if (insn_get_modrm(insn))
		return -EINVAL;
	if (X86_MODRM_MOD(insn->modrm.value) > 2)
		return -EINVAL;
	ret = get_reg_offset_16(insn, regs, &addr_offset1, &addr_offset2);
	if (ret < 0)
		return -EINVAL;
	if (addr_offset1 != -EDOM)
		addr1 = (short)(regs_get_register(regs, addr_offset1) & 0xffff);
	if (addr_offset2 != -EDOM)
		addr2 = (short)(regs_get_register(regs, addr_offset2) & 0xffff);
	displacement = (short)(insn->displacement.value & 0xffff);
	*eff_addr = (short)(u16)((u16)addr1 + (u16)addr2 + (u16)displacement);
	/* The first register decides the segment. */
	*regoff = addr_offset1;
	return 0;
}

int get_eff_addr_sib(struct insn *insn, struct pt_regs *regs, int *base_offset, long *eff_addr)
{
	long base, indx;
	int indx_offset;

	if (insn->addr_bytes != 8 && insn->addr_bytes != 4)
		return -EINVAL;
	if (insn_get_modrm(insn))
		return -EINVAL;
	if (!insn->modrm.nbytes || X86_MODRM_MOD(insn->modrm.value) > 2)
		return -EINVAL;
	if (insn_get_sib(insn))
		return -EINVAL;
	if (!insn->sib.nbytes)
		return -EINVAL;

	*base_offset = get_reg_offset(insn, regs, REG_TYPE_BASE);
	indx_offset = get_reg_offset(insn, regs, REG_TYPE_INDEX);
	if (*base_offset == -EDOM)
		base = 0;
	else if (*base_offset < 0)
		return -EINVAL;
	else
		base = (long)regs_get_register(regs, *base_offset);
	if (indx_offset == -EDOM)
		indx = 0;
	else if (indx_offset < 0)
		return -EINVAL;
	else
		indx = (long)regs_get_register(regs, indx_offset);

	unsigned int scale = X86_SIB_SCALE(insn->sib.value);

	if (insn->addr_bytes == 4)
		*eff_addr = (long)(u32)((u32)base + ((u32)indx << scale) + (u32)insn->displacement.value);
	else
		*eff_addr = (long)((unsigned long)base + ((unsigned long)indx << scale) +
				   (unsigned long)(long)insn->displacement.value);
	return 0;
}

void __user *get_addr_ref_16(struct insn *insn, struct pt_regs *regs)
{
	unsigned long linear_addr = -1L, seg_base, seg_limit;
	int ret, regoff;
	short eff_addr;
	long tmp;

	if (insn_get_displacement(insn))
		return (void __user *)-1L;
	if (insn->addr_bytes != 2)
		return (void __user *)-1L;
	if (X86_MODRM_MOD(insn->modrm.value) == 3) {
		ret = get_eff_addr_reg(insn, regs, &regoff, &tmp);
		if (ret)
			return (void __user *)-1L;
		eff_addr = (short)tmp;
	} else {
		ret = get_eff_addr_modrm_16(insn, regs, &regoff, &eff_addr);
		if (ret)
			return (void __user *)-1L;
	}
	ret = get_seg_base_limit(insn, regs, regoff, &seg_base, &seg_limit);
	if (ret)
		return (void __user *)-1L;
	if ((unsigned long)(eff_addr & 0xffff) > seg_limit)
		return (void __user *)-1L;
	linear_addr = (unsigned long)(eff_addr & 0xffff) + seg_base;
	return (void __user *)linear_addr;
}

void __user *get_addr_ref_32(struct insn *insn, struct pt_regs *regs)
{
	unsigned long linear_addr, seg_base, seg_limit;
	int eff_addr, regoff;
	long tmp;
	int ret;

	if (insn->addr_bytes != 4)
		return (void __user *)-1L;
	if (X86_MODRM_MOD(insn->modrm.value) == 3) {
		ret = get_eff_addr_reg(insn, regs, &regoff, &tmp);
	} else if (insn->sib.nbytes) {
		ret = get_eff_addr_sib(insn, regs, &regoff, &tmp);
	} else {
		ret = get_eff_addr_modrm(insn, regs, &regoff, &tmp);
	}
	if (ret)
		return (void __user *)-1L;
	eff_addr = (int)tmp;
	ret = get_seg_base_limit(insn, regs, regoff, &seg_base, &seg_limit);
	if (ret)
		return (void __user *)-1L;
	/* Limits apply outside 64-bit mode only. */
	if (!any_64bit_mode(regs) && (unsigned long)(u32)eff_addr > seg_limit)
		return (void __user *)-1L;
	linear_addr = (unsigned long)(u32)eff_addr + seg_base;
	return (void __user *)linear_addr;
}

void __user *get_addr_ref_64(struct insn *insn, struct pt_regs *regs)
{
	unsigned long linear_addr, seg_base;
	int regoff, ret;
	long eff_addr;

	if (insn->addr_bytes != 8)
		return (void __user *)-1L;
	if (X86_MODRM_MOD(insn->modrm.value) == 3) {
		ret = get_eff_addr_reg(insn, regs, &regoff, &eff_addr);
	} else if (insn->sib.nbytes) {
		ret = get_eff_addr_sib(insn, regs, &regoff, &eff_addr);
	} else {
		ret = get_eff_addr_modrm(insn, regs, &regoff, &eff_addr);
	}
	if (ret)
		return (void __user *)-1L;
	ret = get_seg_base_limit(insn, regs, regoff, &seg_base, nullptr);
	if (ret)
		return (void __user *)-1L;
	linear_addr = (unsigned long)eff_addr + seg_base;
	return (void __user *)linear_addr;
}

} // namespace

int pt_regs_offset(struct pt_regs *regs, int regno)
{
	static const int regoff[] = {
		pt_off(ax), pt_off(cx), pt_off(dx), pt_off(bx), pt_off(sp), pt_off(bp), pt_off(si), pt_off(di),
		pt_off(r8), pt_off(r9), pt_off(r10), pt_off(r11), pt_off(r12), pt_off(r13), pt_off(r14), pt_off(r15),
	};

	if (regno < 0 || regno >= (int)(sizeof(regoff) / sizeof(regoff[0])))
		return -EDOM;
	return regoff[regno];
}

bool insn_has_rep_prefix(struct insn *insn)
{
	if (insn_get_prefixes(insn))
		return false;
	for (int i = 0; i < 4; i++) {
		insn_byte_t p = insn->prefixes.bytes[i];

		if (!p)
			break;
		if (p == 0xf2 || p == 0xf3)
			return true;
	}
	return false;
}

int insn_get_modrm_rm_off(struct insn *insn, struct pt_regs *regs)
{
	if (insn_get_modrm(insn))
		return -EINVAL;
	return get_reg_offset(insn, regs, REG_TYPE_RM);
}

int insn_get_modrm_reg_off(struct insn *insn, struct pt_regs *regs)
{
	if (insn_get_modrm(insn))
		return -EINVAL;
	return get_reg_offset(insn, regs, REG_TYPE_REG);
}

unsigned long *insn_get_modrm_reg_ptr(struct insn *insn, struct pt_regs *regs)
{
	int offset = insn_get_modrm_reg_off(insn, regs);

	if (offset < 0)
		return nullptr;
	return (unsigned long *)((char *)regs + offset);
}

unsigned long insn_get_seg_base(struct pt_regs *regs, int seg_reg_idx)
{
	short sel = get_segment_selector(regs, seg_reg_idx);
	u64 desc;

	if (sel < 0)
		return -1L;
	if (any_64bit_mode(regs)) {
		if (seg_reg_idx == INAT_SEG_REG_FS)
			return cpu_fs_base();
		if (seg_reg_idx == INAT_SEG_REG_GS)
			return cpu_gs_base(user_mode(regs));
		return 0;
	}
	if (!sel)
		return -1L;
	if (!get_desc(&desc, sel))
		return -1L;
	return desc_base(desc);
}

int insn_get_code_seg_params(struct pt_regs *regs)
{
	short sel = get_segment_selector(regs, INAT_SEG_REG_CS);
	u64 desc;

	if (sel < 0)
		return sel;
	if (!get_desc(&desc, sel))
		return -EINVAL;
	/* Type bit 3: a code segment. */
	if (!(desc_type(desc) & 0x8))
		return -EINVAL;
	switch ((desc_l(desc) << 1) | desc_d(desc)) {
	case 0: return INSN_CODE_SEG_PARAMS(2, 2);
	case 1: return INSN_CODE_SEG_PARAMS(4, 4);
	case 2: return INSN_CODE_SEG_PARAMS(4, 8);
	default: return -EINVAL;	/* L and D together are reserved */
	}
}

void __user *insn_get_addr_ref(struct insn *insn, struct pt_regs *regs)
{
	if (!insn || !regs)
		return (void __user *)-1L;
	if (insn_get_opcode(insn))
		return (void __user *)-1L;
	switch (insn->addr_bytes) {
	case 2: return get_addr_ref_16(insn, regs);
	case 4: return get_addr_ref_32(insn, regs);
	case 8: return get_addr_ref_64(insn, regs);
	default: return (void __user *)-1L;
	}
}

int insn_get_effective_ip(struct pt_regs *regs, unsigned long *ip)
{
	unsigned long seg_base = 0;

	/* A 64-bit user program's code segment has no base. */
	if (!user_64bit_mode(regs)) {
		seg_base = insn_get_seg_base(regs, INAT_SEG_REG_CS);
		if (seg_base == -1UL)
			return -EINVAL;
	}
	*ip = seg_base + regs->ip;
	return 0;
}

int insn_fetch_from_user(struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE])
{
	unsigned long ip, not_copied;

	if (insn_get_effective_ip(regs, &ip))
		return -EINVAL;
	not_copied = copy_from_user(buf, (const void __user *)ip, MAX_INSN_SIZE);
	return MAX_INSN_SIZE - (int)not_copied;
}

int insn_fetch_from_user_inatomic(struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE])
{
	unsigned long ip, not_copied;

	if (insn_get_effective_ip(regs, &ip))
		return -EINVAL;
	not_copied = raw_copy_from_user(buf, (const void __user *)ip, MAX_INSN_SIZE);
	return MAX_INSN_SIZE - (int)not_copied;
}

bool insn_decode_from_regs(struct insn *insn, struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE], int buf_size)
{
	int seg_defs;

	insn_init(insn, buf, buf_size, user_64bit_mode(regs));
	seg_defs = insn_get_code_seg_params(regs);
	if (seg_defs == -EINVAL)
		return false;
	insn->addr_bytes = INSN_CODE_SEG_ADDR_SZ(seg_defs);
	insn->opnd_bytes = INSN_CODE_SEG_OPND_SZ(seg_defs);
	if (insn_get_length(insn))
		return false;
	if (buf_size < insn->length)
		return false;
	return true;
}

enum insn_mmio_type insn_decode_mmio(struct insn *insn, int *bytes)
{
	enum insn_mmio_type type = INSN_MMIO_DECODE_FAILED;

	*bytes = 0;
	if (insn_get_opcode(insn))
		return INSN_MMIO_DECODE_FAILED;

	switch (insn->opcode.bytes[0]) {
	case 0x88: *bytes = 1; type = INSN_MMIO_WRITE; break;
	case 0x89: *bytes = insn->opnd_bytes; type = INSN_MMIO_WRITE; break;
	case 0xc6: *bytes = 1; type = INSN_MMIO_WRITE_IMM; break;
	case 0xc7: *bytes = insn->opnd_bytes; type = INSN_MMIO_WRITE_IMM; break;
	case 0x8a: *bytes = 1; type = INSN_MMIO_READ; break;
	case 0x8b: *bytes = insn->opnd_bytes; type = INSN_MMIO_READ; break;
	case 0xa4: *bytes = 1; type = INSN_MMIO_MOVS; break;
	case 0xa5: *bytes = insn->opnd_bytes; type = INSN_MMIO_MOVS; break;
	case 0x0f:
		switch (insn->opcode.bytes[1]) {
		case 0xb6: *bytes = 1; type = INSN_MMIO_READ_ZERO_EXTEND; break;
		case 0xb7: *bytes = 2; type = INSN_MMIO_READ_ZERO_EXTEND; break;
		case 0xbe: *bytes = 1; type = INSN_MMIO_READ_SIGN_EXTEND; break;
		case 0xbf: *bytes = 2; type = INSN_MMIO_READ_SIGN_EXTEND; break;
		default: break;
		}
		break;
	default:
		break;
	}
	return type;
}
