// The two exports of PlanAgent. Each builds its request on the stack, calls
// the service through a SubscriptionProxy and reports into the caller's
// integers and buffers. An early exit is an EarlyExit thrown and caught
// inside the same export; the export guard keeps anything else thrown from
// leaving one.
#include "plan_agent/plan_agent.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/export_guard.h"
#include "common/endpoint.h"
#include "common/field_codec.h"
#include "common/status_text.h"
#include "plan_agent/subscription_proxy.h"

namespace {

using PlanSoap::ns2__SubscriptionKey;
using PlanSoap::ns2__SubscriptionRegInfo;

// This is the fallback address given to LookupEndpoint together with the client's settings
// section. The tests reach their service through the address the section names instead.
constexpr char kDefaultEndpoint[] =
    "http://subscriptions.invalid:80/KelmUserServices/SubscriptionMngt";
// UpdateSubscriptionInfo reads the record back only after one of these two update statuses. With
// any other status (24 in the tests, for a wrong password) it ends after the first report line and
// returns 0.
constexpr int kUpdatedNew = 21;
constexpr int kUpdatedChanged = -21;
// This is the only read status after which UpdateSubscriptionInfo copies the record out.
// GetSubscriptionInfo never tests it and copies whatever subRegInfo arrives.
constexpr int kReadFound = 22;

// It is thrown to skip the rest of the try block and caught in the same export. The report
// gathered so far is still delivered, and status keeps the last proxy call's result.
struct EarlyExit {};

// A null argument becomes the empty string, so an absent value is scrambled and sent as empty
// rather than dereferenced.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// The request's dates: sent in clear, never read back into these arrays.
struct RequestDates {
  // Each array holds 10 characters and a terminator. The request's DateText members point into
  // them, so a RequestDates must outlive the send; each export declares it on its stack next to
  // info and key.
  char expiration[11] = "1970-01-01";
  char registered[11] = "1970-01-01";
};

// The request both exports send, with the caller's identity scrambled; each
// export then sets what only it sends.
void BuildRequest(ns2__SubscriptionRegInfo& info, ns2__SubscriptionKey& key, RequestDates& dates,
                  const char* user_email, const char* user_password,
                  const char* subscription_key, const std::string& codec_key) {
  // Every sent member gets a value here because the generated types are filled in place; the
  // caller's choices come only from the arguments below.
  info.subscriptionType = 0;
  // This is zero here. UpdateSubscriptionInfo then sends the caller's product, while
  // GetSubscriptionInfo sends zero.
  info.productID = 0;
  info.auSubscription = false;
  info.minorOSVer = 0;
  info.majorOSVer = 0;
  // info points into dates and at key, so all three must stay alive until the proxy call has
  // returned.
  info.subscriptionExpiration = dates.expiration;
  key.dateRegistered = dates.registered;
  key.timePeriod = -1;
  // Every identity field is scrambled with the same codec_key that unscrambles the replies.
  // CodecKeyFromTheSettingsFile reads the sent e-mail back with that key.
  key.sKey = common::ScrambleField(Text(subscription_key), codec_key);
  info.subscriptionKey = &key;
  info.userEmail = common::ScrambleField(Text(user_email), codec_key);
  info.userPassword = common::ScrambleField(Text(user_password), codec_key);
}

// UpdateSubscriptionInfo's value buffers: the whole value, or the empty string.
void CopyWholeOrEmpty(const std::string& value, char* buffer, unsigned int capacity) {
  // A null buffer or a capacity of 0 is left untouched.
  if (buffer == nullptr || capacity == 0) return;
  // The value fits only with room for its terminator. For example, a 20-character description
  // needs capacity 21; with capacity 20 the buffer becomes empty instead of cut.
  if (value.size() < capacity) {
    std::memcpy(buffer, value.c_str(), value.size() + 1);
  } else {
    buffer[0] = '\0';
  }
}

// GetSubscriptionInfo's buffers: appended to, never holding more than
// capacity - 1 characters in all, whatever they held on entry.
void AppendBounded(const std::string& value, char* buffer, int capacity) {
  // A null buffer or a capacity below 1 is left untouched, which also keeps the casts below from
  // seeing a negative capacity.
  if (buffer == nullptr || capacity < 1) return;
  size_t size = static_cast<size_t>(capacity);
  // strnlen is bounded by the capacity, so a buffer with no terminator inside it is never read
  // past its end.
  size_t used = strnlen(buffer, size);
  if (used == size) {  // arrived without a terminator
    // Only the last byte inside the capacity is overwritten. Eight 'x' with capacity 8 become
    // seven 'x' and a terminator, and nothing is appended.
    buffer[size - 1] = '\0';
    return;
  }
  // The room left is capacity - 1 - used. For example, "12345" with capacity 8 has room for 2, so
  // a 20-character value appends "Pr".
  size_t n = std::min(value.size(), size - 1 - used);
  std::memcpy(buffer + used, value.data(), n);
  buffer[used + n] = '\0';
}

// UpdateSubscriptionInfo's message: zero-filled, at most capacity - 1 characters.
void DeliverMessage(const std::string& report, char* message, int capacity) {
  if (message == nullptr || capacity < 1) return;
  // The whole buffer is zeroed first, so whatever follows the copied text inside the capacity
  // reads as terminators.
  std::memset(message, 0, static_cast<size_t>(capacity));
  // At most capacity - 1 bytes are copied. Capacity 11 keeps "ns1__Updat", and no byte from index
  // 11 onward is written.
  std::memcpy(message, report.data(), std::min(report.size(), static_cast<size_t>(capacity) - 1));
}

}  // namespace

