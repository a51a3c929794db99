// The program frame both stand-in services share: arguments, binding and the
// serving loop. Each service supplies its generated dispatcher and namespace
// table.
#ifndef SERVICES_SERVICE_MAIN_H_
#define SERVICES_SERVICE_MAIN_H_

struct soap;
struct Namespace;

namespace services {

// Parses "--port N [--host ADDRESS] [--tls PEM]" (host 127.0.0.1 by default;
// with --tls it speaks TLS only, with the certificate chain and key of the
// PEM file), binds, prints "<name> service on HOST:PORT" once it listens,
// and serves one request at a time until the process is killed. Returns 2 on bad arguments, 1 when the
// address cannot be bound.
int RunService(int argc, char** argv, const char* name, const Namespace* namespaces,
               int (*serve)(struct soap*));

}  // namespace services

#endif  // SERVICES_SERVICE_MAIN_H_
