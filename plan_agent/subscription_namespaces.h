// The namespace table of the subscription contract, in the order every
// request declares it. Client and stand-in service share it.
#ifndef PLAN_AGENT_SUBSCRIPTION_NAMESPACES_H_
#define PLAN_AGENT_SUBSCRIPTION_NAMESPACES_H_

#include "stdsoap2.h"

namespace plan_agent {

inline const struct Namespace kSubscriptionNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns2", "urn:SubMngt", nullptr, nullptr},
    {"ns3", "urn:AutoUpdate", nullptr, nullptr},
    {"ns4", "urn:Status", nullptr, nullptr},
    {"ns1", "urn:SubscriptionMngt", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace plan_agent

#endif  // PLAN_AGENT_SUBSCRIPTION_NAMESPACES_H_
