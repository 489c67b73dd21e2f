/* SPDX-License-Identifier: GPL-2.0 WITH syscall-note */
/* IPv6 addresses and socket addresses as programs pass them. */
#ifndef _UAPI_TARVO_IN6_H
#define _UAPI_TARVO_IN6_H
#include <stdint.h>

struct in6_addr {
	union {
		uint8_t u6_addr8[16];
		uint16_t u6_addr16[8];
		uint32_t u6_addr32[4];
	} in6_u;
#define s6_addr in6_u.u6_addr8
#define s6_addr16 in6_u.u6_addr16
#define s6_addr32 in6_u.u6_addr32
};

struct sockaddr_in6 {
	unsigned short sin6_family;	/* AF_INET6 */
	uint16_t sin6_port;		/* network byte order */
	uint32_t sin6_flowinfo;		/* network byte order */
	struct in6_addr sin6_addr;
	uint32_t sin6_scope_id;
};

#define IPV6_FLOWINFO_MASK 0x0fffffff	/* in host order; the label and class */

#endif
