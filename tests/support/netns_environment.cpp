// Linked into every test binary that opens sockets: before any test runs, the binary stops
// unless it is inside a private network namespace.
#include <gtest/gtest.h>

#include "netns_guard.h"

namespace {

class PrivateNetworkOnly : public ::testing::Environment {
 public:
  void SetUp() override { cltest::RequirePrivateNetwork(); }
};

const ::testing::Environment* const kGuard = ::testing::AddGlobalTestEnvironment(new PrivateNetworkOnly);

}  // namespace
