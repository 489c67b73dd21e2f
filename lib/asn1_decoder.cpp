// SPDX-License-Identifier: GPL-2.0
/*
 * The BER decoder: runs a grammar's compiled program over the data,
 * checking the structure and calling the grammar's actions with the values
 * it locates. All state is local: two 10-deep stacks, 16-bit positions, so
 * data longer than 65535 bytes is refused up front. Never reads past the
 * data's end nor runs past the program's end.
 */
#include <tarvo/asn1_decoder.h>
#include <tarvo/asn1_ber_bytecode.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/printk.h>

#define ASN1_CONS_BIT 0x20

static constexpr unsigned char op_length(unsigned op)
{
	switch (op) {
	case ASN1_OP_MATCH:
	case ASN1_OP_MATCH_OR_SKIP:
	case ASN1_OP_COND_MATCH_OR_SKIP:
	case ASN1_OP_MATCH_ANY_ACT:
	case ASN1_OP_MATCH_ANY_ACT_OR_SKIP:
	case ASN1_OP_COND_MATCH_ANY_ACT:
	case ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP:
	case ASN1_OP_ACT:
	case ASN1_OP_MAYBE_ACT:
	case ASN1_OP_END_SEQ_OF:
	case ASN1_OP_END_SET_OF:
	case ASN1_OP_END_SEQ_ACT:
	case ASN1_OP_END_SET_ACT:
		return 2;
	case ASN1_OP_MATCH_ACT:
	case ASN1_OP_MATCH_ACT_OR_SKIP:
	case ASN1_OP_MATCH_JUMP:
	case ASN1_OP_MATCH_JUMP_OR_SKIP:
	case ASN1_OP_COND_MATCH_ACT_OR_SKIP:
	case ASN1_OP_COND_MATCH_JUMP_OR_SKIP:
	case ASN1_OP_END_SEQ_OF_ACT:
	case ASN1_OP_END_SET_OF_ACT:
		return 3;
	case ASN1_OP_MATCH_ANY:
	case ASN1_OP_MATCH_ANY_OR_SKIP:
	case ASN1_OP_COND_MATCH_ANY:
	case ASN1_OP_COND_MATCH_ANY_OR_SKIP:
	case ASN1_OP_COND_FAIL:
	case ASN1_OP_COMPLETE:
	case ASN1_OP_END_SEQ:
	case ASN1_OP_END_SET:
	case ASN1_OP_RETURN:
		return 1;
	default:
		return 0;	/* reserved */
	}
}

/*
 * Length of an element the grammar does not describe, with indefinite
 * length: scan to its end-of-contents marker, nested elements included.
 * *dp is the start of its content; on success it moves past the marker and
 * *len is everything scanned, markers included.
 */
static int asn1_find_indefinite_length(const unsigned char *data, size_t datalen, size_t *_dp, size_t *_len,
				       const char **errmsg)
{
	size_t dp = *_dp, len, n;
	int indef_level = 1;
	unsigned char tag;

	for (;;) {
		if (unlikely(datalen - dp < 2)) {
			*errmsg = dp == datalen ? "Missing EOC in indefinite len cons" : "Data overrun error";
			return -EBADMSG;
		}
		tag = data[dp++];
		if (tag == ASN1_EOC) {
			if (data[dp++] != 0) {
				*errmsg = "Invalid length EOC";
				return -EBADMSG;
			}
			if (--indef_level <= 0) {
				*_len = dp - *_dp;
				*_dp = dp;
				return 0;
			}
			continue;
		}
		if (unlikely((tag & 0x1f) == ASN1_LONG_TAG)) {
			unsigned char tmp;
			do {
				if (unlikely(datalen - dp < 2)) {
					*errmsg = "Data overrun error";
					return -EBADMSG;
				}
				tmp = data[dp++];
			} while (tmp & 0x80);
		}

		len = data[dp++];
		if (len == ASN1_INDEFINITE_LENGTH) {
			if (unlikely(!(tag & ASN1_CONS_BIT))) {
				*errmsg = "Indefinite len primitive not permitted";
				return -EBADMSG;
			}
			indef_level++;
			continue;
		}
		if (len > 0x7f) {
			n = len - 0x80;
			if (unlikely(n > sizeof(len) - 1)) {
				*errmsg = "Unsupported length";
				return -EBADMSG;
			}
			if (unlikely(n > datalen - dp)) {
				*errmsg = "Data overrun error";
				return -EBADMSG;
			}
			for (len = 0; n > 0; n--)
				len = len << 8 | data[dp++];
		}
		if (unlikely(len > datalen - dp)) {
			*errmsg = "Data overrun error";
			return -EBADMSG;
		}
		dp += len;
	}
}

#define FLAG_INDEFINITE_LENGTH 0x01
#define FLAG_MATCHED 0x02
#define FLAG_LAST_MATCHED 0x04
#define FLAG_CONS 0x20

#define NR_CONS_STACK 10
#define NR_JUMP_STACK 10

