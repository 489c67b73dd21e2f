// SPDX-License-Identifier: GPL-2.0
/* Number parsing: the checked and the simple conversions, sizes with units,
 * and the option lists of the command line. */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include <tarvo/kstrtox.h>
#include <tarvo/moduleparam.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	static const unsigned bases[] = { 0, 8, 10, 16 };
	unsigned base = bases[in.take() & 3];
	std::string s = in.text();
	const char *t = s.c_str();
	char *end;

	unsigned long long ull;
	long long ll;
	unsigned int ui;
	int i;
	u16 u16v;
	s8 s8v;
	bool b;
	(void)!kstrtoull(t, base, &ull);
	(void)!kstrtoll(t, base, &ll);
	(void)!kstrtouint(t, base, &ui);
	(void)!kstrtoint(t, base, &i);
	(void)!kstrtou16(t, base, &u16v);
	(void)!kstrtos8(t, base, &s8v);
	(void)!kstrtobool(t, &b);
	(void)simple_strtoull(t, &end, base);
	(void)simple_strtol(t, &end, base);
	(void)memparse(t, &end);

	std::string copy = s;
	char *p = copy.data();
	int v;
	while (get_option(&p, &v) == 2)
		;
	int ints[9];
	get_options(t, 9, ints);
	int count[1];
	get_options(t, 0, count);
	return 0;
}
