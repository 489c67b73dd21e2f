/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
#ifndef _UAPI_TARVO_RESOURCE_H
#define _UAPI_TARVO_RESOURCE_H

/* Resource limits that the CPU-time code enforces. */
#define RLIMIT_CPU 0		/* CPU time in seconds */
#define RLIMIT_RTTIME 15	/* real-time run time without sleeping, in microseconds */
#define RLIM_INFINITY (~0UL)

#endif
