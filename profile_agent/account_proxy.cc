#include "profile_agent/account_proxy.h"

#include "profile_agent/account_namespaces.h"

namespace profile_agent {

AccountProxy::AccountProxy(const char* endpoint)
    : common::ServiceProxy(endpoint, kAccountNamespaces, kProfileAgentSettings) {}

// Each passes a null SOAP action, so the contract's "urn:AccountMngtAction" applies.
int AccountProxy::GetUserInfo(ProfileSoap::ns1__UserInfo& request,
                              ProfileSoap::ns1__GetUserInfoResponse& response) {
  return Call("GetUserInfo", [&](struct soap* context) {
    return ProfileSoap::soap_call_ns1__GetUserInfo(context, endpoint(), nullptr, &request,
                                                   response);
  });
}

int AccountProxy::RemoveUserInfo(ProfileSoap::ns1__UserInfo& request,
                                 ProfileSoap::ns1__RemoveUserInfoResponse& response) {
  return Call("RemoveUserInfo", [&](struct soap* context) {
    return ProfileSoap::soap_call_ns1__RemoveUserInfo(context, endpoint(), nullptr, &request,
                                                      response);
  });
}

int AccountProxy::UpdateUserInfo(ProfileSoap::ns1__UserInfo& request,
                                 ProfileSoap::ns1__UpdateUserInfoResponse& response) {
  return Call("UpdateUserInfo", [&](struct soap* context) {
    return ProfileSoap::soap_call_ns1__UpdateUserInfo(context, endpoint(), nullptr, &request,
                                                      response);
  });
}

}  // namespace profile_agent
