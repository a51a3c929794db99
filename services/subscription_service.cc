// A stand-in for the subscription-management service: a gSOAP server built
// from the client's own contract, keeping subscriptions in memory for as long
// as it runs. See README.md for what it answers.
//
//   subscription_service --port N [--host 127.0.0.1]
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "PlanServiceH.h"
#include "common/field_codec.h"
#include "services/service_main.h"
#include "plan_agent/subscription_namespaces.h"

namespace {

using PlanService::ns2__SubscriptionRegInfo;

// Status values for each outcome. An update of an existing subscription reports kChanged, the
// negation of kCreated, and each refusal has its own positive value.
constexpr int kCreated = 21;
constexpr int kChanged = -21;
constexpr int kFound = 22;
constexpr int kNotFound = 23;
constexpr int kWrongPassword = 24;
constexpr int kBadRequest = 25;
constexpr int kRemoved = 26;
constexpr char kNewExpiration[] = "2027-12-31";

struct Subscription {
  std::string password;
  std::string platform;
  std::string device;
  std::string expiration;
  std::string description;
  int product = 0;
  int id = 0;
  // Nothing here changes type after its default of 1, so every record reports that value.
  int type = 1;
};

// Keyed by e-mail address and subscription key, both in clear.
std::map<std::pair<std::string, std::string>, Subscription> subscriptions;
// Each new subscription takes the current value and then bumps it, so the first gets 1000 and the
// second 1001. Removing a subscription does not give its number back.
int next_id = 1000;
std::string codec_key;

// The unscrambled e-mail address and subscription key that form the map key, plus the unscrambled
// password to compare with the stored one.
struct Identity {
  std::pair<std::string, std::string> key;
  std::string password;
};

std::string Unscramble(const std::string& text) { return common::UnscrambleField(text, codec_key); }
std::string Scramble(const std::string& text) { return common::ScrambleField(text, codec_key); }

// False when the request names no user or no subscription key.
bool ReadIdentity(PlanService::ns3__SubscriptionInfo* request, Identity* identity) {
  // Without xsi:type="ns2:SubscriptionRegInfo" the record carries no key.
  auto* info = dynamic_cast<ns2__SubscriptionRegInfo*>(request);
  // A null request also fails the cast, so it too is answered with kBadRequest.
  if (info == nullptr || info->subscriptionKey == nullptr) return false;
  identity->key = {Unscramble(info->userEmail), Unscramble(info->subscriptionKey->sKey)};
  identity->password = Unscramble(info->userPassword);
  // An address or key that unscrambles to empty counts as missing, and the caller answers
  // kBadRequest.
  return !identity->key.first.empty() && !identity->key.second.empty();
}

PlanService::ns4__Status* MakeStatus(struct soap* soap, int value, const std::string& text) {
  PlanService::ns4__Status* status = PlanService::soap_new_ns4__Status(soap);
  status->value = value;
  status->description = Scramble(text);
  return status;
}

ns2__SubscriptionRegInfo* MakeRecord(struct soap* soap, const Subscription& s) {
  ns2__SubscriptionRegInfo* record = PlanService::soap_new_ns2__SubscriptionRegInfo(soap);
  record->subscriptionID = s.id;
  record->subscriptionType = s.type;
  record->subscriptionDescription = Scramble(s.description);
  record->productID = s.product;
  record->platformType = Scramble(s.platform);
  record->deviceUniqueIdentifier = Scramble(s.device);
  // The expiration field takes a C string. soap_strdup copies the scrambled text into context
  // memory, which outlives the temporary std::string and is freed with the rest of the reply.
  record->subscriptionExpiration = soap_strdup(soap, Scramble(s.expiration).c_str());
  return record;
}

// Finds the caller's subscription; on failure sets the status to answer.
Subscription* Find(struct soap* soap, const Identity& identity, PlanService::ns4__Status** status) {
  // No address check is needed here, because every handler runs ReadIdentity first.
  auto it = subscriptions.find(identity.key);
  if (it == subscriptions.end()) {
    *status = MakeStatus(soap, kNotFound, "no such subscription");
    return nullptr;
  }
  if (it->second.password != identity.password) {
    *status = MakeStatus(soap, kWrongPassword, "password does not match");
    return nullptr;
  }
  return &it->second;
}

}  // namespace

