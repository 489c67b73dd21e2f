/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct cpumask;

extern "C" {
/*
 * Splits the possible processors into numgrps groups, node by node with
 * hyper-thread siblings kept together, present processors first. Returns
 * an array of numgrps masks for the caller to kfree, or NULL.
 */
struct cpumask *group_cpus_evenly(unsigned int numgrps);
}
