// The service proxy of PlanAgent: the three operations of the subscription
// service, in the order of its binding.
#ifndef PLAN_AGENT_SUBSCRIPTION_PROXY_H_
#define PLAN_AGENT_SUBSCRIPTION_PROXY_H_

#include "PlanSoapH.h"
#include "common/endpoint.h"
#include "common/service_proxy.h"

namespace plan_agent {

// The client's section of WebServices.ini.
inline constexpr char kSection[] = "SubscriptionServices";

// No time-out of its own for connect, send or receive: only the call's
// total time bounds them.
inline constexpr common::ClientSettings kPlanAgentSettings{0, 0, 0};

class SubscriptionProxy : public common::ServiceProxy {
 public:
  // The bounds are those of the client's section of the settings file:
  // `settings` when the caller read it already.
  explicit SubscriptionProxy(const char* endpoint);
  SubscriptionProxy(const char* endpoint, const common::SettingsSection& settings);

  virtual int UpdateSubscriptionInfo(PlanSoap::ns2__SubscriptionRegInfo& request,
                                     PlanSoap::ns1__UpdateSubscriptionInfoResponse& response);
  virtual int GetSubscriptionInfo(PlanSoap::ns2__SubscriptionRegInfo& request,
                                  PlanSoap::ns1__GetSubscriptionInfoResponse& response);
  virtual int RemoveSubscriptionInfo(PlanSoap::ns2__SubscriptionRegInfo& request,
                                     PlanSoap::ns1__RemoveSubscriptionInfoResponse& response);
};

}  // namespace plan_agent

#endif  // PLAN_AGENT_SUBSCRIPTION_PROXY_H_
