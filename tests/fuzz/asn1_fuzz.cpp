// SPDX-License-Identifier: GPL-2.0
/* The BER decoder over the compiled certificate, signature and key
 * grammars: every value an action is given lies inside the input. */
#include "fuzz.h"
#include <memory>
#include <tarvo/asn1_decoder.h>
#include <tarvo/errno.h>
#include <tarvo/string.h>
#include "pkcs7.asn1.h"
#include "rsaprivkey.asn1.h"
#include "x509.asn1.h"
#include "x509_akid.asn1.h"

static const unsigned char *in_start, *in_end;
static volatile unsigned sink;

static int check_value(const void *value, size_t vlen)
{
	const unsigned char *v = (const unsigned char *)value;
	if (v < in_start || v > in_end || vlen > (size_t)(in_end - v))
		__builtin_trap();
	for (size_t i = 0; i < vlen; i++)
		sink += v[i];
	return 0;
}

#define FUZZ_ACTION(name) \
	int name(void *context, size_t hdrlen, unsigned char tag, const void *value, size_t vlen) \
	{ \
		return check_value(value, vlen); \
	}

FUZZ_ACTION(rsa_get_n) FUZZ_ACTION(rsa_get_e) FUZZ_ACTION(rsa_get_d) FUZZ_ACTION(rsa_get_p)
FUZZ_ACTION(rsa_get_q) FUZZ_ACTION(rsa_get_dp) FUZZ_ACTION(rsa_get_dq) FUZZ_ACTION(rsa_get_qinv)
FUZZ_ACTION(x509_note_tbs_certificate) FUZZ_ACTION(x509_note_serial) FUZZ_ACTION(x509_note_OID)
FUZZ_ACTION(x509_note_params) FUZZ_ACTION(x509_note_sig_algo) FUZZ_ACTION(x509_note_issuer)
FUZZ_ACTION(x509_note_subject) FUZZ_ACTION(x509_note_not_before) FUZZ_ACTION(x509_note_not_after)
FUZZ_ACTION(x509_extract_key_data) FUZZ_ACTION(x509_extract_name_segment) FUZZ_ACTION(x509_process_extension)
FUZZ_ACTION(x509_note_signature) FUZZ_ACTION(x509_akid_note_kid) FUZZ_ACTION(x509_akid_note_serial)
FUZZ_ACTION(x509_akid_note_name) FUZZ_ACTION(pkcs7_note_OID) FUZZ_ACTION(pkcs7_check_content_type)
FUZZ_ACTION(pkcs7_note_signeddata_version) FUZZ_ACTION(pkcs7_note_content) FUZZ_ACTION(pkcs7_note_data)
FUZZ_ACTION(pkcs7_note_certificate_list) FUZZ_ACTION(pkcs7_extract_cert)
FUZZ_ACTION(pkcs7_note_signerinfo_version) FUZZ_ACTION(pkcs7_sig_note_issuer) FUZZ_ACTION(pkcs7_sig_note_serial)
FUZZ_ACTION(pkcs7_sig_note_skid) FUZZ_ACTION(pkcs7_sig_note_digest_algo)
FUZZ_ACTION(pkcs7_sig_note_set_of_authattrs) FUZZ_ACTION(pkcs7_sig_note_authenticated_attr)
FUZZ_ACTION(pkcs7_sig_note_pkey_algo) FUZZ_ACTION(pkcs7_sig_note_signature) FUZZ_ACTION(pkcs7_note_signed_info)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const asn1_decoder *const grammars[] = { &x509_decoder, &pkcs7_decoder, &x509_akid_decoder,
							 &rsaprivkey_decoder };
	fuzz_input in = { data, size };
	const asn1_decoder *d = grammars[in.take() % 4];

	std::unique_ptr<uint8_t[]> buf(new uint8_t[in.size ? in.size : 1]);
	memcpy(buf.get(), in.data, in.size);
	in_start = buf.get();
	in_end = buf.get() + in.size;
	int ret = asn1_ber_decoder(d, nullptr, buf.get(), in.size);
	if (ret != 0 && ret != -EBADMSG && ret != -EMSGSIZE)
		__builtin_trap();
	return 0;
}
