#pragma once
// Takes what the process writes to standard error while it lives, so a test can wait for a line
// that another thread writes in its own time instead of sleeping and hoping it was written.

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "eventually.hpp"

namespace tovalo::testing {

class StderrCapture {
 public:
  StderrCapture() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    reader_ = std::thread([this, in = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(in, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<size_t>(n));
      }
      close(in);
    });
  }
  ~StderrCapture() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);  // the pipe's last writer goes, so the reader ends
    close(saved_);
    reader_.join();
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // True once the captured text holds `needle`.
  bool wait_for(const std::string& needle) const {
    return eventually([&] { return text().find(needle) != std::string::npos; });
  }

 private:
  int saved_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tovalo::testing
