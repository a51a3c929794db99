/*
 * Runs the serving frame both services share. It reads the arguments as flag and value pairs, can
 * set up a TLS server context, binds the address, and then accepts and serves one connection at a
 * time for ever. Each service passes in its own namespace table and its generated dispatcher,
 * which is called once for each accepted connection.
 */
#include "services/service_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stdsoap2.h"

namespace services {

int RunService(int argc, char** argv, const char* name, const Namespace* namespaces,
               int (*serve)(struct soap*)) {
  const char* host = "127.0.0.1";
  const char* tls_key_file = nullptr;
  int port = -1;
  // Arguments are read two at a time. An unknown flag sets port back to -1, so the check below
  // prints the usage.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) {
      port = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--host") == 0) {
      host = argv[i + 1];
    } else if (std::strcmp(argv[i], "--tls") == 0) {
      tls_key_file = argv[i + 1];
    } else {
      port = -1;
      break;
    }
  }
  // An even argc means a flag has no value, as in prog --port. atoi of a non-number gives 0, which
  // also fails the range check.
  if (port <= 0 || port > 65535 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s --port N [--host ADDRESS] [--tls CERTIFICATE_AND_KEY_PEM]\n",
                 argv[0]);
    return 2;
  }
  // Without this, a write to a client that has closed its connection would kill the process.
  std::signal(SIGPIPE, SIG_IGN);

  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  soap->bind_flags = SO_REUSEADDR;
  // A client that stalls mid-request must not hold the service up for long.
  soap->send_timeout = 10;
  soap->recv_timeout = 10;
  if (tls_key_file != nullptr &&
      soap_ssl_server_context(soap, SOAP_SSL_NO_AUTHENTICATION | SOAP_TLSv1_2 | SOAP_TLSv1_3,
                              tls_key_file, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr) != SOAP_OK) {
    soap_print_fault(soap, stderr);
    return 1;
  }
  if (!soap_valid_socket(soap_bind(soap, host, port, 64))) {
    soap_print_fault(soap, stderr);
    return 1;
  }
  std::printf("%s service on %s:%d%s\n", name, host, port, tls_key_file ? " (TLS)" : "");
  std::fflush(stdout);
  for (;;) {
    if (!soap_valid_socket(soap_accept(soap))) {
      if (soap->errnum != 0) soap_print_fault(soap, stderr);
      continue;
    }
    // A client that refuses the certificate ends its handshake here.
    if (tls_key_file != nullptr && soap_ssl_accept(soap) != SOAP_OK) {
      soap_closesock(soap);
      soap_end(soap);
      continue;
    }
    serve(soap);
    // Frees everything the request and its reply allocated in the context before the next accept.
    soap_destroy(soap);
    soap_end(soap);
  }
}

}  // namespace services
