/* SPDX-License-Identifier: GPL-2.0 */
#pragma once

/* One name of a flag table; a table ends at a NULL name. An entry may
 * cover several bits and prints only when all of them are set. */
struct trace_print_flags {
	unsigned long mask;
	const char *name;
};
