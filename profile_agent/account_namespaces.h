// The namespace table of the account contract, in the order every request
// declares it. Client and stand-in service share it.
#ifndef PROFILE_AGENT_ACCOUNT_NAMESPACES_H_
#define PROFILE_AGENT_ACCOUNT_NAMESPACES_H_

#include "stdsoap2.h"

namespace profile_agent {

inline const struct Namespace kAccountNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns2", "urn:Status", nullptr, nullptr},
    {"ns1", "urn:AccountMngt", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace profile_agent

#endif  // PROFILE_AGENT_ACCOUNT_NAMESPACES_H_
