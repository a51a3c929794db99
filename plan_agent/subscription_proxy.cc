/*
 * Implements the three SubscriptionProxy calls on top of common::ServiceProxy. Each one hands Call
 * the operation's name and a lambda. The lambda sends the request with the generated sender for
 * that operation, then passes the send's result to common::ReceiveResponse. ReceiveResponse also
 * gets the element name the reply must carry, the generated default and in functions of the
 * response type, and the contract's readers. The one-argument constructor reads the client's
 * settings section itself. The other takes a section the caller has already read, so one export
 * reads the settings file only once. Both hand the base class the shared namespace table and the
 * limits that WithConfiguredLimits builds from that section and kPlanAgentSettings.
 */
#include "plan_agent/subscription_proxy.h"

#include "common/endpoint.h"
#include "common/reply_reader.h"
#include "plan_agent/subscription_namespaces.h"

namespace plan_agent {

namespace {

// These are the generated element readers of this contract, one set shared by all three calls;
// ReceiveResponse gets them with every reply it reads.
const common::ContractReaders kContract = {PlanSoap::soap_getelement,
                                           PlanSoap::soap_ignore_element,
                                           PlanSoap::soap_getindependent};

}  // namespace

SubscriptionProxy::SubscriptionProxy(const char* endpoint)
    : SubscriptionProxy(endpoint, common::SettingsSection(kSection)) {}

SubscriptionProxy::SubscriptionProxy(const char* endpoint, const common::SettingsSection& settings)
    : common::ServiceProxy(endpoint, kSubscriptionNamespaces,
                           common::WithConfiguredLimits(settings, kPlanAgentSettings)) {}

// Each sends with a null SOAP action, so the contract's
// "urn:SubscriptionMngtAction" applies, and reads the reply by the frame's
// rules rather than the generated receive (which takes any element as the
// response).
int SubscriptionProxy::UpdateSubscriptionInfo(
    PlanSoap::ns2__SubscriptionRegInfo& request,
    PlanSoap::ns1__UpdateSubscriptionInfoResponse& response) {
  return Call("UpdateSubscriptionInfo", [&](struct soap* context) {
    return common::ReceiveResponse(
        context,
        PlanSoap::soap_send_ns1__UpdateSubscriptionInfo(context, endpoint(), nullptr, &request),
        "ns1:UpdateSubscriptionInfoResponse", response,
        PlanSoap::soap_default_ns1__UpdateSubscriptionInfoResponse,
        PlanSoap::soap_in_ns1__UpdateSubscriptionInfoResponse, kContract);
  });
}

int SubscriptionProxy::GetSubscriptionInfo(PlanSoap::ns2__SubscriptionRegInfo& request,
                                           PlanSoap::ns1__GetSubscriptionInfoResponse& response) {
  return Call("GetSubscriptionInfo", [&](struct soap* context) {
    return common::ReceiveResponse(
        context,
        PlanSoap::soap_send_ns1__GetSubscriptionInfo(context, endpoint(), nullptr, &request),
        "ns1:GetSubscriptionInfoResponse", response,
        PlanSoap::soap_default_ns1__GetSubscriptionInfoResponse,
        PlanSoap::soap_in_ns1__GetSubscriptionInfoResponse, kContract);
  });
}

int SubscriptionProxy::RemoveSubscriptionInfo(
    PlanSoap::ns2__SubscriptionRegInfo& request,
    PlanSoap::ns1__RemoveSubscriptionInfoResponse& response) {
  return Call("RemoveSubscriptionInfo", [&](struct soap* context) {
    return common::ReceiveResponse(
        context,
        PlanSoap::soap_send_ns1__RemoveSubscriptionInfo(context, endpoint(), nullptr, &request),
        "ns1:RemoveSubscriptionInfoResponse", response,
        PlanSoap::soap_default_ns1__RemoveSubscriptionInfoResponse,
        PlanSoap::soap_in_ns1__RemoveSubscriptionInfoResponse, kContract);
  });
}

}  // namespace plan_agent