// The same request is sent twice: as the update and, on 21 or -21, as the read. The returned
// status is the last proxy call's result, so a failed read-back returns its SOAP status even when
// the update succeeded.
extern "C" PLAN_AGENT_EXPORT int UpdateSubscriptionInfo(
    const char* user_email, const char* user_password, const char* subscription_key,
    const char* platform_type, int product_id, const char* device_unique_identifier,
    int* subscription_id, char* expiration, unsigned int expiration_capacity,
    int* subscription_type, char* description, unsigned int description_capacity,
    int* service_status, char* message, int message_capacity) {
  // It is read after the try block, so it holds the last proxy call's result whichever exit was
  // taken.
  int status = common::kSoapOk;
  std::string report;
  // Every pointer may be null (an absent value, an output not wanted);
  // anything thrown is reported as the runtime's out-of-memory status.
  auto report_no_memory = [&] {
    // The partial report is dropped, so the message holds only the out-of-memory line.
    report.clear();
    common::AppendSoapProblem(report, common::kSoapEom);
    DeliverMessage(report, message, message_capacity);
  };
  return base::GuardExport(common::kSoapEom, true, [&] {
    // The key is read once per call and both scrambles the request and unscrambles the replies.
    const std::string codec_key = common::CodecKey();
    RequestDates dates;
    ns2__SubscriptionKey key;
    ns2__SubscriptionRegInfo info;
    BuildRequest(info, key, dates, user_email, user_password, subscription_key, codec_key);
    info.platformType = common::ScrambleField(Text(platform_type), codec_key);
    info.deviceUniqueIdentifier = common::ScrambleField(Text(device_unique_identifier), codec_key);
    // The caller's subscription id is sent, or 0 when no pointer is given.
    info.subscriptionID = subscription_id ? *subscription_id : 0;
    info.productID = product_id;

    char endpoint[common::kEndpointSize];
    // The section is read once and handed to the proxy, which takes its limits from it without
    // reading the file again.
    const common::SettingsSection settings(plan_agent::kSection);
    common::LookupEndpoint(settings, kDefaultEndpoint, endpoint);
    auto proxy = std::make_unique<plan_agent::SubscriptionProxy>(endpoint, settings);
    try {
      PlanSoap::ns1__UpdateSubscriptionInfoResponse update;
      status = proxy->UpdateSubscriptionInfo(info, update);
      // On a SOAP failure the report gets the line the proxy formats, such as "SOAP problem: 20 :
      // SOAP_TCP_ERROR", and *service_status stays as the caller left it.
      if (status != common::kSoapOk) {
        proxy->AppendProblem(report, status);
        throw EarlyExit{};
      }
      if (update.status == nullptr) {
        report += "ns1__UpdateSubscriptionInfo: the reply holds no status\n";
        throw EarlyExit{};
      }
      int value = update.status->value;
      // This is overwritten after a read-back, so on return it holds the read's status whenever a
      // read took place.
      if (service_status) *service_status = value;
      // The update line ends with a newline and the read line does not; the tests compare the
      // whole text exactly.
      report += "ns1__UpdateSubscriptionInfo.status=" + std::to_string(value) + " ,Description: " +
                common::UnscrambleField(update.status->description, codec_key) + "\n";
      if (value != kUpdatedNew && value != kUpdatedChanged) throw EarlyExit{};

      PlanSoap::ns1__GetSubscriptionInfoResponse read;
      // The unchanged request is resent, so the read carries the same scrambled identity and key.
      status = proxy->GetSubscriptionInfo(info, read);
      if (status != common::kSoapOk) {
        proxy->AppendProblem(report, status);
        throw EarlyExit{};
      }
      if (read.status == nullptr) {
        report += "ns1__GetSubscriptionInfo: the reply holds no status";
        throw EarlyExit{};
      }
      value = read.status->value;
      if (service_status) *service_status = value;
      report += "ns1__GetSubscriptionInfo.status=" + std::to_string(value) + " ,Description: " +
                common::UnscrambleField(read.status->description, codec_key);
      // For any other read status, every output but *service_status stays as the caller left it.
      if (value != kReadFound) throw EarlyExit{};
      const ns2__SubscriptionRegInfo* found = read.subRegInfo;
      if (found == nullptr) {
        report += "\nns1__GetSubscriptionInfo: the reply holds no subRegInfo";
        throw EarlyExit{};
      }
      // The id, type and description are written before the expiration is checked. A reply without
      // an expiration therefore leaves those three filled and the expiration buffer untouched.
      if (subscription_id) *subscription_id = found->subscriptionID;
      if (subscription_type) *subscription_type = found->subscriptionType;
      CopyWholeOrEmpty(common::UnscrambleField(found->subscriptionDescription, codec_key),
                       description, description_capacity);
      if (found->subscriptionExpiration == nullptr) {
        report += "\nns1__GetSubscriptionInfo: the reply holds no subscriptionExpiration";
        throw EarlyExit{};
      }
      // Passed on as received: this export does not unscramble the date.
      CopyWholeOrEmpty(found->subscriptionExpiration, expiration, expiration_capacity);
    } catch (const EarlyExit&) {
    }
    // This runs after the catch, so both the normal end and every early exit deliver the report.
    DeliverMessage(report, message, message_capacity);
    proxy.reset();
    return status;
  }, report_no_memory);
}

