// The export of ProfileAgent. It builds the account record on the stack,
// sends it through an AccountProxy and reports into the caller's integer
// and text buffer, through the export guard: nothing thrown ever leaves it.
#include "profile_agent/profile_agent.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/export_guard.h"
#include "common/endpoint.h"
#include "common/field_codec.h"
#include "common/status_text.h"
#include "profile_agent/account_proxy.h"

namespace {

using ProfileSoap::ns1__Email;
using ProfileSoap::ns1__Location;
using ProfileSoap::ns1__Phone;
using ProfileSoap::ns1__UserInfo;

constexpr char kDefaultEndpoint[] = "http://accounts.invalid:80/KelmUserServices/AccountMngt";
constexpr size_t kTextReserve = 5000;
// The text buffer always ends with at least this many zero bytes.
constexpr int kTextSlack = 10;

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// What was sent, in the caller's words: built from the scrambled values.
void AppendTrace(std::string& text, const ns1__UserInfo& info, const ns1__Location& location,
                 const ns1__Phone& phone, const ns1__Email& email) {
  const char kGap[] = "   ";
  text += "Password: " + info.password + kGap;
  text += "NewPassword: " + info.newPassword + kGap;
  text += "firstName: " + info.firstName + kGap;
  text += "lastName: " + info.lastName + kGap;
  text += "location: " + location.zip + kGap;
  text += "phone: " + phone.number + kGap;
  text += "email: " + email.address + kGap;
}

// Zero-fills the whole buffer, then copies at most capacity - 10 characters.
void DeliverText(const std::string& text, char* buffer, int capacity) {
  if (buffer == nullptr || capacity < 1) return;
  std::memset(buffer, 0, static_cast<size_t>(capacity));
  if (capacity <= kTextSlack) return;
  std::memcpy(buffer, text.data(),
              std::min(text.size(), static_cast<size_t>(capacity - kTextSlack)));
}

}  // namespace

extern "C" PROFILE_AGENT_EXPORT int UpdateUserInfo(
    const char* email, const char* password, const char* new_password, const char* first_name,
    const char* last_name, const char* zip, const char* country, const char* city,
    const char* street, const char* state, const char* location_type, const char* phone,
    const char* phone_type, int* service_status, char* text, int capacity) {
  int status = common::kSoapOk;
  std::string report;
  // Every pointer may be null (an absent value, an output not wanted);
  // anything thrown is reported as the runtime's out-of-memory status.
  auto report_no_memory = [&] {
    report.clear();
    common::AppendSoapProblem(report, common::kSoapEom);
    DeliverText(report, text, capacity);
  };
  return base::GuardExport(common::kSoapEom, true, [&] {
    report.reserve(kTextReserve);
    const std::string key = common::CodecKey();
    auto scramble = [&key](const char* s) { return common::ScrambleField(Text(s), key); };

    ns1__UserInfo info;
    ns1__Location location;
    ns1__Phone phone_item;
    ns1__Email email_item;
    std::vector<ns1__Location*> locations;
    std::vector<ns1__Phone*> phones;
    std::vector<ns1__Email*> emails;

    // The location carries the names again, each scrambled on its own.
    location.firstName = scramble(first_name);
    location.lastName = scramble(last_name);
    location.street = scramble(street);
    location.city = scramble(city);
    location.state = scramble(state);
    location.zip = scramble(zip);
    location.country = scramble(country);
    location.type = scramble(location_type);
    phone_item.number = scramble(phone);
    phone_item.type = scramble(phone_type);
    email_item.address = scramble(email);
    email_item.default_ = true;
    locations.push_back(&location);
    phones.push_back(&phone_item);
    emails.push_back(&email_item);

    info.password = scramble(password);
    info.newPassword = scramble(new_password);
    info.firstName = scramble(first_name);
    info.lastName = scramble(last_name);
    info.email = &emails;
    info.phone = &phones;
    info.location = &locations;

    AppendTrace(report, info, location, phone_item, email_item);

    char endpoint[common::kEndpointSize];
    const common::SettingsSection settings(profile_agent::kSection);
    common::LookupEndpoint(settings, kDefaultEndpoint, endpoint);
    auto proxy = std::make_unique<profile_agent::AccountProxy>(endpoint, settings);
    ProfileSoap::ns1__UpdateUserInfoResponse response;
    status = proxy->UpdateUserInfo(info, response);
    if (status != common::kSoapOk) {
      proxy->AppendProblem(report, status);
    } else if (response.status == nullptr) {
      report += "UserInfoResponse: the reply holds no status";
    } else if (response.status->description.size() < 2) {
      // Not even the salt of a scrambled text: the verdict is incomplete.
      report += "UserInfoResponse: the reply's status holds no description";
    } else {
      int value = response.status->value;
      if (service_status) *service_status = value;
      report += "UserInfoResponse.status=" + std::to_string(value) + " ,Description: " +
                common::UnscrambleField(response.status->description, key);
    }
    DeliverText(report, text, capacity);
    proxy.reset();
    return status;
  }, report_no_memory);
}
