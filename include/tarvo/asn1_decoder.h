/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>

struct asn1_decoder;

/* Run a compiled grammar over BER data: 0, -EMSGSIZE, -EBADMSG or an action's error. */
int asn1_ber_decoder(const struct asn1_decoder *decoder, void *context, const unsigned char *data, size_t datalen);
