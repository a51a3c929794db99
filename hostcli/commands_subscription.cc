// Subcommands of PlanAgent: UpdateSubscriptionInfo and GetSubscriptionInfo.
#include <climits>
#include <string>

#include "hostcli/exports.h"
#include "hostcli/host.h"

namespace hostcli {
namespace {

// Upper limit of every capacity option: 1 << 20 is 1048576 bytes.
constexpr int64_t kMaxCapacity = 1 << 20;
constexpr int kNotWritten = INT_MIN;  // an out-integer the call left alone

// Capacity option bounded to 1..kMaxCapacity with the given default; the run functions size their
// GuardedBuffers from it.
Option Capacity(const std::string& name, const std::string& what, int64_t default_value) {
  return Int(name, "capacity of the " + what + " buffer in bytes", default_value, 1,
             kMaxCapacity);
}

// Prints "(not written)" for the sentinel, so a value the export did not set is not shown as data;
// an actual INT_MIN would print the same way.
void PrintOutInt(const std::string& label, int value) {
  PrintField(label, value == kNotWritten ? std::string("(not written)") : std::to_string(value));
}

// subscription_id is both sent and received: it is seeded from --subscription-id and passed by
// pointer, so the printed value is either the export's write or the sent value unchanged. type and
// status start at the sentinel.
bool RunUpdate(Host& host, const Args& a) {
  auto call = host.Export<UpdateSubscriptionInfoFn>("PlanAgent", "UpdateSubscriptionInfo");
  int subscription_id = static_cast<int>(a.GetInt("subscription-id"));
  int type = kNotWritten;
  int status = kNotWritten;
  // Each capacity is the size passed to the export, and the guard bytes after it show whether the
  // export wrote further.
  GuardedBuffer expiration(a.GetInt("expiration-capacity"));
  GuardedBuffer description(a.GetInt("description-capacity"));
  GuardedBuffer message(a.GetInt("message-capacity"));
  // Expiration and description capacities are passed as unsigned and the message capacity as int,
  // following UpdateSubscriptionInfoFn. The casts stay in range because Capacity caps every value
  // at kMaxCapacity.
  int result = call(a.Get("email").c_str(), a.Get("password").c_str(), a.Get("key").c_str(),
                    a.Get("platform").c_str(), static_cast<int>(a.GetInt("product")),
                    a.Get("device").c_str(), &subscription_id, expiration.data(),
                    static_cast<unsigned>(expiration.capacity()), &type, description.data(),
                    static_cast<unsigned>(description.capacity()), &status, message.data(),
                    static_cast<int>(message.capacity()));
  // SoapStatusName labels the table codes, and unknown codes from 100 to 599 are shown as HTTP
  // status.
  PrintResult("UpdateSubscriptionInfo", result, SoapStatusName(result));
  PrintOutInt("service status", status);
  PrintField("subscription id", subscription_id);
  PrintOutInt("subscription type", type);
  PrintText("expiration", expiration.data(), expiration.capacity());
  PrintText("description", description.data(), description.capacity());
  PrintReport("message", message.data(), message.capacity());
  // The overrun checks come after printing, so a damaged buffer's contents are still shown. An
  // overrun makes the run fail even when the result is 0, and only the first damaged buffer is
  // reported.
  if (!expiration.Intact()) return ReportOverrun("UpdateSubscriptionInfo", "expiration");
  if (!description.Intact()) return ReportOverrun("UpdateSubscriptionInfo", "description");
  if (!message.Intact()) return ReportOverrun("UpdateSubscriptionInfo", "message");
  return result == 0;
}

// Every out-integer starts at the sentinel, and only email, password and key are sent; the
// platform, device, expiration, description and message come back in buffers.
bool RunGet(Host& host, const Args& a) {
  auto call = host.Export<GetSubscriptionInfoFn>("PlanAgent", "GetSubscriptionInfo");
  int product = kNotWritten, subscription_id = kNotWritten, type = kNotWritten,
      status = kNotWritten;
  // The buffers are appended to, so they start as empty strings.
  GuardedBuffer platform(a.GetInt("platform-capacity"));
  GuardedBuffer device(a.GetInt("device-capacity"));
  GuardedBuffer expiration(a.GetInt("expiration-capacity"));
  GuardedBuffer description(a.GetInt("description-capacity"));
  GuardedBuffer message(a.GetInt("message-capacity"));
  // Narrows each size_t capacity to the int the export takes; this is in range because Capacity
  // caps it at kMaxCapacity.
  auto cap = [](const GuardedBuffer& b) { return static_cast<int>(b.capacity()); };
  int result = call(a.Get("email").c_str(), a.Get("password").c_str(), a.Get("key").c_str(),
                    platform.data(), cap(platform), &product, device.data(), cap(device),
                    &subscription_id, expiration.data(), cap(expiration), &type,
                    description.data(), cap(description), &status, message.data(),
                    cap(message));
  PrintResult("GetSubscriptionInfo", result, SoapStatusName(result));
  PrintOutInt("service status", status);
  PrintText("platform", platform.data(), platform.capacity());
  PrintOutInt("product id", product);
  PrintText("device id", device.data(), device.capacity());
  PrintOutInt("subscription id", subscription_id);
  PrintText("expiration", expiration.data(), expiration.capacity());
  PrintOutInt("subscription type", type);
  PrintText("description", description.data(), description.capacity());
  PrintReport("message", message.data(), message.capacity());
  // Pairs each buffer with the label used in the overrun message; the first damaged buffer in this
  // order decides the report.
  const std::pair<const GuardedBuffer*, const char*> buffers[] = {
      {&platform, "platform"},       {&device, "device id"}, {&expiration, "expiration"},
      {&description, "description"}, {&message, "message"}};
  for (const auto& b : buffers) {
    if (!b.first->Intact()) return ReportOverrun("GetSubscriptionInfo", b.second);
  }
  return result == 0;
}

}  // namespace

// Neither command has a validate hook, so only each option's own checks apply. The capacity
// defaults are 64, 256 and 4096 bytes.
void AddSubscriptionCommands(std::vector<Command>* commands) {
  commands->push_back(Command{
      "update-subscription", "PlanAgent", "UpdateSubscriptionInfo",
      "Register or change a subscription, then read it back.",
      {RequiredStr("email", "ADDRESS", "user e-mail address"),
       RequiredStr("password", "TEXT", "user password"),
       RequiredStr("key", "KEY", "subscription key"),
       Str("platform", "TEXT", "platform type"),
       Int("product", "product identifier", 0),
       Str("device", "ID", "device unique identifier"),
       Int("subscription-id", "subscription identifier sent with the request", 0),
       Capacity("expiration-capacity", "expiration", 64),
       Capacity("description-capacity", "description", 256),
       Capacity("message-capacity", "message", 4096)},
      nullptr, RunUpdate});
  commands->push_back(Command{
      "get-subscription", "PlanAgent", "GetSubscriptionInfo",
      "Read a subscription record.",
      {RequiredStr("email", "ADDRESS", "user e-mail address"),
       RequiredStr("password", "TEXT", "user password"),
       RequiredStr("key", "KEY", "subscription key"),
       Capacity("platform-capacity", "platform", 256),
       Capacity("device-capacity", "device id", 256),
       Capacity("expiration-capacity", "expiration", 64),
       Capacity("description-capacity", "description", 256),
       Capacity("message-capacity", "message", 4096)},
      nullptr, RunGet});
}

}  // namespace hostcli
