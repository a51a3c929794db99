// The certificate authorities this machine trusts, for the clients' TLS
// calls: loaded into OpenSSL's certificate store of a call's TLS context.
#ifndef COMMON_TLS_ROOTS_H_
#define COMMON_TLS_ROOTS_H_

typedef struct x509_store_st X509_STORE;

namespace common {

// Adds the platform's trusted roots to `store`: OpenSSL's default
// locations on POSIX (the system's CA store), the machine's and the user's
// "ROOT" certificate stores on Windows. False when none could be added.
bool AddPlatformRoots(X509_STORE* store);

}  // namespace common

#endif  // COMMON_TLS_ROOTS_H_