// It makes one read. Every field of subRegInfo is copied out whatever the status value, and the
// status is reported after the record.
extern "C" PLAN_AGENT_EXPORT int GetSubscriptionInfo(
    const char* user_email, const char* user_password, const char* subscription_key,
    char* platform_type, int platform_type_capacity, int* product_id,
    char* device_unique_identifier, int device_unique_identifier_capacity,
    int* subscription_id, char* expiration, int expiration_capacity, int* subscription_type,
    char* description, int description_capacity, int* service_status, char* message,
    int message_capacity) {
  int status = common::kSoapOk;
  std::string report;
  // Every pointer may be null (an absent value, an output not wanted);
  // anything thrown is reported as the runtime's out-of-memory status.
  auto report_no_memory = [&] {
    // The message is still appended to, after whatever the caller put in it.
    report.clear();
    common::AppendSoapProblem(report, common::kSoapEom);
    AppendBounded(report, message, message_capacity);
  };
  return base::GuardExport(common::kSoapEom, true, [&] {
    const std::string codec_key = common::CodecKey();
    RequestDates dates;
    ns2__SubscriptionKey key;
    ns2__SubscriptionRegInfo info;
    BuildRequest(info, key, dates, user_email, user_password, subscription_key, codec_key);
    // No subscription id is sent on a read.
    info.subscriptionID = 0;

    char endpoint[common::kEndpointSize];
    const common::SettingsSection settings(plan_agent::kSection);
    common::LookupEndpoint(settings, kDefaultEndpoint, endpoint);
    auto proxy = std::make_unique<plan_agent::SubscriptionProxy>(endpoint, settings);
    try {
      PlanSoap::ns1__GetSubscriptionInfoResponse read;
      status = proxy->GetSubscriptionInfo(info, read);
      if (status != common::kSoapOk) {
        proxy->AppendProblem(report, status);
        throw EarlyExit{};
      }
      // The fields are reported in this fixed order, each line ending in a newline; the tests
      // compare the exact text.
      if (const ns2__SubscriptionRegInfo* found = read.subRegInfo) {
        std::string value = common::UnscrambleField(found->platformType, codec_key);
        AppendBounded(value, platform_type, platform_type_capacity);
        report += "GetSubscriptionInfo::PlatformType = " + value + "\n";
        if (product_id) *product_id = found->productID;
        report += "GetSubscriptionInfo::ProductID = " + std::to_string(found->productID) + "\n";
        value = common::UnscrambleField(found->deviceUniqueIdentifier, codec_key);
        AppendBounded(value, device_unique_identifier, device_unique_identifier_capacity);
        report += "GetSubscriptionInfo::DeviceUniqueIdentifier = " + value + "\n";
        if (subscription_id) *subscription_id = found->subscriptionID;
        report +=
            "GetSubscriptionInfo::SubscriptionID = " + std::to_string(found->subscriptionID) + "\n";
        if (found->subscriptionExpiration != nullptr) {
          // Unlike UpdateSubscriptionInfo, this export unscrambles the expiration before passing
          // it on.
          value = common::UnscrambleField(found->subscriptionExpiration, codec_key);
          AppendBounded(value, expiration, expiration_capacity);
          report += "GetSubscriptionInfo::SubscriptionExpiration = " + value + "\n";
        } else {
          report += "GetSubscriptionInfo: the reply holds no subscriptionExpiration\n";
        }
        if (subscription_type) *subscription_type = found->subscriptionType;
        report += "GetSubscriptionInfo::subscriptionType = " +
                  std::to_string(found->subscriptionType) + "\n";
        value = common::UnscrambleField(found->subscriptionDescription, codec_key);
        AppendBounded(value, description, description_capacity);
        report += "GetSubscriptionInfo::SubscriptionDescription = " + value + "\n";
      } else {
        report += "GetSubscriptionInfo: the reply holds no subRegInfo\n";
      }
      // A reply without a status still delivers the record, and *service_status keeps the caller's
      // value.
      if (read.status != nullptr) {
        if (service_status) *service_status = read.status->value;
        report += "GetSubscriptionInfo::StatusValue = " + std::to_string(read.status->value) + "\n";
        report += "GetSubscriptionInfo::StatusDescription = " +
                  common::UnscrambleField(read.status->description, codec_key) + "\n";
      } else {
        report += "GetSubscriptionInfo: the reply holds no status\n";
      }
    } catch (const EarlyExit&) {
    }
    // The report is appended, so the caller must empty the message between calls, as the load test
    // does.
    AppendBounded(report, message, message_capacity);
    proxy.reset();
    return status;
  }, report_no_memory);
}
