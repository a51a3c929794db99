// The runtime's first context, which sets up its TLS layer, leaves the
// process's rand() sequence alone: a host that seeds rand() for a sequence
// of its own gets that sequence whatever the libraries do meanwhile.
#include <cstdlib>

#include "gtest/gtest.h"
#include "stdsoap2.h"

namespace {

// The first context of the process, so the only one that sets up TLS.
TEST(RuntimeSeedTest, FirstContextKeepsTheHostsRandSequence) {
  constexpr int kDraws = 4;
  std::srand(4242);
  int expected[kDraws];
  for (int& value : expected) value = std::rand();

  std::srand(4242);
  EXPECT_EQ(std::rand(), expected[0]);
  struct soap* context = soap_new();
  ASSERT_NE(context, nullptr);
  soap_free(context);
  for (int i = 1; i < kDraws; ++i) EXPECT_EQ(std::rand(), expected[i]) << "draw " << i;
}

}  // namespace
