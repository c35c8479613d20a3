// main of every test binary: GoogleTest's flags, then the programs under test.
#include <gtest/gtest.h>

#include "programs.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  cltest::TakeProgramArguments(&argc, argv);
  return RUN_ALL_TESTS();
}
