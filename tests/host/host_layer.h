/* SPDX-License-Identifier: GPL-2.0 */
/* What the host layer offers the tests. Include after the standard headers. */
#pragma once
#include <string>

/* Everything printed through printk since the last call. */
std::string host_take_log();
/* Taint flags and warnings seen so far. */
unsigned long host_taint_mask();
int host_warn_count();
void host_reset_state();
/* Let the next `after` kmalloc calls succeed, then fail `count` of them
 * (a negative count fails every later call); host_reset_state ends it. */
void host_fail_kmalloc(long after, long count);
