#include "plan_agent/subscription_proxy.h"

#include "plan_agent/subscription_namespaces.h"

namespace plan_agent {

SubscriptionProxy::SubscriptionProxy(const char* endpoint)
    : common::ServiceProxy(endpoint, kSubscriptionNamespaces, kPlanAgentSettings) {}

// Each passes a null SOAP action, so the contract's "urn:SubscriptionMngtAction" applies.
int SubscriptionProxy::UpdateSubscriptionInfo(
    PlanSoap::ns2__SubscriptionRegInfo& request,
    PlanSoap::ns1__UpdateSubscriptionInfoResponse& response) {
  return Call("UpdateSubscriptionInfo", [&](struct soap* context) {
    return PlanSoap::soap_call_ns1__UpdateSubscriptionInfo(context, endpoint(), nullptr, &request,
                                                           response);
  });
}

int SubscriptionProxy::GetSubscriptionInfo(PlanSoap::ns2__SubscriptionRegInfo& request,
                                           PlanSoap::ns1__GetSubscriptionInfoResponse& response) {
  return Call("GetSubscriptionInfo", [&](struct soap* context) {
    return PlanSoap::soap_call_ns1__GetSubscriptionInfo(context, endpoint(), nullptr, &request,
                                                        response);
  });
}

int SubscriptionProxy::RemoveSubscriptionInfo(
    PlanSoap::ns2__SubscriptionRegInfo& request,
    PlanSoap::ns1__RemoveSubscriptionInfoResponse& response) {
  return Call("RemoveSubscriptionInfo", [&](struct soap* context) {
    return PlanSoap::soap_call_ns1__RemoveSubscriptionInfo(context, endpoint(), nullptr, &request,
                                                           response);
  });
}

}  // namespace plan_agent
