// A stand-in for the account-management service: a gSOAP server built from
// the client's own contract, keeping accounts in memory for as long as it
// runs. See README.md for what it answers.
//
//   account_service --port N [--host 127.0.0.1]
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ProfileServiceH.h"
#include "common/field_codec.h"
#include "services/service_main.h"
#include "profile_agent/account_namespaces.h"

namespace {

using ProfileService::ns1__Email;
using ProfileService::ns1__Location;
using ProfileService::ns1__Phone;
using ProfileService::ns1__UserInfo;
using ProfileService::ns2__Status;

// Status values the handlers put in each reply. kUpdated marks a successful get, removal or
// update, and kCreated marks an update that made a new account. The negative values are the
// refusals made by Find and by UpdateUserInfo.
constexpr int kUpdated = 0;
constexpr int kCreated = 1;
constexpr int kBadRequest = -1;
constexpr int kNotFound = -2;
constexpr int kWrongPassword = -3;

struct Email {
  std::string address;
  bool is_default = false;
};
struct Phone {
  std::string number, type;
};
struct Location {
  std::string first_name, last_name, street, city, state, zip, country, type;
};

// One stored account, with every field held unscrambled. The password is compared as plain text
// with the unscrambled password of each request, and it is never sent back.
struct Account {
  std::string password;
  std::string first_name, last_name;
  std::vector<Email> emails;
  std::vector<Phone> phones;
  std::vector<Location> locations;
};

// Keyed by the first e-mail address of the request, in clear.
std::map<std::string, Account> accounts;
// main sets this once before the service starts, and every Scramble and Unscramble call reads it.
std::string codec_key;

std::string Unscramble(const std::string& text) { return common::UnscrambleField(text, codec_key); }
std::string Scramble(const std::string& text) { return common::ScrambleField(text, codec_key); }

// The status is allocated in the soap context, so it lives until RunService calls soap_destroy and
// soap_end after the reply is sent. Its description goes out scrambled like every other text
// field.
ns2__Status* MakeStatus(struct soap* soap, int value, const std::string& text) {
  ns2__Status* status = ProfileService::soap_new_ns2__Status(soap);
  status->value = value;
  status->description = Scramble(text);
  return status;
}

// The account's e-mail address: the first item of the request's list.
std::string AccountName(const ns1__UserInfo* request) {
  // Any missing link yields the empty string: no request, no list, an empty list or a null first
  // item. So does a first address that unscrambles to empty. Callers answer an empty name with
  // kBadRequest.
  if (request == nullptr || request->email == nullptr || request->email->empty() ||
      request->email->front() == nullptr) {
    return "";
  }
  return Unscramble(request->email->front()->address);
}

// Copies the request's record into `account`, unscrambled; the lists are
// replaced as a whole. A non-empty new password replaces the password.
void Store(const ns1__UserInfo& request, Account* account) {
  account->first_name = Unscramble(request.firstName);
  account->last_name = Unscramble(request.lastName);
  std::string new_password = Unscramble(request.newPassword);
  // An empty new password leaves the old one in place. On creation UpdateUserInfo sets the
  // password first, so a request with password a and new password b stores b.
  if (!new_password.empty()) account->password = new_password;
  // Each list is cleared before it is refilled, so an absent list empties the stored list and null
  // items are dropped. The map key is not touched, so the account stays under its first address.
  account->emails.clear();
  if (request.email) {
    for (const ns1__Email* e : *request.email) {
      if (e) account->emails.push_back({Unscramble(e->address), e->default_});
    }
  }
  account->phones.clear();
  if (request.phone) {
    for (const ns1__Phone* p : *request.phone) {
      if (p) account->phones.push_back({Unscramble(p->number), Unscramble(p->type)});
    }
  }
  account->locations.clear();
  if (request.location) {
    for (const ns1__Location* l : *request.location) {
      if (l) {
        account->locations.push_back({Unscramble(l->firstName), Unscramble(l->lastName),
                                      Unscramble(l->street), Unscramble(l->city),
                                      Unscramble(l->state), Unscramble(l->zip),
                                      Unscramble(l->country), Unscramble(l->type)});
      }
    }
  }
}

// The stored record as the service sends it: scrambled, without passwords.
ns1__UserInfo* MakeRecord(struct soap* soap, const Account& account) {
  // Every list is allocated even when the account's list is empty, so the reply always carries all
  // three vectors. No password field is filled.
  ns1__UserInfo* record = ProfileService::soap_new_ns1__UserInfo(soap);
  record->firstName = Scramble(account.first_name);
  record->lastName = Scramble(account.last_name);
  record->email = ProfileService::soap_new_std__vectorTemplateOfPointerTons1__Email(soap);
  for (const Email& e : account.emails) {
    ns1__Email* item = ProfileService::soap_new_ns1__Email(soap);
    item->address = Scramble(e.address);
    item->default_ = e.is_default;
    record->email->push_back(item);
  }
  record->phone = ProfileService::soap_new_std__vectorTemplateOfPointerTons1__Phone(soap);
  for (const Phone& p : account.phones) {
    ns1__Phone* item = ProfileService::soap_new_ns1__Phone(soap);
    item->number = Scramble(p.number);
    item->type = Scramble(p.type);
    record->phone->push_back(item);
  }
  record->location = ProfileService::soap_new_std__vectorTemplateOfPointerTons1__Location(soap);
  for (const Location& l : account.locations) {
    ns1__Location* item = ProfileService::soap_new_ns1__Location(soap);
    item->firstName = Scramble(l.first_name);
    item->lastName = Scramble(l.last_name);
    item->street = Scramble(l.street);
    item->city = Scramble(l.city);
    item->state = Scramble(l.state);
    item->zip = Scramble(l.zip);
    item->country = Scramble(l.country);
    item->type = Scramble(l.type);
    record->location->push_back(item);
  }
  return record;
}

// Finds the caller's account and checks its password; on failure sets the
// status to answer.
Account* Find(struct soap* soap, const ns1__UserInfo* request, ns2__Status** status) {
  // The checks run in order: no address gives kBadRequest, an unknown address gives kNotFound, and
  // a password mismatch gives kWrongPassword. The status is written only on failure, so callers
  // set it themselves on success.
  std::string name = AccountName(request);
  if (name.empty()) {
    *status = MakeStatus(soap, kBadRequest, "e-mail address required");
    return nullptr;
  }
  auto it = accounts.find(name);
  if (it == accounts.end()) {
    *status = MakeStatus(soap, kNotFound, "no such account");
    return nullptr;
  }
  if (it->second.password != Unscramble(request->password)) {
    *status = MakeStatus(soap, kWrongPassword, "password does not match");
    return nullptr;
  }
  return &it->second;
}

}  // namespace

