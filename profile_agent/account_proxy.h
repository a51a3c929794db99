// The service proxy of ProfileAgent: the three operations of the account
// service, in the order of its binding.
#ifndef PROFILE_AGENT_ACCOUNT_PROXY_H_
#define PROFILE_AGENT_ACCOUNT_PROXY_H_

#include "ProfileSoapH.h"
#include "common/endpoint.h"
#include "common/service_proxy.h"

namespace profile_agent {

// The client's section of WebServices.ini.
inline constexpr char kSection[] = "AccountServices";

// Connect, send and receive each give up after 30 seconds.
inline constexpr common::ClientSettings kProfileAgentSettings{30, 30, 30};

class AccountProxy : public common::ServiceProxy {
 public:
  // The bounds are those of the client's section of the settings file:
  // `settings` when the caller read it already.
  explicit AccountProxy(const char* endpoint);
  AccountProxy(const char* endpoint, const common::SettingsSection& settings);

  virtual int GetUserInfo(ProfileSoap::ns1__UserInfo& request,
                          ProfileSoap::ns1__GetUserInfoResponse& response);
  virtual int RemoveUserInfo(ProfileSoap::ns1__UserInfo& request,
                             ProfileSoap::ns1__RemoveUserInfoResponse& response);
  virtual int UpdateUserInfo(ProfileSoap::ns1__UserInfo& request,
                             ProfileSoap::ns1__UpdateUserInfoResponse& response);
};

}  // namespace profile_agent

#endif  // PROFILE_AGENT_ACCOUNT_PROXY_H_
