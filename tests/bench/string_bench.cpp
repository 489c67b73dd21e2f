// SPDX-License-Identifier: GPL-2.0
/* The kernel's portable string routines; string_libc_bench.cpp runs the
 * same cases against the host C library. */
#include "tests/bench/string_bench_cases.h"

#include <tarvo/string.h>

STRING_BENCHES(kernel)
