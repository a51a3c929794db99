#include "common/tls_roots.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "base/scoped.h"

namespace common {

namespace {

struct CertStoreTraits {
  using Handle = HCERTSTORE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle store) { CertCloseStore(store, 0); }
};

struct X509Traits {
  using Handle = X509*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle cert) { X509_free(cert); }
};

}  // namespace

// The current user's "ROOT" system store, which shows the machine's trusted
// roots as well as the user's own. A certificate that OpenSSL cannot read is
// skipped; one the store holds already counts as added.
bool AddPlatformRoots(X509_STORE* store) {
  base::UniqueHandle<CertStoreTraits> roots(CertOpenSystemStoreA(0, "ROOT"));
  if (!roots.valid()) return false;
  // The errors of skipped certificates stay out of the caller's error queue,
  // where the next TLS call would take them for its own.
  ERR_set_mark();
  int added = 0;
  // Each call frees the context it is given; the last returns null.
  for (PCCERT_CONTEXT context = CertEnumCertificatesInStore(roots.get(), nullptr);
       context != nullptr; context = CertEnumCertificatesInStore(roots.get(), context)) {
    if ((context->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
    const unsigned char* der = context->pbCertEncoded;
    base::UniqueHandle<X509Traits> cert(
        d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded)));
    if (cert.valid() && X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  ERR_pop_to_mark();
  return added > 0;
}

}  // namespace common
