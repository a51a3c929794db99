#include "common/tls_client.h"

#include <strings.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "common/tls_roots.h"
#include "stdsoap2.h"

namespace common {

namespace {

// OpenSSL's verdict stands: the runtime's own callback accepts expired and
// self-signed certificates in its debugging builds.
int KeepVerdict(int ok, X509_STORE_CTX*) { return ok; }

// A TLS context that trusts the platform's roots and `ca_file`'s.
int MakeTlsContext(struct soap* context, const char* ca_file, std::string* note) {
  if (context->ctx != nullptr) {
    SSL_CTX_free(context->ctx);
    context->ctx = nullptr;
  }
  context->fsslverify = KeepVerdict;
  // The runtime's own name check is skipped for OpenSSL's, which the
  // verification runs (PrepareTls names the host); its default roots are
  // left to AddPlatformRoots().
  const unsigned short flags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK |
                               SOAP_SSL_NO_DEFAULT_CA_PATH | SOAP_TLSv1_2 | SOAP_TLSv1_3;
  int result = soap_ssl_client_context(context, flags, nullptr, nullptr,
                                       ca_file[0] != '\0' ? ca_file : nullptr, nullptr, nullptr);
  context->cafile = nullptr;  // read; the setting is not kept
  if (result != SOAP_OK) {
    *note = std::string("the CA file ") + ca_file + " cannot be read as PEM certificates";
    return SOAP_SSL_ERROR;
  }
  if (!AddPlatformRoots(SSL_CTX_get_cert_store(context->ctx)) && ca_file[0] == '\0') {
    *note = "no trusted root certificates were found on this system";
    return SOAP_SSL_ERROR;
  }
  ERR_clear_error();
  return SOAP_OK;
}

}  // namespace

bool IsHttpsEndpoint(const char* endpoint) {
  return endpoint != nullptr && strncasecmp(endpoint, "https://", 8) == 0;
}

int PrepareTls(struct soap* context, const char* host, const char* ca_file,
               std::string* ca_file_in_use, std::string* note) {
  if (context->ctx == nullptr || *ca_file_in_use != ca_file) {
    ca_file_in_use->clear();
    if (MakeTlsContext(context, ca_file, note) != SOAP_OK) return context->error = SOAP_SSL_ERROR;
    *ca_file_in_use = ca_file;
  }
  // A connection object left by a failed attempt would keep the names of
  // its own call; each connection takes this call's from the TLS context.
  if (context->ssl != nullptr) {
    SSL_free(context->ssl);
    context->ssl = nullptr;
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context->ctx);
  // An address is checked against the certificate's address entries, a
  // name against its DNS names (a wildcard covering one whole label).
  X509_VERIFY_PARAM_set1_host(param, nullptr, 0);
  X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, host, 0) != 1) {
    *note = std::string("the host name ") + host + " cannot be checked";
    return context->error = SOAP_SSL_ERROR;
  }
  ERR_clear_error();
  return SOAP_OK;
}

std::string TlsFailureNote(struct soap* context) {
  long verdict = context->ssl != nullptr ? SSL_get_verify_result(context->ssl) : X509_V_OK;
  switch (verdict) {
    case X509_V_OK:
      return "the TLS handshake with the service failed";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "the service's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the service's certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return std::string("the service's certificate is not for ") + context->host;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return std::string("the service's certificate is not trusted (") +
             X509_verify_cert_error_string(verdict) + ")";
    default:
      return std::string("the service's certificate was refused (") +
             X509_verify_cert_error_string(verdict) + ")";
  }
}

}  // namespace common