namespace ProfileService {

int ns1__GetUserInfo(struct soap* soap, ns1__UserInfo* request,
                     ns1__GetUserInfoResponse& response) {
  // On failure the response keeps the status Find set and carries no record. The handler returns
  // SOAP_OK in every case, so refusals reach the client as status values, not as SOAP faults.
  if (Account* account = Find(soap, request, &response.status)) {
    response.userInfo = MakeRecord(soap, *account);
    response.status = MakeStatus(soap, kUpdated, "account found");
  }
  return SOAP_OK;
}

int ns1__RemoveUserInfo(struct soap* soap, ns1__UserInfo* request,
                        ns1__RemoveUserInfoResponse& response) {
  if (Find(soap, request, &response.status) != nullptr) {
    // AccountName recomputes the key Find used, because Find returns only a pointer to the value.
    accounts.erase(AccountName(request));
    response.status = MakeStatus(soap, kUpdated, "account removed");
  }
  return SOAP_OK;
}

int ns1__UpdateUserInfo(struct soap* soap, ns1__UserInfo* request,
                        ns1__UpdateUserInfoResponse& response) {
  std::string name = AccountName(request);
  if (name.empty()) {
    response.status = MakeStatus(soap, kBadRequest, "e-mail address required");
    return SOAP_OK;
  }
  auto it = accounts.find(name);
  if (it == accounts.end()) {
    // An unknown address creates the account with no password check. operator[] inserts an empty
    // Account, which takes the request's password and then its fields.
    Account& account = accounts[name];
    account.password = Unscramble(request->password);
    Store(*request, &account);
    response.userInfo = MakeRecord(soap, account);
    response.status = MakeStatus(soap, kCreated, "account created");
    return SOAP_OK;
  }
  // An existing account goes through Find, which looks the name up again and refuses the update
  // unless the password matches.
  if (Account* account = Find(soap, request, &response.status)) {
    Store(*request, account);
    response.userInfo = MakeRecord(soap, *account);
    response.status = MakeStatus(soap, kUpdated, "account updated");
  }
  return SOAP_OK;
}

}  // namespace ProfileService

int main(int argc, char** argv) {
  // The key must be in place before RunService starts serving.
  codec_key = common::CodecKey();
  return services::RunService(argc, argv, "account", profile_agent::kAccountNamespaces, ProfileService::soap_serve);
}
