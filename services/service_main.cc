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
  int port = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) {
      port = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--host") == 0) {
      host = argv[i + 1];
    } else {
      port = -1;
      break;
    }
  }
  if (port <= 0 || port > 65535 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s --port N [--host ADDRESS]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  soap->bind_flags = SO_REUSEADDR;
  // A client that stalls mid-request must not hold the service up for long.
  soap->send_timeout = 10;
  soap->recv_timeout = 10;
  if (!soap_valid_socket(soap_bind(soap, host, port, 64))) {
    soap_print_fault(soap, stderr);
    return 1;
  }
  std::printf("%s service on %s:%d\n", name, host, port);
  std::fflush(stdout);
  for (;;) {
    if (!soap_valid_socket(soap_accept(soap))) {
      if (soap->errnum != 0) soap_print_fault(soap, stderr);
      continue;
    }
    serve(soap);
    soap_destroy(soap);
    soap_end(soap);
  }
}

}  // namespace services
