// The platform's trusted roots in an OpenSSL certificate store: the store
// that a TLS call verifies its service against. Under wine the system's
// "ROOT" store holds the roots of the machine wine runs on.
#include <memory>

#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/x509_vfy.h>

#include "common/tls_roots.h"
#include "gtest/gtest.h"

namespace common {
namespace {

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

// Certificates in the store, and how many of them are CAs.
struct Counts {
  int certs = 0;
  int cas = 0;
};

Counts CountCerts(X509_STORE* store) {
  Counts counts;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (cert == nullptr) continue;
    ++counts.certs;
    if (X509_check_ca(cert) != 0) ++counts.cas;
  }
  return counts;
}

// A fresh store gets the roots, and they are certificate authorities; a
// second call on the same store succeeds (what it holds already is no
// error) and adds no copies.
TEST(TlsRootsTest, FillsAStoreOnceWhateverTheCalls) {
  Store store(X509_STORE_new());
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(CountCerts(store.get()).certs, 0);

  ASSERT_TRUE(AddPlatformRoots(store.get()));
  const Counts first = CountCerts(store.get());
  EXPECT_GT(first.certs, 0);
  EXPECT_GT(first.cas, 0);

  EXPECT_TRUE(AddPlatformRoots(store.get()));
  const Counts second = CountCerts(store.get());
  EXPECT_EQ(second.certs, first.certs);
  EXPECT_EQ(second.cas, first.cas);
}

}  // namespace
}  // namespace common
