/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Operand evaluation over a decoded instruction and the register frame it
 * trapped with: the registers it names, the linear address of its memory
 * operand (16-, 32- and 64-bit addressing, segment overrides, descriptor
 * bases and limits), fetching its bytes from user memory, and simple MMIO
 * move classification.
 */
#include <tarvo/compiler.h>
#include "arch/x86/include/asm/insn.h"
#include "arch/x86/include/asm/ptrace.h"


/* Segment register indices of the evaluation. */
#define INAT_SEG_REG_IGNORE 0
#define INAT_SEG_REG_DEFAULT 1
#define INAT_SEG_REG_CS 2
#define INAT_SEG_REG_SS 3
#define INAT_SEG_REG_DS 4
#define INAT_SEG_REG_ES 5
#define INAT_SEG_REG_FS 6
#define INAT_SEG_REG_GS 7

enum reg_type {
	REG_TYPE_RM = 0,
	REG_TYPE_REG,
	REG_TYPE_INDEX,
	REG_TYPE_BASE,
};

enum insn_mmio_type {
	INSN_MMIO_DECODE_FAILED,
	INSN_MMIO_WRITE,
	INSN_MMIO_WRITE_IMM,
	INSN_MMIO_READ,
	INSN_MMIO_READ_ZERO_EXTEND,
	INSN_MMIO_READ_SIGN_EXTEND,
	INSN_MMIO_MOVS,
};
#define MMIO_DECODE_FAILED INSN_MMIO_DECODE_FAILED
#define MMIO_WRITE INSN_MMIO_WRITE
#define MMIO_WRITE_IMM INSN_MMIO_WRITE_IMM
#define MMIO_READ INSN_MMIO_READ
#define MMIO_READ_ZERO_EXTEND INSN_MMIO_READ_ZERO_EXTEND
#define MMIO_READ_SIGN_EXTEND INSN_MMIO_READ_SIGN_EXTEND
#define MMIO_MOVS INSN_MMIO_MOVS

/* Code-segment parameters: operand size in bits 0-3, address size in bits 4-7 (bytes). */
#define INSN_CODE_SEG_OPND_SZ(params) ((params) & 0xf)
#define INSN_CODE_SEG_ADDR_SZ(params) (((params) >> 4) & 0xf)
#define INSN_CODE_SEG_PARAMS(oper_sz, addr_sz) ((oper_sz) | ((addr_sz) << 4))

int pt_regs_offset(struct pt_regs *regs, int regno);
bool insn_has_rep_prefix(struct insn *insn);
void __user *insn_get_addr_ref(struct insn *insn, struct pt_regs *regs);
int insn_get_modrm_rm_off(struct insn *insn, struct pt_regs *regs);
int insn_get_modrm_reg_off(struct insn *insn, struct pt_regs *regs);
unsigned long *insn_get_modrm_reg_ptr(struct insn *insn, struct pt_regs *regs);
unsigned long insn_get_seg_base(struct pt_regs *regs, int seg_reg_idx);
int insn_get_code_seg_params(struct pt_regs *regs);
int insn_get_effective_ip(struct pt_regs *regs, unsigned long *ip);
int insn_fetch_from_user(struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE]);
int insn_fetch_from_user_inatomic(struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE]);
bool insn_decode_from_regs(struct insn *insn, struct pt_regs *regs, unsigned char buf[MAX_INSN_SIZE], int buf_size);
enum insn_mmio_type insn_decode_mmio(struct insn *insn, int *bytes);

#ifdef TARVO_HOSTED
/* On the host the processor state the evaluation reads is this record,
 * filled by the tests. */
struct insn_eval_host_cpu {
	u16 ds, es, fs, gs;
	u64 fs_base, gs_base, kernel_gs_base;
	const u64 *gdt;		/* descriptors; the limit is in bytes - 1 */
	u16 gdt_limit;
	const u64 *ldt;		/* the address space's local table, if any */
	unsigned int ldt_entries;
};
extern struct insn_eval_host_cpu insn_eval_host;
#endif
