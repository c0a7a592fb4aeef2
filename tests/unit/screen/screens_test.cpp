// The kept captures: the four newest, looked up by exact id.

#include "screen/screens.hpp"

#include <gtest/gtest.h>

namespace tovalo::screen {
namespace {

TEST(Screens, KeepsTheFourNewest) {
  Screens screens;
  for (int i = 1; i <= 5; ++i)
    screens.add_capture({"screen-" + std::to_string(i), "data:" + std::to_string(i)});
  EXPECT_EQ(screens.find_capture("screen-1"), std::nullopt);  // dropped by the fifth
  for (int i = 2; i <= 5; ++i)
    EXPECT_EQ(screens.find_capture("screen-" + std::to_string(i)), "data:" + std::to_string(i));
}

TEST(Screens, IdsMatchByteForByte) {
  Screens screens;
  screens.add_capture({"screen-7", "data:7"});
  for (const char* id : {"SCREEN-7", "screen-7 ", "screen-", "screen-70", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(screens.find_capture(id), std::nullopt);
  }
  EXPECT_EQ(screens.find_capture("screen-7"), "data:7");
}

}  // namespace
}  // namespace tovalo::screen
