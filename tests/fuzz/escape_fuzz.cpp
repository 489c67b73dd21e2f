// SPDX-License-Identifier: GPL-2.0
/* Escaping into buffers of every size and unescaping, in place and not. */
#include "fuzz.h"
#include <vector>
#include <tarvo/kernel.h>
#include <tarvo/string_helpers.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	unsigned flags = in.take() | (in.take() & 1) << 8;
	size_t osz = in.take();
	unsigned uflags = in.take() & 0xf;
	const char *only = (flags & 1) ? "\\\"" : nullptr;

	/* Exactly the room asked for, so that a store past it is caught. */
	std::vector<char> dst(osz);
	int need = string_escape_mem((const char *)in.data, in.size, osz ? dst.data() : nullptr, osz, flags, only);
	if (need < 0)
		__builtin_trap();

	std::string s = in.text();
	std::vector<char> out(s.size() + 1);
	string_unescape(s.data(), out.data(), out.size(), uflags);
	string_unescape(s.data(), s.data(), 0, uflags);
	return 0;
}
