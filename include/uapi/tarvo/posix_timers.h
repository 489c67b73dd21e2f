/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
#pragma once
/* Timer notification: the user record of timer_create. */
#include <tarvo/types.h>

typedef int __kernel_timer_t;

#define SIGEV_SIGNAL 0
#define SIGEV_NONE 1
#define SIGEV_THREAD 2
#define SIGEV_THREAD_ID 4

#define SIGEV_MAX_SIZE 64
#define SIGEV_PAD_SIZE ((SIGEV_MAX_SIZE - 16) / 4)

typedef struct sigevent {
	u64 sigev_value;
	int sigev_signo;
	int sigev_notify;
	union {
		int _pad[SIGEV_PAD_SIZE];
		int _tid;
	} _sigev_un;
} sigevent_t;
static_assert(sizeof(sigevent_t) == 64);

#define sigev_notify_thread_id _sigev_un._tid

#define ITIMER_REAL 0
#define ITIMER_VIRTUAL 1
#define ITIMER_PROF 2
