// The outputs of one UpdateSubscriptionInfo call, with marks that show what
// was left alone, for the tests that run the client against the stand-in
// service.
#ifndef PLAN_AGENT_TESTS_UPDATE_CALL_H_
#define PLAN_AGENT_TESTS_UPDATE_CALL_H_

#include "plan_agent/plan_agent.h"

namespace plan_agent_tests {

struct Update {
  int id = 0;
  char expiration[64] = "";
  int type = -7;
  char description[64] = "";
  int status = -7;
  char message[512];
  int result = -99;

  void Run(const char* email, const char* password, const char* key, int product,
           unsigned description_capacity = 64, int message_capacity = 512) {
    result = UpdateSubscriptionInfo(email, password, key, "PalmOS", product, "DEV-9", &id,
                                    expiration, sizeof expiration, &type, description,
                                    description_capacity, &status, message, message_capacity);
  }
};

}  // namespace plan_agent_tests

#endif  // PLAN_AGENT_TESTS_UPDATE_CALL_H_
