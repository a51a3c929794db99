// TLS for calls to https:// endpoints, through the runtime's OpenSSL layer:
// TLS 1.2 or newer, the service's certificate chain verified against the
// platform's trusted roots and those of an optional CA file, and its name
// checked against the endpoint's host. Nothing turns the checks off.
#ifndef COMMON_TLS_CLIENT_H_
#define COMMON_TLS_CLIENT_H_

#include <string>

struct soap;

namespace common {

// True for an endpoint of the https scheme (in any case).
bool IsHttpsEndpoint(const char* endpoint);

// Readies `context` for a TLS connection to `host` (a name, or an IPv4 or
// IPv6 address, which the certificate must then list as one). The TLS
// context is made on first use and kept with the runtime context; it is
// made again when `ca_file` (a PEM file of further trusted roots, "" for
// none) differs from `*ca_file_in_use`, which it then records. Returns
// SOAP_OK, or SOAP_SSL_ERROR with `*note` saying why.
int PrepareTls(struct soap* context, const char* host, const char* ca_file,
               std::string* ca_file_in_use, std::string* note);

// Why the last TLS connection of `context` failed, for the call's report:
// the verification's verdict on the service's certificate when it gave
// one, else the handshake's failure.
std::string TlsFailureNote(struct soap* context);

}  // namespace common

#endif  // COMMON_TLS_CLIENT_H_
