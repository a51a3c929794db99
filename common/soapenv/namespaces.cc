// The runtime's default namespace table, defined once for the process and
// empty: every context gets its client's own table when it is made.
#include "stdsoap2.h"

SOAP_NMAC struct Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};
