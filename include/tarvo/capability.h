/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Capabilities, at their least until credentials exist: a task owned by
 * the superuser holds all of them, any other none. The numbers are the
 * ones the credential code will keep.
 */
#define CAP_SYS_TIME 25
#define CAP_WAKE_ALARM 35
#define CAP_SYS_NICE 23
#define CAP_SYS_RESOURCE 24

extern "C" bool capable(int cap);
