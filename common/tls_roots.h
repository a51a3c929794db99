// The certificate authorities this machine trusts, for the clients' TLS
// calls: loaded into OpenSSL's certificate store of a call's TLS context.
#ifndef COMMON_TLS_ROOTS_H_
#define COMMON_TLS_ROOTS_H_

typedef struct x509_store_st X509_STORE;

namespace common {

// Adds the platform's trusted roots to `store`: OpenSSL's default
// locations on POSIX (the system's CA store, looked up when a chain is
// verified), the machine's and the user's "ROOT" certificate stores on
// Windows (read now). False when none could be added: on POSIX only when
// OpenSSL cannot set up those locations, since what they hold is read
// later.
bool AddPlatformRoots(X509_STORE* store);

}  // namespace common

#endif  // COMMON_TLS_ROOTS_H_
