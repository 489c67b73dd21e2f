// SPDX-License-Identifier: GPL-2.0
/*
 * The x86 instruction decoder. Every step checks that the bytes it reads
 * lie before end_kaddr, so a short buffer ends decoding with -ENODATA and
 * never a read past it.
 */
#include "arch/x86/include/asm/insn.h"
#include <tarvo/errno.h>
#include <tarvo/string.h>

namespace {

/* Little-endian reads of the next n bytes, or false when they run past the end. */
template <typename T>
bool peek(const struct insn *insn, int off, T *out)
{
	if (insn->end_kaddr - insn->next_byte < off + (long)sizeof(T))
		return false;
	const insn_byte_t *p = insn->next_byte + off;
	T v = 0;
	for (unsigned i = 0; i < sizeof(T); i++)
		v |= (T)((unsigned long long)p[i] << (8 * i));
	*out = v;
	return true;
}

template <typename T>
bool next(struct insn *insn, T *out)
{
	if (!peek(insn, 0, out))
		return false;
	insn->next_byte += sizeof(T);
	return true;
}

/* 0x0F 0x0B, then three letters: a hypervisor's emulation marker. */
const insn_byte_t xen_prefix[] = { 0x0f, 0x0b, 'x', 'e', 'n' };
const insn_byte_t kvm_prefix[] = { 0x0f, 0x0b, 'k', 'v', 'm' };

bool match_prefix(const struct insn *insn, const insn_byte_t *prefix, int len)
{
	if (insn->end_kaddr - insn->next_byte < len)
		return false;
	return !memcmp(insn->next_byte, prefix, len);
}

void insn_get_emulate_prefix(struct insn *insn)
{
	/* Nearly every instruction differs in its first byte already. */
	if (insn->end_kaddr - insn->next_byte < (long)sizeof(xen_prefix) || insn->next_byte[0] != 0x0f)
		return;
	if (match_prefix(insn, xen_prefix, sizeof(xen_prefix)) ||
	    match_prefix(insn, kvm_prefix, sizeof(kvm_prefix))) {
		insn->emulate_prefix_size = sizeof(xen_prefix);
		insn->next_byte += sizeof(xen_prefix);
	}
}

} // namespace

void insn_init(struct insn *insn, const void *kaddr, int buf_len, int x86_64)
{
	/* Instructions longer than 15 bytes are invalid: never look further. */
	if (buf_len > MAX_INSN_SIZE)
		buf_len = MAX_INSN_SIZE;
	if (buf_len < 0)
		buf_len = 0;
	memset(insn, 0, sizeof(*insn));
	insn->kaddr = (const insn_byte_t *)kaddr;
	insn->end_kaddr = insn->kaddr + buf_len;
	insn->next_byte = insn->kaddr;
	insn->x86_64 = x86_64 ? 1 : 0;
	insn->opnd_bytes = 4;
	insn->addr_bytes = x86_64 ? 8 : 4;
}

