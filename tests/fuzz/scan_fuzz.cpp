// SPDX-License-Identifier: GPL-2.0
/* The formatted scan over outside text, with the conversions callers use. */
#include "fuzz.h"
#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	unsigned sel = in.take();
	std::string s = in.text();
	const char *t = s.c_str();
	int i1 = 0, i2 = 0, n = 0;
	unsigned u1 = 0;
	long long ll = 0;
	unsigned long long ull = 0;
	signed char hh = 0;
	short h = 0;
	char w1[16] = {}, w2[16] = {}, c = 0;

	switch (sel % 8) {
	case 0: sscanf(t, "%d %u %n%x", &i1, &u1, &n, &i2); break;
	case 1: sscanf(t, "%15s %c %lld", w1, &c, &ll); break;
	case 2: sscanf(t, "%hhd:%hd:%llu", &hh, &h, &ull); break;
	case 3: sscanf(t, "%15[a-z0-9]%*s %15[^,],%i", w1, w2, &i1); break;
	case 4: sscanf(t, "%2d%3x%4o %n", &i1, &i2, &u1, &n); break;
	case 5: sscanf(t, "%*d %15[]abc] %15[^]]", w1, w2); break;
	case 6: sscanf(t, "%llx-%llx %4s %x:%x %lu", &ull, (unsigned long long *)&ll, w1, &i1, &i2, (unsigned long *)&ull); break;
	default: sscanf(t, "%5c%%%d", w1, &i1); break;
	}
	return 0;
}
