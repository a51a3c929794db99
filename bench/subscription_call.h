// The subscriber the SOAP benchmarks register and read back, and one read of
// its subscription as a host makes it.
#ifndef BENCH_SUBSCRIPTION_CALL_H_
#define BENCH_SUBSCRIPTION_CALL_H_

#include "plan_agent/plan_agent.h"

namespace bench {

inline constexpr char kEmail[] = "bench@example.com";
inline constexpr char kPassword[] = "bench-password";
inline constexpr char kKey[] = "BENCH-KEY-1";

// One GetSubscriptionInfo call: its service status (22 when found), or
// minus its SOAP status.
inline int ReadSubscription() {
  char platform[64] = "", device[64] = "", expiration[64] = "", description[128] = "";
  char message[1024] = "";
  int product = 0, id = 0, type = 0, status = 0;
  int result = GetSubscriptionInfo(kEmail, kPassword, kKey, platform, sizeof platform, &product,
                                   device, sizeof device, &id, expiration, sizeof expiration,
                                   &type, description, sizeof description, &status, message,
                                   sizeof message);
  return result == 0 ? status : -result;
}

}  // namespace bench

#endif  // BENCH_SUBSCRIPTION_CALL_H_
