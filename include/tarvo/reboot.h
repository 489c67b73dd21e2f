/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/compiler.h>

extern "C" __noreturn void emergency_restart(void);
extern "C" __noreturn void machine_power_off(void);