int insn_get_prefixes(struct insn *insn)
{
	struct insn_field *prefixes = &insn->prefixes;
	insn_attr_t attr;
	insn_byte_t b, lb = 0;
	int i, nb = 0;

	if (prefixes->got)
		return 0;

	insn_get_emulate_prefix(insn);

	if (!peek(insn, 0, &b))
		return -ENODATA;
	attr = inat_get_opcode_attribute(b);
	while (inat_is_legacy_prefix(attr)) {
		/* A repeated prefix is only counted. */
		for (i = 0; i < nb; i++)
			if (prefixes->bytes[i] == b)
				goto found;
		if (nb == 4)
			/* A fifth distinct prefix is left to be the opcode. */
			break;
		prefixes->bytes[nb++] = b;
		if (inat_is_address_size_prefix(attr)) {
			/* 64-bit mode toggles 8 and 4, 32-bit mode 4 and 2. */
			insn->addr_bytes ^= insn->x86_64 ? 12 : 6;
		} else if (inat_is_operand_size_prefix(attr)) {
			insn->opnd_bytes ^= 6;
		}
found:
		prefixes->nbytes++;
		insn->next_byte++;
		lb = b;
		if (!peek(insn, 0, &b))
			return -ENODATA;
		attr = inat_get_opcode_attribute(b);
	}
	/* The last prefix goes to bytes[3]; the slot that held it takes the old bytes[3]. */
	if (lb && lb != prefixes->bytes[3]) {
		if (prefixes->bytes[3]) {
			b = prefixes->bytes[3];
			for (i = 0; i < nb; i++)
				if (prefixes->bytes[i] == lb)
					insn_set_byte(prefixes, i, b);
		}
		insn_set_byte(prefixes, 3, lb);
	}

	if (insn->x86_64) {
		if (!peek(insn, 0, &b))
			return -ENODATA;
		if (inat_is_rex_prefix(inat_get_opcode_attribute(b))) {
			insn_field_set(&insn->rex_prefix, b, 1);
			insn->next_byte++;
			if (X86_REX_W(b))
				insn->opnd_bytes = 8;
		}
	}
	insn->rex_prefix.got = 1;

	if (!peek(insn, 0, &b))
		return -ENODATA;
	attr = inat_get_opcode_attribute(b);
	if (inat_is_vex_prefix(attr)) {
		insn_byte_t b2;

		if (!peek(insn, 1, &b2))
			return -ENODATA;
		/* Outside 64-bit mode these bytes are LES, LDS or BOUND unless
		 * the next byte's top bits are both set. */
		if (!insn->x86_64 && X86_MODRM_MOD(b2) != 3)
			goto vex_end;
		insn_set_byte(&insn->vex_prefix, 0, b);
		insn_set_byte(&insn->vex_prefix, 1, b2);
		if (inat_is_evex_prefix(attr)) {
			insn_byte_t b3, b4;

			if (!peek(insn, 2, &b3) || !peek(insn, 3, &b4))
				return -ENODATA;
			insn_set_byte(&insn->vex_prefix, 2, b3);
			insn_set_byte(&insn->vex_prefix, 3, b4);
			insn->vex_prefix.nbytes = 4;
			insn->next_byte += 4;
			if (insn->x86_64 && X86_VEX_W(b3))
				insn->opnd_bytes = 8;
		} else if (inat_is_vex3_prefix(attr)) {
			insn_byte_t b3;

			if (!peek(insn, 2, &b3))
				return -ENODATA;
			insn_set_byte(&insn->vex_prefix, 2, b3);
			insn->vex_prefix.nbytes = 3;
			insn->next_byte += 3;
			if (insn->x86_64 && X86_VEX_W(b3))
				insn->opnd_bytes = 8;
		} else {
			/* A two-byte VEX reads as a three-byte one with W clear. */
			insn_set_byte(&insn->vex_prefix, 2, b2 & 0x7f);
			insn->vex_prefix.nbytes = 2;
			insn->next_byte += 2;
		}
	}
vex_end:
	insn->vex_prefix.got = 1;
	prefixes->got = 1;
	return 0;
}

int insn_get_opcode(struct insn *insn)
{
	struct insn_field *opcode = &insn->opcode;
	int pfx_id, ret;
	insn_byte_t op;

	if (opcode->got)
		return 0;
	if (!insn->prefixes.got) {
		ret = insn_get_prefixes(insn);
		if (ret)
			return ret;
	}

	if (!next(insn, &op))
		return -ENODATA;
	opcode->bytes[0] = op;
	opcode->nbytes = 1;

	if (insn_is_avx(insn)) {
		insn_byte_t m = insn_vex_m_bits(insn), p = insn_vex_p_bits(insn);

		insn->attr = inat_get_avx_attribute(op, m, p);
		/* VEX instructions have one opcode byte after the map select. */
		if ((inat_must_evex(insn->attr) && !insn_is_evex(insn)) ||
		    (!inat_accept_vex(insn->attr) && !inat_is_group(insn->attr))) {
			insn->attr = 0;
			return -EINVAL;
		}
		goto end;
	}

	insn->attr = inat_get_opcode_attribute(op);
	while (inat_is_escape(insn->attr)) {
		if (!next(insn, &op))
			return -ENODATA;
		opcode->bytes[opcode->nbytes++] = op;
		pfx_id = insn_last_prefix_id(insn);
		insn->attr = inat_get_escape_attribute(op, pfx_id, insn->attr);
	}
	if (inat_must_vex(insn->attr)) {
		insn->attr = 0;
		return -EINVAL;
	}
end:
	opcode->got = 1;
	return 0;
}

