/*
 * Lowers the process's soft descriptor limit below the hard one, calls raise_descriptor_limit()
 * and reads the limit back.
 */
#include "app/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tovalo {
namespace {

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 2) GTEST_SKIP() << "no room below the hard limit";
  rlimit lowered = before;
  // A hard limit of 4096 gives a soft one of 1024, and 512 gives 511, so there is a gap to close.
  lowered.rlim_cur = before.rlim_max > 1024 ? 1024 : before.rlim_max - 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(raise_descriptor_limit(), "");
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace tovalo