int asn1_ber_decoder(const struct asn1_decoder *decoder, void *context, const unsigned char *data, size_t datalen)
{
	const unsigned char *machine = decoder->machine;
	const asn1_action_t *actions = decoder->actions;
	size_t machlen = decoder->machlen;
	unsigned char tag = 0, csp = 0, jsp = 0, optag = 0, hdr = 0, flags = 0;
	size_t pc = 0, dp = 0, tdp = 0, len = 0;
	const char *errmsg;
	unsigned op;
	int ret;

	u16 cons_dp_stack[NR_CONS_STACK];
	u16 cons_datalen_stack[NR_CONS_STACK];
	unsigned char cons_hdrlen_stack[NR_CONS_STACK];
	unsigned char jump_stack[NR_JUMP_STACK];

	if (datalen > 65535)
		return -EMSGSIZE;

next_op:
	if (unlikely(pc >= machlen))
		goto machine_overrun_error;
	op = machine[pc];
	if (unlikely(!op_length(op)))
		goto reserved_opcode;
	if (unlikely(pc + op_length(op) > machlen))
		goto machine_overrun_error;

	/* Tag-matching opcodes first read an element's identifier and length. */
	if (op <= ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP) {
		if ((op & ASN1_OP_MATCH__COND && flags & FLAG_MATCHED) || (op & ASN1_OP_MATCH__SKIP && dp == datalen)) {
			flags &= ~FLAG_LAST_MATCHED;
			pc += op_length(op);
			goto next_op;
		}

		flags = 0;
		hdr = 2;
		if (unlikely(datalen - dp < 2))
			goto data_overrun_error;
		tag = data[dp++];
		if (unlikely((tag & 0x1f) == ASN1_LONG_TAG))
			goto long_tag_not_supported;

		if (!(op & ASN1_OP_MATCH__ANY)) {
			optag = machine[pc + 1];
			flags |= optag & FLAG_CONS;
			/* An expected constructed form matches either form. */
			unsigned char diff = optag ^ tag;
			diff &= ~(optag & ASN1_CONS_BIT);
			if (diff != 0) {
				if (op & ASN1_OP_MATCH__SKIP) {
					pc += op_length(op);
					dp--;
					goto next_op;
				}
				goto tag_mismatch;
			}
		}
		flags |= FLAG_MATCHED;

		len = data[dp++];
		if (len > 0x7f) {
			if (unlikely(len == ASN1_INDEFINITE_LENGTH)) {
				if (unlikely(!(tag & ASN1_CONS_BIT)))
					goto indefinite_len_primitive;
				flags |= FLAG_INDEFINITE_LENGTH;
				if (unlikely(2 > datalen - dp))
					goto data_overrun_error;
			} else {
				size_t n = len - 0x80;
				if (unlikely(n > 2))
					goto length_too_long;
				if (unlikely(n > datalen - dp))
					goto data_overrun_error;
				hdr += n;
				for (len = 0; n > 0; n--)
					len = len << 8 | data[dp++];
				if (unlikely(len > datalen - dp))
					goto data_overrun_error;
			}
		} else if (unlikely(len > datalen - dp)) {
			goto data_overrun_error;
		}

		if (flags & FLAG_CONS) {
			/* Remember where the constructed element starts and ends. */
			if (unlikely(csp >= NR_CONS_STACK))
				goto cons_stack_overflow;
			cons_dp_stack[csp] = dp;
			cons_hdrlen_stack[csp] = hdr;
			if (!(flags & FLAG_INDEFINITE_LENGTH)) {
				cons_datalen_stack[csp] = datalen;
				datalen = dp + len;
			} else {
				cons_datalen_stack[csp] = 0;
			}
			csp++;
		}
		tdp = dp;
	}

	switch (op) {
	case ASN1_OP_MATCH:
	case ASN1_OP_MATCH_OR_SKIP:
	case ASN1_OP_MATCH_ACT:
	case ASN1_OP_MATCH_ACT_OR_SKIP:
	case ASN1_OP_MATCH_ANY:
	case ASN1_OP_MATCH_ANY_OR_SKIP:
	case ASN1_OP_MATCH_ANY_ACT:
	case ASN1_OP_MATCH_ANY_ACT_OR_SKIP:
	case ASN1_OP_COND_MATCH_OR_SKIP:
	case ASN1_OP_COND_MATCH_ACT_OR_SKIP:
	case ASN1_OP_COND_MATCH_ANY:
	case ASN1_OP_COND_MATCH_ANY_OR_SKIP:
	case ASN1_OP_COND_MATCH_ANY_ACT:
	case ASN1_OP_COND_MATCH_ANY_ACT_OR_SKIP:
		if (!(flags & FLAG_CONS) && (flags & FLAG_INDEFINITE_LENGTH)) {
			size_t tmp = dp;
			ret = asn1_find_indefinite_length(data, datalen, &tmp, &len, &errmsg);
			if (ret < 0)
				goto error;
		}
		if (op & ASN1_OP_MATCH__ACT) {
			unsigned char act = op & ASN1_OP_MATCH__ANY ? machine[pc + 1] : machine[pc + 2];
			ret = actions[act](context, hdr, tag, data + dp, len);
			if (ret < 0)
				return ret;
		}
		if (!(flags & FLAG_CONS))
			dp += len;
		pc += op_length(op);
		goto next_op;

	case ASN1_OP_MATCH_JUMP:
	case ASN1_OP_MATCH_JUMP_OR_SKIP:
	case ASN1_OP_COND_MATCH_JUMP_OR_SKIP:
		if (unlikely(jsp == NR_JUMP_STACK))
			goto jump_stack_overflow;
		jump_stack[jsp++] = pc + op_length(op);
		pc = machine[pc + 2];
		goto next_op;

	case ASN1_OP_COND_FAIL:
		if (unlikely(!(flags & FLAG_MATCHED)))
			goto tag_mismatch;
		pc += op_length(op);
		goto next_op;

	case ASN1_OP_COMPLETE:
		if (unlikely(jsp != 0 || csp != 0)) {
			pr_err("ASN.1 decoder error: Stacks not empty at completion (%u, %u)\n", jsp, csp);
			return -EBADMSG;
		}
		return 0;

	case ASN1_OP_END_SET:
	case ASN1_OP_END_SET_ACT:
		if (unlikely(!(flags & FLAG_MATCHED)))
			goto tag_mismatch;
		[[fallthrough]];
	case ASN1_OP_END_SEQ:
	case ASN1_OP_END_SET_OF:
	case ASN1_OP_END_SEQ_OF:
	case ASN1_OP_END_SEQ_ACT:
	case ASN1_OP_END_SET_OF_ACT:
	case ASN1_OP_END_SEQ_OF_ACT:
		if (unlikely(csp <= 0))
			goto cons_stack_underflow;
		csp--;
		tdp = cons_dp_stack[csp];
		hdr = cons_hdrlen_stack[csp];
		len = datalen;
		datalen = cons_datalen_stack[csp];
		if (datalen == 0) {
			/* Indefinite length: the content ends at an EOC marker. */
			datalen = len;
			if (unlikely(datalen - dp < 2))
				goto data_overrun_error;
			if (data[dp++] != 0) {
				if (op & ASN1_OP_END__OF) {
					dp--;
					csp++;
					pc = machine[pc + 1];
					goto next_op;
				}
				goto missing_eoc;
			}
			if (data[dp++] != 0)
				goto invalid_eoc;
			len = dp - tdp - 2;
		} else {
			if (dp < len && (op & ASN1_OP_END__OF)) {
				/* Another member follows. */
				datalen = len;
				csp++;
				pc = machine[pc + 1];
				goto next_op;
			}
			if (dp != len)
				goto cons_length_error;
			len -= tdp;
		}

		if (op & ASN1_OP_END__ACT) {
			unsigned char act = op & ASN1_OP_END__OF ? machine[pc + 2] : machine[pc + 1];
			ret = actions[act](context, hdr, 0, data + tdp, len);
			if (ret < 0)
				return ret;
		}
		pc += op_length(op);
		goto next_op;

	case ASN1_OP_MAYBE_ACT:
		if (!(flags & FLAG_LAST_MATCHED)) {
			pc += op_length(op);
			goto next_op;
		}
		[[fallthrough]];
	case ASN1_OP_ACT:
		ret = actions[machine[pc + 1]](context, hdr, tag, data + tdp, len);
		if (ret < 0)
			return ret;
		pc += op_length(op);
		goto next_op;

	case ASN1_OP_RETURN:
		if (unlikely(jsp <= 0))
			goto jump_stack_underflow;
		pc = jump_stack[--jsp];
		flags |= FLAG_MATCHED | FLAG_LAST_MATCHED;
		goto next_op;

	default:
		break;
	}

reserved_opcode:
	pr_err("ASN.1 decoder error: Found reserved opcode (%u) pc=%zu\n", op, pc);
	return -EBADMSG;

data_overrun_error:
	errmsg = "Data overrun error";
	goto error;
machine_overrun_error:
	errmsg = "Machine overrun error";
	goto error;
jump_stack_underflow:
	errmsg = "Jump stack underflow";
	goto error;
jump_stack_overflow:
	errmsg = "Jump stack overflow";
	goto error;
cons_stack_underflow:
	errmsg = "Cons stack underflow";
	goto error;
cons_stack_overflow:
	errmsg = "Cons stack overflow";
	goto error;
cons_length_error:
	errmsg = "Cons length error";
	goto error;
missing_eoc:
	errmsg = "Missing EOC in indefinite len cons";
	goto error;
invalid_eoc:
	errmsg = "Invalid length EOC";
	goto error;
length_too_long:
	errmsg = "Unsupported length";
	goto error;
indefinite_len_primitive:
	errmsg = "Indefinite len primitive not permitted";
	goto error;
tag_mismatch:
	errmsg = "Unexpected tag";
	goto error;
long_tag_not_supported:
	errmsg = "Long tag not supported";
error:
	pr_debug("\nASN1: %s [m=%zu d=%zu ot=%02x t=%02x l=%zu]\n", errmsg, pc, dp, optag, tag, len);
	return -EBADMSG;
}
