/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
#ifndef _UAPI_TARVO_UNISTD_H
#define _UAPI_TARVO_UNISTD_H
/* System-call numbers, generated from the one list of calls. */
enum {
#define __SYSCALL(nr, name) __NR_##name = nr,
#define __SYSCALL_NI(nr)
#include <uapi/tarvo/syscall_64.def>
#undef __SYSCALL
#undef __SYSCALL_NI
};
#define __X32_SYSCALL_BIT 0x40000000
#endif
