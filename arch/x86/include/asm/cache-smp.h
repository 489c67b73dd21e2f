/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Writing back and invalidating the caches of other processors. */
int wbinvd_on_cpu(int cpu);
int wbinvd_on_all_cpus(void);
