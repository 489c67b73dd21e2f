/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
#ifndef _UAPI_TARVO_SIGNAL_H
#define _UAPI_TARVO_SIGNAL_H

#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGBUS 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGUSR1 10
#define SIGSEGV 11
#define SIGUSR2 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define SIGXCPU 24
#define SIGSYS 31

/* si_code values of the faults the exception handlers report. */
#define ILL_ILLOPC 1
#define ILL_ILLOPN 2
#define FPE_INTDIV 1
#define SEGV_MAPERR 1
#define SEGV_ACCERR 2
#define BUS_ADRALN 1
#define TRAP_BRKPT 1
#define TRAP_TRACE 2
#define SYS_USER_DISPATCH 2	/* SIGSYS: a call turned into a signal */
#define SI_KERNEL 0x80

#endif
