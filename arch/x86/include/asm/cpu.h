/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

/* Family, model and stepping of a CPUID leaf 1 signature. */
unsigned x86_family(unsigned sig);
unsigned x86_model(unsigned sig);
unsigned x86_stepping(unsigned sig);

/* Characters in the decimal text of val, a minus sign included. */
int num_digits(int val);

/* Entropy for placing kernel memory regions; purpose, if given, is logged. */
unsigned long kaslr_get_random_long(const char *purpose);
