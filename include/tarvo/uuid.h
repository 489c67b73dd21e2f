/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
#include <tarvo/types.h>
#include <tarvo/compiler.h>

#define UUID_SIZE 16
/* xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx */
#define UUID_STRING_LEN 36

/* Fields in big-endian order, the order of the text form. */
typedef struct {
	u8 b[UUID_SIZE];
} uuid_t;

/* The same identifier with its first three fields little-endian, as
 * firmware tables and partition formats store it. */
typedef struct {
	u8 b[UUID_SIZE];
} guid_t;

extern "C" {
extern const uuid_t uuid_null;
extern const guid_t guid_null;

/* For the i-th hex pair of the text, the byte of the record it fills. */
extern const u8 uuid_index[16];
extern const u8 guid_index[16];

bool uuid_is_valid(const char *uuid);
__must_check int uuid_parse(const char *uuid, uuid_t *u);
__must_check int guid_parse(const char *uuid, guid_t *u);
void generate_random_uuid(unsigned char uuid[16]);
void generate_random_guid(unsigned char guid[16]);
void uuid_gen(uuid_t *u);
void guid_gen(guid_t *u);
}