int insn_get_modrm(struct insn *insn)
{
	struct insn_field *modrm = &insn->modrm;
	insn_byte_t pfx_id, mod;
	int ret;

	if (modrm->got)
		return 0;
	if (!insn->opcode.got) {
		ret = insn_get_opcode(insn);
		if (ret)
			return ret;
	}

	if (inat_has_modrm(insn->attr)) {
		if (!next(insn, &mod))
			return -ENODATA;
		insn_field_set(modrm, mod, 1);
		if (inat_is_group(insn->attr)) {
			pfx_id = insn_last_prefix_id(insn);
			insn->attr = inat_get_group_attribute(mod, pfx_id, insn->attr);
			if (insn_is_avx(insn) && !inat_accept_vex(insn->attr)) {
				insn->attr = 0;
				return -EINVAL;
			}
		}
	}

	if (insn->x86_64 && inat_is_force64(insn->attr))
		insn->opnd_bytes = 8;
	modrm->got = 1;
	return 0;
}

int insn_rip_relative(struct insn *insn)
{
	struct insn_field *modrm = &insn->modrm;

	if (!insn->x86_64)
		return 0;
	if (!modrm->got && insn_get_modrm(insn))
		return 0;
	/* mod 0, rm 5: a 32-bit displacement from the next instruction. */
	return modrm->nbytes && (modrm->bytes[0] & 0xc7) == 0x5;
}

int insn_get_sib(struct insn *insn)
{
	insn_byte_t modrm, sib;
	int ret;

	if (insn->sib.got)
		return 0;
	if (!insn->modrm.got) {
		ret = insn_get_modrm(insn);
		if (ret)
			return ret;
	}

	if (insn->modrm.nbytes) {
		modrm = insn->modrm.bytes[0];
		if (insn->addr_bytes != 2 && X86_MODRM_MOD(modrm) != 3 && X86_MODRM_RM(modrm) == 4) {
			if (!next(insn, &sib))
				return -ENODATA;
			insn_field_set(&insn->sib, sib, 1);
		}
	}
	insn->sib.got = 1;
	return 0;
}

int insn_get_displacement(struct insn *insn)
{
	insn_byte_t mod, rm, base;
	int ret;

	if (insn->displacement.got)
		return 0;
	if (!insn->sib.got) {
		ret = insn_get_sib(insn);
		if (ret)
			return ret;
	}

	if (insn->modrm.nbytes) {
		mod = X86_MODRM_MOD(insn->modrm.value);
		rm = X86_MODRM_RM(insn->modrm.value);
		base = X86_SIB_BASE(insn->sib.value);
		if (mod == 3)
			goto out;
		if (mod == 1) {
			s8 d;

			if (!next(insn, &d))
				return -ENODATA;
			insn_field_set(&insn->displacement, d, 1);
		} else if (insn->addr_bytes == 2) {
			if ((mod == 0 && rm == 6) || mod == 2) {
				s16 d;

				if (!next(insn, &d))
					return -ENODATA;
				insn_field_set(&insn->displacement, d, 2);
			}
		} else {
			if ((mod == 0 && rm == 5) || mod == 2 || (mod == 0 && insn->sib.nbytes && base == 5)) {
				s32 d;

				if (!next(insn, &d))
					return -ENODATA;
				insn_field_set(&insn->displacement, d, 4);
			}
		}
	}
out:
	insn->displacement.got = 1;
	return 0;
}

namespace {

/* A memory offset: as wide as the address. */
int get_moffset(struct insn *insn)
{
	switch (insn->addr_bytes) {
	case 2: {
		s16 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->moffset1, v, 2);
		return 0;
	}
	case 4: {
		s32 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->moffset1, v, 4);
		return 0;
	}
	case 8: {
		s32 lo, hi;

		if (!next(insn, &lo) || !next(insn, &hi))
			return -ENODATA;
		insn_field_set(&insn->moffset1, lo, 4);
		insn_field_set(&insn->moffset2, hi, 4);
		return 0;
	}
	default:
		return -ENODATA;
	}
}

