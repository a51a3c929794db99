// Both stand-in services, for tests that call both clients.
#ifndef COMMON_TESTS_STAND_IN_SERVICES_H_
#define COMMON_TESTS_STAND_IN_SERVICES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace soap_wire {

// The subscription and account services on free ports of 127.0.0.1,
// started in the current folder, whose WebServices.ini then points both
// clients at them (the services read their codec key from it too). They end
// with the object.
class StandInServices {
 public:
  StandInServices() {
    uint16_t plan_port = testsupport::FreePort();
    uint16_t account_port = testsupport::FreePort();
    if (plan_port == account_port) return;
    testsupport::WriteFile(
        "WebServices.ini",
        "[SubscriptionServices]\naddress=http://127.0.0.1:" + std::to_string(plan_port) +
            "/KelmUserServices/SubscriptionMngt\n[AccountServices]\naddress=http://127.0.0.1:" +
            std::to_string(account_port) + "/KelmUserServices/AccountMngt\n");
    plan_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        NATIVE_BIN_DIR "/subscription_service", "--port", std::to_string(plan_port)});
    account_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
        NATIVE_BIN_DIR "/account_service", "--port", std::to_string(account_port)});
    ok_ = testsupport::WaitForPort(plan_port) && testsupport::WaitForPort(account_port);
  }

  // True once both accept connections.
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<testsupport::ChildProcess> plan_;
  std::unique_ptr<testsupport::ChildProcess> account_;
  bool ok_ = false;
};

}  // namespace soap_wire

#endif  // COMMON_TESTS_STAND_IN_SERVICES_H_
