/*
 * Turns SIGTERM and SIGINT into a call of a quit callback on an ordinary thread, and limits how
 * long the exit may then take. The handler writes one byte into a pipe; a detached thread blocked
 * on the other end wakes, calls the callback, sleeps for the grace period and ends the process
 * with code 1. An exit that finishes in time takes the thread down with it, so the forced end
 * comes only when exit work hangs.
 */
#include "framework/exit_signals.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/report.hpp"

namespace framework {

namespace {

struct Watch {
  std::mutex mutex;
  std::function<void()> quit;
  std::chrono::milliseconds grace{kExitGrace};
  int pipe_read = -1;
  int pipe_write = -1;
};

Watch& watch() {
  static auto* w = new Watch();  // never destroyed: the thread may outlive main's locals
  return *w;
}

// A copy of the write end that the handler can read without the mutex. It is set before the
// handlers are installed, so on_signal never sees -1.
std::atomic<int> g_pipe_write{-1};

// Only what is safe in a signal handler: one byte into a pipe, errno kept.
void on_signal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(g_pipe_write.load(), &byte, 1);
  errno = saved;
}

void signal_thread(int fd) {
  char byte;
  for (;;) {
    ssize_t n = ::read(fd, &byte, 1);
    // One byte is enough: the loop is never entered again, so a second signal doesn't restart the
    // grace period.
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  auto& w = watch();
  std::chrono::milliseconds grace;
  {
    std::lock_guard lock(w.mutex);
    // Called under the lock, so forget_exit_quit waits for a running quit to return. The callback
    // must not call back into this file, or it would wait for itself.
    if (w.quit) w.quit();
    grace = w.grace;
  }
  std::this_thread::sleep_for(grace);
  tovalo::base::report("exit work",
                       fmt::format("not finished {:g} s after the signal; ending anyway",
                                   static_cast<double>(grace.count()) / 1000));
  // _Exit skips static destructors and stdio's own flush, so buffered output is written by hand
  // first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void watch_exit_signals(std::function<void()> quit, std::chrono::milliseconds grace) {
  auto& w = watch();
  std::lock_guard lock(w.mutex);
  w.quit = std::move(quit);
  w.grace = grace;
  // Later calls only replace the callback and the grace period. After a failed pipe2 the field is
  // still -1, so the next call tries again.
  if (w.pipe_write >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    tovalo::base::report("can't watch for exit signals", std::strerror(errno));
    return;
  }
  w.pipe_read = fds[0];
  w.pipe_write = fds[1];
  g_pipe_write = fds[1];
  std::thread(signal_thread, fds[0]).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // other threads' system calls go on as before
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Once this returns, the callback won't run any more, but a signal still ends the process after
// the grace period.
void forget_exit_quit() {
  auto& w = watch();
  std::lock_guard lock(w.mutex);
  w.quit = nullptr;
}

}  // namespace framework
