/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Object identifiers the kernel knows by number. */
#include <tarvo/types.h>

/* Each entry with its dotted form; the order gives the numbers. */
#define OID_REGISTRY(X) \
	X(id_dsa_with_sha1, "1.2.840.10040.4.3") \
	X(id_dsa, "1.2.840.10040.4.1") \
	X(id_ecPublicKey, "1.2.840.10045.2.1") \
	X(id_prime192v1, "1.2.840.10045.3.1.1") \
	X(id_prime256v1, "1.2.840.10045.3.1.7") \
	X(id_ecdsa_with_sha1, "1.2.840.10045.4.1") \
	X(id_ecdsa_with_sha224, "1.2.840.10045.4.3.1") \
	X(id_ecdsa_with_sha256, "1.2.840.10045.4.3.2") \
	X(id_ecdsa_with_sha384, "1.2.840.10045.4.3.3") \
	X(id_ecdsa_with_sha512, "1.2.840.10045.4.3.4") \
	X(rsaEncryption, "1.2.840.113549.1.1.1") \
	X(md2WithRSAEncryption, "1.2.840.113549.1.1.2") \
	X(md3WithRSAEncryption, "1.2.840.113549.1.1.3") \
	X(md4WithRSAEncryption, "1.2.840.113549.1.1.4") \
	X(sha1WithRSAEncryption, "1.2.840.113549.1.1.5") \
	X(sha256WithRSAEncryption, "1.2.840.113549.1.1.11") \
	X(sha384WithRSAEncryption, "1.2.840.113549.1.1.12") \
	X(sha512WithRSAEncryption, "1.2.840.113549.1.1.13") \
	X(sha224WithRSAEncryption, "1.2.840.113549.1.1.14") \
	X(data, "1.2.840.113549.1.7.1") \
	X(signed_data, "1.2.840.113549.1.7.2") \
	X(email_address, "1.2.840.113549.1.9.1") \
	X(contentType, "1.2.840.113549.1.9.3") \
	X(messageDigest, "1.2.840.113549.1.9.4") \
	X(signingTime, "1.2.840.113549.1.9.5") \
	X(smimeCapabilites, "1.2.840.113549.1.9.15") \
	X(smimeAuthenticatedAttrs, "1.2.840.113549.1.9.16.2.11") \
	X(md2, "1.2.840.113549.2.2") \
	X(md4, "1.2.840.113549.2.4") \
	X(md5, "1.2.840.113549.2.5") \
	X(mskrb5, "1.2.840.48018.1.2.2") \
	X(krb5, "1.2.840.113554.1.2.2") \
	X(krb5u2u, "1.2.840.113554.1.2.2.3") \
	X(msIndirectData, "1.3.6.1.4.1.311.2.1.4") \
	X(msStatementType, "1.3.6.1.4.1.311.2.1.11") \
	X(msSpOpusInfo, "1.3.6.1.4.1.311.2.1.12") \
	X(msPeImageDataObjId, "1.3.6.1.4.1.311.2.1.15") \
	X(msIndividualSPKeyPurpose, "1.3.6.1.4.1.311.2.1.21") \
	X(msOutlookExpress, "1.3.6.1.4.1.311.16.4") \
	X(ntlmssp, "1.3.6.1.4.1.311.2.2.10") \
	X(spnego, "1.3.6.1.5.5.2") \
	X(IAKerb, "1.3.6.1.5.2.5") \
	X(PKU2U, "1.3.6.1.5.2.7") \
	X(Scram, "1.3.6.1.5.5.14") \
	X(certAuthInfoAccess, "1.3.6.1.5.5.7.1.1") \
	X(sha1, "1.3.14.3.2.26") \
	X(id_ansip384r1, "1.3.132.0.34") \
	X(sha256, "2.16.840.1.101.3.4.2.1") \
	X(sha384, "2.16.840.1.101.3.4.2.2") \
	X(sha512, "2.16.840.1.101.3.4.2.3") \
	X(sha224, "2.16.840.1.101.3.4.2.4") \
	X(commonName, "2.5.4.3") \
	X(surname, "2.5.4.4") \
	X(countryName, "2.5.4.6") \
	X(locality, "2.5.4.7") \
	X(stateOrProvinceName, "2.5.4.8") \
	X(organizationName, "2.5.4.10") \
	X(organizationUnitName, "2.5.4.11") \
	X(title, "2.5.4.12") \
	X(description, "2.5.4.13") \
	X(name, "2.5.4.41") \
	X(givenName, "2.5.4.42") \
	X(initials, "2.5.4.43") \
	X(generationalQualifier, "2.5.4.44") \
	X(subjectKeyIdentifier, "2.5.29.14") \
	X(keyUsage, "2.5.29.15") \
	X(subjectAltName, "2.5.29.17") \
	X(issuerAltName, "2.5.29.18") \
	X(basicConstraints, "2.5.29.19") \
	X(crlDistributionPoints, "2.5.29.31") \
	X(certPolicies, "2.5.29.32") \
	X(authorityKeyIdentifier, "2.5.29.35") \
	X(extKeyUsage, "2.5.29.37") \
	X(NetlogonMechanism, "1.2.752.43.14.2") \
	X(appleLocalKdcSupported, "1.2.752.43.14.3") \
	X(gostCPSignA, "1.2.643.2.2.35.1") \
	X(gostCPSignB, "1.2.643.2.2.35.2") \
	X(gostCPSignC, "1.2.643.2.2.35.3") \
	X(gost2012PKey256, "1.2.643.7.1.1.1.1") \
	X(gost2012PKey512, "1.2.643.7.1.1.1.2") \
	X(gost2012Digest256, "1.2.643.7.1.1.2.2") \
	X(gost2012Digest512, "1.2.643.7.1.1.2.3") \
	X(gost2012Signature256, "1.2.643.7.1.1.3.2") \
	X(gost2012Signature512, "1.2.643.7.1.1.3.3") \
	X(gostTC26Sign256A, "1.2.643.7.1.2.1.1.1") \
	X(gostTC26Sign256B, "1.2.643.7.1.2.1.1.2") \
	X(gostTC26Sign256C, "1.2.643.7.1.2.1.1.3") \
	X(gostTC26Sign256D, "1.2.643.7.1.2.1.1.4") \
	X(gostTC26Sign512A, "1.2.643.7.1.2.1.2.1") \
	X(gostTC26Sign512B, "1.2.643.7.1.2.1.2.2") \
	X(gostTC26Sign512C, "1.2.643.7.1.2.1.2.3") \
	X(sm2, "1.2.156.10197.1.301") \
	X(sm3, "1.2.156.10197.1.401") \
	X(SM2_with_SM3, "1.2.156.10197.1.501") \
	X(sm3WithRSAEncryption, "1.2.156.10197.1.504") \
	X(TPMLoadableKey, "2.23.133.10.1.3") \
	X(TPMImportableKey, "2.23.133.10.1.4") \
	X(TPMSealedData, "2.23.133.10.1.5")

enum OID {
#define OID_ENUM(name, dotted) OID_##name,
	OID_REGISTRY(OID_ENUM)
#undef OID_ENUM
	OID__NR
};

enum OID look_up_OID(const void *data, size_t datasize);
int parse_OID(const void *data, size_t datasize, enum OID *oid);
int sprint_oid(const void *data, size_t datasize, char *buffer, size_t bufsize);
int sprint_OID(enum OID oid, char *buffer, size_t bufsize);
