// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in, to be replaced by the dynamic tick's own full-dynamic-tick
 * set-up: until then the isolated processors keep their periodic tick.
 */
#include <tarvo/cpumask.h>

extern "C" __attribute__((weak)) void tick_nohz_full_setup(const struct cpumask *cpumask) {}
