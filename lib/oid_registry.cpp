// SPDX-License-Identifier: GPL-2.0
/*
 * The registry of known object identifiers: BER content octets to registry
 * number through a hash and a binary search, and OIDs printed in dotted
 * form. The tables are built at compile time from the registry list.
 */
#include <tarvo/oid_registry.h>
#include <tarvo/asn1.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/sprintf.h>

namespace {

constexpr const char *oid_dotted[OID__NR] = {
#define OID_DOTTED(name, dotted) dotted,
	OID_REGISTRY(OID_DOTTED)
#undef OID_DOTTED
};

constexpr size_t OID_MAX_OCTETS = 16;

/* BER content octets of a dotted OID: the first two arcs share an octet,
 * later arcs are base 128, high bit set on all but their last octet. */
constexpr size_t oid_encode(const char *s, u8 *out)
{
	unsigned long arcs[16] = {};
	size_t n = 0;
	for (; *s; s++) {
		if (*s == '.')
			n++;
		else
			arcs[n] = arcs[n] * 10 + (*s - '0');
	}
	n++;
	size_t len = 0;
	out[len++] = (u8)(arcs[0] * 40 + arcs[1]);
	for (size_t i = 2; i < n; i++) {
		u8 tmp[10] = {};
		size_t k = 0;
		unsigned long v = arcs[i];
		do {
			tmp[k++] = v & 0x7f;
			v >>= 7;
		} while (v);
		while (k > 1)
			out[len++] = tmp[--k] | 0x80;
		out[len++] = tmp[0];
	}
	return len;
}

constexpr u8 oid_hash(const u8 *p, size_t n)
{
	u32 hash = (u32)(n - 1);
	for (size_t i = 0; i < n; i++)
		hash += p[i] * 33;
	hash = (hash >> 24) ^ (hash >> 16) ^ (hash >> 8) ^ hash;
	return hash & 0xff;
}

struct oid_search_entry {
	u8 hash;
	u8 oid;
};

struct oid_tables {
	u8 data[OID__NR * OID_MAX_OCTETS];
	u16 index[OID__NR + 1];
	oid_search_entry search[OID__NR];
};

/* Search order: hash, then length, then content from the last octet back. */
constexpr int oid_order(const oid_tables &t, unsigned a, unsigned b)
{
	u8 ha = t.search[a].hash, hb = t.search[b].hash;
	if (ha != hb)
		return ha < hb ? -1 : 1;
	unsigned oa = t.search[a].oid, ob = t.search[b].oid;
	size_t la = t.index[oa + 1] - t.index[oa], lb = t.index[ob + 1] - t.index[ob];
	if (la != lb)
		return la < lb ? -1 : 1;
	while (la > 0) {
		la--;
		u8 ca = t.data[t.index[oa] + la], cb = t.data[t.index[ob] + la];
		if (ca != cb)
			return ca < cb ? -1 : 1;
	}
	return 0;
}

constexpr oid_tables make_tables()
{
	oid_tables t = {};
	size_t pos = 0;
	for (unsigned i = 0; i < OID__NR; i++) {
		t.index[i] = (u16)pos;
		pos += oid_encode(oid_dotted[i], t.data + pos);
	}
	t.index[OID__NR] = (u16)pos;
	for (unsigned i = 0; i < OID__NR; i++) {
		t.search[i].oid = (u8)i;
		t.search[i].hash = oid_hash(t.data + t.index[i], t.index[i + 1] - t.index[i]);
	}
	for (unsigned i = 1; i < OID__NR; i++)
		for (unsigned j = i; j > 0 && oid_order(t, j - 1, j) > 0; j--) {
			oid_search_entry e = t.search[j];
			t.search[j] = t.search[j - 1];
			t.search[j - 1] = e;
		}
	return t;
}

constexpr oid_tables oid_tbl = make_tables();

} // namespace

enum OID look_up_OID(const void *data, size_t datasize)
{
	const u8 *octets = (const u8 *)data;
	unsigned hash = oid_hash(octets, datasize);
	unsigned i = 0, k = OID__NR;

	while (i < k) {
		unsigned j = (i + k) / 2;
		unsigned xhash = oid_tbl.search[j].hash;
		if (xhash > hash) {
			k = j;
			continue;
		}
		if (xhash < hash) {
			i = j + 1;
			continue;
		}
		unsigned oid = oid_tbl.search[j].oid;
		size_t len = oid_tbl.index[oid + 1] - oid_tbl.index[oid];
		if (len > datasize) {
			k = j;
			continue;
		}
		if (len < datasize) {
			i = j + 1;
			continue;
		}
		/* OIDs mostly differ at their tail: compare from the end. */
		int cmp = 0;
		while (len > 0 && !cmp) {
			len--;
			u8 a = oid_tbl.data[oid_tbl.index[oid] + len], b = octets[len];
			cmp = a > b ? 1 : a < b ? -1 : 0;
		}
		if (cmp > 0)
			k = j;
		else if (cmp < 0)
			i = j + 1;
		else
			return (enum OID)oid;
	}
	return OID__NR;
}

int parse_OID(const void *data, size_t datasize, enum OID *oid)
{
	const u8 *v = (const u8 *)data;

	/* Identifier, short length and at least one content octet. */
	if (datasize < 3 || v[0] != ASN1_OID || v[1] != datasize - 2)
		return -EBADMSG;
	*oid = look_up_OID(v + 2, datasize - 2);
	return 0;
}

int sprint_oid(const void *data, size_t datasize, char *buffer, size_t bufsize)
{
	const u8 *v = (const u8 *)data, *end = v + datasize;
	size_t ret;
	size_t count;
	u8 n;

	if (v >= end)
		goto bad;
	n = *v++;
	ret = count = snprintf(buffer, bufsize, "%u.%u", n / 40, n % 40);
	if (count >= bufsize)
		return -ENOBUFS;
	buffer += count;
	bufsize -= count;

	while (v < end) {
		unsigned long num;
		n = *v++;
		num = n & 0x7f;
		while (n & 0x80) {
			if (v >= end)
				goto bad;
			n = *v++;
			num = num << 7 | (n & 0x7f);
		}
		ret += count = snprintf(buffer, bufsize, ".%lu", num);
		if (count >= bufsize)
			return -ENOBUFS;
		buffer += count;
		bufsize -= count;
	}
	return (int)ret;

bad:
	snprintf(buffer, bufsize, "(bad)");
	return -EBADMSG;
}

int sprint_OID(enum OID oid, char *buffer, size_t bufsize)
{
	BUG_ON(oid >= OID__NR);
	int ret = sprint_oid(oid_tbl.data + oid_tbl.index[oid], oid_tbl.index[oid + 1] - oid_tbl.index[oid], buffer,
			     bufsize);
	BUG_ON(ret == -EBADMSG);
	return ret;
}
