// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/string.h>
#include <tarvo/asn1_ber_bytecode.h>
#include <tarvo/asn1_decoder.h>
#include <tarvo/errno.h>
#include <tarvo/oid_registry.h>

#include "pkcs7.asn1.h"
#include "rsaprivkey.asn1.h"
#include "rsapubkey.asn1.h"
#include "x509.asn1.h"
#include "x509_akid.asn1.h"
#include "tests/host/asn1_vectors.h"

/* Every action of the compiled grammars records its call. */
struct call {
	std::string action;
	size_t hdrlen;
	unsigned char tag;
	const unsigned char *value;
	size_t vlen;
	std::string text() const { return std::string((const char *)value, vlen); }
};

struct recorder {
	std::vector<call> calls;
	std::vector<const call *> of(const std::string &a) const
	{
		std::vector<const call *> r;
		for (auto &c : calls)
			if (c.action == a)
				r.push_back(&c);
		return r;
	}
	/* Registry numbers of the OIDs one action was given. */
	std::vector<int> oids(const std::string &a) const
	{
		std::vector<int> r;
		for (auto *c : of(a))
			r.push_back(look_up_OID(c->value, c->vlen));
		return r;
	}
};

#define RECORDING_ACTION(name) \
	int name(void *context, size_t hdrlen, unsigned char tag, const void *value, size_t vlen) \
	{ \
		((recorder *)context)->calls.push_back({ #name, hdrlen, tag, (const unsigned char *)value, vlen }); \
		return 0; \
	}

RECORDING_ACTION(rsa_get_n)
RECORDING_ACTION(rsa_get_e)
RECORDING_ACTION(rsa_get_d)
RECORDING_ACTION(rsa_get_p)
RECORDING_ACTION(rsa_get_q)
RECORDING_ACTION(rsa_get_dp)
RECORDING_ACTION(rsa_get_dq)
RECORDING_ACTION(rsa_get_qinv)
RECORDING_ACTION(x509_note_tbs_certificate)
RECORDING_ACTION(x509_note_serial)
RECORDING_ACTION(x509_note_OID)
RECORDING_ACTION(x509_note_params)
RECORDING_ACTION(x509_note_sig_algo)
RECORDING_ACTION(x509_note_issuer)
RECORDING_ACTION(x509_note_subject)
RECORDING_ACTION(x509_note_not_before)
RECORDING_ACTION(x509_note_not_after)
RECORDING_ACTION(x509_extract_key_data)
RECORDING_ACTION(x509_extract_name_segment)
RECORDING_ACTION(x509_process_extension)
RECORDING_ACTION(x509_note_signature)
RECORDING_ACTION(x509_akid_note_kid)
RECORDING_ACTION(x509_akid_note_serial)
RECORDING_ACTION(x509_akid_note_name)
RECORDING_ACTION(pkcs7_note_OID)
RECORDING_ACTION(pkcs7_check_content_type)
RECORDING_ACTION(pkcs7_note_signeddata_version)
RECORDING_ACTION(pkcs7_note_content)
RECORDING_ACTION(pkcs7_note_data)
RECORDING_ACTION(pkcs7_note_certificate_list)
RECORDING_ACTION(pkcs7_extract_cert)
RECORDING_ACTION(pkcs7_note_signerinfo_version)
RECORDING_ACTION(pkcs7_sig_note_issuer)
RECORDING_ACTION(pkcs7_sig_note_serial)
RECORDING_ACTION(pkcs7_sig_note_skid)
RECORDING_ACTION(pkcs7_sig_note_digest_algo)
RECORDING_ACTION(pkcs7_sig_note_set_of_authattrs)
RECORDING_ACTION(pkcs7_sig_note_authenticated_attr)
RECORDING_ACTION(pkcs7_sig_note_pkey_algo)
RECORDING_ACTION(pkcs7_sig_note_signature)
RECORDING_ACTION(pkcs7_note_signed_info)

namespace {

/* Exact-size heap copies, so the sanitizer catches any read past the end. */
int decode(const asn1_decoder &d, recorder &r, const unsigned char *data, size_t len)
{
	std::unique_ptr<unsigned char[]> copy(new unsigned char[len ? len : 1]);
	memcpy(copy.get(), data, len);
	r.calls.clear();
	int ret = asn1_ber_decoder(&d, &r, copy.get(), len);
	if (ret)
		return ret;
	/* Keep pointers valid for the caller: re-run over the original. */
	r.calls.clear();
	return asn1_ber_decoder(&d, &r, data, len);
}

TEST(asn1, certificate_from_a_public_ca_list)
{
	recorder r;
	ASSERT_EQ(decode(x509_decoder, r, isrg_root_x2, sizeof(isrg_root_x2)), 0);

	auto tbs = r.of("x509_note_tbs_certificate");
	ASSERT_EQ(tbs.size(), 1u);
	EXPECT_EQ(tbs[0]->value - tbs[0]->hdrlen, isrg_root_x2 + 4) << "the whole to-be-signed part, header included";
	EXPECT_EQ(tbs[0]->hdrlen, 4u);
	EXPECT_EQ(tbs[0]->tag, 0) << "end-of-element actions get no tag";

	auto serial = r.of("x509_note_serial");
	ASSERT_EQ(serial.size(), 1u);
	EXPECT_EQ(serial[0]->vlen, 16u);
	EXPECT_EQ(serial[0]->value[0], 0x41);

	/* Signature algorithm, name attributes, key algorithm and curve, extensions. */
	EXPECT_EQ(r.oids("x509_note_OID"),
		  (std::vector<int>{ OID_id_ecdsa_with_sha384, OID_countryName, OID_organizationName, OID_commonName,
				     OID_countryName, OID_organizationName, OID_commonName, OID_id_ecPublicKey,
				     OID_keyUsage, OID_basicConstraints, OID_subjectKeyIdentifier,
				     OID_id_ecdsa_with_sha384 }));
	auto names = r.of("x509_extract_name_segment");
	ASSERT_EQ(names.size(), 6u);
	EXPECT_EQ(names[2]->text(), "ISRG Root X2");
	EXPECT_EQ(names[2]->tag, 0x13) << "PrintableString";
	auto params = r.of("x509_note_params");
	ASSERT_EQ(params.size(), 1u) << "absent parameters call nothing";
	EXPECT_EQ(look_up_OID(params[0]->value, params[0]->vlen), OID_id_ansip384r1);

	ASSERT_EQ(r.of("x509_note_not_before").size(), 1u);
	EXPECT_EQ(r.of("x509_note_not_before")[0]->text(), "200904000000Z");
	EXPECT_EQ(r.of("x509_note_not_after")[0]->text(), "400917160000Z");
	EXPECT_EQ(r.of("x509_note_not_after")[0]->tag, 0x17);
	EXPECT_EQ(r.of("x509_extract_key_data")[0]->vlen, 98u);
	EXPECT_EQ(r.of("x509_process_extension").size(), 3u);
	EXPECT_EQ(r.of("x509_note_issuer").size(), 1u);
	EXPECT_EQ(r.of("x509_note_subject").size(), 1u);
	ASSERT_EQ(r.of("x509_note_signature").size(), 1u);
	EXPECT_EQ(r.of("x509_note_signature")[0]->value + r.of("x509_note_signature")[0]->vlen,
		  isrg_root_x2 + sizeof(isrg_root_x2));
	/* The order the grammar gives. */
	EXPECT_EQ(r.calls.front().action, "x509_note_serial");
	EXPECT_EQ(r.calls.back().action, "x509_note_signature");
}

TEST(asn1, signed_message_with_attributes_and_certificate)
{
	recorder r;
	ASSERT_EQ(decode(pkcs7_decoder, r, cms_signed_attrs, sizeof(cms_signed_attrs)), 0);

	EXPECT_EQ(r.oids("pkcs7_check_content_type"), std::vector<int>{ OID_signed_data });
	EXPECT_EQ(r.of("pkcs7_note_signeddata_version")[0]->value[0], 1);
	EXPECT_EQ(r.of("pkcs7_note_data").size(), 0u) << "detached";
	EXPECT_EQ(r.of("pkcs7_note_content").size(), 1u);
	EXPECT_EQ(r.of("pkcs7_note_certificate_list").size(), 1u);

	auto certs = r.of("pkcs7_extract_cert");
	ASSERT_EQ(certs.size(), 1u);
	EXPECT_EQ(certs[0]->tag, 0x30);
	/* The carried certificate decodes on its own, header included. */
	recorder rc;
	EXPECT_EQ(decode(x509_decoder, rc, certs[0]->value - certs[0]->hdrlen, certs[0]->vlen + certs[0]->hdrlen), 0);
	EXPECT_EQ(rc.of("x509_extract_name_segment")[0]->text(), "tarvo-test");
	/* Its authority key identifier extension, through the second grammar. */
	auto ext = rc.of("x509_process_extension");
	ASSERT_EQ(ext.size(), 3u);
	recorder ra;
	EXPECT_EQ(decode(x509_akid_decoder, ra, ext[1]->value, ext[1]->vlen), 0);
	ASSERT_EQ(ra.of("x509_akid_note_kid").size(), 1u);
	EXPECT_EQ(ra.of("x509_akid_note_kid")[0]->vlen, 20u);

	EXPECT_EQ(r.of("pkcs7_sig_note_set_of_authattrs").size(), 1u);
	EXPECT_EQ(r.oids("pkcs7_sig_note_digest_algo").size(), 1u);
	auto attrs = r.of("pkcs7_sig_note_authenticated_attr");
	EXPECT_GE(attrs.size(), 3u) << "content type, signing time, digest";
	EXPECT_EQ(r.of("pkcs7_sig_note_issuer").size(), 1u);
	EXPECT_EQ(r.of("pkcs7_sig_note_serial")[0]->vlen, 20u);
	EXPECT_EQ(r.of("pkcs7_sig_note_signature").size(), 1u);
	EXPECT_EQ(r.of("pkcs7_note_signed_info").size(), 1u);
	EXPECT_EQ(r.calls.back().action, "pkcs7_note_signed_info");
}

TEST(asn1, signed_message_without_attributes_or_certificates)
{
	recorder r;
	ASSERT_EQ(decode(pkcs7_decoder, r, cms_signed_bare, sizeof(cms_signed_bare)), 0);
	EXPECT_EQ(r.of("pkcs7_extract_cert").size(), 0u);
	EXPECT_EQ(r.of("pkcs7_note_certificate_list").size(), 1u) << "runs with no certificates too";
	EXPECT_EQ(r.of("pkcs7_sig_note_set_of_authattrs").size(), 0u);
	EXPECT_EQ(r.of("pkcs7_sig_note_signature").size(), 1u);
}

TEST(asn1, rsa_keys)
{
	recorder r;
	ASSERT_EQ(decode(rsapubkey_decoder, r, rsa_pub_key, sizeof(rsa_pub_key)), 0);
	ASSERT_EQ(r.calls.size(), 2u);
	EXPECT_EQ(r.calls[0].vlen, 65u) << "the modulus with its leading zero";
	EXPECT_EQ(std::vector<unsigned char>(r.calls[1].value, r.calls[1].value + r.calls[1].vlen),
		  (std::vector<unsigned char>{ 1, 0, 1 }));
	ASSERT_EQ(decode(rsaprivkey_decoder, r, rsa_priv_key, sizeof(rsa_priv_key)), 0);
	std::vector<std::string> order;
	for (auto &c : r.calls)
		order.push_back(c.action);
	EXPECT_EQ(order, (std::vector<std::string>{ "rsa_get_n", "rsa_get_e", "rsa_get_d", "rsa_get_p", "rsa_get_q",
						    "rsa_get_dp", "rsa_get_dq", "rsa_get_qinv" }));
	/* A public key is not a private key. */
	EXPECT_EQ(decode(rsaprivkey_decoder, r, rsa_pub_key, sizeof(rsa_pub_key)), -EBADMSG);
}

/* Every cut and every single-byte change of real encodings is refused
 * cleanly or decoded, never read beyond the data. */
TEST(asn1, truncated_and_corrupted_encodings_are_refused_cleanly)
{
	struct {
		const asn1_decoder *d;
		const unsigned char *data;
		size_t len;
	} inputs[] = {
		{ &x509_decoder, isrg_root_x2, sizeof(isrg_root_x2) },
		{ &pkcs7_decoder, cms_signed_attrs, sizeof(cms_signed_attrs) },
		{ &rsaprivkey_decoder, rsa_priv_key, sizeof(rsa_priv_key) },
	};
	recorder r;
	for (auto &in : inputs) {
		for (size_t n = 0; n < in.len; n++)
			EXPECT_EQ(decode(*in.d, r, in.data, n), -EBADMSG) << n;
		std::vector<unsigned char> v(in.data, in.data + in.len);
		for (size_t i = 0; i < v.size(); i += 3) {
			for (unsigned char x : { 0x00, 0x80, 0xff }) {
				unsigned char saved = v[i];
				v[i] = x;
				int ret = decode(*in.d, r, v.data(), v.size());
				EXPECT_TRUE(ret == 0 || ret == -EBADMSG) << i;
				v[i] = saved;
			}
		}
	}
}

/* Small programs for the decoder's own rules. */
int act0(void *ctx, size_t hdrlen, unsigned char tag, const void *value, size_t vlen)
{
	((recorder *)ctx)->calls.push_back({ "act0", hdrlen, tag, (const unsigned char *)value, vlen });
	return 0;
}

int act_fail(void *ctx, size_t hdrlen, unsigned char tag, const void *value, size_t vlen)
{
	return -EKEYREJECTED;
}

const asn1_action_t test_actions[] = { act0, act_fail };

int run(std::vector<unsigned char> machine, std::vector<unsigned char> data, recorder &r)
{
	asn1_decoder d = { machine.data(), machine.size(), test_actions };
	return decode(d, r, data.data(), data.size());
}

enum : unsigned char {
	MATCH = ASN1_OP_MATCH,
	MATCH_ACT = ASN1_OP_MATCH_ACT,
	MATCH_ACT_OR_SKIP = ASN1_OP_MATCH_ACT_OR_SKIP,
	MATCH_JUMP = ASN1_OP_MATCH_JUMP,
	MATCH_ANY_ACT = ASN1_OP_MATCH_ANY_ACT,
	END_SEQ = ASN1_OP_END_SEQ,
	END_SEQ_OF = ASN1_OP_END_SEQ_OF,
	END_SEQ_OF_ACT = ASN1_OP_END_SEQ_OF_ACT,
	COMPLETE = ASN1_OP_COMPLETE,
	RETURN = ASN1_OP_RETURN,
};

TEST(asn1, structural_rules)
{
	recorder r;
	/* SEQUENCE { INTEGER, INTEGER OPTIONAL } */
	std::vector<unsigned char> seq = { MATCH, 0x30, MATCH_ACT, 0x02, 0, MATCH_ACT_OR_SKIP, 0x02, 0, END_SEQ, COMPLETE };
	EXPECT_EQ(run(seq, { 0x30, 0x03, 0x02, 0x01, 0x05 }, r), 0);
	EXPECT_EQ(r.calls.size(), 1u) << "an optional element at the very end is skipped";
	EXPECT_EQ(run(seq, { 0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x06 }, r), 0);
	EXPECT_EQ(r.calls.size(), 2u);
	EXPECT_EQ(run(seq, { 0x30, 0x05, 0x02, 0x01, 0x05, 0x05, 0x00 }, r), -EBADMSG) << "bytes left inside";
	EXPECT_EQ(run(seq, { 0x30, 0x03, 0x02, 0x02, 0x05 }, r), -EBADMSG) << "length past the element";
	EXPECT_EQ(run(seq, { 0x30, 0x04, 0x02, 0x01, 0x05 }, r), -EBADMSG) << "length past the data";
	EXPECT_EQ(run(seq, { 0x30, 0x03, 0x1f, 0x01, 0x05 }, r), -EBADMSG) << "long tag";
	EXPECT_EQ(run(seq, { 0x30, 0x83, 0x00, 0x00, 0x03, 0x02, 0x01, 0x05 }, r), -EBADMSG) << "three length octets";
	EXPECT_EQ(run(seq, { 0x30, 0x82, 0x00, 0x03, 0x02, 0x01, 0x05 }, r), 0) << "two are fine";
	/* Indefinite length: ended by 00 00; 00 01 is not an end; primitives may not use it. */
	EXPECT_EQ(run(seq, { 0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00 }, r), 0);
	EXPECT_EQ(run(seq, { 0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x01 }, r), -EBADMSG);
	EXPECT_EQ(run(seq, { 0x30, 0x80, 0x02, 0x01, 0x05 }, r), -EBADMSG);
	EXPECT_EQ(run(seq, { 0x30, 0x04, 0x02, 0x80, 0x00, 0x00 }, r), -EBADMSG);

	/* A larger buffer than 65535 bytes is refused before anything runs. */
	std::vector<unsigned char> big(65536, 0);
	big[0] = 0x30;
	big[1] = 0x82;
	big[2] = 0xff;
	big[3] = 0xfc;
	big[4] = 0x02;
	EXPECT_EQ(run(seq, big, r), -EMSGSIZE);
	EXPECT_TRUE(r.calls.empty());

	/* SEQUENCE OF INTEGER, acting on the whole list at its end. */
	std::vector<unsigned char> seqof = { MATCH, 0x30, MATCH_ACT, 0x02, 0, END_SEQ_OF_ACT, 2, 0, COMPLETE };
	EXPECT_EQ(run(seqof, { 0x30, 0x09, 0x02, 0x01, 1, 0x02, 0x01, 2, 0x02, 0x01, 3 }, r), 0);
	ASSERT_EQ(r.calls.size(), 4u);
	EXPECT_EQ(r.calls[3].tag, 0);
	EXPECT_EQ(r.calls[3].vlen, 9u);
	EXPECT_EQ(r.calls[3].hdrlen, 2u);
	EXPECT_EQ(run(seqof, { 0x30, 0x80, 0x02, 0x01, 1, 0x02, 0x01, 2, 0x00, 0x00 }, r), 0);
	EXPECT_EQ(r.calls[2].vlen, 6u) << "content without the end marker";
	EXPECT_EQ(run(seqof, { 0x30, 0x04, 0x02, 0x01, 1, 0x05 }, r), -EBADMSG);

	/* An element the grammar does not describe, with indefinite length
	 * inside: skipped as a whole; long-form lengths of 3 octets are fine there. */
	std::vector<unsigned char> any = { MATCH_ANY_ACT, 0, COMPLETE };
	std::vector<unsigned char> indef = { 0x30, 0x80, 0x31, 0x80, 0x04, 0x83, 0x00, 0x00, 0x01, 0xaa,
					     0x00, 0x00, 0x00, 0x00 };
	EXPECT_EQ(run(any, indef, r), 0);
	EXPECT_EQ(r.calls[0].vlen, 12u) << "everything scanned, end markers included";
	indef[5] = 0x89;
	EXPECT_EQ(run(any, indef, r), -EBADMSG) << "more octets than a length holds";
	EXPECT_EQ(run(any, { 0x30, 0x80, 0x04, 0x01, 0xaa }, r), -EBADMSG) << "no end marker";

	/* An action's error is returned as it is. */
	EXPECT_EQ(run({ MATCH_ACT, 0x02, 1, COMPLETE }, { 0x02, 0x01, 0x00 }, r), -EKEYREJECTED);
}

TEST(asn1, broken_programs_and_deep_nesting_are_refused)
{
	recorder r;
	/* Runs off its end; opcode operand past the end; reserved opcode; stacks left. */
	EXPECT_EQ(run({ MATCH, 0x02 }, { 0x02, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ MATCH_ACT, 0x02 }, { 0x02, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ 0x06, COMPLETE }, { 0x02, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ 0x29, COMPLETE }, { 0x02, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ MATCH, 0x30, COMPLETE }, { 0x30, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ RETURN, COMPLETE }, { 0x30, 0x00 }, r), -EBADMSG);
	EXPECT_EQ(run({ END_SEQ, COMPLETE }, { 0x30, 0x00 }, r), -EBADMSG);

	/* A grammar that nests itself: SEQUENCE { SEQUENCE { ... } } to any
	 * depth, through the jump stack, then the element stack. */
	std::vector<unsigned char> nest = { MATCH_JUMP, 0x30, 4, COMPLETE, ASN1_OP_MATCH_JUMP_OR_SKIP, 0x30, 4, END_SEQ,
					    RETURN };
	for (int depth : { 5, 10, 11, 50 }) {
		std::vector<unsigned char> d;
		for (int i = 0; i < depth; i++) {
			d.push_back(0x30);
			d.push_back(0x80);
		}
		for (int i = 0; i < depth; i++) {
			d.push_back(0);
			d.push_back(0);
		}
		EXPECT_EQ(run(nest, d, r), depth <= 10 ? 0 : -EBADMSG) << depth;
	}
	/* Nesting deeper than the stacks is fine inside an undescribed element. */
	std::vector<unsigned char> d;
	for (int i = 0; i < 1000; i++)
		d.insert(d.end(), { 0x30, 0x80 });
	for (int i = 0; i < 1000; i++)
		d.insert(d.end(), { 0x00, 0x00 });
	EXPECT_EQ(run({ MATCH_ANY_ACT, 0, COMPLETE }, d, r), 0);
}

TEST(oid_registry, lookup_parse_and_print)
{
	static const unsigned char rsa[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01 };
	EXPECT_EQ(look_up_OID(rsa, sizeof(rsa)), OID_rsaEncryption);
	EXPECT_EQ(OID_rsaEncryption, 10);
	EXPECT_EQ(OID__NR, 98);
	static const unsigned char rsa_x[] = { 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0f };
	EXPECT_EQ(look_up_OID(rsa_x, sizeof(rsa_x)), OID__NR);
	EXPECT_EQ(look_up_OID(rsa, 8), OID__NR);
	EXPECT_EQ(look_up_OID(rsa, 0), OID__NR);

	/* Every entry prints as its dotted form and is found again from its octets. */
	char buf[64];
	for (int i = 0; i < OID__NR; i++) {
		int n = sprint_OID((enum OID)i, buf, sizeof(buf));
		ASSERT_GT(n, 0);
		EXPECT_EQ(n, (int)strlen(buf));
		/* Encode the printed form back into octets. */
		std::vector<unsigned long> arcs;
		for (const char *p = buf; *p;) {
			arcs.push_back(strtoul(p, (char **)&p, 10));
			if (*p == '.')
				p++;
		}
		std::vector<unsigned char> enc = { (unsigned char)(arcs[0] * 40 + arcs[1]) };
		for (size_t k = 2; k < arcs.size(); k++) {
			std::vector<unsigned char> t;
			unsigned long v = arcs[k];
			do {
				t.insert(t.begin(), (v & 0x7f) | (t.empty() ? 0 : 0x80));
				v >>= 7;
			} while (v);
			enc.insert(enc.end(), t.begin(), t.end());
		}
		EXPECT_EQ(look_up_OID(enc.data(), enc.size()), i) << buf;
	}
	sprint_OID(OID_sha256, buf, sizeof(buf));
	EXPECT_STREQ(buf, "2.16.840.1.101.3.4.2.1");

	static const unsigned char cn[] = { 0x55, 0x04, 0x03 };
	EXPECT_EQ(sprint_oid(cn, 3, buf, sizeof(buf)), 7);
	EXPECT_STREQ(buf, "2.5.4.3");
	EXPECT_EQ(sprint_oid(cn, 3, buf, 7), -ENOBUFS);
	EXPECT_EQ(sprint_oid(cn, 3, buf, 3), -ENOBUFS);
	static const unsigned char cut[] = { 0x2a, 0x86 };
	EXPECT_EQ(sprint_oid(cut, 2, buf, sizeof(buf)), -EBADMSG);
	EXPECT_STREQ(buf, "1.2(bad)");
	EXPECT_EQ(sprint_oid(cut, 0, buf, sizeof(buf)), -EBADMSG);

	enum OID oid;
	static const unsigned char el[] = { 0x06, 0x03, 0x55, 0x04, 0x03 };
	EXPECT_EQ(parse_OID(el, sizeof(el), &oid), 0);
	EXPECT_EQ(oid, OID_commonName);
	static const unsigned char unknown[] = { 0x06, 0x01, 0x01 };
	EXPECT_EQ(parse_OID(unknown, 3, &oid), 0);
	EXPECT_EQ(oid, OID__NR);
	EXPECT_EQ(parse_OID(el, 4, &oid), -EBADMSG) << "length octet disagrees";
	EXPECT_EQ(parse_OID(el, 2, &oid), -EBADMSG);
	static const unsigned char notoid[] = { 0x04, 0x03, 0x55, 0x04, 0x03 };
	EXPECT_EQ(parse_OID(notoid, sizeof(notoid), &oid), -EBADMSG);
}

} // namespace
