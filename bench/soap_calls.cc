// A host that makes many SOAP calls in one process, for the whole-process
// row of bench/run: the process is timed from outside, start-up and exit
// included, beside curl posting the same request as many times.
//
//   soap_calls get N        N GetSubscriptionInfo calls
//   soap_calls update N     N UpdateUserInfo calls
//   soap_calls setup        stores what both read: one UpdateSubscriptionInfo
//                           and one UpdateUserInfo
//   soap_calls capture get|update FILE
//                           writes the exact request of that call (head and
//                           body) to FILE, caught by a recording server
//
// Every mode reads WebServices.ini in the current folder (capture writes
// its own in a scratch folder). Exit status 0 when every call got the
// service status it should, 1 otherwise, 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plan_agent/plan_agent.h"
#include "profile_agent/profile_agent.h"
#include "bench/subscription_call.h"
#include "testsupport/testsupport.h"

namespace {

using bench::kEmail;
using bench::kKey;
using bench::kPassword;

constexpr int kFound = 22;           // GetSubscriptionInfo, a stored subscription
constexpr int kAccountUpdated = 0;   // UpdateUserInfo, a known account
constexpr int kAccountCreated = 1;

// One UpdateUserInfo call with the same record each time (no new password,
// so the stored one stays): its service status, or minus its SOAP status.
int Update() {
  char text[2048];
  int status = 0;
  int result = UpdateUserInfo(kEmail, kPassword, "", "Ada", "Lovelace", "10115", "DE", "Berlin",
                              "Unter den Linden 1", "BE", "home", "+49 30 1234567", "mobile",
                              &status, text, sizeof text);
  return result == 0 ? status : -result;
}

int Setup() {
  char expiration[64] = "", description[128] = "", message[512] = "";
  int id = 0, type = 0, status = 0;
  int result = UpdateSubscriptionInfo(kEmail, kPassword, kKey, "PalmOS", 12, "DEV-1", &id,
                                      expiration, sizeof expiration, &type, description,
                                      sizeof description, &status, message, sizeof message);
  if (result != 0 || bench::ReadSubscription() != kFound) {
    std::fprintf(stderr, "soap_calls: the subscription was not stored: %s\n", message);
    return 1;
  }
  int account = Update();
  if (account != kAccountCreated && account != kAccountUpdated) {
    std::fprintf(stderr, "soap_calls: the account was not stored (%d)\n", account);
    return 1;
  }
  return Update() == kAccountUpdated ? 0 : 1;
}

int Capture(const std::string& which, const std::string& out) {
  std::vector<std::string> seen;
  testsupport::LoopbackServer server([&seen](testsupport::Connection& c) {
    seen.push_back(c.ReadHttpRequest());
    c.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  {
    testsupport::TempDir dir;
    testsupport::ScopedChdir in(dir.path());
    testsupport::WriteFile("WebServices.ini",
                           "[SubscriptionServices]\naddress=" + server.url("/SubscriptionMngt") +
                               "\n[AccountServices]\naddress=" + server.url("/AccountMngt") + "\n");
    if (which == "get") {
      bench::ReadSubscription();
    } else {
      Update();
    }
  }
  if (seen.size() != 1) {
    std::fprintf(stderr, "soap_calls: caught %zu requests, not 1\n", seen.size());
    return 1;
  }
  testsupport::WriteFile(out, seen[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "setup" && argc == 2) return Setup();
  if (mode == "capture" && argc == 4 &&
      (std::strcmp(argv[2], "get") == 0 || std::strcmp(argv[2], "update") == 0)) {
    return Capture(argv[2], argv[3]);
  }
  int n = argc == 3 ? std::atoi(argv[2]) : 0;
  if ((mode != "get" && mode != "update") || n < 1) {
    std::fprintf(stderr, "usage: soap_calls get|update N | setup | capture get|update FILE\n");
    return 2;
  }
  int (*call)() = mode == "get" ? bench::ReadSubscription : Update;
  int want = mode == "get" ? kFound : kAccountUpdated;
  for (int i = 0; i < n; ++i) {
    int got = call();
    if (got != want) {
      std::fprintf(stderr, "soap_calls: call %d answered %d, not %d\n", i + 1, got, want);
      return 1;
    }
  }
  return 0;
}
