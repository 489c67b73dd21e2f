// SPDX-License-Identifier: GPL-2.0
/* Option matching against a table of patterns, and the two wildcard
 * matchers with pattern and text both from outside. */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include <tarvo/parser.h>

enum { Opt_uid, Opt_mode, Opt_size, Opt_pct, Opt_three, Opt_hex, Opt_err };
static const match_table_t tokens = {
	{ Opt_uid, "uid=%u" },	   { Opt_mode, "mode=%o" },	    { Opt_size, "size=%s" },
	{ Opt_pct, "%d%%" },	   { Opt_three, "%2s:%x:%d" },	    { Opt_hex, "x=%x,%10s" },
	{ Opt_err, nullptr },
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	std::string s = in.text();
	substring_t args[MAX_OPT_ARGS];
	char buf[16];
	int n;
	unsigned u;
	u64 v;

	std::string copy = s;
	int tok = match_token(copy.data(), tokens, args);
	if (tok != Opt_err && tok != Opt_pct) {
		match_strlcpy(buf, &args[0], sizeof(buf));
		(void)match_int(&args[0], &n);
		(void)match_uint(&args[0], &u);
		(void)match_u64(&args[0], &v);
		(void)match_hex(&args[0], &n);
		(void)match_octal(&args[0], &n);
	}

	/* Pattern, a NUL, then the text. */
	size_t cut = s.find('\0');
	std::string pat = s.substr(0, cut);
	std::string text = cut == std::string::npos ? std::string() : s.substr(cut + 1);
	glob_match(pat.c_str(), text.c_str());
	match_wildcard(pat.c_str(), text.c_str());
	return 0;
}
