/*
 * Implements the account proxy's three operations on top of the shared service-proxy frame. Each
 * operation runs through Call with a lambda that sends the request with the generated send
 * function, then hands the send result to common::ReceiveResponse. Along with it go the expected
 * response element name, the generated default and in functions for that response, and this
 * contract's readers. The constructors give the frame the shared namespace table and limits built
 * from the settings section together with kProfileAgentSettings.
 */
#include "profile_agent/account_proxy.h"

#include "common/endpoint.h"
#include "common/reply_reader.h"
#include "profile_agent/account_namespaces.h"

namespace profile_agent {

namespace {

// The contract's generated element readers, shared by all three operations so the frame can read
// reply elements with this contract's types.
const common::ContractReaders kContract = {ProfileSoap::soap_getelement,
                                           ProfileSoap::soap_ignore_element,
                                           ProfileSoap::soap_getindependent};

}  // namespace

// Reads the client's own kSection itself, for callers that have not loaded it yet.
AccountProxy::AccountProxy(const char* endpoint)
    : AccountProxy(endpoint, common::SettingsSection(kSection)) {}

AccountProxy::AccountProxy(const char* endpoint, const common::SettingsSection& settings)
    : common::ServiceProxy(endpoint, kAccountNamespaces,
                           common::WithConfiguredLimits(settings, kProfileAgentSettings)) {}

// Each sends with a null SOAP action, so the contract's
// "urn:AccountMngtAction" applies, and reads the reply by the frame's rules
// rather than the generated receive (which takes any element as the
// response).
int AccountProxy::GetUserInfo(ProfileSoap::ns1__UserInfo& request,
                              ProfileSoap::ns1__GetUserInfoResponse& response) {
  return Call("GetUserInfo", [&](struct soap* context) {
    // The send runs first, as an argument, and ReceiveResponse gets its status; the reply is read
    // only through the frame, under the expected element name "ns1:GetUserInfoResponse".
    return common::ReceiveResponse(
        context, ProfileSoap::soap_send_ns1__GetUserInfo(context, endpoint(), nullptr, &request),
        "ns1:GetUserInfoResponse", response, ProfileSoap::soap_default_ns1__GetUserInfoResponse,
        ProfileSoap::soap_in_ns1__GetUserInfoResponse, kContract);
  });
}

int AccountProxy::RemoveUserInfo(ProfileSoap::ns1__UserInfo& request,
                                 ProfileSoap::ns1__RemoveUserInfoResponse& response) {
  return Call("RemoveUserInfo", [&](struct soap* context) {
    // Same pattern as GetUserInfo; only the send function, element name and response functions
    // change.
    return common::ReceiveResponse(
        context,
        ProfileSoap::soap_send_ns1__RemoveUserInfo(context, endpoint(), nullptr, &request),
        "ns1:RemoveUserInfoResponse", response,
        ProfileSoap::soap_default_ns1__RemoveUserInfoResponse,
        ProfileSoap::soap_in_ns1__RemoveUserInfoResponse, kContract);
  });
}

int AccountProxy::UpdateUserInfo(ProfileSoap::ns1__UserInfo& request,
                                 ProfileSoap::ns1__UpdateUserInfoResponse& response) {
  return Call("UpdateUserInfo", [&](struct soap* context) {
    // Same pattern again; a mismatched name or response function here would read the reply into
    // the wrong type.
    return common::ReceiveResponse(
        context,
        ProfileSoap::soap_send_ns1__UpdateUserInfo(context, endpoint(), nullptr, &request),
        "ns1:UpdateUserInfoResponse", response,
        ProfileSoap::soap_default_ns1__UpdateUserInfoResponse,
        ProfileSoap::soap_in_ns1__UpdateUserInfoResponse, kContract);
  });
}

}  // namespace profile_agent
