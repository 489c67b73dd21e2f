// SPDX-License-Identifier: GPL-2.0
/* The print engine measuring (no buffer) and writing into buffers of every
 * size: the count must agree, and nothing may land past the buffer. */
#include "fuzz.h"
#include <vector>
#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>
#include <tarvo/string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	unsigned sel = in.take();
	size_t room = in.take();
	int width = (int)(in.take() % 40) - 20, prec = in.take() % 24;
	long long num = 0;
	for (int i = 0; i < 8; i++)
		num = num << 8 | in.take();
	std::string s = in.text();
	const char *t = s.c_str();
	std::string raw = s + std::string(64, '\0');	/* %ph reads a fixed count */
	int need, got;
	std::vector<char> buf(room);
	char *b = room ? buf.data() : nullptr;

	switch (sel % 3) {
	case 0:
		need = snprintf(nullptr, 0, "%*.*s|%-*lld|%#*llx", width, prec, t, width, num, width, num);
		got = snprintf(b, room, "%*.*s|%-*lld|%#*llx", width, prec, t, width, num, width, num);
		break;
	case 1:
		need = snprintf(nullptr, 0, "%s %+0*d %o %c%%", t, width, (int)num, (unsigned)num, (int)num);
		got = snprintf(b, room, "%s %+0*d %o %c%%", t, width, (int)num, (unsigned)num, (int)num);
		break;
	default:
		need = snprintf(nullptr, 0, "%*pE|%*ph", (int)s.size(), t, prec, raw.data());
		got = snprintf(b, room, "%*pE|%*ph", (int)s.size(), t, prec, raw.data());
		break;
	}
	if (need != got || (room && strnlen(buf.data(), room) == room))
		__builtin_trap();
	return 0;
}
