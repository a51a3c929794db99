// test_pki: writes, into the current folder, the certificates a test of
// TLS connections needs, made anew at each run (keys are P-256, signatures
// SHA-256):
//   ca.pem          the test CA's certificate, the root a client is told to trust
//   trusted.pem     certificate and key for 127.0.0.1, ::1 and localhost, from the CA
//   wrong_name.pem  the same for service.invalid only
//   expired.pem     for 127.0.0.1, ::1 and localhost, from the CA, expired yesterday
//   untrusted.pem   for 127.0.0.1, ::1 and localhost, from another CA nobody trusts
// Exit status 0, or 1 with a message when a file cannot be made.
#include <cstdio>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

constexpr long kDay = 24 * 60 * 60;
constexpr char kLocalNames[] = "IP:127.0.0.1,IP:::1,DNS:localhost";

struct Issued {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~Issued() {
    EVP_PKEY_free(key);
    X509_free(certificate);
  }
};

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `common_name`, valid from `from` to `to` seconds from
// now, signed by `issuer` (itself when null). `names` are its subject
// alternative names; a CA has none.
bool Issue(Issued* out, const char* common_name, const char* names, long from, long to,
           const Issued* issuer, long serial) {
  out->key = EVP_EC_gen("P-256");
  out->certificate = X509_new();
  if (out->key == nullptr || out->certificate == nullptr) return false;
  X509* certificate = out->certificate;
  X509* signer = issuer != nullptr ? issuer->certificate : certificate;
  X509_NAME* subject = X509_get_subject_name(certificate);
  bool ok = X509_set_version(certificate, 2) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1 &&
            X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(common_name), -1,
                                       -1, 0) == 1 &&
            X509_set_issuer_name(certificate, X509_get_subject_name(signer)) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(certificate), from) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(certificate), to) != nullptr &&
            X509_set_pubkey(certificate, out->key) == 1;
  if (!ok) return false;
  if (names == nullptr) {
    ok = AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
  } else {
    ok = AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(certificate, signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(certificate, signer, NID_authority_key_identifier, "keyid") &&
         AddExtension(certificate, signer, NID_subject_alt_name, names);
  }
  EVP_PKEY* signing_key = issuer != nullptr ? issuer->key : out->key;
  return ok && X509_sign(certificate, signing_key, EVP_sha256()) > 0;
}

// `issued`'s certificate, then its key when `with_key`.
bool Write(const char* file, const Issued& issued, bool with_key) {
  FILE* out = std::fopen(file, "w");
  if (out == nullptr) return false;
  bool ok = PEM_write_X509(out, issued.certificate) == 1 &&
            (!with_key ||
             PEM_write_PrivateKey(out, issued.key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main() {
  Issued ca, other_ca, trusted, wrong_name, expired, untrusted;
  bool ok = Issue(&ca, "Test CA", nullptr, -kDay, 30 * kDay, nullptr, 1) &&
            Issue(&other_ca, "Unknown CA", nullptr, -kDay, 30 * kDay, nullptr, 1) &&
            Issue(&trusted, "127.0.0.1", kLocalNames, -kDay, 30 * kDay, &ca, 2) &&
            Issue(&wrong_name, "service.invalid", "DNS:service.invalid", -kDay, 30 * kDay, &ca, 3) &&
            Issue(&expired, "127.0.0.1", kLocalNames, -30 * kDay, -kDay, &ca, 4) &&
            Issue(&untrusted, "127.0.0.1", kLocalNames, -kDay, 30 * kDay, &other_ca, 2) &&
            Write("ca.pem", ca, false) && Write("trusted.pem", trusted, true) &&
            Write("wrong_name.pem", wrong_name, true) && Write("expired.pem", expired, true) &&
            Write("untrusted.pem", untrusted, true);
  if (!ok) {
    std::fprintf(stderr, "test_pki: the certificates could not be made\n");
    return 1;
  }
  return 0;
}
