// The end-to-end tests: a real WebKitGTK window on a private display (see with-display). The
// first argument that is not a test flag is the folder for screenshots.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) {
    std::filesystem::create_directories(argv[1]);
    e2e::set_artifacts_dir(argv[1]);
  }
  return RUN_ALL_TESTS();
}
