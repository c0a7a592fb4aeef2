// The runtime's worker threads outlive a task that throws.

#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace tovalo {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, AThrowingJobIsReportedAndTheWorkersGoOn) {
  auto& runtime = Runtime::get();
  ::testing::internal::CaptureStderr();
  // More throwing jobs than worker threads: without the guard each would take a thread with it,
  // and the process with the first.
  for (int i = 0; i < 64; ++i) runtime.post([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  auto done = ran.get_future();
  runtime.post([&] { ran.set_value(); });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  std::this_thread::sleep_for(100ms);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tovalo: runtime: boom\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace tovalo
