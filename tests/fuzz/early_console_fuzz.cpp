// SPDX-License-Identifier: GPL-2.0
/* The early console option: every step parsed must carry a usable rate. */
#include "fuzz.h"
#include "arch/x86/kernel/early_printk_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_input in = { data, size };
	std::string s = in.text();
	early_printk_plan plan;

	early_printk_parse(s.c_str(), &plan);
	for (int i = 0; i < plan.nr_steps; i++) {
		const auto &st = plan.steps[i];
		if ((st.kind == EARLY_SERIAL || st.kind == EARLY_PCISERIAL) && st.baud == 0)
			__builtin_trap();
	}
	return 0;
}
