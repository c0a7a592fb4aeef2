// A termination signal ends the process even while the main thread is stuck in a system call.

#include "framework/exit_signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Asks the loop to quit, which never comes: the main thread opens a FIFO nobody writes to.
void stuck_on_a_fifo(int signal) {
  auto fifo = std::filesystem::temp_directory_path() /
              ("tovalo-exit-" + std::to_string(getpid()) + ".fifo");
  ::mkfifo(fifo.c_str(), 0600);
  framework::watch_exit_signals([] { std::fputs("quit asked\n", stderr); }, 300ms);
  std::thread([signal] {
    std::this_thread::sleep_for(100ms);
    ::kill(getpid(), signal);
  }).detach();
  int fd = ::open(fifo.c_str(), O_RDONLY);
  std::filesystem::remove(fifo);
  std::exit(fd >= 0 ? 7 : 8);  // not reached
}

TEST(ExitSignals, EndTheProcessStuckInASystemCall) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(stuck_on_a_fifo(signal), ::testing::ExitedWithCode(1),
                "^quit asked\ntovalo: exit work: not finished 0.3 s after the signal; ending "
                "anyway\n$");
  }
}

}  // namespace
