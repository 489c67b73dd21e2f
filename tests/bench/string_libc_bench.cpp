// SPDX-License-Identifier: GPL-2.0
/* The host C library's string routines, for comparison with
 * string_bench.cpp. No kernel header may be included here: they rename
 * these functions to the kernel's. */
#include <cstring>
#include "tests/bench/string_bench_cases.h"

STRING_BENCHES(libc)
