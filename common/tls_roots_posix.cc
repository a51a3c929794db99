#include "common/tls_roots.h"

#include <openssl/x509_vfy.h>

namespace common {

// The system's CA store, where OpenSSL was configured to find it (Debian:
// /etc/ssl/certs); SSL_CERT_FILE and SSL_CERT_DIR name other places, as
// for every OpenSSL program.
bool AddPlatformRoots(X509_STORE* store) { return X509_STORE_set_default_paths(store) == 1; }

}  // namespace common
