// The runtime's worker threads outlive a task that throws.

#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "stderr_capture.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, AThrowingJobIsReportedAndTheWorkersGoOn) {
  auto& runtime = Runtime::get();
  testing::StderrCapture err;
  // More throwing jobs than worker threads: without the guard each would take a thread with it,
  // and the process with the first.
  for (int i = 0; i < 64; ++i) runtime.post([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  auto done = ran.get_future();
  runtime.post([&] { ran.set_value(); });
  ASSERT_EQ(done.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_TRUE(err.wait_for("tovalo: runtime: boom\n")) << err.text();
}

}  // namespace
}  // namespace tovalo
