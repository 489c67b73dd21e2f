// SPDX-License-Identifier: GPL-2.0
/* Instruction bytes of any kind, decoded in both modes from a buffer exactly
 * as long as the input: the decoder must never read past it, and whatever it
 * accepts must add up to the length it reports. */
#include "fuzz.h"
#include <cstdlib>
#include <memory>
#include <tarvo/errno.h>
#include "arch/x86/include/asm/insn.h"

static void check(const struct insn *insn, int ret, size_t size)
{
	if (ret != 0 && ret != -ENODATA && ret != -EINVAL)
		abort();
	if (ret)
		return;
	int parts = insn->emulate_prefix_size + insn->prefixes.nbytes + insn->rex_prefix.nbytes +
		    insn->vex_prefix.nbytes + insn->opcode.nbytes + insn->modrm.nbytes + insn->sib.nbytes +
		    insn->displacement.nbytes + insn->immediate.nbytes + insn->immediate2.nbytes;
	if (insn->length > MAX_INSN_SIZE || insn->length > size || parts != insn->length)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* A copy of exactly the input's size, so that any overread is caught. */
	std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
	if (size)
		memcpy(buf.get(), data, size);
	for (enum insn_mode mode : { INSN_MODE_32, INSN_MODE_64 }) {
		struct insn insn;
		int ret = insn_decode(&insn, buf.get(), (int)size, mode);
		check(&insn, ret, size);
		if (!ret)
			insn_rip_relative(&insn);
	}
	return 0;
}
