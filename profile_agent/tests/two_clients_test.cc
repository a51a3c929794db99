// Both service clients in one process, loaded at run time as a host loads
// them, in either order: each must keep its own serializers and namespace
// table. On Linux they share one gSOAP runtime, and each order runs in a
// child process of its own, because unloading a library with the runtime's
// callbacks in it may not really unload it. On Windows each DLL carries its
// own runtime and is unloaded after its order, so both orders run here.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/tests/stand_in_services.h"
#include "gtest/gtest.h"
#include "testsupport/testsupport.h"

namespace {

using UpdateSubscriptionInfoFn = int (*)(const char*, const char*, const char*, const char*, int,
                                         const char*, int*, char*, unsigned int, int*, char*,
                                         unsigned int, int*, char*, int);
using GetSubscriptionInfoFn = int (*)(const char*, const char*, const char*, char*, int, int*,
                                      char*, int, int*, char*, int, int*, char*, int, int*, char*,
                                      int);
using UpdateUserInfoFn = int (*)(const char*, const char*, const char*, const char*, const char*,
                                 const char*, const char*, const char*, const char*, const char*,
                                 const char*, const char*, const char*, int*, char*, int);

// Runs in the child: returns the number of failed checks, each told on stderr.
int LoadAndCall(const std::vector<std::string>& order) {
  int failures = 0;
  auto fail = [&failures](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
  };
  std::vector<std::unique_ptr<testsupport::Module>> loaded;
  const testsupport::Module* plan = nullptr;
  const testsupport::Module* profile = nullptr;
  for (const std::string& name : order) {
    loaded.push_back(std::make_unique<testsupport::Module>(std::string(LIB_DIR) + "/" +
                                                           testsupport::SharedLibraryName(name)));
    if (!loaded.back()->ok()) {
      fail("loading " + name + ": " + loaded.back()->error());
      return failures;
    }
    (name == "PlanAgent" ? plan : profile) = loaded.back().get();
  }
  auto update_subscription = plan->Get<UpdateSubscriptionInfoFn>("UpdateSubscriptionInfo");
  auto get_subscription = plan->Get<GetSubscriptionInfoFn>("GetSubscriptionInfo");
  auto update_user = profile->Get<UpdateUserInfoFn>("UpdateUserInfo");
  if (!update_subscription || !get_subscription || !update_user) {
    fail("an export is missing");
    return failures;
  }

  // Calls alternate, so that each client runs after the other has.
  for (int round = 0; round < 2; ++round) {
    int status = -777;
    char text[1024];
    int result = update_user("ann@example.com", "pw", "", "Ann", "Lee", "10115", "DE", "Berlin",
                             "Main St 1", "BE", "home", "+49 30 1234", "mobile", &status, text,
                             sizeof text);
    std::string want = round == 0 ? "UserInfoResponse.status=1 ,Description: account created"
                                  : "UserInfoResponse.status=0 ,Description: account updated";
    if (result != 0 || std::string(text).find(want) == std::string::npos) {
      fail("UpdateUserInfo: " + std::to_string(result) + " " + text);
    }

    int id = 0, type = 0, service_status = 0;
    char expiration[64] = "", description[64] = "", message[1024];
    result = update_subscription("ann@example.com", "pw", "KEY-1", "Linux", 7, "DEV-1", &id,
                                 expiration, sizeof expiration, &type, description,
                                 sizeof description, &service_status, message, sizeof message);
    if (result != 0 || service_status != 22 || std::strcmp(description, "Product 7 on Linux")) {
      fail("UpdateSubscriptionInfo: " + std::to_string(result) + " " + message);
    }

    char platform[64] = "", device[64] = "", read_message[1024] = "";
    int product = 0;
    description[0] = expiration[0] = '\0';
    result = get_subscription("ann@example.com", "pw", "KEY-1", platform, sizeof platform, &product,
                              device, sizeof device, &id, expiration, sizeof expiration, &type,
                              description, sizeof description, &service_status, read_message,
                              sizeof read_message);
    if (result != 0 || std::strcmp(device, "DEV-1") || product != 7) {
      fail("GetSubscriptionInfo: " + std::to_string(result) + " " + read_message);
    }
  }
#ifdef _WIN32
  for (auto& module : loaded) {
    if (!module->Unload()) fail("a client stays loaded");
  }
#endif
  return failures;
}

class TwoClientsTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override { ASSERT_TRUE(services_.ok()) << "the stand-in services did not start"; }

  testsupport::TempDir dir_;
  testsupport::ScopedChdir in_{dir_.path()};
  soap_wire::StandInServices services_;
};

TEST_P(TwoClientsTest, BothClientsWork) {
#ifdef _WIN32
  EXPECT_EQ(LoadAndCall(GetParam()), 0) << "see the messages above";
#else
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(LoadAndCall(GetParam()) == 0 ? 0 : 1);
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "the child died";
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "see the child's messages above";
#endif
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoClientsTest,
                         ::testing::Values(std::vector<std::string>{"PlanAgent", "ProfileAgent"},
                                           std::vector<std::string>{"ProfileAgent", "PlanAgent"}),
                         [](const auto& info) { return info.param[0] + "First"; });

}  // namespace