/* An operand-size immediate capped at 32 bits. */
int get_immv32(struct insn *insn)
{
	switch (insn->opnd_bytes) {
	case 2: {
		s16 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate, v, 2);
		return 0;
	}
	case 4:
	case 8: {
		s32 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate, v, 4);
		return 0;
	}
	default:
		return -ENODATA;
	}
}

/* An operand-size immediate, 64 bits with REX.W. */
int get_immv(struct insn *insn)
{
	if (insn->opnd_bytes != 8)
		return get_immv32(insn);
	s32 lo, hi;

	if (!next(insn, &lo) || !next(insn, &hi))
		return -ENODATA;
	insn_field_set(&insn->immediate1, lo, 4);
	insn_field_set(&insn->immediate2, hi, 4);
	return 0;
}

/* A far pointer: an operand-size offset, then a 16-bit selector. */
int get_immptr(struct insn *insn)
{
	s16 sel;

	switch (insn->opnd_bytes) {
	case 2: {
		s16 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate1, v, 2);
		break;
	}
	case 4: {
		s32 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate1, v, 4);
		break;
	}
	default:
		/* No far pointer with a 64-bit operand. */
		return -ENODATA;
	}
	if (!next(insn, &sel))
		return -ENODATA;
	insn_field_set(&insn->immediate2, sel, 2);
	return 0;
}

} // namespace

int insn_get_immediate(struct insn *insn)
{
	int ret;

	if (insn->immediate.got)
		return 0;
	if (!insn->displacement.got) {
		ret = insn_get_displacement(insn);
		if (ret)
			return ret;
	}

	if (inat_has_moffset(insn->attr)) {
		ret = get_moffset(insn);
		if (ret)
			return ret;
		goto done;
	}
	if (!inat_has_immediate(insn->attr))
		goto done;

	switch (inat_immediate_size(insn->attr)) {
	case INAT_IMM_BYTE: {
		s8 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate, v, 1);
		break;
	}
	case INAT_IMM_WORD: {
		s16 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate, v, 2);
		break;
	}
	case INAT_IMM_DWORD: {
		s32 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate, v, 4);
		break;
	}
	case INAT_IMM_QWORD: {
		s32 lo, hi;

		if (!next(insn, &lo) || !next(insn, &hi))
			return -ENODATA;
		insn_field_set(&insn->immediate1, lo, 4);
		insn_field_set(&insn->immediate2, hi, 4);
		break;
	}
	case INAT_IMM_PTR:
		ret = get_immptr(insn);
		if (ret)
			return ret;
		break;
	case INAT_IMM_VWORD32:
		ret = get_immv32(insn);
		if (ret)
			return ret;
		break;
	case INAT_IMM_VWORD:
		ret = get_immv(insn);
		if (ret)
			return ret;
		break;
	default:
		return -ENODATA;
	}
	if (inat_has_second_immediate(insn->attr)) {
		s8 v;

		if (!next(insn, &v))
			return -ENODATA;
		insn_field_set(&insn->immediate2, v, 1);
	}
done:
	insn->immediate.got = 1;
	return 0;
}

int insn_get_length(struct insn *insn)
{
	int ret;

	if (insn->length)
		return 0;
	if (!insn->immediate.got) {
		ret = insn_get_immediate(insn);
		if (ret)
			return ret;
	}
	insn->length = (unsigned char)(insn->next_byte - insn->kaddr);
	return 0;
}

int insn_decode(struct insn *insn, const void *kaddr, int buf_len, enum insn_mode m)
{
	int ret;

	if (m == INSN_MODE_KERN)
		insn_init(insn, kaddr, buf_len, 1);
	else
		insn_init(insn, kaddr, buf_len, m == INSN_MODE_64);

	ret = insn_get_length(insn);
	if (ret)
		return ret;
	if (insn_complete(insn))
		return 0;
	return -EINVAL;
}
