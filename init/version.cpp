// SPDX-License-Identifier: GPL-2.0
/* The version banner and the initial system names. */
#include <tarvo/kernel.h>
#include <tarvo/utsname.h>
#include "generated/compile.h"

const char tarvo_banner[] = "Tarvo version " UTS_RELEASE " (" TARVO_COMPILE_BY "@" TARVO_COMPILE_HOST ") (" TARVO_COMPILER
			    ") " UTS_VERSION "\n";

const char tarvo_proc_banner[] = "%s version %s (" TARVO_COMPILE_BY "@" TARVO_COMPILE_HOST ") (" TARVO_COMPILER ") %s\n";

struct uts_namespace init_uts_ns = {
	{
		"Tarvo",
		"(none)",
		UTS_RELEASE,
		UTS_VERSION,
		"x86_64",
		"(none)",
	},
};
