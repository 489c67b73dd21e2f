/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
/* IPv4 socket addresses as programs pass them. */
#ifndef _UAPI_TARVO_IN_H
#define _UAPI_TARVO_IN_H
#include <stdint.h>

struct in_addr {
	uint32_t s_addr;		/* network byte order */
};

#define __SOCK_SIZE__ 16
struct sockaddr_in {
	unsigned short sin_family;	/* AF_INET */
	uint16_t sin_port;		/* network byte order */
	struct in_addr sin_addr;
	unsigned char __pad[__SOCK_SIZE__ - sizeof(short) - sizeof(uint16_t) - sizeof(struct in_addr)];
};

#endif
