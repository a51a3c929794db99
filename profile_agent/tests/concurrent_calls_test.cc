// Both clients called from many threads at once against the stand-in
// services, with small replies and replies larger than one runtime buffer:
// every answer right, and every request, reply and trace line in the logs
// whole and there exactly once.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/stand_in_services.h"
#include "gtest/gtest.h"
#include "plan_agent/plan_agent.h"
#include "profile_agent/profile_agent.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 6;
// A value that makes the record it is in travel past 64 KiB (each character
// is scrambled into two).
const std::string kLongValue(40000, 'L');

struct Subscription {
  const char* email;
  std::string platform;
};

struct Account {
  const char* email;
  std::string street;
};

const Subscription kSubscriptions[] = {{"small@example.org", "Linux"},
                                       {"large@example.org", kLongValue}};
const Account kAccounts[] = {{"small@example.org", "Main St 1"},
                             {"large@example.org", kLongValue}};

// What one call got wrong, or "".
std::string UpdateSubscription(const Subscription& s) {
  int id = 0, type = 0, status = 0;
  char expiration[64] = "", description[64] = "", message[256];
  int result = UpdateSubscriptionInfo(s.email, "pw", "KEY-1", s.platform.c_str(), 7, "DEV-1", &id,
                                      expiration, sizeof expiration, &type, description,
                                      sizeof description, &status, message, sizeof message);
  if (result != 0 || status != 22) return "UpdateSubscriptionInfo: " + std::string(message);
  return "";
}

std::string GetSubscription(const Subscription& s) {
  std::vector<char> platform(64 * 1024, '\0'), message(128 * 1024, '\0');
  char device[64] = "", expiration[64] = "", description[64] = "";
  int product = 0, id = 0, type = 0, status = 0;
  int result = GetSubscriptionInfo(s.email, "pw", "KEY-1", platform.data(),
                                   static_cast<int>(platform.size()), &product, device,
                                   sizeof device, &id, expiration, sizeof expiration, &type,
                                   description, sizeof description, &status, message.data(),
                                   static_cast<int>(message.size()));
  if (result != 0 || status != 22 || platform.data() != s.platform ||
      std::strcmp(device, "DEV-1") != 0 || product != 7) {
    return "GetSubscriptionInfo: " + std::to_string(result) + " " +
           std::string(message.data()).substr(0, 200);
  }
  return "";
}

// `created`: the account is new, otherwise it is there already.
std::string UpdateUser(const Account& a, bool created) {
  int status = -777;
  char text[2048];
  int result = UpdateUserInfo(a.email, "pw", "", "Ann", "Lee", "10115", "DE", "Berlin",
                              a.street.c_str(), "BE", "home", "+49 30 1234", "mobile", &status,
                              text, sizeof text);
  std::string want = created ? "UserInfoResponse.status=1 ,Description: account created"
                             : "UserInfoResponse.status=0 ,Description: account updated";
  if (result != 0 || std::string(text).find(want) == std::string::npos) {
    return "UpdateUserInfo: " + std::to_string(result) + " " + text;
  }
  return "";
}

// The messages of a traffic log, each from its first line ("POST " for a
// request, "HTTP/" for a reply) to the next message's. False, with the
// reason, when a message is not whole: a head, a blank line, and a body
// that is one envelope.
bool SplitMessages(const std::string& log, const std::string& start,
                   std::vector<std::string>* messages, std::string* problem) {
  static const std::string kEnvelopeEnd = "</SOAP-ENV:Envelope>\r\n";
  if (log.compare(0, start.size(), start) != 0) {
    *problem = "the log does not start with a message";
    return false;
  }
  for (size_t at = 0; at < log.size();) {
    size_t next = log.find("\r\n" + start, at);
    next = next == std::string::npos ? log.size() : next + 2;
    std::string message = log.substr(at, next - at);
    size_t body = message.find("\r\n\r\n");
    if (body == std::string::npos || message.compare(body + 4, 5, "<?xml") != 0 ||
        message.find("<?xml", body + 5) != std::string::npos ||
        message.size() < kEnvelopeEnd.size() ||
        message.compare(message.size() - kEnvelopeEnd.size(), kEnvelopeEnd.size(),
                        kEnvelopeEnd) != 0) {
      *problem = "message " + std::to_string(messages->size()) + " is not whole: " +
                 message.substr(0, 120) + " ... " +
                 message.substr(message.size() > 120 ? message.size() - 120 : 0);
      return false;
    }
    messages->push_back(message);
    at = next;
  }
  return true;
}

// Counts messages by operation (the first of `operations` named in each)
// and size: "GetSubscriptionInfo large", "UpdateUserInfo small", ...
std::map<std::string, int> Kinds(const std::vector<std::string>& messages,
                                 const std::vector<std::string>& operations) {
  std::map<std::string, int> kinds;
  for (const std::string& message : messages) {
    std::string kind = "unknown";
    for (const std::string& operation : operations) {
      if (message.find(operation) != std::string::npos) {
        kind = operation;
        break;
      }
    }
    kinds[kind + (message.size() > 64 * 1024 ? " large" : " small")]++;
  }
  return kinds;
}

class ConcurrentCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(services_.ok()) << "the stand-in services did not start"; }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  soap_wire::StandInServices services_;
};

TEST_F(ConcurrentCallsTest, EveryAnswerRightAndEveryLoggedMessageWhole) {
  // One of each, made before the threads start: each update of a new
  // subscription is followed by its read-back.
  for (const Subscription& s : kSubscriptions) ASSERT_EQ(UpdateSubscription(s), "");
  for (const Account& a : kAccounts) ASSERT_EQ(UpdateUser(a, true), "");

  std::vector<std::vector<std::string>> failures(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &ready] {
      // All start together.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        for (int size = 0; size < 2; ++size) {
          std::string failure = GetSubscription(kSubscriptions[(size + t) % 2]);
          if (!failure.empty()) failures[t].push_back(failure);
          failure = UpdateUser(kAccounts[(size + t + round) % 2], false);
          if (!failure.empty()) failures[t].push_back(failure);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& failure : failures[t]) {
      ADD_FAILURE() << "thread " << t << ": " << failure;
    }
  }

  // Each kind of call in each size: once per thread and round, and the calls
  // made before the threads.
  const int each = kThreads * kRounds;
  std::vector<std::string> messages;
  std::string problem;
  ASSERT_TRUE(SplitMessages(testsupport::ReadFile("SENT.log"), "POST ", &messages, &problem))
      << problem;
  // A read carries no platform, so only the read-back of the large update
  // is a large request.
  std::map<std::string, int> sent = {
      {"<ns1:GetSubscriptionInfo> small", 2 * each + 1},
      {"<ns1:GetSubscriptionInfo> large", 1},
      {"<ns1:UpdateUserInfo> small", each + 1},
      {"<ns1:UpdateUserInfo> large", each + 1},
      {"<ns1:UpdateSubscriptionInfo> small", 1},
      {"<ns1:UpdateSubscriptionInfo> large", 1},
  };
  EXPECT_EQ(Kinds(messages, {"<ns1:GetSubscriptionInfo>", "<ns1:UpdateUserInfo>",
                             "<ns1:UpdateSubscriptionInfo>"}),
            sent);

  messages.clear();
  std::string received = testsupport::ReadFile("RECV.log");
  ASSERT_TRUE(SplitMessages(received, "HTTP/", &messages, &problem)) << problem;
  // Replies carry no password, so each is exactly as long as it says.
  for (const std::string& reply : messages) {
    static const std::regex kLength("\r\nContent-Length: ([0-9]+)\r\n");
    std::smatch length;
    ASSERT_TRUE(std::regex_search(reply.begin(), reply.begin() + reply.find("\r\n\r\n") + 2,
                                  length, kLength));
    EXPECT_EQ(reply.size() - reply.find("\r\n\r\n") - 4, std::stoul(length[1]));
  }
  std::map<std::string, int> replies = {
      {"GetSubscriptionInfoResponse small", each + 1},
      {"GetSubscriptionInfoResponse large", each + 1},
      {"UpdateUserInfoResponse small", each + 1},
      {"UpdateUserInfoResponse large", each + 1},
      {"UpdateSubscriptionInfoResponse small", 1},
      {"UpdateSubscriptionInfoResponse large", 1},
  };
  EXPECT_EQ(Kinds(messages, {"GetSubscriptionInfoResponse", "UpdateUserInfoResponse",
                             "UpdateSubscriptionInfoResponse"}),
            replies);

  // Two trace lines for each exchange, each line whole.
  std::string trace = testsupport::UnixLineEnds(testsupport::ReadFile("TEST.log"));
  static const std::regex kLine(
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "(GetSubscriptionInfo|UpdateSubscriptionInfo|UpdateUserInfo): "
      "(calling http://127\\.0\\.0\\.1:[0-9]+/KelmUserServices/(SubscriptionMngt|AccountMngt)|done)");
  std::map<std::string, int> lines;
  size_t at = 0;
  for (size_t end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = trace.substr(at, end - at);
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) {
      ADD_FAILURE() << "not a whole trace line: " << line;
      continue;
    }
    lines[match[1].str() + (match[2].str() == "done" ? " done" : " calling")]++;
  }
  EXPECT_EQ(at, trace.size()) << "the last line is not whole";
  const int exchanges = 2 * each + 2;
  std::map<std::string, int> want = {
      {"GetSubscriptionInfo calling", exchanges}, {"GetSubscriptionInfo done", exchanges},
      {"UpdateUserInfo calling", exchanges},      {"UpdateUserInfo done", exchanges},
      {"UpdateSubscriptionInfo calling", 2},      {"UpdateSubscriptionInfo done", 2},
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