namespace PlanService {

int ns1__UpdateSubscriptionInfo(struct soap* soap, PlanService::ns3__SubscriptionInfo* request,
                                ns1__UpdateSubscriptionInfoResponse& response) {
  Identity identity;
  if (!ReadIdentity(request, &identity)) {
    response.status = MakeStatus(soap, kBadRequest, "e-mail address and subscription key required");
    return SOAP_OK;
  }
  auto it = subscriptions.find(identity.key);
  bool is_new = it == subscriptions.end();
  // A wrong password on an existing subscription is refused before anything changes. A new key is
  // accepted with whatever password it brings.
  if (!is_new && it->second.password != identity.password) {
    response.status = MakeStatus(soap, kWrongPassword, "password does not match");
    return SOAP_OK;
  }
  // operator[] inserts a default Subscription for a new key and returns the existing one
  // otherwise.
  Subscription& s = subscriptions[identity.key];
  // Password, id and expiration are set only on creation. Later updates keep them, so this call
  // cannot change the password.
  if (is_new) {
    s.password = identity.password;
    s.id = next_id++;
    s.expiration = kNewExpiration;
  }
  s.platform = Unscramble(request->platformType);
  s.device = Unscramble(request->deviceUniqueIdentifier);
  s.product = request->productID;
  // The description is rebuilt on every update from the product and the platform. For example,
  // product 7 on platform ios gives Product 7 on ios.
  s.description = "Product " + std::to_string(s.product) + " on " + s.platform;
  response.subRegInfo = MakeRecord(soap, s);
  response.status = is_new ? MakeStatus(soap, kCreated, "subscription created")
                           : MakeStatus(soap, kChanged, "subscription changed");
  return SOAP_OK;
}

int ns1__GetSubscriptionInfo(struct soap* soap, PlanService::ns3__SubscriptionInfo* request,
                             ns1__GetSubscriptionInfoResponse& response) {
  Identity identity;
  if (!ReadIdentity(request, &identity)) {
    response.status = MakeStatus(soap, kBadRequest, "e-mail address and subscription key required");
    return SOAP_OK;
  }
  // On failure the status Find wrote stays and no record is sent. The handler returns SOAP_OK in
  // every case.
  if (Subscription* s = Find(soap, identity, &response.status)) {
    response.subRegInfo = MakeRecord(soap, *s);
    response.status = MakeStatus(soap, kFound, "subscription found");
  }
  return SOAP_OK;
}

int ns1__RemoveSubscriptionInfo(struct soap* soap, PlanService::ns3__SubscriptionInfo* request,
                                ns1__RemoveSubscriptionInfoResponse& response) {
  Identity identity;
  if (!ReadIdentity(request, &identity)) {
    response.status = MakeStatus(soap, kBadRequest, "e-mail address and subscription key required");
    return SOAP_OK;
  }
  if (Find(soap, identity, &response.status) != nullptr) {
    // Find has confirmed that the key exists and the password matches, so this erase removes
    // exactly one entry.
    subscriptions.erase(identity.key);
    response.status = MakeStatus(soap, kRemoved, "subscription removed");
  }
  return SOAP_OK;
}

}  // namespace PlanService

int main(int argc, char** argv) {
  // The key has to be set before RunService accepts the first request, because every handler
  // scrambles and unscrambles with it.
  codec_key = common::CodecKey();
  return services::RunService(argc, argv, "subscription", plan_agent::kSubscriptionNamespaces, PlanService::soap_serve);
}
