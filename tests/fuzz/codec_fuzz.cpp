// SPDX-License-Identifier: GPL-2.0
/* Text encodings read from outside: UUIDs, hex, base64 and UCS-2. */
#include "fuzz.h"
#include <vector>
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/uuid.h>
#include <tarvo/hex.h>
#include <tarvo/base64.h>
#include <tarvo/ucs2_string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	std::string s = in.text();
	uuid_t u;
	guid_t g;

	(void)!uuid_parse(s.c_str(), &u);
	(void)!guid_parse(s.c_str(), &g);

	std::vector<u8> bin(s.size() / 2 + 1);
	(void)!hex2bin(bin.data(), s.data(), s.size() / 2);

	std::vector<u8> dec(s.size() * 3 / 4 + 1);
	base64_decode(s.data(), (int)s.size(), dec.data());

	/* The same bytes as a NUL-terminated UCS-2 string. */
	std::vector<ucs2_char_t> w(in.size / 2 + 1);
	memcpy(w.data(), in.data, in.size / 2 * 2);
	w.back() = 0;
	unsigned long need = ucs2_utf8size(w.data());
	std::vector<u8> utf8(need + 1);
	ucs2_as_utf8(utf8.data(), w.data(), utf8.size());
	ucs2_strnlen(w.data(), w.size());
	return 0;
}
